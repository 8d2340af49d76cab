// Status texts as the tool prints them: the component's codes by meaning,
// Win32 errors inside an HRESULT by their names.
#include <gtest/gtest.h>

#include <string>

#include "tools/automation_values.h"

namespace orrery::tools {
namespace {

TEST(StatusMeaningTest, NamesWin32Errors) {
  struct Row {
    uint32_t code;
    const char* starts_with;
  };
  const Row rows[] = {
      {0x80070070, "ERROR_DISK_FULL: "},
      {0x80070005, "ERROR_ACCESS_DENIED: "},
      {0x80070002, "ERROR_FILE_NOT_FOUND: "},
      {0x800703F1, "ERROR_BADDB: "},
      {0x800703F8, "ERROR_REGISTRY_IO_FAILED: "},
      {0x80070459, "ERROR_NO_UNICODE_TRANSLATION: "},
      {0x80070539, "Win32 error 1337"},
      // The component's own codes keep their meanings.
      {0x80070057, "invalid argument"},
      {0x800000fa, "the signature does not verify"},
      {0x12345678, "unknown status"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(StatusHex(row.code));
    EXPECT_EQ(StatusMeaning(row.code).rfind(row.starts_with, 0), 0u) << StatusMeaning(row.code);
  }
}

}  // namespace
}  // namespace orrery::tools
