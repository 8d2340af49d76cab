// PEM files: the labelled blocks of a PEM or annotated PEM text, and the
// real certificates the decoders are run over (Debian's ca-certificates
// bundle and the synthetic vectors).
#ifndef ORRERY_TESTS_SUPPORT_PEM_H_
#define ORRERY_TESTS_SUPPORT_PEM_H_

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orrery::test_support {

struct PemBlock {
  std::string label;  // the text between "-----BEGIN " and "-----"
  std::vector<uint8_t> der;
};

// PemBlocks: the blocks of a file, in order. Lines that merely mention a
// block ("#-----BEGIN ...") are not blocks; characters outside the base64
// alphabet inside a block are skipped. Throws when the file cannot be read.
std::vector<PemBlock> PemBlocks(const std::filesystem::path& path);

// VectorBlock: the first block of `label` in a vector file; empty when there
// is none.
std::vector<uint8_t> VectorBlock(std::string_view relative, std::string_view label);

struct NamedDer {
  std::string name;
  std::vector<uint8_t> der;
};

// MozillaCertificates: every certificate of Debian's ca-certificates
// bundle (/usr/share/ca-certificates/mozilla/*.crt), sorted by file name.
std::vector<NamedDer> MozillaCertificates();

// RealCertificates: every block of the bundle's files and of the synthetic
// vectors (x509/synthetic), in the order of their paths.
std::vector<std::vector<uint8_t>> RealCertificates();

}  // namespace orrery::test_support

#endif  // ORRERY_TESTS_SUPPORT_PEM_H_
