/*
 * Reads PEM text into labelled DER blocks and gathers the certificate sets the decoders run over.
 * PemBlocks scans line by line, collects the base64 between a BEGIN line and an END line, and
 * decodes it at the END line. VectorBlock, MozillaCertificates and RealCertificates all read
 * through it.
 */
#include "tests/support/pem.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "tests/support/vector_files.h"

namespace orrery::test_support {
namespace {

constexpr char kMozillaBundle[] = "/usr/share/ca-certificates/mozilla";

// Base64Decode: the bytes of base64 text, skipping whatever is not in the
// alphabet ('=', whitespace).
std::vector<uint8_t> Base64Decode(std::string_view text) {
  std::vector<uint8_t> bytes;
  uint32_t bits = 0;
  int bit_count = 0;
  for (const char c : text) {
    int v = -1;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    if (c >= '0' && c <= '9') v = c - '0' + 52;
    if (c == '+') v = 62;
    if (c == '/') v = 63;
    if (v < 0) continue;
    // Six bits enter per character and a byte leaves once eight are held. So bit_count stays below
    // 8, and the high bits that shift out of the word have already been emitted; four characters
    // yield three bytes.
    bits = bits << 6 | static_cast<uint32_t>(v);
    bit_count += 6;
    if (bit_count >= 8) {
      bit_count -= 8;
      bytes.push_back(static_cast<uint8_t>(bits >> bit_count));
    }
  }
  return bytes;
}

}  // namespace

std::vector<PemBlock> PemBlocks(const std::filesystem::path& path) {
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
      // Skips the 11 characters of "-----BEGIN " and the five closing dashes: "-----BEGIN
      // CERTIFICATE-----" gives "CERTIFICATE".
      blocks.push_back({line.substr(11, line.size() - 16), {}});
      base64.clear();
    } else if (line.rfind("-----END ", 0) == 0 && inside) {
      inside = false;
      blocks.back().der = Base64Decode(base64);
    } else if (inside) {
      base64 += line;
    }
  }
  return blocks;
}

std::vector<uint8_t> VectorBlock(std::string_view relative, std::string_view label) {
  for (PemBlock& block : PemBlocks(VectorPath(relative))) {
    if (block.label == label) return std::move(block.der);
  }
  return {};
}

std::vector<NamedDer> MozillaCertificates() {
  std::vector<NamedDer> out;
  // With the error_code overload, a missing bundle directory gives no entries instead of throwing.
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(kMozillaBundle, error)) {
    if (entry.path().extension() != ".crt") continue;
    for (PemBlock& block : PemBlocks(entry.path())) {
      if (block.label == "CERTIFICATE") {
        out.push_back({entry.path().filename().string(), std::move(block.der)});
      }
    }
  }
  // Sorted because directory iteration order is unspecified.
  std::sort(out.begin(), out.end(),
            [](const NamedDer& a, const NamedDer& b) { return a.name < b.name; });
  return out;
}

std::vector<std::vector<uint8_t>> RealCertificates() {
  std::vector<std::filesystem::path> files = VectorFiles("x509/synthetic");
  std::error_code error;
  // Unlike MozillaCertificates, this takes every file of the bundle and every block in it,
  // whatever its label.
  for (const auto& entry : std::filesystem::directory_iterator(kMozillaBundle, error)) {
    files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  std::vector<std::vector<uint8_t>> certificates;
  for (const auto& file : files) {
    for (PemBlock& block : PemBlocks(file)) certificates.push_back(std::move(block.der));
  }
  return certificates;
}

}  // namespace orrery::test_support
