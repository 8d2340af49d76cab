// Signature verification against the public vector files: Wycheproof, NIST
// CAVP and the hostile cases made for this project. Every case goes the way
// a caller's key and signature go: the key through its DER RSAPublicKey and
// DecodeRSAPublicKey, the signature through both signature forms.
//
// This system takes the digest from the DigestInfo inside the signature, so
// a file's digest is not an input. What each class of case must give:
// - a key of 2560 bits or more: kIntegerTooLarge from the key;
// - a signature that is not k bytes long: kSignatureInvalid;
// - a correct signature under SHA-224 (not supported): kPkcs1Failure;
// - a DigestInfo without NULL parameters: kSignatureInvalid;
// - any other case verifies exactly when libcrypto, used as an oracle,
//   finds it a complete PKCS #1 v1.5 signature of the message under MD5,
//   SHA-1, SHA-256, SHA-384 or SHA-512. The vectors that another verifier
//   rejects but this one accepts must all be correct signatures under
//   another digest ("wrong hash"); the tests assert that, so the behaviour
//   stays deliberate and visible.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "rsa/pkcs1.h"
#include "rsa/rsa_key.h"
#include "tests/support/rsa_oracle.h"
#include "tests/support/vector_files.h"

namespace orrery {
namespace {

using test_support::Octets;

// A failure of any kind (the exact code is not fixed by the class).
constexpr StatusCode kAnyFailure = 0xFFFFFFFF;

// The key's DER the way callers hold it: written by our encoder when the
// integers fit a BigInteger (a modulus above kMaxRsaBits then needs more
// content bytes than it holds), else by the test's own writer.
RsaPublicKey DecodeKey(const Octets& n, const Octets& e) {
  const Octets modulus = test_support::StripZeros(n);
  const Octets exponent = test_support::StripZeros(e);
  if (modulus.size() <= 4 * MaxLimbs && exponent.size() <= 4 * MaxLimbs) {
    RsaPublicKey key;
    key.modulus = BigInteger::FromBytes(modulus);
    key.publicExponent = BigInteger::FromBytes(exponent);
    return DecodeRSAPublicKey(EncodeRSAPublicKey(key));
  }
  return DecodeRSAPublicKey(test_support::PublicKeyDer(modulus, exponent));
}

// What VerifySignatureByRSAPublicKey reports.
StatusCode Verify(const Octets& n, const Octets& e, const Octets& message,
                  const Octets& signature) {
  const RsaPublicKey key = DecodeKey(n, e);
  if (key.status != 0) return key.status;
  return VerifySignatureBothForms(key, ByteString(message), signature);
}

size_t BitLength(const Octets& n) {
  const Octets magnitude = test_support::StripZeros(n);
  if (magnitude.empty()) return 0;
  size_t bits = 8 * magnitude.size();
  for (uint8_t top = magnitude[0]; (top & 0x80) == 0; top <<= 1) --bits;
  return bits;
}

struct Tally {
  int verified = 0;
  int rejected = 0;
  int too_large = 0;
  int wrong_hash_verified = 0;
};

// The expectation for one case of a file whose verdicts come from another
// verifier (`valid` true for valid/acceptable). `wrong_hash` marks cases
// the file describes as signed under another digest.
void CheckCase(const Octets& n, const Octets& e, const Octets& message, const Octets& signature,
               bool valid, const std::string& digest, bool missing_null, bool wrong_hash,
               Tally* tally) {
  const StatusCode status = Verify(n, e, message, signature);
  const size_t k = test_support::StripZeros(n).size();
  StatusCode expected;
  if (BitLength(n) > kMaxRsaBits) {
    expected = kIntegerTooLarge;
  } else if (signature.size() != k) {
    expected = kSignatureInvalid;
  } else if (test_support::OracleVerifies(n, e, message, signature)) {
    expected = 0;
    if (!valid) {
      // Rejected elsewhere, accepted here: only ever a correct signature
      // under a digest other than the one the file meant.
      EXPECT_TRUE(wrong_hash);
      ++tally->wrong_hash_verified;
    }
  } else if (valid && missing_null) {
    expected = digest == "SHA-224" ? kPkcs1Failure : kSignatureInvalid;
  } else if (valid) {
    // Every valid case the oracle cannot confirm must be a SHA-224 one.
    EXPECT_EQ(digest, "SHA-224");
    expected = kPkcs1Failure;
  } else {
    expected = kAnyFailure;
  }
  if (expected == kAnyFailure) {
    EXPECT_NE(status, 0u);
  } else {
    EXPECT_EQ(status, expected);
  }
  if (status == 0) ++tally->verified;
  if (status != 0) ++tally->rejected;
  if (status == kIntegerTooLarge) ++tally->too_large;
}

nlohmann::json ReadJson(const std::string& relative) {
  return nlohmann::json::parse(test_support::ReadTextFile(test_support::VectorPath(relative)));
}

bool HasFlag(const nlohmann::json& test, const char* flag) {
  if (!test.contains("flags")) return false;
  for (const auto& f : test["flags"]) {
    if (f == flag) return true;
  }
  return false;
}

Tally RunWycheproofFile(const std::string& file) {
  Tally tally;
  const nlohmann::json root = ReadJson("wycheproof/" + file);
  int cases = 0;
  for (const auto& group : root["testGroups"]) {
    const nlohmann::json* key = group.contains("publicKey")    ? &group["publicKey"]
                                : group.contains("privateKey") ? &group["privateKey"]
                                                               : nullptr;
    const Octets n = test_support::HexNumber(std::string(key ? (*key)["modulus"] : group["n"]));
    const Octets e =
        test_support::HexNumber(std::string(key ? (*key)["publicExponent"] : group["e"]));
    const std::string digest = group["sha"];
    for (const auto& test : group["tests"]) {
      SCOPED_TRACE(file + " tcId " + std::to_string(int(test["tcId"])) + " " +
                   std::string(test["comment"]));
      const std::string message_hex = test.contains("msg") ? test["msg"] : test["message"];
      const std::string comment = test["comment"];
      CheckCase(n, e, test_support::HexNumber(message_hex),
                test_support::HexNumber(std::string(test["sig"])), test["result"] != "invalid",
                digest, HasFlag(test, "MissingNull") || comment.ends_with("missing NULL"),
                HasFlag(test, "WrongHash") || comment == "wrong hash in signature", &tally);
      ++cases;
    }
  }
  EXPECT_EQ(cases, int(root["numberOfTests"]));
  return tally;
}

TEST(Pkcs1VectorsTest, WycheproofSignatureFiles) {
  // {verified, too large, verified although another verifier rejects}
  const std::map<std::string, std::array<int, 3>> expected = {
      {"rsa_signature_2048_sha256_test.json", {13, 0, 4}},
      {"rsa_signature_2048_sha384_test.json", {11, 0, 4}},
      {"rsa_signature_2048_sha512_test.json", {12, 0, 4}},
      {"rsa_signature_2048_sha224_test.json", {5, 0, 5}},
      {"rsa_signature_3072_sha256_test.json", {0, 259, 0}},
      {"legacy_2025_rsa_signature_test.json", {106, 44, 4}},
      {"legacy_2017_rsa_signature_1024_sha1_sha256_test.json", {10, 0, 8}},
      {"rsa_pkcs1_1024_sig_gen_test.json", {25, 0, 0}},
      {"rsa_pkcs1_2048_sig_gen_test.json", {35, 0, 0}},
  };
  for (const auto& [file, counts] : expected) {
    SCOPED_TRACE(file);
    const Tally tally = RunWycheproofFile(file);
    // The tallies are those of the default 80-limb integers; every case is
    // checked on its own, at any width, as the file is run.
    if (kMaxRsaBits != 2559) continue;
    EXPECT_EQ(tally.verified, counts[0]);
    EXPECT_EQ(tally.too_large, counts[1]);
    EXPECT_EQ(tally.wrong_hash_verified, counts[2]);
  }
}

// NIST writes hex fields as integers: Msg is left-padded to 128 bytes and S
// to k bytes.
TEST(Pkcs1VectorsTest, NistSigVer15) {
  Octets n;
  Tally tally;
  int passes = 0;
  for (const auto& record : test_support::ReadRspFile(
           test_support::VectorPath("nist-cavp/rsa-186-3/SigVer15_186-3.rsp"))) {
    if (record.Has("n")) n = test_support::HexNumber(record.Get("n"));
    if (!record.Has("S")) continue;
    SCOPED_TRACE("line " + std::to_string(record.line));
    const size_t k = test_support::StripZeros(n).size();
    const bool pass = record.Get("Result").front() == 'P';
    passes += pass;
    const std::string digest = "SHA-" + record.Get("SHAAlg").substr(3);
    CheckCase(n, test_support::HexNumber(record.Get("e")),
              test_support::LeftPad(test_support::HexNumber(record.Get("Msg")), 128),
              test_support::LeftPad(test_support::HexNumber(record.Get("S")), k), pass, digest,
              false, false, &tally);
  }
  EXPECT_EQ(passes, 45);
  if (kMaxRsaBits == 2559) {
    EXPECT_EQ(tally.verified + tally.rejected, 270);
    EXPECT_EQ(tally.verified, 24);  // 1024 and 2048 bits, SHA-224 excepted
    EXPECT_EQ(tally.too_large, 90);
  }
}

TEST(Pkcs1VectorsTest, NistSigGen15) {
  const struct {
    const char* file;
    int verified;   // SHA-224 excepted
    int too_large;  // 3072 and 4096 bits
  } files[] = {
      {"nist-cavp/rsa-186-3/SigGen15_186-2.rsp", 120, 100},
      {"nist-cavp/rsa-186-3/SigGen15_186-3.rsp", 80, 50},
  };
  for (const auto& file : files) {
    Octets n, e;
    Tally tally;
    for (const auto& record : test_support::ReadRspFile(test_support::VectorPath(file.file))) {
      if (record.Has("n")) n = test_support::HexNumber(record.Get("n"));
      if (record.Has("e")) e = test_support::HexNumber(record.Get("e"));
      if (!record.Has("S")) continue;
      SCOPED_TRACE(std::string(file.file) + " line " + std::to_string(record.line));
      const size_t k = test_support::StripZeros(n).size();
      CheckCase(n, e, test_support::HexNumber(record.Get("Msg")),
                test_support::LeftPad(test_support::HexNumber(record.Get("S")), k), true,
                "SHA-" + record.Get("SHAAlg").substr(3), false, false, &tally);
    }
    if (kMaxRsaBits == 2559) {
      EXPECT_EQ(tally.verified, file.verified);
      EXPECT_EQ(tally.too_large, file.too_large);
    }
  }
}

TEST(Pkcs1VectorsTest, HostileCases) {
  const nlohmann::json root = ReadJson("hostile/rsa_pkcs1_hostile.json");
  std::map<std::string, int> seen;
  for (const auto& test : root["cases"]) {
    const std::string model = test["model_result"];
    SCOPED_TRACE(std::to_string(int(test["id"])) + " " + std::string(test["desc"]) + " " + model);
    const Octets n = test_support::HexNumber(std::string(test["n"]));
    const Octets e = test_support::HexNumber(std::string(test["e"]));
    const Octets message = test_support::HexNumber(std::string(test["msg"]));
    const Octets signature = test_support::HexNumber(std::string(test["sig"]));
    StatusCode expected = model.starts_with("ok:") ? kSuccess
                          : model == "toolarge"    ? kIntegerTooLarge
                                                   : kSignatureInvalid;
    // "toolarge" speaks of the default integers; a widened build reads
    // those keys and must judge them as the oracle does.
    if (expected == kIntegerTooLarge && BitLength(n) <= kMaxRsaBits) {
      expected =
          test_support::OracleVerifies(n, e, message, signature) ? kSuccess : kSignatureInvalid;
    }
    // The model verifies with e = 1, where the padded block is its own
    // signature and anyone can forge one; such keys are refused.
    if (test_support::StripZeros(e) == Octets{0x01}) expected = kSignatureInvalid;
    EXPECT_EQ(Verify(n, e, message, signature), expected);
    ++seen[model.substr(0, model.find(':'))];
  }
  EXPECT_EQ(root["cases"].size(), 26u);
  EXPECT_EQ(seen["ok"], 6);
  EXPECT_EQ(seen["toolarge"], 3);
}

}  // namespace
}  // namespace orrery
