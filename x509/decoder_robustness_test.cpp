// Every decoder of this folder over every input the shared vectors and the
// fixtures hold: certificates, lists, names, keys and the fuzz seed
// corpora. Whatever the input, decoding ends with a status and (under the
// sanitizers) reads nothing outside it; an accepted certificate re-encodes
// to bytes that decode to the same encoding.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "crypto/big_integer.h"
#include "tests/support/der.h"
#include "tests/support/pem.h"
#include "tests/support/vector_files.h"
#include "x509/certificate.h"
#include "x509/certificate_list.h"
#include "x509/directory_attributes.h"
#include "x509/general_name.h"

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
    for (const auto& file : test_support::VectorFiles(dir)) {
      SCOPED_TRACE(file.string());
      const std::vector<uint8_t> bytes = test_support::ReadFileBytes(file);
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
      DecodeEverything(test_support::ReadFileBytes(entry.path()));
      ++inputs;
    }
  }
  for (const auto& file : pem_files) {
    for (const test_support::PemBlock& block : test_support::PemBlocks(file)) {
      SCOPED_TRACE(file.string() + " " + block.label);
      DecodeEverything(block.der);
      ++inputs;
    }
  }
  EXPECT_GT(inputs, 300u);
}

// An element of `tag` with long-form length holding `content`.
std::vector<uint8_t> Element(uint8_t tag, const std::vector<uint8_t>& content) {
  return test_support::Tlv(tag, content, test_support::LengthForm::kFourBytes);
}

// `depth` SEQUENCEs, each the only element of the one around it.
std::vector<uint8_t> NestedSequences(size_t depth) {
  std::vector<uint8_t> out;
  out.reserve(6 * depth + 3);
  for (size_t i = 0; i < depth; ++i) {
    const uint32_t length = static_cast<uint32_t>(6 * (depth - i - 1) + 3);
    out.insert(out.end(),
               {0x30, 0x84, static_cast<uint8_t>(length >> 24), static_cast<uint8_t>(length >> 16),
                static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)});
  }
  out.insert(out.end(), {0x02, 0x01, 0x00});
  return out;
}

// Where a serial number is read, a structure too long for the BigInteger is
// not an INTEGER at all: malformed DER, not "integer too large". A real
// INTEGER that long still is too large.
TEST(DecoderRobustnessTest, StructuresWhereSerialsGoAreMalformedNotTooLarge) {
  const std::vector<uint8_t> deep = NestedSequences(100000);
  // One octet more than a BigInteger holds (320 in the default build).
  const std::vector<uint8_t> long_serial =
      Element(0x02, std::vector<uint8_t>(4 * MaxLimbs + 1, 0x5A));
  // A revocation list whose only revoked entry starts with `serial`.
  auto list_with_serial = [](const std::vector<uint8_t>& serial) {
    std::vector<uint8_t> entry = serial;
    const std::vector<uint8_t> date = {0x17, 0x0D, '2', '4', '0', '1', '0', '1',
                                       '0',  '0',  '0', '0', '0', '0', 'Z'};
    entry.insert(entry.end(), date.begin(), date.end());
    std::vector<uint8_t> tbs = {0x30, 0x03, 0x06, 0x01, 0x00,  // signature
                                0x30, 0x00,                    // issuer
                                0x17, 0x0D, '2',  '4',  '0',  '1', '0', '1',
                                '0',  '0',  '0',  '0',  '0',  '0', 'Z'};  // thisUpdate
    const std::vector<uint8_t> revoked = Element(0x30, Element(0x30, entry));
    tbs.insert(tbs.end(), revoked.begin(), revoked.end());
    std::vector<uint8_t> list = Element(0x30, tbs);
    const std::vector<uint8_t> rest = {0x30, 0x03, 0x06, 0x01, 0x00, 0x03, 0x01, 0x00};
    list.insert(list.end(), rest.begin(), rest.end());
    return Element(0x30, list);
  };
  struct Row {
    const char* name;
    std::vector<uint8_t> certificate_input;
    StatusCode certificate_status;
    std::vector<uint8_t> list_input;
    StatusCode list_status;
  };
  // clang-format off
  const Row rows[] = {
      {"100,000 nested SEQUENCEs", Element(0x30, deep), kMalformedDer,
       list_with_serial(deep), kMalformedDer},
      {"an INTEGER one octet too long", Element(0x30, Element(0x30, long_serial)), kIntegerTooLarge,
       list_with_serial(long_serial), kIntegerTooLarge},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(DecodeCertificate(row.certificate_input).status, row.certificate_status);
    EXPECT_EQ(DecodeCertificateList(row.list_input).status, row.list_status);
  }
  EXPECT_EQ(DecodeCertificateList(deep).status, kMalformedDer);
}

}  // namespace
}  // namespace orrery
