// Test helpers of the X.509 codecs: fixture files, labelled PEM blocks of
// the annotated vector files, and the system's CA certificates.
#ifndef ORRERY_X509_X509_TEST_SUPPORT_H_
#define ORRERY_X509_X509_TEST_SUPPORT_H_

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "der/der_reader.h"
#include "der/der_test_support.h"

namespace orrery::testing {

// Fixture: the bytes of a file under tests/data (made by
// scripts/make_fixtures.sh); throws when it is missing.
inline std::vector<uint8_t> Fixture(std::string_view name) {
  const std::filesystem::path path = std::filesystem::path(ORRERY_TEST_DATA_DIR) / name;
  if (!std::filesystem::exists(path)) throw std::runtime_error("missing fixture " + path.string());
  return ReadFileBytes(path);
}

// VectorPath: a file under the shared vectors folder.
inline std::filesystem::path VectorPath(std::string_view relative) {
  return std::filesystem::path(ORRERY_VECTORS_DIR) / relative;
}

struct PemBlock {
  std::string label;  // the text between "-----BEGIN " and "-----"
  std::vector<uint8_t> der;
};

// PemBlocks: the labelled blocks of a PEM or annotated PEM file. Lines
// that merely mention a block ("#-----BEGIN ...") are not blocks.
inline std::vector<PemBlock> PemBlocks(const std::filesystem::path& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open " + path.string());
  std::vector<PemBlock> blocks;
  std::string line;
  std::string base64;
  bool inside = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("-----BEGIN ", 0) == 0) {
      inside = true;
      blocks.push_back({line.substr(11, line.size() - 16), {}});
      base64.clear();
      continue;
    }
    if (line.rfind("-----END ", 0) == 0 && inside) {
      inside = false;
      // Decode the base64 of the block.
      uint32_t bits = 0;
      int bit_count = 0;
      for (char c : base64) {
        int v = -1;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
        if (c >= '0' && c <= '9') v = c - '0' + 52;
        if (c == '+') v = 62;
        if (c == '/') v = 63;
        if (v < 0) continue;
        bits = bits << 6 | static_cast<uint32_t>(v);
        bit_count += 6;
        if (bit_count >= 8) {
          bit_count -= 8;
          blocks.back().der.push_back(static_cast<uint8_t>(bits >> bit_count));
        }
      }
      continue;
    }
    if (inside) base64 += line;
  }
  return blocks;
}

// VectorBlock: the first block of `label` in a vector file; empty when there
// is none.
inline std::vector<uint8_t> VectorBlock(std::string_view relative, std::string_view label) {
  for (PemBlock& block : PemBlocks(VectorPath(relative))) {
    if (block.label == label) return std::move(block.der);
  }
  return {};
}

// Elements: the elements of a constructed item's content (the declared
// content), as views into it; empty when the item is malformed.
inline std::vector<std::span<const uint8_t>> Elements(std::span<const uint8_t> item) {
  DerReader reader(item);
  const DerHeader header = reader.ReadHeader(LongLengths::kAtMostFour);
  std::span<const uint8_t> content;
  if (header.status != 0 || !reader.ReadBytes(header.contentLength, &content)) return {};
  std::vector<std::span<const uint8_t>> elements;
  DerReader walk(content);
  while (!walk.AtEnd()) {
    const DerElement element = walk.ReadElement();
    if (element.status != 0) return {};
    elements.push_back(element.element);
  }
  return elements;
}

struct NamedDer {
  std::string name;
  std::vector<uint8_t> der;
};

// MozillaCertificates: every certificate of Debian's ca-certificates
// bundle (/usr/share/ca-certificates/mozilla/*.crt), sorted by file name.
inline std::vector<NamedDer> MozillaCertificates() {
  std::vector<NamedDer> out;
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator("/usr/share/ca-certificates/mozilla", error)) {
    if (entry.path().extension() != ".crt") continue;
    for (PemBlock& block : PemBlocks(entry.path())) {
      if (block.label == "CERTIFICATE") {
        out.push_back({entry.path().filename().string(), std::move(block.der)});
      }
    }
  }
  std::sort(out.begin(), out.end(),
            [](const NamedDer& a, const NamedDer& b) { return a.name < b.name; });
  return out;
}

}  // namespace orrery::testing

#endif  // ORRERY_X509_X509_TEST_SUPPORT_H_
