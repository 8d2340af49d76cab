#include "rsa/rsa_key.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "der/der_primitives.h"
#include "tests/support/der.h"
#include "tests/support/pem.h"
#include "tests/support/rsa_oracle.h"
#include "tests/support/vector_files.h"

namespace orrery {
namespace {

using test_support::Bytes;
using test_support::Hex;
using test_support::Integer;

std::string HexOf(const BigInteger& x) { return Hex(x.ToMinimalBytes().span()); }

// The most content bytes an INTEGER may have and still fit a BigInteger.
constexpr uint32_t kMaxBytes = 4 * MaxLimbs;

// A DER INTEGER of `count` content bytes 01 01 .. 01, long-form length.
std::string IntegerOfBytes(uint32_t count) {
  std::string hex = count < 256 ? "02 81 " : "02 82 ";
  const char digits[] = "0123456789ABCDEF";
  if (count >= 256) hex += std::string{digits[count >> 12], digits[(count >> 8) & 15], ' '};
  hex += std::string{digits[(count >> 4) & 15], digits[count & 15], ' '};
  for (uint32_t i = 0; i < count; ++i) hex += "01 ";
  return hex;
}

std::string SequenceOf(const std::string& content_hex) {
  const std::vector<uint8_t> content = Bytes(content_hex);
  return Hex(EncodeItem(kTagSequence, {std::span<const uint8_t>(content)}));
}

struct DecodeRow {
  const char* name;
  std::string der;
  StatusCode status;
  std::string modulus;  // minimal hex of the decoded integers
  std::string exponent;
};

TEST(RsaKeyTest, DecodeRSAPublicKey) {
  // clang-format off
  const DecodeRow rows[] = {
      {"n C5, e 65537", "30 09 02 02 00 C5 02 03 01 00 01", 0, "C5", "01 00 01"},
      {"elements after the exponent are ignored", "30 0C 02 01 05 02 01 03 02 01 07", 0, "05", "03"},
      {"integer tags are not tested", "30 06 04 01 05 0C 01 03", 0, "05", "03"},
      {"top bit without a sign byte reads unsigned", "30 06 02 01 C5 02 01 03", 0, "C5", "03"},
      {"redundant leading zeros are read", "30 09 02 04 00 00 00 C5 02 01 03", 0, "C5", "03"},
      {"empty integers read as zero", "30 04 02 00 02 00", 0, "00", "00"},
      {"not a SEQUENCE", "31 06 02 01 05 02 01 03", kMalformedDer, "00", "00"},
      {"empty input", "", kMalformedDer, "00", "00"},
      {"ends before the exponent", "30 03 02 01 05", kMalformedDer, "05", "00"},
      {"exponent runs past the end", "30 06 02 01 05 02 05 01", kMalformedDer, "05", "00"},
      {"modulus runs past the end", "30 04 02 7F 05 05", kMalformedDer, "00", "00"},
      {"length of five octets", "30 0A 02 85 00 00 00 00 01 05 02 01 03", kMalformedDer, "00", "00"},
      {"modulus of 4 MaxLimbs (320) bytes fits", SequenceOf(IntegerOfBytes(kMaxBytes) + "02 01 03"),
       0, Hex(std::vector<uint8_t>(kMaxBytes, 1)), "03"},
      {"modulus of one byte more is too large",
       SequenceOf(IntegerOfBytes(kMaxBytes + 1) + "02 01 03"), kIntegerTooLarge, "00", "00"},
      {"exponent of one byte more is too large",
       SequenceOf("02 01 05 " + IntegerOfBytes(kMaxBytes + 1)), kIntegerTooLarge, "05", "00"},
  };
  // clang-format on
  for (const DecodeRow& row : rows) {
    SCOPED_TRACE(row.name);
    const RsaPublicKey key = DecodeRSAPublicKey(ByteString::FromHex(row.der));
    EXPECT_EQ(key.status, row.status);
    EXPECT_EQ(HexOf(key.modulus), row.modulus);
    EXPECT_EQ(HexOf(key.publicExponent), row.exponent);
  }
}

TEST(RsaKeyTest, EncodeRSAPublicKey) {
  struct Row {
    const char* name;
    const char* modulus;
    const char* exponent;
    const char* der;
  } rows[] = {
      {"sign byte before a top bit", "c5", "10001", "30 09 02 02 00 C5 02 03 01 00 01"},
      {"no sign byte below 80", "7f", "3", "30 06 02 01 7F 02 01 03"},
      {"zero", "0", "0", "30 06 02 01 00 02 01 00"},
      {"leading zero bytes dropped", "000000c5", "00003", "30 07 02 02 00 C5 02 01 03"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RsaPublicKey key;
    key.modulus = Integer(row.modulus);
    key.publicExponent = Integer(row.exponent);
    EXPECT_EQ(Hex(EncodeRSAPublicKey(key)), row.der);
  }
}

nlohmann::json ReadJson(const char* relative) {
  return nlohmann::json::parse(test_support::ReadTextFile(test_support::VectorPath(relative)));
}

// Every RSAPublicKey of the Wycheproof files (written by another
// implementation) that fits decodes and re-encodes to the same bytes; the
// larger ones fail cleanly.
TEST(RsaKeyTest, WycheproofKeysRoundTrip) {
  int fitting = 0, too_large = 0;
  for (const char* file : {"wycheproof/rsa_signature_2048_sha256_test.json",
                           "wycheproof/rsa_signature_3072_sha256_test.json",
                           "wycheproof/legacy_2025_rsa_signature_test.json",
                           "wycheproof/legacy_2017_rsa_signature_1024_sha1_sha256_test.json",
                           "wycheproof/rsa_pkcs1_1024_sig_gen_test.json"}) {
    const nlohmann::json root = ReadJson(file);
    for (const auto& group : root["testGroups"]) {
      const std::string asn =
          group.contains("publicKeyAsn") ? group["publicKeyAsn"] : group["keyAsn"];
      SCOPED_TRACE(std::string(file) + " " + asn.substr(0, 40));
      const ByteString der = ByteString::FromHex(asn);
      const RsaPublicKey key = DecodeRSAPublicKey(der);
      const int bits = group.contains("keySize") ? int(group["keySize"]) : int(group["keysize"]);
      if (bits <= static_cast<int>(kMaxRsaBits)) {
        ++fitting;
        ASSERT_EQ(key.status, 0u);
        EXPECT_EQ(Hex(EncodeRSAPublicKey(key)), Hex(der));
      } else {
        ++too_large;
        EXPECT_EQ(key.status, kIntegerTooLarge);
      }
    }
  }
  EXPECT_GT(fitting, 10);
  // Builds widened to 3072 bits or more read every key of these files.
  if (kMaxRsaBits < 3072) {
    EXPECT_GT(too_large, 5);
  }
}

// A SubjectPublicKeyInfo passed where an RSAPublicKey belongs decodes: the
// algorithm identifier's content becomes the modulus and the BIT STRING's
// content the exponent.
TEST(RsaKeyTest, SubjectPublicKeyInfoDecodesToTheWrongKey) {
  const auto group = ReadJson("wycheproof/rsa_signature_2048_sha256_test.json")["testGroups"][0];
  const RsaPublicKey key =
      DecodeRSAPublicKey(ByteString::FromHex(std::string(group["publicKeyDer"])));
  EXPECT_EQ(key.status, 0u);
  EXPECT_EQ(HexOf(key.modulus), "06 09 2A 86 48 86 F7 0D 01 01 01 05 00");
  const std::vector<uint8_t> exponent = key.publicExponent.ToBytes(271).bytes;
  EXPECT_EQ(Hex(std::span(exponent).first(4)), "00 30 82 01");
}

// Each proper prefix of a real key, in a buffer of exactly its size, cuts
// an element: a failure status and no read outside (checked under ASan).
TEST(RsaKeyTest, EveryPrefixFails) {
  const auto group = ReadJson("wycheproof/rsa_signature_2048_sha256_test.json")["testGroups"][0];
  const std::vector<uint8_t> der = Bytes(std::string(group["publicKeyAsn"]));
  for (size_t length = 0; length < der.size(); ++length) {
    SCOPED_TRACE(length);
    const std::vector<uint8_t> prefix(der.begin(), der.begin() + static_cast<ptrdiff_t>(length));
    EXPECT_NE(DecodeRSAPublicKey(std::span<const uint8_t>(prefix)).status, 0u);
  }
  EXPECT_EQ(DecodeRSAPublicKey(std::span<const uint8_t>(der)).status, 0u);
}

// The private keys of the Wycheproof signing files re-encode to the
// RSAPrivateKey inside their PKCS #8 form, byte for byte.
TEST(RsaKeyTest, EncodeRSAPrivateKeyMatchesWycheproof) {
  int keys = 0;
  for (const char* file : {"wycheproof/rsa_pkcs1_1024_sig_gen_test.json",
                           "wycheproof/rsa_pkcs1_2048_sig_gen_test.json"}) {
    const nlohmann::json root = ReadJson(file);
    for (const auto& group : root["testGroups"]) {
      SCOPED_TRACE(std::string(file) + " " + std::string(group["sha"]));
      // PrivateKeyInfo ::= SEQUENCE { version, algorithm, privateKey OCTET STRING }
      const ByteString pkcs8 = ByteString::FromHex(std::string(group["privateKeyPkcs8"]));
      const ByteString info = SequenceContent(pkcs8);
      uint32_t offset = 0;
      ByteString element;
      for (int i = 0; i < 3; ++i) element = NextElement(info, &offset);
      const CryptoBuffer expected = DecodeOctetString(element);
      ASSERT_EQ(expected.status, 0u);

      // RSAPrivateKey ::= SEQUENCE { version, n, e, d, p, q, dp, dq, qinv }
      const ByteString content = SequenceContent(ByteString(expected.span()));
      offset = 0;
      BigInteger fields[9];
      for (BigInteger& field : fields) field = DecodeBigInteger(NextElement(content, &offset));
      RsaPrivateKey key;
      key.modulus = fields[1];
      key.publicExponent = fields[2];
      key.privateExponent = fields[3];
      key.prime1 = fields[4];
      key.prime2 = fields[5];
      key.exponent1 = fields[6];
      key.exponent2 = fields[7];
      key.coefficient = fields[8];
      const ByteString der = EncodeRSAPrivateKey(key);
      EXPECT_EQ(Hex(der), Hex(expected.span()));
      EXPECT_EQ(HexOf(key.modulus),
                Hex(test_support::StripZeros(Bytes(std::string(group["privateKey"]["modulus"])))));
      if (key.modulus.BitLength() == 1024) {
        // Version 0, then the modulus with its sign byte.
        EXPECT_EQ(Hex(std::span(der.bytes).first(11)).substr(0, 6), "30 82 ");
        EXPECT_EQ(Hex(std::span(der.bytes).subspan(4, 7)), "02 01 00 02 81 81 00");
        EXPECT_EQ(Hex(std::span(der.bytes).subspan(11, 128)), HexOf(key.modulus));
      }
      ++keys;
    }
  }
  EXPECT_GE(keys, 10);
}

}  // namespace
}  // namespace orrery
