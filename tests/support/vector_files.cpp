/*
 * Finds and reads test inputs and parses CAVP response files. Paths are joined onto the
 * ORRERY_VECTORS_DIR and ORRERY_TEST_DATA_DIR macros. ReadRspFile loads the whole text through
 * ReadTextFile and walks it line by line. It groups consecutive field lines into RspRecord values,
 * each tagged with the section and line number current at its first field. Has and Get then search
 * a record's fields in order, by exact key.
 */
#include "tests/support/vector_files.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace orrery::test_support {

std::filesystem::path VectorPath(std::string_view relative) {
  return std::filesystem::path(ORRERY_VECTORS_DIR) / relative;
}

std::vector<std::filesystem::path> VectorFiles(std::string_view relative_dir) {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  // With the error_code overload, a missing or unreadable folder gives an empty range, so the loop
  // runs zero times and no exception is thrown.
  for (const auto& entry : std::filesystem::directory_iterator(VectorPath(relative_dir), error)) {
    if (entry.is_regular_file() && entry.path().filename() != "LICENSE") {
      files.push_back(entry.path());
    }
  }
  // directory_iterator yields entries in no defined order; sorting gives the same test order on
  // every run.
  std::sort(files.begin(), files.end());
  return files;
}

std::string ReadTextFile(const std::filesystem::path& path) {
  // Binary mode keeps any CR bytes, which ReadRspFile's trim then removes. Unlike ReadFileBytes, a
  // failure to open throws.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // The stream's state is never checked, so a file that fails to open yields an empty vector.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<uint8_t> Fixture(std::string_view name) {
  const std::filesystem::path path = std::filesystem::path(ORRERY_TEST_DATA_DIR) / name;
  // The existence check comes first because ReadFileBytes would silently return nothing for a
  // missing file.
  if (!std::filesystem::exists(path)) throw std::runtime_error("missing fixture " + path.string());
  return ReadFileBytes(path);
}

bool RspRecord::Has(std::string_view key) const {
  return std::any_of(fields.begin(), fields.end(),
                     [&](const auto& field) { return field.first == key; });
}

const std::string& RspRecord::Get(std::string_view key) const {
  for (const auto& field : fields) {
    // When a key repeats within one record, the first occurrence wins.
    if (field.first == key) return field.second;
  }
  throw std::runtime_error("line " + std::to_string(line) + ": no field " + std::string(key));
}

std::vector<RspRecord> ReadRspFile(const std::filesystem::path& path) {
  auto trim = [](std::string_view s) {
    const size_t first = s.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return std::string_view();
    const size_t last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
  };
  std::istringstream in(ReadTextFile(path));
  std::vector<RspRecord> records;
  std::string section;
  RspRecord current;
  std::string raw;
  int line_number = 0;
  // finish drops a record with no fields, so runs of blank lines, or a section header after a
  // blank line, add no empty records. The record is reset after being moved from.
  auto finish = [&] {
    if (!current.fields.empty()) records.push_back(std::move(current));
    current = RspRecord();
  };
  while (std::getline(in, raw)) {
    ++line_number;
    const std::string_view line = trim(raw);
    if (line.empty()) {
      finish();
    } else if (line.front() == '#') {
      // A comment line neither ends the record nor adds a field, so a record stays whole across
      // it.
      continue;
    } else if (line.front() == '[') {
      finish();
      // The section is the trimmed text between '[' and the first ']'. For example, "[mod = 2048]"
      // gives "mod = 2048".
      section = std::string(trim(line.substr(1, line.find(']') - 1)));
    } else {
      const size_t equals = line.find('=');
      // The section and line are fixed when the record's first field arrives.
      if (current.fields.empty()) {
        current.section = section;
        current.line = line_number;
      }
      if (equals == std::string_view::npos) {
        // A line without '=' becomes a key with an empty value.
        current.fields.emplace_back(std::string(line), std::string());
      } else {
        current.fields.emplace_back(std::string(trim(line.substr(0, equals))),
                                    std::string(trim(line.substr(equals + 1))));
      }
    }
  }
  // Adds the last record when the file ends without a blank line after it.
  finish();
  return records;
}

}  // namespace orrery::test_support
