/*
 * Tests the PKCS #1 v1.5 encoder and verifier against an oracle key that can raw-sign any k-byte
 * block, so that correct, malformed and forged blocks can all be turned into signatures. The main
 * table runs every signature through VerifySignatureBothForms and checks the exact status it
 * returns. The other tests cover keys that can verify nothing, the reporting of a key's own
 * status, the bare public operation, the block layout and length limits of EncodeEmsaPkcs1, the
 * order of the digest table, and DigestInfo decoding. The two keys are built once in function
 * statics and shared by every test.
 */
#include "rsa/pkcs1.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "crypto/digests.h"
#include "der/oid_constants.h"
#include "tests/support/der.h"
#include "tests/support/pem.h"
#include "tests/support/rsa_oracle.h"
#include "tests/support/vector_files.h"

namespace orrery {
namespace {

using test_support::Hex;
using test_support::Octets;
using test_support::OracleKey;

// Spaces between the hex pairs are allowed, as in every hex literal below.
Octets HexOctets(std::string_view hex) { return ByteString::FromHex(hex).bytes; }

// Concatenates the parts in order; an empty part adds nothing.
Octets Join(std::initializer_list<std::span<const uint8_t>> parts) {
  Octets out;
  for (auto part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// A function static, so every test and every row signs and verifies the same bytes.
const Octets& Message() {
  static const Octets message = HexOctets("6F 72 72 65 72 79 20 74 65 73 74");  // "orrery test"
  return message;
}

// The 1024-bit key of the Wycheproof signing vectors (SHA-1 group).
const OracleKey& Key1024() {
  // Parsed once on first use; the JSON file must exist at the vector path, or every test that
  // needs this key fails.
  static const OracleKey key = [] {
    const auto group = nlohmann::json::parse(test_support::ReadTextFile(test_support::VectorPath(
        "wycheproof/rsa_pkcs1_1024_sig_gen_test.json")))["testGroups"][0]["privateKey"];
    return OracleKey{
        test_support::StripZeros(test_support::HexNumber(std::string(group["modulus"]))),
        test_support::HexNumber(std::string(group["publicExponent"])),
        test_support::HexNumber(std::string(group["privateExponent"]))};
  }();
  return key;
}

// A 512-bit key (k = 64), too short for SHA-384 and SHA-512 DigestInfos.
const OracleKey& Key512() {
  // Generated once on first use; k = 64 makes the verifier's block length 63.
  static const OracleKey key = test_support::GenerateOracleKey(512);
  return key;
}

// The key goes through DER encoding and DecodeRSAPublicKey, the same path a certificate's key
// takes, rather than being filled in field by field.
RsaPublicKey PublicKeyOf(const OracleKey& key) {
  RsaPublicKey decoded = DecodeRSAPublicKey(test_support::PublicKeyDer(key.n, key.e));
  EXPECT_EQ(decoded.status, 0u);
  return decoded;
}

// The DigestInfo of `message` under an oracle digest, with NULL parameters.
Octets InfoOf(const char* digest, std::span<const uint8_t> message = Message()) {
  // Defaults to the shared message, so most rows sign exactly what the loop verifies.
  return test_support::DigestInfoOf(test_support::OracleDigestNamed(digest), message);
}

// A signature over the whole k-byte block `block`.
Octets SignBlock(const OracleKey& key, const Octets& block) { return key.RawSign(block); }
// Pads the DigestInfo into a full k-byte block before raw signing; the info can be anything, so
// malformed DigestInfos are signed exactly as they are written.
Octets SignInfo(const OracleKey& key, const Octets& info) {
  return key.RawSign(test_support::Pkcs1Block(info, key.k()));
}

// The first message (the base message with a counter byte appended) whose
// SHA-256 signature begins with `first_byte`.
Octets SignatureStartingWith(const OracleKey& key, uint8_t first_byte, Octets* message) {
  // The counter goes into two appended bytes, low byte first, so each try has a new message; a
  // wanted first byte turns up in about one try out of 256.
  for (int counter = 0; counter < 100000; ++counter) {
    *message = Message();
    message->push_back(static_cast<uint8_t>(counter));
    message->push_back(static_cast<uint8_t>(counter >> 8));
    Octets signature = SignInfo(key, InfoOf("sha256", *message));
    if (signature[0] == first_byte) return signature;
  }
  throw std::runtime_error("no such signature");
}

// One case of the verification table; key refers to Key1024() or Key512(), whose statics outlive
// the table.
struct VerifyRow {
  const char* name;
  const OracleKey& key;
  // Builds the signature input and may replace the message.
  std::function<Octets(const OracleKey&, Octets* message)> signature;
  StatusCode status;
};

TEST(Pkcs1Test, VerifySignatureBothForms) {
  // Verification takes SHA-512 from this block and rebuilds a 63-byte block, but a SHA-512
  // DigestInfo needs 93 bytes (83 + 10), so EncodeEmsaPkcs1 gives kEmsaBlockTooShort and the
  // verifier reports kModulusTooShort.
  const Octets truncated_sha512 = [] {
    // SHA-512 named, digest cut to 32 bytes so that the block fits k = 64.
    Octets info = HexOctets("30 33 30 0D 06 09 60 86 48 01 65 03 04 02 03 05 00 04 20");
    const Octets digest =
        test_support::Digest(test_support::OracleDigestNamed("sha512"), Message());
    info.insert(info.end(), digest.begin(), digest.begin() + 32);
    return info;
  }();
  // Its identifier is not in the digest table, so EncodeEmsaPkcs1 returns kUnknownDigest, which
  // VerifyPkcs1 reports as kPkcs1Failure; the 16 filler bytes are never compared.
  const Octets md4_info =
      Join({HexOctets("30 20 30 0C 06 08 2A 86 48 86 F7 0D 02 04 05 00 04 10"), Octets(16, 0x5A)});
  // clang-format off
  const VerifyRow rows[] = {
      {"SHA-256, raw", Key1024(), [](auto& k, auto*) { return SignInfo(k, InfoOf("sha256")); }, 0},
      {"SHA-256 as BIT STRING 03 81 81 00", Key1024(),
       [](auto& k, auto*) {
         // The header wraps the 128 signature bytes with no unused bits, so the decoded form is
         // exactly the raw signature.
         return Join({HexOctets("03 81 81 00"), SignInfo(k, InfoOf("sha256"))});
       },
       0},
      {"MD5 verifies: the digest comes from the signature", Key1024(),
       [](auto& k, auto*) { return SignInfo(k, InfoOf("md5")); }, 0},
      {"SHA-1", Key1024(), [](auto& k, auto*) { return SignInfo(k, InfoOf("sha1")); }, 0},
      {"SHA-384", Key1024(), [](auto& k, auto*) { return SignInfo(k, InfoOf("sha384")); }, 0},
      {"SHA-512", Key1024(), [](auto& k, auto*) { return SignInfo(k, InfoOf("sha512")); }, 0},
      {"MD2", Key1024(),
       [](auto& k, auto*) {
         // Computed with the library's own Md2, so this row depends on that function agreeing with
         // the table entry.
         Octets digest(kMd2DigestLength);
         Md2(Message(), std::span<uint8_t, kMd2DigestLength>(digest.data(), digest.size()));
         return SignInfo(k, Join({HexOctets("30 20 30 0C 06 08 2A 86 48 86 F7 0D 02 02 05 00 04 10"),
                                  digest}));
       },
       0},
      {"leading 00 kept on k bytes", Key1024(),
       [](auto& k, Octets* message) { return SignatureStartingWith(k, 0x00, message); }, 0},
      {"leading 00 stripped", Key1024(),
       [](auto& k, Octets* message) {
         // A signature whose first byte is 00 is still k bytes; with that byte dropped it is 127
         // bytes and fails the exact length test.
         const Octets signature = SignatureStartingWith(k, 0x00, message);
         return Octets(signature.begin() + 1, signature.end());
       },
       kSignatureInvalid},
      {"raw signature beginning with 03 tried both ways", Key1024(),
       [](auto& k, Octets* message) { return SignatureStartingWith(k, 0x03, message); }, 0},
      {"another message", Key1024(),
       [](auto& k, auto*) { return SignInfo(k, InfoOf("sha256", HexOctets("6F"))); },
       kSignatureInvalid},
      {"DigestInfo without NULL", Key1024(),
       [](auto& k, auto*) {
         // The rebuilt block always carries NULL parameters, so a block without them differs even
         // though its identifier decodes.
         return SignInfo(
             k, Join({HexOctets("30 2F 30 0B 06 09 60 86 48 01 65 03 04 02 01 04 20"),
                      test_support::Digest(test_support::OracleDigestNamed("sha256"), Message())}));
       },
       kSignatureInvalid},
      {"garbage after the digest", Key1024(),
       [](auto& k, auto*) {
         // DecodeDigestInfo ignores the extra byte, so the digest is found; only the whole-block
         // comparison rejects it.
         return SignInfo(k, Join({InfoOf("sha256"), HexOctets("00")}));
       },
       kSignatureInvalid},
      {"padding byte FE", Key1024(),
       [](auto& k, auto*) {
         // In the full block 00 01 FF.., byte 5 is padding; nothing reads the padding except the
         // comparison with the rebuilt block.
         Octets block = test_support::Pkcs1Block(InfoOf("sha256"), k.k());
         block[5] = 0xFE;
         return SignBlock(k, block);
       },
       kSignatureInvalid},
      {"block type 02", Key1024(),
       [](auto& k, auto*) {
         // Byte 1 is the byte the rebuilt block always sets to 01.
         Octets block = test_support::Pkcs1Block(InfoOf("sha256"), k.k());
         block[1] = 0x02;
         return SignBlock(k, block);
       },
       kSignatureInvalid},
      {"no zero separator", Key1024(),
       [](auto& k, auto*) {
         // With 00 01 and then FF to the end, the recovered 127 bytes hold no zero, so no
         // separator is found.
         Octets block(k.k(), 0xFF);
         block[0] = 0x00;
         block[1] = 0x01;
         return SignBlock(k, block);
       },
       kSignatureInvalid},
      {"block needing k bytes", Key1024(),
       [](auto& k, auto*) {
         // With byte 0 not zero, the recovered integer needs all k bytes; ToBytes(k - 1) reports
         // kIntegerTooLongForLength, which maps to kSignatureInvalid.
         Octets block = test_support::Pkcs1Block(InfoOf("sha256"), k.k());
         block[0] = 0x01;
         return SignBlock(k, block);
       },
       kSignatureInvalid},
      {"signature 0", Key1024(), [](auto& k, auto*) { return Octets(k.k(), 0); },
       kSignatureInvalid},
      {"signature 1", Key1024(),
       [](auto& k, auto*) {
         // 0^e and 1^e are 0 and 1; their recovered blocks are zeros except, for 1, the last byte,
         // so no DigestInfo decodes after the first zero.
         Octets one(k.k(), 0);
         one.back() = 1;
         return one;
       },
       kSignatureInvalid},
      {"signature equal to the modulus", Key1024(), [](auto& k, auto*) { return k.n; },
       kSignatureInvalid},
      {"signature all FF", Key1024(), [](auto& k, auto*) { return Octets(k.k(), 0xFF); },
       kSignatureInvalid},
      {"k - 1 bytes", Key1024(),
       [](auto& k, auto*) {
         // 127 bytes: rejected by the length test before any exponentiation.
         Octets signature = SignInfo(k, InfoOf("sha256"));
         signature.pop_back();
         return signature;
       },
       kSignatureInvalid},
      {"k + 1 bytes", Key1024(),
       [](auto& k, auto*) {
         // The leading zero leaves the integer unchanged, but 129 bytes fails the exact length
         // test.
         return Join({HexOctets("00"), SignInfo(k, InfoOf("sha256"))});
       },
       kSignatureInvalid},
      {"empty", Key1024(), [](auto&, auto*) { return Octets(); }, kSignatureInvalid},
      {"BIT STRING with unused bits", Key1024(),
       [](auto& k, auto*) {
         // The last header byte claims unused bits, so the bit count is not a multiple of eight;
         // the raw form then fails too, and the decoded form's status is returned.
         return Join({HexOctets("03 81 81 04"), SignInfo(k, InfoOf("sha256"))});
       },
       kSignatureNotWholeBytes},
      {"unknown digest 1.2.840.113549.2.4", Key1024(),
       [&](auto& k, auto*) { return SignInfo(k, md4_info); }, kPkcs1Failure},
      {"SHA-224 is unknown", Key1024(),
       [](auto& k, auto*) {
         // The identifier is not one of the table's six entries, so EncodeEmsaPkcs1 fails with
         // kUnknownDigest.
         return SignInfo(k, Join({HexOctets("30 2D 30 0D 06 09 60 86 48 01 65 03 04 02 04 05 00 04 1C"),
                                  Octets(28, 0x11)}));
       },
       kPkcs1Failure},
      {"512-bit key, SHA-256 fits", Key512(),
       [](auto& k, auto*) { return SignInfo(k, InfoOf("sha256")); }, 0},
      {"512-bit key, SHA-512 named", Key512(),
       [&](auto& k, auto*) { return SignInfo(k, truncated_sha512); }, kModulusTooShort},
      {"512-bit key, unknown digest", Key512(),
       [&](auto& k, auto*) { return SignInfo(k, md4_info); }, kPkcs1Failure},
  };
  // clang-format on
  for (const VerifyRow& row : rows) {
    SCOPED_TRACE(row.name);
    // Reset before each row, because a row may replace the message through its pointer.
    Octets message = Message();
    const Octets signature = row.signature(row.key, &message);
    EXPECT_EQ(VerifySignatureBothForms(PublicKeyOf(row.key), ByteString(message), signature),
              row.status);
  }
}

// Keys that cannot verify anything are refused before any exponentiation,
// whatever the signature; none of them may crash, hang or read outside.
TEST(Pkcs1Test, UnusableKeysRejectEverything) {
  const OracleKey& good = Key1024();
  const Octets valid = SignInfo(good, InfoOf("sha256"));
  // Built without DecodeRSAPublicKey, so the status stays 0 and only IsUsableKey can refuse these
  // keys.
  auto key = [](const Octets& n, const char* e) {
    RsaPublicKey k;
    k.modulus = BigInteger::FromBytes(n);
    k.publicExponent = test_support::Integer(e);
    return k;
  };
  Octets even = good.n;
  // Clearing the low bit makes the modulus even but keeps its length.
  even.back() &= 0xFE;
  RsaPublicKey negative = key(good.n, "10001");
  // Setting sign makes the value negative without changing its magnitude.
  negative.modulus.sign = 1;
  RsaPublicKey negative_exponent = key(good.n, "10001");
  negative_exponent.publicExponent.sign = 1;
  const struct {
    const char* name;
    RsaPublicKey key;
  } keys[] = {
      {"modulus zero", key({}, "10001")},
      {"modulus zero on k bytes", key(Octets(128, 0), "10001")},
      {"modulus even", key(even, "10001")},
      {"exponent zero", key(good.n, "0")},
      {"modulus negative", negative},
      {"exponent negative", negative_exponent},
      {"exponent one", key(good.n, "1")},
  };
  // With e = 1 the padded block is its own signature: the forgery.
  const CryptoBuffer block = EncodeEmsaPkcs1(Message(), 127, oid::id_sha256());
  ASSERT_EQ(block.status, 0u);
  // Leading 00 plus the 127-byte block makes a 128-byte signature; with e = 1, s^e = s, so this
  // would pass every later check.
  Octets forged(1, 0x00);
  forged.insert(forged.end(), block.bytes.begin(), block.bytes.end());
  // Empty, one zero byte, a valid signature, a value above the modulus and the forgery, so that
  // each early check is passed by at least one of them.
  const Octets signatures[] = {Octets(), Octets(1, 0), valid, Octets(128, 0xFF), forged};
  for (const auto& row : keys) {
    SCOPED_TRACE(row.name);
    for (const Octets& signature : signatures) {
      // Both entry points must refuse; VerifySignatureBothForms reaches VerifyPkcs1 through
      // VerifyWithKey, and these keys have status 0.
      EXPECT_EQ(VerifyPkcs1(row.key, Message(), signature), kSignatureInvalid);
      EXPECT_EQ(VerifySignatureBothForms(row.key, ByteString(Message()), signature),
                kSignatureInvalid);
    }
    // The bare operation refuses as well, with a non-zero status and a zero result.
    const BigInteger result = RsaPublicOperation(row.key, BigInteger::FromBytes(valid));
    EXPECT_NE(result.status, 0u);
    EXPECT_TRUE(result.IsZero());
  }
  // The same signature verifies with the sound key.
  EXPECT_EQ(VerifyPkcs1(PublicKeyOf(good), Message(), valid), 0u);
}

TEST(Pkcs1Test, KeyStatusIsReported) {
  const Octets signature = SignInfo(Key1024(), InfoOf("sha256"));
  // A key that fails to decode keeps its status, and verification returns that status instead of
  // trying the signature.
  const RsaPublicKey malformed = DecodeRSAPublicKey(ByteString::FromHex("31 00"));
  EXPECT_EQ(VerifySignatureBothForms(malformed, ByteString(Message()), signature), kMalformedDer);
  RsaPublicKey too_large = PublicKeyOf(Key1024());
  // A decoded key with a status forced on it: VerifyRsaSignature returns that status when given
  // 1024 bits, that is 128 whole bytes.
  too_large.status = kIntegerTooLarge;
  EXPECT_EQ(VerifyRsaSignature(too_large, ByteString(Message()), BitString(signature, 1024)),
            kIntegerTooLarge);
  // The whole-bytes test comes first.
  EXPECT_EQ(VerifyRsaSignature(too_large, ByteString(Message()), BitString(signature, 1023)),
            kSignatureNotWholeBytes);
  // A SubjectPublicKeyInfo given as the key: its modulus is the algorithm
  // identifier's content, so a 128-byte signature fails.
  const RsaPublicKey spki = DecodeRSAPublicKey(
      ByteString::FromHex("30 81 9F 30 0D 06 09 2A 86 48 86 F7 0D 01 01 01 05 00 03 81 8D 00 " +
                          Hex(test_support::PublicKeyDer(Key1024().n, Key1024().e))));
  // The decoder accepts this input without error, so the rejection comes from the verification
  // itself.
  EXPECT_EQ(spki.status, 0u);
  EXPECT_EQ(VerifySignatureBothForms(spki, ByteString(Message()), signature), kSignatureInvalid);
}

TEST(Pkcs1Test, RsaPublicOperation) {
  const OracleKey& oracle = Key1024();
  const RsaPublicKey key = PublicKeyOf(oracle);
  // A valid signature, so x is below n and in range.
  const Octets x = SignInfo(oracle, InfoOf("sha1"));
  const BigInteger y = RsaPublicOperation(key, BigInteger::FromBytes(x));
  EXPECT_EQ(y.status, 0u);
  // Compared on a fixed 128-byte width, so leading zero bytes of the result take part in the
  // comparison.
  EXPECT_EQ(Hex(y.ToBytes(128).span()), Hex(test_support::ModExp(x, oracle.e, oracle.n, 128)));

  BigInteger negative = BigInteger::FromBytes(x);
  negative.sign = 1;
  for (const BigInteger& out_of_range :
       {key.modulus, BigInteger::FromBytes(Octets(128, 0xFF)), negative}) {
    const BigInteger z = RsaPublicOperation(key, out_of_range);
    EXPECT_EQ(z.status, kRsaPublicInputRange);
    EXPECT_TRUE(z.IsZero());
  }
}

TEST(Pkcs1Test, EncodeEmsaPkcs1MatchesTheOracleBlock) {
  for (const test_support::OracleDigest& digest : test_support::OracleDigests()) {
    SCOPED_TRACE(digest.name);
    const Octets info = test_support::DigestInfoOf(digest, Message());
    // The ObjectId comes from decoding the oracle's DigestInfo, so the two sides agree on the
    // identifier by construction.
    const ObjectId algorithm = DecodeDigestInfo(ByteString(info)).digestAlgorithm.algorithm;
    // info.size() + 11 gives a block length of info + 10, the smallest one allowed; 320 is the
    // largest k a BigInteger holds.
    for (size_t k : {info.size() + 11, size_t{128}, size_t{320}}) {
      const CryptoBuffer block =
          EncodeEmsaPkcs1(CryptoBuffer(Message()), static_cast<uint32_t>(k - 1), algorithm);
      EXPECT_EQ(block.status, 0u);
      // The oracle block includes the leading 00 that EncodeEmsaPkcs1 leaves out.
      EXPECT_EQ("00 " + Hex(block.span()), Hex(test_support::Pkcs1Block(info, k)));
    }
  }
}

TEST(Pkcs1Test, EncodeEmsaPkcs1Lengths) {
  // Not in the table, so the digest lookup fails before any length check.
  const ObjectId md4{1, 2, 840, 113549, 2, 4};
  const struct {
    const char* name;
    const ObjectId& digest;
    uint32_t length;
    StatusCode status;
  } rows[] = {
      {"MD2 smallest", oid::id_md2(), 44, 0},
      {"MD2 one short", oid::id_md2(), 43, kEmsaBlockTooShort},
      {"MD5 smallest", oid::id_md5(), 44, 0},
      {"MD5 one short", oid::id_md5(), 43, kEmsaBlockTooShort},
      {"SHA-1 smallest", oid::id_sha1(), 45, 0},
      {"SHA-1 one short", oid::id_sha1(), 44, kEmsaBlockTooShort},
      {"SHA-256 smallest", oid::id_sha256(), 61, 0},
      {"SHA-256 one short", oid::id_sha256(), 60, kEmsaBlockTooShort},
      {"SHA-384 smallest", oid::id_sha384(), 77, 0},
      {"SHA-384 one short", oid::id_sha384(), 76, kEmsaBlockTooShort},
      {"SHA-512 smallest", oid::id_sha512(), 93, 0},
      {"SHA-512 one short", oid::id_sha512(), 92, kEmsaBlockTooShort},
      {"SHA-512 zero", oid::id_sha512(), 0, kEmsaBlockTooShort},
      {"largest block", oid::id_sha512(), kMaxEmsaBlockLength, 0},
      {"beyond any modulus", oid::id_sha512(), kMaxEmsaBlockLength + 1, kPkcs1Failure},
      {"k - 1 of k = 0", oid::id_sha1(), 0xFFFFFFFF, kPkcs1Failure},
      {"unknown digest", md4, 127, kUnknownDigest},
      {"unknown digest, huge length", md4, 0xFFFFFFFF, kUnknownDigest},
  };
  // The smallest lengths are each DigestInfo length + 10: for SHA-256, 61 means a 51-byte
  // DigestInfo, and 60 is one short.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const CryptoBuffer block = EncodeEmsaPkcs1(Message(), row.length, row.digest);
    EXPECT_EQ(block.status, row.status);
    // A failure leaves the buffer empty, whatever length was asked for.
    EXPECT_EQ(block.length(), row.status == 0 ? row.length : 0u);
    if (row.status == 0) {
      // 01, at least eight FF, 00, then a DigestInfo naming the digest.
      EXPECT_EQ(Hex(block.span().first(9)), "01 FF FF FF FF FF FF FF FF");
      // The first zero is the separator, because padding is all FF.
      const auto zero = std::find(block.bytes.begin(), block.bytes.end(), 0);
      const DigestInfo info =
          DecodeDigestInfo(std::span<const uint8_t>(zero + 1, block.bytes.end()));
      EXPECT_EQ(info.status, 0u);
      EXPECT_TRUE(info.digestAlgorithm.algorithm.Equals(row.digest));
      // NULL parameters are written for every digest, MD2 and MD5 included.
      EXPECT_EQ(Hex(info.digestAlgorithm.parameters), "05 00");
    }
  }
}

TEST(Pkcs1Test, DigestTableOrder) {
  const ObjectId* expected[] = {&oid::id_sha1(),   &oid::id_md5(),    &oid::id_md2(),
                                &oid::id_sha256(), &oid::id_sha512(), &oid::id_sha384()};
  // Digest lengths in bytes, in the same order as the table.
  const uint32_t lengths[] = {20, 16, 16, 32, 64, 48};
  ASSERT_EQ(Pkcs1Digests().size(), 6u);
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_TRUE(Pkcs1Digests()[i].algorithm().Equals(*expected[i]));
    EXPECT_EQ(Pkcs1Digests()[i].digestLength, lengths[i]);
    // Lookup returns a pointer into the table itself, not a copy.
    EXPECT_EQ(FindPkcs1Digest(*expected[i]), &Pkcs1Digests()[i]);
  }
  // A sibling, a prefix and an extension of table identifiers: Equals must compare every arc and
  // the arc count, not a prefix.
  EXPECT_EQ(FindPkcs1Digest(ObjectId{2, 16, 840, 1, 101, 3, 4, 2, 4}), nullptr);
  EXPECT_EQ(FindPkcs1Digest(ObjectId{2, 16, 840, 1, 101, 3, 4, 2}), nullptr);
  EXPECT_EQ(FindPkcs1Digest(ObjectId{2, 16, 840, 1, 101, 3, 4, 2, 1, 0}), nullptr);
}

TEST(Pkcs1Test, DecodeDigestInfo) {
  // A 20-byte OCTET STRING shared by the rows.
  const std::string digest20 = " 04 14 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13";
  const struct {
    const char* name;
    std::string der;
    StatusCode status;
    const char* algorithm;
    int hasParameters;
    const char* parameters;
    const char* digest;
    bool roundTrip;
  } rows[] = {
      {"SHA-1 with NULL", "30 21 30 09 06 05 2B 0E 03 02 1A 05 00" + digest20, 0, "1.3.14.3.2.26",
       1, "05 00", "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13", true},
      {"without parameters", "30 1F 30 07 06 05 2B 0E 03 02 1A" + digest20, 0, "1.3.14.3.2.26", 0,
       "", "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13", true},
      {"bytes after the digest", "30 23 30 09 06 05 2B 0E 03 02 1A 05 00 04 01 AA 05 00", 0,
       "1.3.14.3.2.26", 1, "05 00", "AA", false},
      {"empty digest", "30 0D 30 09 06 05 2B 0E 03 02 1A 05 00 04 00", 0, "1.3.14.3.2.26", 1,
       "05 00", "", true},
      {"not a SEQUENCE", "31 0D 30 09 06 05 2B 0E 03 02 1A 05 00 04 00", kMalformedDer, "", 0, "",
       "", false},
      {"algorithm not a SEQUENCE", "30 0D 31 09 06 05 2B 0E 03 02 1A 05 00 04 00", kMalformedDer,
       "", 0, "", "", false},
      {"algorithm not an OID", "30 0D 30 09 04 05 2B 0E 03 02 1A 05 00 04 00", kMalformedDer, "", 0,
       "", "", false},
      {"digest not an OCTET STRING", "30 0D 30 09 06 05 2B 0E 03 02 1A 05 00 03 00", kMalformedDer,
       "1.3.14.3.2.26", 1, "05 00", "", false},
      {"digest missing", "30 0B 30 09 06 05 2B 0E 03 02 1A 05 00", kMalformedDer, "1.3.14.3.2.26",
       1, "05 00", "", false},
      {"digest past the end", "30 0F 30 09 06 05 2B 0E 03 02 1A 05 00 04 14 00", kMalformedDer,
       "1.3.14.3.2.26", 1, "05 00", "", false},
      {"empty", "", kMalformedDer, "", 0, "", "", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const ByteString der = ByteString::FromHex(row.der);
    const DigestInfo info = DecodeDigestInfo(der);
    EXPECT_EQ(info.status, row.status);
    // Fields decoded before a failure stay filled: the OCTET STRING rows keep their algorithm and
    // parameters.
    EXPECT_EQ(FormatDottedOid(info.digestAlgorithm.algorithm), row.algorithm);
    EXPECT_EQ(info.digestAlgorithm.hasParameters, row.hasParameters);
    EXPECT_EQ(Hex(info.digestAlgorithm.parameters), row.parameters);
    EXPECT_EQ(Hex(info.digest.span()), row.digest);
    // Only rows without trailing bytes round-trip: EncodeDigestInfo writes the parameters as they
    // are (absent ones stay absent) and drops what followed the digest.
    if (row.roundTrip) {
      EXPECT_EQ(Hex(EncodeDigestInfo(info)), Hex(der));
    }
  }
}

// Every proper prefix of a DigestInfo, in a buffer of exactly its size,
// cuts an element.
TEST(Pkcs1Test, DecodeDigestInfoEveryPrefix) {
  // A SHA-512 DigestInfo is the longest in the table, so it gives the most prefixes.
  const Octets der = InfoOf("sha512");
  // Every length from 0 up to one short of the whole; each prefix ends inside the SEQUENCE header,
  // the identifier or the digest.
  for (size_t length = 0; length < der.size(); ++length) {
    SCOPED_TRACE(length);
    const Octets prefix(der.begin(), der.begin() + static_cast<ptrdiff_t>(length));
    EXPECT_NE(DecodeDigestInfo(std::span<const uint8_t>(prefix)).status, 0u);
  }
  // The whole DigestInfo re-encodes to the same bytes.
  EXPECT_EQ(Hex(EncodeDigestInfo(DecodeDigestInfo(ByteString(der)))), Hex(der));
}

}  // namespace
}  // namespace orrery
