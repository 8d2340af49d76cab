// Every decoder of this folder over every input the shared vectors and the
// fixtures hold: certificates, lists, names, keys and the fuzz seed
// corpora. Whatever the input, decoding ends with a status and (under the
// sanitizers) reads nothing outside it; an accepted certificate re-encodes
// to bytes that decode to the same encoding.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "der/der_test_support.h"
#include "x509/certificate.h"
#include "x509/certificate_list.h"
#include "x509/directory_attributes.h"
#include "x509/general_name.h"
#include "x509/x509_test_support.h"

namespace orrery {
namespace {

void DecodeEverything(std::span<const uint8_t> input) {
  (void)DecodeAlgorithmIdentifier(input);
  (void)DecodeValidity(input);
  (void)DecodeSubjectPublicKeyInfo(input);
  (void)DecodeExtensions(input);
  (void)DecodeTBSCertificate(input);
  (void)DecodeTBSCertList(input);
  (void)DecodeRevokedCertificates(input);
  (void)DecodeGeneralNames(input);
  (void)DecodeGeneralName(input);
  (void)DecodeDirectoryAttributes(input);
  const CertificateList list = DecodeCertificateList(input);
  for (const RevokedCertificate& entry : list.tbsCertList.revokedCertificates.items) {
    (void)entry.userCertificate();
    (void)entry.revocationDate();
  }
  const Certificate certificate = DecodeCertificate(input);
  if (certificate.status != 0) return;
  const ByteString encoded = EncodeCertificate(certificate);
  const Certificate again = DecodeCertificate(encoded);
  ASSERT_EQ(again.status, 0u);
  EXPECT_EQ(EncodeCertificate(again).bytes, encoded.bytes);
  for (const Extension& extension : certificate.tbsCertificate.extensions.items) {
    (void)DecodeGeneralNames(extension.extnValue.span());
    (void)DecodeDirectoryAttributes(extension.extnValue.span());
  }
}

TEST(DecoderRobustnessTest, VectorsFixturesAndSeeds) {
  size_t inputs = 0;
  for (const char* dir :
       {"fuzz-seeds/boringssl/cert_corpus",
        "fuzz-seeds/boringssl/crl_parse_crl_tbscertlist_fuzzer_corpus",
        "fuzz-seeds/boringssl/spki_corpus", "fuzz-seeds/boringssl/der_roundtrip_corpus",
        "fuzz-seeds/boringssl/verify_name_match_normalizename_fuzzer_corpus"}) {
    for (const auto& file : testing::VectorFiles(dir)) {
      SCOPED_TRACE(file.string());
      const std::vector<uint8_t> bytes = testing::ReadFileBytes(file);
      DecodeEverything(bytes);
      ++inputs;
    }
  }
  std::vector<std::filesystem::path> pem_files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(
           std::filesystem::path(ORRERY_VECTORS_DIR) / "x509")) {
    if (entry.path().extension() == ".pem") pem_files.push_back(entry.path());
  }
  for (const auto& entry : std::filesystem::directory_iterator(ORRERY_TEST_DATA_DIR)) {
    if (entry.path().extension() == ".der") {
      SCOPED_TRACE(entry.path().string());
      DecodeEverything(testing::ReadFileBytes(entry.path()));
      ++inputs;
    }
  }
  for (const auto& file : pem_files) {
    for (const testing::PemBlock& block : testing::PemBlocks(file)) {
      SCOPED_TRACE(file.string() + " " + block.label);
      DecodeEverything(block.der);
      ++inputs;
    }
  }
  EXPECT_GT(inputs, 300u);
}

}  // namespace
}  // namespace orrery
