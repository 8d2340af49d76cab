// Signature verification and signing through the tool object.
#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "component/tool_object.h"
#include "crypto/big_integer.h"
#include "crypto/crypto_buffer.h"
#include "der/der_reader.h"
#include "platform/status_codes.h"
#include "rsa/pkcs1.h"
#include "rsa/rsa_key.h"
#include "rsa/signing_token.h"
#include "tests/support/automation.h"
#include "tests/support/command_output.h"
#include "tests/support/der.h"
#include "tests/support/lodestar.h"
#include "tests/support/pem.h"
#include "tests/support/vector_files.h"
#include "x509/certificate.h"

namespace orrery {
namespace {

using namespace platform;  // NOLINT: the automation names read as on Windows.
using test_support::Bytes;
using test_support::Fixture;
using test_support::Hex;
using test_support::Lodestar;
using test_support::Variant;

// Seeded into every status out-parameter before a call, so a test can tell a status the method
// wrote from one it left alone; RefusedInputFailsTheCall expects it still there afterwards.
constexpr int32_t kUntouched = 0x5A5A5A5A;

// Takes `a` by value, appends `b` and returns the result. The tests use it to put a DER BIT STRING
// header in front of a raw signature: in "03 82 01 01 00" the length 0x0101 = 257 covers the
// unused-bits byte plus 256 signature bytes.
std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Only the HRESULT is expected to be S_OK, because refusals and bad signatures are reported
// through the status. EXPECT_EQ does not stop the test, so the status is still returned. It is
// returned as uint32_t so that codes from 0x80000000 up compare equal to the unsigned constants.
uint32_t VerifyByKey(Lodestar& lodestar, const VARIANT& message, const VARIANT& signature,
                     const VARIANT& key) {
  int32_t status = kUntouched;
  EXPECT_EQ(lodestar->VerifySignatureByRSAPublicKey(message, signature, key, &status), S_OK);
  return static_cast<uint32_t>(status);
}

// The same check as VerifyByKey, but the key comes from a DER certificate instead of an
// RSAPublicKey.
uint32_t VerifyByCertificate(Lodestar& lodestar, const VARIANT& message, const VARIANT& signature,
                             const VARIANT& certificate) {
  int32_t status = kUntouched;
  EXPECT_EQ(lodestar->VerifySignatureByCertificate(message, signature, certificate, &status), S_OK);
  return static_cast<uint32_t>(status);
}

// SelfSigned: a certificate's to-be-signed bytes and its signature value
// (the signature BIT STRING's content after the unused-bits byte).
struct SelfSigned {
  std::vector<uint8_t> message;
  std::vector<uint8_t> signature;
};
// Elements splits the certificate's outer SEQUENCE into its elements: tbsCertificate,
// signatureAlgorithm and signatureValue. The first element is taken whole as the signed message.
// The third element is read as a BIT STRING, and subspan(1) drops its unused-bits byte. at()
// throws if the certificate has fewer than three elements.
SelfSigned SelfSignature(const std::vector<uint8_t>& certificate) {
  const std::vector<std::span<const uint8_t>> parts = test_support::Elements(certificate);
  const std::span<const uint8_t> value = DerReader(parts.at(2)).ReadElement().content.subspan(1);
  return {{parts.at(0).begin(), parts.at(0).end()}, {value.begin(), value.end()}};
}

// Rsa4096Status: `status` where the build's integers hold a 4096-bit key
// (kMaxRsaBits), else kIntegerTooLarge, the key's decoding status.
constexpr uint32_t Rsa4096Status(uint32_t status) {
  // With kMaxRsaBits below 4096, decoding a 4096-bit key fails before any signature check, so
  // every such row expects kIntegerTooLarge. For example, with a cap of 2048, Rsa4096Status(0)
  // gives kIntegerTooLarge.
  return kMaxRsaBits >= 4096 ? status : kIntegerTooLarge;
}

// No digest algorithm is passed in, yet SHA-256, SHA-1 and MD5 signatures all verify under one
// key, so the digest is taken from the signature itself. The signature is accepted either raw or
// wrapped in a BIT STRING. A BIT STRING with 4 unused bits is refused as kSignatureNotWholeBytes,
// even though reading it as a raw signature would also fail.
TEST(VerifySignatureTest, LeafSignaturesInBothForms) {
  const std::vector<uint8_t> message = Fixture("message.bin");
  const std::vector<uint8_t> sha256 = Fixture("message.leaf.sha256.sig");
  std::vector<uint8_t> other_message = message;
  // Flips the lowest bit of the last byte, so the message differs by exactly one bit. back()
  // requires message.bin to be non-empty.
  other_message.back() ^= 1;
  struct Row {
    const char* name;
    std::vector<uint8_t> message;
    std::vector<uint8_t> signature;
    std::vector<uint8_t> key;
    uint32_t status;
  };
  const std::vector<uint8_t> leaf_key = Fixture("keys/leaf.rsapub.der");
  const std::vector<uint8_t> rsa4096_key = Fixture("keys/rsa4096.rsapub.der");
  // The self-signed certificate's own to-be-signed bytes and signature form a pair that verifies
  // under the 4096-bit key, in builds whose cap allows such a key.
  const SelfSigned rsa4096 = SelfSignature(Fixture("selfsigned_rsa4096.der"));
  // clang-format off
  const Row rows[] = {
      {"SHA-256", message, sha256, leaf_key, 0},
      {"SHA-1", message, Fixture("message.leaf.sha1.sig"), leaf_key, 0},
      {"MD5", message, Fixture("message.leaf.md5.sig"), leaf_key, 0},
      {"as a DER BIT STRING", message, Concat(Bytes("03 82 01 01 00"), sha256), leaf_key, 0},
      {"BIT STRING with unused bits, raw form fails too", message,
       Concat(Bytes("03 82 01 01 04"), sha256), leaf_key, kSignatureNotWholeBytes},
      {"other message", other_message, sha256, leaf_key, kSignatureInvalid},
      {"short signature", message, std::vector<uint8_t>(sha256.begin() + 1, sha256.end()),
       leaf_key, kSignatureInvalid},
      {"another key", message, sha256, Fixture("keys/ca1.rsapub.der"), kSignatureInvalid},
      {"SubjectPublicKeyInfo given as the key", message, sha256, Fixture("keys/leaf.spki.der"),
       kSignatureInvalid},
      {"key that is no DER", message, sha256, Bytes("04 02 01 01"), kMalformedDer},
      {"key of 4096 bits, its own signature", rsa4096.message, rsa4096.signature, rsa4096_key,
       Rsa4096Status(0)},
      {"key of 4096 bits, the leaf's signature", message, sha256, rsa4096_key,
       Rsa4096Status(kSignatureInvalid)},
      {"key one byte over the cap", message, sha256,
       test_support::RsaPublicKeyOf(test_support::OverCapModulus()), kIntegerTooLarge},
  };
  // clang-format on
  for (const Row& row : rows) {
    // Tags each failure with the row's name.
    SCOPED_TRACE(row.name);
    // A fresh object for each row, so no row can see state left by another.
    Lodestar lodestar;
    EXPECT_EQ(VerifyByKey(lodestar, Variant::Bytes(row.message), Variant::Bytes(row.signature),
                          Variant::Bytes(row.key)),
              row.status);
  }
}

// The message given as text goes through the ANSI code page: ASCII is the
// same bytes.
TEST(VerifySignatureTest, MessageAsText) {
  const std::vector<uint8_t> message = Fixture("message.bin");
  Lodestar lodestar;
  // Each byte is widened to one char16_t. The operation converts the text back through the ANSI
  // code page, so the test passes only if that conversion reproduces message.bin's bytes.
  Variant text = Variant::Text(std::u16string(message.begin(), message.end()));
  EXPECT_EQ(
      VerifyByKey(lodestar, text.ByReference(), Variant::Bytes(Fixture("message.leaf.sha256.sig")),
                  Variant::Bytes(Fixture("keys/leaf.rsapub.der"))),
      0u);
}

// A VT_R8 value is not an accepted input type: the HRESULT stays S_OK and the status reads
// kVariantTypeRejected, whichever of the three inputs is refused.
TEST(VerifySignatureTest, RefusedInputIsReportedInTheStatus) {
  const Variant message = Variant::Bytes(Fixture("message.bin"));
  const Variant signature = Variant::Bytes(Fixture("message.leaf.sha256.sig"));
  const Variant key = Variant::Bytes(Fixture("keys/leaf.rsapub.der"));
  const Variant certificate = Variant::Bytes(Fixture("leaf.der"));
  const Variant refused = Variant::Double(0.5);
  Lodestar lodestar;
  EXPECT_EQ(VerifyByKey(lodestar, refused, signature, key), kVariantTypeRejected);
  EXPECT_EQ(VerifyByKey(lodestar, message, refused, key), kVariantTypeRejected);
  EXPECT_EQ(VerifyByKey(lodestar, message, signature, refused), kVariantTypeRejected);
  // The key is converted and decoded before the other inputs.
  EXPECT_EQ(VerifyByKey(lodestar, refused, signature, Variant::Bytes(Bytes("05 00"))),
            kMalformedDer);
  EXPECT_EQ(VerifyByCertificate(lodestar, refused, signature, certificate), kVariantTypeRejected);
  EXPECT_EQ(VerifyByCertificate(lodestar, message, refused, certificate), kVariantTypeRejected);
  EXPECT_EQ(VerifyByCertificate(lodestar, message, signature, refused), kVariantTypeRejected);
  // "30 00" is an empty SEQUENCE, which fails certificate decoding ahead of the refused message.
  EXPECT_EQ(VerifyByCertificate(lodestar, refused, signature, Variant::Bytes(Bytes("30 00"))),
            kMalformedDer);
  // A null status pointer is the one input fault reported in the HRESULT.
  EXPECT_EQ(lodestar->VerifySignatureByRSAPublicKey(message, signature, key, nullptr), E_POINTER);
  EXPECT_EQ(lodestar->VerifySignatureByCertificate(message, signature, certificate, nullptr),
            E_POINTER);
}

// A certificate is held through SetCertificate, then the rows verify against other certificates.
// The subject read at the end is still the held one's, so verifying by certificate neither
// replaces nor changes the held certificate.
TEST(VerifySignatureTest, ByCertificateLeavesTheHolderAlone) {
  const SelfSigned leaf = {Fixture("message.bin"), Fixture("message.leaf.sha256.sig")};
  const std::vector<uint8_t> rsa4096_der = Fixture("selfsigned_rsa4096.der");
  const SelfSigned rsa4096 = SelfSignature(rsa4096_der);
  struct Row {
    const char* name;
    std::vector<uint8_t> certificate;
    // A reference to `leaf` or `rsa4096`; both outlive `rows`.
    const SelfSigned& signed_message;
    uint32_t status;
  };
  // clang-format off
  const Row rows[] = {
      {"leaf.der", Fixture("leaf.der"), leaf, 0},
      {"ca1.der", Fixture("ca1.der"), leaf, kSignatureInvalid},
      // the key's decoding status
      {"ec_p256.der", Fixture("ec_p256.der"), leaf, kMalformedDer},
      {"selfsigned_rsa4096.der, its own signature", rsa4096_der, rsa4096, Rsa4096Status(0)},
      {"selfsigned_rsa4096.der", rsa4096_der, leaf, Rsa4096Status(kSignatureInvalid)},
      {"selfsigned_rsa4096.der with a modulus one byte over the cap",
       test_support::WithRsaPublicKey(
           rsa4096_der, test_support::RsaPublicKeyOf(test_support::OverCapModulus())),
       leaf, kIntegerTooLarge},
      // no certificate at all
      {"crl_ca1_lists_leaf.der", Fixture("crl_ca1_lists_leaf.der"), leaf, kMalformedDer},
  };
  // clang-format on
  Lodestar lodestar;
  int32_t status = kUntouched;
  // Only the HRESULT is checked. ASSERT ends the test if even that fails, since the final subject
  // check would then be meaningless.
  ASSERT_EQ(lodestar->SetCertificate(Variant::Bytes(Fixture("ca2.der")), &status), S_OK);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(VerifyByCertificate(lodestar, Variant::Bytes(row.signed_message.message),
                                  Variant::Bytes(row.signed_message.signature),
                                  Variant::Bytes(row.certificate)),
              row.status);
  }
  Variant subject;
  ASSERT_EQ(lodestar->get_bstrSubject(subject.out()), S_OK);
  EXPECT_EQ(subject.AsText(), u"C=TW,O=Orrery Test PKI,CN=Orrery Test Root CA 2");
}

// A certificate carrying `key`: the leaf with its key replaced (its own
// signature no longer matters to the operation).
std::vector<uint8_t> CertificateWithKey(const RsaPublicKey& key) {
  // Decodes the leaf certificate, swaps in `key` and re-encodes it. The old signature no longer
  // matches the new to-be-signed bytes, which verification by certificate does not check.
  Certificate certificate = DecodeCertificate(Fixture("leaf.der"));
  certificate.tbsCertificate.subjectPublicKeyInfo.SetPublicKey(key);
  return EncodeCertificate(certificate).bytes;
}

// Wycheproof gives moduli, exponents, messages and signatures as hex strings in JSON.
std::vector<uint8_t> JsonHex(const nlohmann::json& hex) {
  return test_support::HexNumber(hex.get<std::string>());
}

// `verified` counts cases with status 0. `verified_under_another_digest` counts those among them
// that are wrong-hash cases.
struct WycheproofTally {
  int cases = 0;
  int verified = 0;
  int verified_under_another_digest = 0;
};

// The cases `rows` (by tcId) of a Wycheproof file through both verification
// operations, the key as an RSAPublicKey and inside a certificate. The files
// run whole at the layer below (rsa/pkcs1_vectors_test.cpp); these rows show
// the operations wired to it. This system takes the digest from the
// signature, so a correct signature under another digest of its table
// verifies ("wrong hash" cases); a DigestInfo without its NULL parameters
// does not.
WycheproofTally RunWycheproof(const std::string& file, const std::set<int>& rows) {
  WycheproofTally tally;
  const nlohmann::json root = nlohmann::json::parse(
      test_support::ReadTextFile(test_support::VectorPath("wycheproof/" + file)));
  for (const auto& group : root["testGroups"]) {
    // Two file layouts are read: one with the key under publicKey as modulus/publicExponent, the
    // other with n and e at group level.
    const bool v1 = group.contains("publicKey");
    RsaPublicKey key;
    key.modulus = BigInteger::FromBytes(JsonHex(v1 ? group["publicKey"]["modulus"] : group["n"]));
    key.publicExponent =
        BigInteger::FromBytes(JsonHex(v1 ? group["publicKey"]["publicExponent"] : group["e"]));
    // k is the modulus length in bytes, so 256 for a 2048-bit key. Any signature of a different
    // length, such as an empty one, must be refused.
    const uint32_t k = key.modulus.ByteLength();
    // The key DER and the certificate are built once per group and shared by all of that group's
    // tests.
    const std::vector<uint8_t> key_der = EncodeRSAPublicKey(key).bytes;
    const Variant key_variant = Variant::Bytes(key_der);
    const Variant certificate = Variant::Bytes(CertificateWithKey(key));
    for (const auto& test : group["tests"]) {
      // Only the requested tcIds are run.
      if (!rows.contains(int(test["tcId"]))) continue;
      const std::string comment = test["comment"];
      SCOPED_TRACE(file + " tcId " + std::to_string(int(test["tcId"])) + " " + comment);
      const std::vector<uint8_t> message =
          JsonHex(test.contains("msg") ? test["msg"] : test["message"]);
      const std::vector<uint8_t> signature = JsonHex(test["sig"]);
      const std::string result = test["result"];
      // A case is classified either from its comment text or from its flags, to cover both file
      // layouts.
      bool missing_null = comment.ends_with("missing NULL");
      bool wrong_hash = comment == "wrong hash in signature";
      for (const auto& flag : test.value("flags", nlohmann::json::array())) {
        missing_null |= flag == "MissingNull";
        wrong_hash |= flag == "WrongHash";
      }

      Lodestar lodestar;
      const Variant message_variant = Variant::Bytes(message);
      const Variant signature_variant = Variant::Bytes(signature);
      // Three paths must give the same status: the key as RSAPublicKey, the key inside a
      // certificate, and VerifySignatureBothForms called directly.
      const uint32_t by_key =
          VerifyByKey(lodestar, message_variant, signature_variant, key_variant);
      EXPECT_EQ(VerifyByCertificate(lodestar, message_variant, signature_variant, certificate),
                by_key);
      // The layer below, called directly, agrees.
      EXPECT_EQ(by_key, VerifySignatureBothForms(DecodeRSAPublicKey(key_der), ByteString(message),
                                                 signature));
      // The order of these branches matters. A length mismatch is checked first, whatever the
      // expected result. Valid cases must give 0. Missing-NULL cases must give kSignatureInvalid.
      // Other invalid cases must give a non-zero status. Wrong-hash cases get no check here,
      // because the digest is taken from the signature; only the tally counts them.
      if (signature.size() != k) {
        EXPECT_EQ(by_key, kSignatureInvalid);
      } else if (result == "valid") {
        EXPECT_EQ(by_key, 0u);
      } else if (missing_null) {
        EXPECT_EQ(by_key, kSignatureInvalid);
      } else if (!wrong_hash) {
        EXPECT_NE(by_key, 0u);
      }
      ++tally.cases;
      // Each bool adds 0 or 1.
      tally.verified += by_key == 0;
      tally.verified_under_another_digest += by_key == 0 && wrong_hash;
    }
  }
  // Checks that every requested tcId was found, counting each one once.
  EXPECT_EQ(tally.cases, static_cast<int>(rows.size()));
  return tally;
}

// The verified counts fix how many of the chosen rows pass, including the wrong-hash rows, which
// have no check of their own per case.
TEST(VerifySignatureTest, WycheproofRowsThroughBothOperations) {
  // SHA-256: valid, missing NULL, a DigestInfo of the wrong length, a
  // correct signature of the message's MD5 digest ("wrong hash", verified),
  // an empty signature, a signature close to n.
  const WycheproofTally sha256 =
      RunWycheproof("rsa_signature_2048_sha256_test.json", {1, 8, 11, 216, 247, 259});
  EXPECT_EQ(sha256.verified, 3);
  EXPECT_EQ(sha256.verified_under_another_digest, 1);
  // SHA-1 under a 1024-bit key: valid, missing NULL, a long-form length,
  // a signature under another digest.
  const WycheproofTally sha1 =
      RunWycheproof("legacy_2017_rsa_signature_1024_sha1_sha256_test.json", {182, 183, 184, 354});
  EXPECT_EQ(sha1.verified, 2);
  EXPECT_EQ(sha1.verified_under_another_digest, 1);
}

// A token the test controls.
class TestToken final : public SigningToken {
 public:
  // The call is counted and the message recorded before any throw, so a throwing token still shows
  // one call. A refusal is carried in reply.status.
  CryptoBuffer Sign(const CryptoBuffer& message) override {
    ++calls;
    received = message.bytes;
    if (throws) throw std::runtime_error("token failure");
    return reply;
  }

  // The test sets reply and throws before a call, then reads calls and received afterwards.
  CryptoBuffer reply;
  bool throws = false;
  int calls = 0;
  std::vector<uint8_t> received;
};

// RegisteredToken: a token entered in the handle table for the scope.
struct RegisteredToken {
  // `token` is declared before `handle`, so it is fully constructed before its address is
  // registered. The destructor revokes the handle when the scope ends.
  RegisteredToken() : handle(RegisterSigningToken(&token)) {}
  ~RegisteredToken() { RevokeSigningToken(handle); }
  TestToken token;
  int32_t handle;
};

TEST(SignByTokenTest, SignatureComesFromTheToken) {
  const std::vector<uint8_t> message = Fixture("message.bin");
  RegisteredToken registered;
  registered.token.reply = CryptoBuffer(Fixture("message.leaf.sha256.sig"));
  Lodestar lodestar;
  Variant signature;
  int32_t status = kUntouched;
  ASSERT_EQ(
      lodestar->SignByToken(registered.handle, Variant::Bytes(message), signature.out(), &status),
      S_OK);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(registered.token.calls, 1);
  // The token receives the message bytes exactly as given; the component adds no digest and no
  // padding.
  EXPECT_EQ(Hex(registered.token.received), Hex(message));  // no digest, no padding
  EXPECT_EQ(Hex(signature.AsBytes()), Hex(Fixture("message.leaf.sha256.sig")));
  // And it verifies as such.
  EXPECT_EQ(VerifyByKey(lodestar, Variant::Bytes(message), signature,
                        Variant::Bytes(Fixture("keys/leaf.rsapub.der"))),
            0u);
}

// A token's own non-zero status is passed on unchanged. A token that throws gives kPkcs1Failure.
// Numbers that are not a live handle also give kPkcs1Failure, and no token is called. Every row
// must replace the earlier BSTR in the out-parameter with empty bytes.
TEST(SignByTokenTest, FailuresGiveAnEmptySignature) {
  RegisteredToken refusing;
  refusing.token.reply.status = 0x0BADC0DE;
  RegisteredToken throwing;
  throwing.token.throws = true;
  RegisteredToken revoked;
  RevokeSigningToken(revoked.handle);
  struct Row {
    const char* name;
    int32_t handle;
    uint32_t status;
  };
  const Row rows[] = {
      {"token's own status", refusing.handle, 0x0BADC0DE},
      {"token that throws", throwing.handle, kPkcs1Failure},
      // Numbers that are no live handle call nothing: never an address.
      {"revoked handle", revoked.handle, kPkcs1Failure},
      {"zero", 0, kPkcs1Failure},
      {"an address-like number", 0x41414140, kPkcs1Failure},
      {"negative", -1, kPkcs1Failure},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Lodestar lodestar;
    Variant signature;
    signature.get().vt = VT_BSTR;
    signature.get().bstrVal = SysAllocString(u"earlier");
    int32_t status = kUntouched;
    ASSERT_EQ(lodestar->SignByToken(row.handle, Variant::Text(u"plain"), signature.out(), &status),
              S_OK);
    EXPECT_EQ(static_cast<uint32_t>(status), row.status);
    EXPECT_TRUE(signature.AsBytes().empty());
  }
  // Each live token is called once, by its own row only. The revoked token is never reached.
  EXPECT_EQ(refusing.token.calls, 1);
  EXPECT_EQ(throwing.token.calls, 1);
  EXPECT_EQ(revoked.token.calls, 0);
}

// Unlike the verification methods, SignByToken returns a refused input type (VT_DATE here) as its
// HRESULT. It leaves the status, the signature out-parameter and the token untouched.
TEST(SignByTokenTest, RefusedInputFailsTheCall) {
  RegisteredToken registered;
  Lodestar lodestar;
  Variant date;
  date.get().vt = VT_DATE;
  date.get().date = 45000.25;
  Variant signature;
  signature.get().vt = VT_I4;
  signature.get().lVal = 7;
  int32_t status = kUntouched;
  EXPECT_EQ(static_cast<uint32_t>(
                lodestar->SignByToken(registered.handle, date, signature.out(), &status)),
            kVariantTypeRejected);
  EXPECT_EQ(status, kUntouched);
  EXPECT_EQ(signature.get().vt, VT_I4);
  EXPECT_EQ(signature.get().lVal, 7);
  EXPECT_EQ(registered.token.calls, 0);
  // `date` is still a refused type, yet the result is E_POINTER, so null out-pointers are checked
  // before the input's type.
  EXPECT_EQ(lodestar->SignByToken(registered.handle, date, nullptr, &status), E_POINTER);
  EXPECT_EQ(lodestar->SignByToken(registered.handle, date, signature.out(), nullptr), E_POINTER);
}

}  // namespace
}  // namespace orrery
