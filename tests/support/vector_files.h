// Test input files: the public vectors under ORRERY_VECTORS_DIR, the
// fixtures under tests/data, and the record format of the CAVP files.
//
// CAVP response files (.rsp) are runs of "Key = Value" lines. A blank line
// ends a record; a "[...]" line names the section the following records
// belong to; "#" lines are comments. Lines may end in CRLF. Hex fields are
// decoded with HexBytes (hex.h).
#ifndef ORRERY_TESTS_SUPPORT_VECTOR_FILES_H_
#define ORRERY_TESTS_SUPPORT_VECTOR_FILES_H_

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/hex.h"

namespace orrery::test_support {

// VectorPath: a file given relative to the vectors folder.
std::filesystem::path VectorPath(std::string_view relative);

// VectorFiles: the regular files of a folder of the vectors, sorted by
// name, without its LICENSE; none when the folder does not exist.
std::vector<std::filesystem::path> VectorFiles(std::string_view relative_dir);

// ReadTextFile: the whole file; throws std::runtime_error when it cannot be
// opened, so a missing vector file fails the test loudly.
std::string ReadTextFile(const std::filesystem::path& path);

// ReadFileBytes: the whole file; empty when it cannot be read.
std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path);

// Fixture: the bytes of a file under tests/data (made by
// scripts/make_fixtures.sh); throws when it is missing.
std::vector<uint8_t> Fixture(std::string_view name);

struct RspRecord {
  std::string section;  // text inside the last "[...]" line before the record
  int line = 0;         // line number of the record's first field, for traces
  std::vector<std::pair<std::string, std::string>> fields;  // in file order

  bool Has(std::string_view key) const;
  // Get: the value of key; throws when the record lacks it.
  const std::string& Get(std::string_view key) const;
};

// ReadRspFile: the records of a CAVP response file, in file order.
std::vector<RspRecord> ReadRspFile(const std::filesystem::path& path);

}  // namespace orrery::test_support

#endif  // ORRERY_TESTS_SUPPORT_VECTOR_FILES_H_
