/*
 * Checks that ParseGuid accepts only the braced registry form, with exact length, hyphen positions
 * and hex digits, that FormatGuid writes upper-case hex, and that a GUID's fields, equality and
 * ordering follow the text.
 */
#include "platform/com.h"

#include <gtest/gtest.h>

#include <cstring>

namespace orrery::platform {
namespace {

TEST(GuidTest, ParsesAndFormatsRegistryForm) {
  struct Row {
    const char* text;
    const char* formatted;  // nullptr: the text is refused
  };
  // Lower-case input comes back upper-case; refused rows cover missing braces, one digit too few
  // or too many, a misplaced hyphen, a non-hex digit, parentheses instead of braces, and empty
  // text.
  const Row rows[] = {
      {"{00020400-0000-0000-C000-000000000046}", "{00020400-0000-0000-C000-000000000046}"},
      {"{cb5bdc81-93c1-11cf-8f20-00805f2cd064}", "{CB5BDC81-93C1-11CF-8F20-00805F2CD064}"},
      {"{3D8B2E41-7C65-4A09-B1F3-5E2A90C4D718}", "{3D8B2E41-7C65-4A09-B1F3-5E2A90C4D718}"},
      {"3D8B2E41-7C65-4A09-B1F3-5E2A90C4D718", nullptr},
      {"{3D8B2E41-7C65-4A09-B1F3-5E2A90C4D71}", nullptr},
      {"{3D8B2E41-7C65-4A09-B1F3-5E2A90C4D7180}", nullptr},
      {"{3D8B2E41-7C65-4A09-B1F35E2A90C4D718-}", nullptr},
      {"{3D8B2E4G-7C65-4A09-B1F3-5E2A90C4D718}", nullptr},
      {"(3D8B2E41-7C65-4A09-B1F3-5E2A90C4D718)", nullptr},
      {"", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    std::optional<GUID> guid = ParseGuid(row.text);
    if (row.formatted == nullptr) {
      EXPECT_FALSE(guid.has_value());
      continue;
    }
    // ASSERT ends the test before *guid would be read from an empty optional.
    ASSERT_TRUE(guid.has_value());
    EXPECT_EQ(FormatGuid(*guid), row.formatted);
  }
}

TEST(GuidTest, FieldsFollowTheTextOrder) {
  EXPECT_EQ(IID_IObjectSafety.Data1, 0xCB5BDC81u);
  EXPECT_EQ(IID_IObjectSafety.Data2, 0x93C1u);
  EXPECT_EQ(IID_IObjectSafety.Data3, 0x11CFu);
  const uint8_t tail[8] = {0x8F, 0x20, 0x00, 0x80, 0x5F, 0x2C, 0xD0, 0x64};
  EXPECT_EQ(0, std::memcmp(IID_IObjectSafety.Data4, tail, 8));
  EXPECT_NE(IID_IUnknown, IID_IClassFactory);
  EXPECT_LT(IID_IUnknown, IID_IClassFactory);
  EXPECT_EQ(IID_NULL, GUID{});
}

}  // namespace
}  // namespace orrery::platform
