// Readers for the public test-vector files under ORRERY_VECTORS_DIR, for
// tests only.
//
// CAVP response files (.rsp) are runs of "Key = Value" lines. A blank line
// ends a record; a "[...]" line names the section the following records
// belong to; "#" lines are comments. Lines may end in CRLF. Hex fields are
// decoded with HexBytes.
#ifndef ORRERY_TESTS_SUPPORT_VECTOR_FILES_H_
#define ORRERY_TESTS_SUPPORT_VECTOR_FILES_H_

#include <cstdint>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orrery::test_support {

// VectorPath: the full path of a file given relative to the vectors folder.
inline std::string VectorPath(std::string_view relative) {
  return std::string(ORRERY_VECTORS_DIR) + "/" + std::string(relative);
}

// ReadTextFile: the whole file; throws std::runtime_error when it cannot be
// opened, so a missing vector file fails the test loudly.
inline std::string ReadTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// HexBytes: the bytes of an even-length hex text; throws on anything else.
inline std::vector<uint8_t> HexBytes(std::string_view hex) {
  auto digit = [&](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    throw std::runtime_error("not hex: " + std::string(hex.substr(0, 40)));
  };
  if (hex.size() % 2 != 0) throw std::runtime_error("odd hex length");
  std::vector<uint8_t> bytes(hex.size() / 2);
  for (size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<uint8_t>(digit(hex[2 * i]) << 4 | digit(hex[2 * i + 1]));
  }
  return bytes;
}

// ToHex: lower-case hex of bytes, for comparing against vector fields.
template <typename Bytes>
std::string ToHex(const Bytes& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * bytes.size());
  for (uint8_t b : bytes) {
    hex.push_back(kDigits[b >> 4]);
    hex.push_back(kDigits[b & 15]);
  }
  return hex;
}

struct RspRecord {
  std::string section;  // text inside the last "[...]" line before the record
  int line = 0;         // line number of the record's first field, for traces
  std::vector<std::pair<std::string, std::string>> fields;  // in file order

  bool Has(std::string_view key) const {
    for (const auto& field : fields) {
      if (field.first == key) return true;
    }
    return false;
  }
  // Get: the value of key; throws when the record lacks it.
  const std::string& Get(std::string_view key) const {
    for (const auto& field : fields) {
      if (field.first == key) return field.second;
    }
    throw std::runtime_error("line " + std::to_string(line) + ": no field " + std::string(key));
  }
};

// ReadRspFile: the records of a CAVP response file, in file order.
inline std::vector<RspRecord> ReadRspFile(const std::string& path) {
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
      continue;
    } else if (line.front() == '[') {
      finish();
      section = std::string(trim(line.substr(1, line.find(']') - 1)));
    } else {
      const size_t equals = line.find('=');
      if (current.fields.empty()) {
        current.section = section;
        current.line = line_number;
      }
      if (equals == std::string_view::npos) {
        current.fields.emplace_back(std::string(line), std::string());
      } else {
        current.fields.emplace_back(std::string(trim(line.substr(0, equals))),
                                    std::string(trim(line.substr(equals + 1))));
      }
    }
  }
  finish();
  return records;
}

}  // namespace orrery::test_support

#endif  // ORRERY_TESTS_SUPPORT_VECTOR_FILES_H_
