/*
 * Tests the SubjectPublicKeyInfo codec against fixture keys, a small built RSA key, malformed
 * inputs and a seed corpus. The fixture test decodes each key file and checks its algorithm
 * identifier, and it checks that the bit string fills whole octets. It then re-encodes the value
 * to the same bytes and, for RSA keys, rebuilds it from the separate RSAPublicKey file. The
 * built-key test fixes the exact encoding of a tiny key. The corpus test checks that any accepted
 * input survives a decode, encode and decode cycle.
 */
#include "x509/subject_public_key_info.h"

#include <gtest/gtest.h>

#include <string>

#include "der/oid_constants.h"
#include "tests/support/der.h"
#include "tests/support/pem.h"
#include "tests/support/vector_files.h"

namespace orrery {
namespace {

using test_support::Fixture;
using test_support::Hex;

// Every key the fixtures hold decodes and re-encodes to its bytes; for the
// RSA keys, rebuilding the value from the RSAPublicKey with SetAlgorithm
// and SetPublicKey gives the same bytes again.
TEST(SubjectPublicKeyInfoTest, FixtureKeysRoundTrip) {
  struct Row {
    const char* name;
    const char* algorithm;
    bool rsa;
  };
  const Row rows[] = {
      {"ca1", "1.2.840.113549.1.1.1", true},      {"leaf", "1.2.840.113549.1.1.1", true},
      {"national", "1.2.840.113549.1.1.1", true}, {"rsa512", "1.2.840.113549.1.1.1", true},
      {"rsa4096", "1.2.840.113549.1.1.1", true},  {"ec_p256", "1.2.840.10045.2.1", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row names keys/<name>.spki.der, which holds the whole structure; RSA rows also use
    // keys/<name>.rsapub.der, which holds only the key the bit string should carry.
    const ByteString der(Fixture(std::string("keys/") + row.name + ".spki.der"));
    const SubjectPublicKeyInfo spki = DecodeSubjectPublicKeyInfo(der);
    ASSERT_EQ(spki.status, 0u);
    EXPECT_EQ(FormatDottedOid(spki.algorithm.algorithm), row.algorithm);
    EXPECT_EQ(spki.subjectPublicKey.unusedBits, 0);
    EXPECT_EQ(spki.subjectPublicKey.bitCount, 8 * spki.subjectPublicKey.byteCount());
    EXPECT_EQ(Hex(EncodeSubjectPublicKeyInfo(spki)), Hex(der));
    if (!row.rsa) continue;
    const ByteString rsa_public(Fixture(std::string("keys/") + row.name + ".rsapub.der"));
    // For RSA the bit string's octets must equal the separate RSAPublicKey file byte for byte.
    // This is what allows SetPublicKey to rebuild the same bytes below.
    EXPECT_EQ(Hex(spki.subjectPublicKey.bytes), Hex(rsa_public));
    const RsaPublicKey key = DecodeRSAPublicKey(rsa_public);
    if (key.status != 0) continue;  // 4096 bits: more than a BigInteger holds
    SubjectPublicKeyInfo rebuilt;
    // The rebuilt bytes match only if rsaEncryptionWithNull reproduces the fixtures' algorithm
    // identifier exactly, parameters included.
    rebuilt.SetAlgorithm(alg::rsaEncryptionWithNull());
    rebuilt.SetPublicKey(key);
    EXPECT_EQ(Hex(EncodeSubjectPublicKeyInfo(rebuilt)), Hex(der));
  }
}

TEST(SubjectPublicKeyInfoTest, SetPublicKeyWritesTheKeyAfterAZeroUnusedBitsOctet) {
  RsaPublicKey key;
  key.modulus = BigInteger::FromHex("C5");  // top bit set: INTEGER 02 02 00 C5
  key.publicExponent = BigInteger::FromSmall(3);
  SubjectPublicKeyInfo spki;
  spki.SetAlgorithm(alg::rsaEncryptionWithNull());
  spki.SetPublicKey(key);
  // The RSAPublicKey is 30 07 02 02 00 C5 02 01 03, nine octets, so 9 × 8 = 72 bits; the BIT
  // STRING 03 0A adds the 00 unused-bits octet, making ten content octets.
  EXPECT_EQ(spki.subjectPublicKey.bitCount, 72u);
  EXPECT_EQ(Hex(EncodeSubjectPublicKeyInfo(spki)),
            "30 1B 30 0D 06 09 2A 86 48 86 F7 0D 01 01 01 05 00 "
            "03 0A 00 30 07 02 02 00 C5 02 01 03");
}

TEST(SubjectPublicKeyInfoTest, SetAlgorithmReplacesEvenWithAnEmptyIdentifier) {
  SubjectPublicKeyInfo spki;
  spki.SetAlgorithm(alg::rsaEncryptionWithNull());
  spki.SetAlgorithm(AlgorithmIdentifier());
  EXPECT_EQ(spki.algorithm.algorithm.count(), 0u);
  EXPECT_EQ(spki.algorithm.hasParameters, 0u);
}

TEST(SubjectPublicKeyInfoTest, Malformed) {
  struct Row {
    const char* name;
    const char* input;
    StatusCode status;
  };
  // Each input changes one part of the same small structure. E.g. "30 06 30 02 06 00 03 00" has a
  // zero-length BIT STRING with no room for the unused-bits octet, and in "key runs past the
  // input" the BIT STRING declares 5 octets where only 2 remain.
  const Row rows[] = {
      {"not a SEQUENCE", "31 08 30 02 06 00 03 02 00 FF", kMalformedDer},
      {"algorithm not a SEQUENCE", "30 08 31 02 06 00 03 02 00 FF", kMalformedDer},
      {"key missing", "30 04 30 02 06 00", kMalformedDer},
      {"key not a BIT STRING", "30 08 30 02 06 00 04 02 00 FF", kMalformedDer},
      {"key with no unused-bits octet", "30 06 30 02 06 00 03 00", kMalformedDer},
      {"key runs past the input", "30 08 30 02 06 00 03 05 00 FF", kMalformedDer},
      {"empty input", "", kMalformedDer},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(DecodeSubjectPublicKeyInfo(ByteString::FromHex(row.input)).status, row.status);
  }
}

// Seed inputs for key parsers: whatever they hold, decoding ends with a
// status, and what is accepted decodes again to the same encoding.
TEST(SubjectPublicKeyInfoTest, SeedCorpusNeverCrashes) {
  const auto files = test_support::VectorFiles("fuzz-seeds/boringssl/spki_corpus");
  // A corpus with no files would loop zero times and pass, so the test fails instead.
  ASSERT_FALSE(files.empty());
  for (const auto& file : files) {
    SCOPED_TRACE(file.filename().string());
    const std::vector<uint8_t> bytes = test_support::ReadFileBytes(file);
    const SubjectPublicKeyInfo spki = DecodeSubjectPublicKeyInfo(bytes);
    // Rejected inputs are skipped. The two re-encodings are compared with each other rather than
    // with the seed, because the seed may hold bytes after the key that DecodeSubjectPublicKeyInfo
    // does not read.
    if (spki.status != 0) continue;
    const SubjectPublicKeyInfo again = DecodeSubjectPublicKeyInfo(EncodeSubjectPublicKeyInfo(spki));
    EXPECT_EQ(again.status, 0u);
    EXPECT_EQ(Hex(EncodeSubjectPublicKeyInfo(again)), Hex(EncodeSubjectPublicKeyInfo(spki)));
  }
}

}  // namespace
}  // namespace orrery
