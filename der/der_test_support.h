// Small helpers shared by the DER layer's tests: hexadecimal in and out,
// and raw DER files from the shared vectors.
#ifndef ORRERY_DER_DER_TEST_SUPPORT_H_
#define ORRERY_DER_DER_TEST_SUPPORT_H_

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "der/byte_string.h"

namespace orrery::testing {

// Bytes of a hex text such as "30 03 02 01 05" (spaces ignored).
inline std::vector<uint8_t> Bytes(std::string_view hex) { return ByteString::FromHex(hex).bytes; }

// Hex of bytes, upper case, one space between bytes ("" for none).
inline std::string Hex(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0) out.push_back(' ');
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 15]);
  }
  return out;
}
inline std::string Hex(const ByteString& value) { return Hex(value.span()); }

inline std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The files of a directory of the shared vectors, sorted by name.
inline std::vector<std::filesystem::path> VectorFiles(const std::string& relative_dir) {
  std::vector<std::filesystem::path> files;
  const std::filesystem::path dir = std::filesystem::path(ORRERY_VECTORS_DIR) / relative_dir;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    if (entry.is_regular_file() && entry.path().filename() != "LICENSE") {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The DER bodies of the PEM blocks ("-----BEGIN ...") in a text file.
inline std::vector<std::vector<uint8_t>> ReadPemBlocks(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::vector<std::vector<uint8_t>> blocks;
  std::string line;
  bool inside = false;
  uint32_t bits = 0;
  int bit_count = 0;
  while (std::getline(in, line)) {
    if (line.rfind("-----BEGIN", 0) == 0) {
      inside = true;
      blocks.emplace_back();
      bits = 0;
      bit_count = 0;
      continue;
    }
    if (line.rfind("-----END", 0) == 0) {
      inside = false;
      continue;
    }
    if (!inside) continue;
    for (char c : line) {
      int v = -1;
      if (c >= 'A' && c <= 'Z') v = c - 'A';
      if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
      if (c >= '0' && c <= '9') v = c - '0' + 52;
      if (c == '+') v = 62;
      if (c == '/') v = 63;
      if (v < 0) continue;  // '=', whitespace, header lines' punctuation
      bits = bits << 6 | static_cast<uint32_t>(v);
      bit_count += 6;
      if (bit_count >= 8) {
        bit_count -= 8;
        blocks.back().push_back(static_cast<uint8_t>(bits >> bit_count));
      }
    }
  }
  return blocks;
}

// Real certificates: the system's CA bundle and the synthetic vectors.
inline std::vector<std::vector<uint8_t>> RealCertificates() {
  std::vector<std::vector<uint8_t>> certificates;
  std::vector<std::filesystem::path> files = VectorFiles("x509/synthetic");
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator("/usr/share/ca-certificates/mozilla", error)) {
    files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    for (auto& block : ReadPemBlocks(file)) certificates.push_back(std::move(block));
  }
  return certificates;
}

}  // namespace orrery::testing

#endif  // ORRERY_DER_DER_TEST_SUPPORT_H_
