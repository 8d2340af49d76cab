/*
 * Generates RSA key pairs through ComKeyGeneration and SPKIKeyGeneration and checks them against
 * the openssl command and the component's own signature check. KeygenOperationsTest owns a
 * Lodestar, a temporary directory from TemporaryStore and its path. ExpectOracleAccepts writes
 * both keys and a message into that directory, runs openssl there through Openssl to check the
 * private key, compare moduli and sign, then verifies the signature through
 * VerifyThroughComponent. The later tests fix the failure contract: bad or refused lengths, null
 * out-pointers and one VARIANT given for both keys must leave the outputs as they were, while
 * outputs of unknown type are simply written.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "component/automation_conversions.h"
#include "component/tool_object.h"
#include "platform/status_codes.h"
#include "rsa/key_generation.h"
#include "rsa/pkcs1.h"
#include "rsa/rsa_key.h"
#include "tests/support/automation.h"
#include "tests/support/lodestar.h"
#include "tests/support/temporary_store.h"
#include "tests/support/vector_files.h"

namespace orrery {
namespace {

using namespace platform;  // NOLINT: the automation names read as on Windows.
using test_support::ArrayBytes;
using test_support::HexBytes;
using test_support::Lodestar;
using test_support::Variant;
using Bytes = std::vector<uint8_t>;

// True when `prefix` is no longer than `bytes` and matches its first bytes; an empty prefix always
// matches.
bool StartsWith(const Bytes& bytes, const Bytes& prefix) {
  return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

// The openssl command is the oracle: it must accept the keys as they are
// and sign with the private key.
class KeygenOperationsTest : public testing::Test {
 protected:
  // Every test drives the component through this object, so a missing one stops the test here.
  void SetUp() override { ASSERT_NE(lodestar_.get(), nullptr); }

  std::string WriteFile(const std::string& name, const Bytes& bytes) {
    std::string path = base_ + "/" + name;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  Bytes ReadFile(const std::string& name) {
    std::ifstream in(base_ + "/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // Openssl runs `arguments` in the test's directory; its standard output
  // when it succeeds, nullopt when it fails.
  std::optional<std::string> Openssl(const std::string& arguments) {
    // The shell first changes into the test's directory so the bare file names in `arguments`
    // resolve there; openssl's error output is dropped, leaving only its standard output to
    // capture.
    const std::string command = "cd '" + base_ + "' && openssl " + arguments + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return std::nullopt;
    std::string output;
    std::array<char, 512> chunk;
    size_t got = 0;
    while ((got = fread(chunk.data(), 1, chunk.size(), pipe)) > 0) output.append(chunk.data(), got);
    // pclose yields the command's exit status, so any openssl refusal becomes nullopt rather than
    // partial output.
    const int status = pclose(pipe);
    if (status != 0) return std::nullopt;
    return output;
  }

  // ExpectOracleAccepts: openssl checks the private key, reads the public
  // one (`public_arguments` says how), finds the same modulus in both, and
  // a SHA-256 signature it makes with the private key verifies through
  // VerifySignatureByRSAPublicKey with `rsa_public_key`.
  void ExpectOracleAccepts(const Bytes& private_der, const Bytes& public_der,
                           const std::string& public_arguments, const Bytes& rsa_public_key) {
    WriteFile("private.der", private_der);
    WriteFile("public.der", public_der);
    const Bytes message = {'k', 'e', 'y', 'g', 'e', 'n', ' ', 'o', 'r', 'a', 'c', 'l', 'e'};
    WriteFile("message.bin", message);

    // `rsa -check` reads the DER RSAPrivateKey and checks its internal consistency, printing "RSA
    // key ok" on success.
    const std::optional<std::string> check =
        Openssl("rsa -check -inform DER -in private.der -noout");
    ASSERT_TRUE(check.has_value()) << "openssl rejects the private key";
    EXPECT_NE(check->find("RSA key ok"), std::string::npos) << *check;
    const std::optional<std::string> private_modulus =
        Openssl("rsa -inform DER -in private.der -noout -modulus");
    const std::optional<std::string> public_modulus =
        Openssl(public_arguments + " -inform DER -in public.der -noout -modulus");
    ASSERT_TRUE(private_modulus.has_value());
    ASSERT_TRUE(public_modulus.has_value()) << "openssl cannot read the public key";
    // Both commands print the modulus as "Modulus=..." text, so equal strings mean both files hold
    // the same key.
    EXPECT_EQ(*private_modulus, *public_modulus);

    // openssl signs a SHA-256 digest of message.bin with the generated private key, so a 0 from
    // the component below shows the two keys really belong together.
    ASSERT_TRUE(Openssl("dgst -sha256 -keyform DER -sign private.der -out signature.bin "
                        "message.bin")
                    .has_value());
    const Bytes signature = ReadFile("signature.bin");
    ASSERT_FALSE(signature.empty());
    EXPECT_EQ(VerifyThroughComponent(message, signature, rsa_public_key), 0);
  }

  // Each input is wrapped as a byte-array VARIANT. rcode starts at -1 so that a call which never
  // writes it fails the caller's check for 0.
  int32_t VerifyThroughComponent(const Bytes& plain, const Bytes& signature, const Bytes& key) {
    Variant plain_in;
    Variant signature_in;
    Variant key_in;
    EXPECT_EQ(BytesToVariant(plain, plain_in.out()), S_OK);
    EXPECT_EQ(BytesToVariant(signature, signature_in.out()), S_OK);
    EXPECT_EQ(BytesToVariant(key, key_in.out()), S_OK);
    int32_t rcode = -1;
    EXPECT_EQ(lodestar_->VerifySignatureByRSAPublicKey(plain_in, signature_in, key_in, &rcode),
              S_OK);
    return rcode;
  }

  Lodestar lodestar_;
  test_support::TemporaryStore store_{"orrery-keygen-op"};
  // Declared after store_, so it is initialised only once store_ exists and has made its
  // directory.
  const std::string base_ = store_.base();
};

// Starts as a byte array so that replacing it is seen (and, under the leak
// checker, that the old array is released).
void Prefill(Variant& out) { ASSERT_EQ(BytesToVariant(Bytes{0xEE, 0xEE}, out.out()), S_OK); }

TEST_F(KeygenOperationsTest, ComKeyGenerationGivesPkcs1Keys) {
  Variant public_out;
  Variant private_out;
  Prefill(public_out);
  Prefill(private_out);
  int32_t rcode = -1;
  // A half length of 512 gives the 1024-bit modulus checked below.
  ASSERT_EQ(lodestar_->ComKeyGeneration(512, public_out.out(), private_out.out(), &rcode), S_OK);
  ASSERT_EQ(rcode, 0);
  const Bytes public_der = ArrayBytes(public_out.get());
  const Bytes private_der = ArrayBytes(private_out.get());

  // RSAPublicKey of a 1024-bit modulus (top bit set, hence the 00) and 65537.
  EXPECT_EQ(public_der.size(), 140u);
  // 140 bytes: a 3-byte SEQUENCE header, the 132-byte modulus INTEGER (129 content bytes because
  // of the leading 00) and the 5-byte exponent INTEGER.
  EXPECT_TRUE(StartsWith(public_der, HexBytes("30818902818100")));
  const RsaPublicKey key = DecodeRSAPublicKey(public_der);
  EXPECT_EQ(key.status, 0u);
  EXPECT_EQ(key.modulus.BitLength(), 1024u);
  // 65537 is 0x010001, three bytes, and it fits in the first limb.
  EXPECT_EQ(key.publicExponent.ByteLength(), 3u);
  EXPECT_EQ(key.publicExponent.limbs[0], 65537u);
  // RSAPrivateKey: SEQUENCE with two length bytes, version 0, the modulus.
  ASSERT_GT(private_der.size(), 11u);
  EXPECT_EQ(private_der[0], 0x30);
  EXPECT_EQ(private_der[1], 0x82);
  // The length is in bytes 2 and 3; adding the 4 header bytes must give the whole encoding, so no
  // bytes trail the SEQUENCE.
  EXPECT_EQ(static_cast<size_t>(private_der[2] << 8 | private_der[3]) + 4, private_der.size());
  // Bytes 4 to 10 are the version INTEGER 0, followed by the header of the 129-byte modulus
  // INTEGER.
  EXPECT_TRUE(std::equal(private_der.begin() + 4, private_der.begin() + 11,
                         HexBytes("02010002818100").begin()));

  // The public output is already an RSAPublicKey, so the same bytes serve as the file openssl
  // reads and as the key the component verifies with.
  ExpectOracleAccepts(private_der, public_der, "rsa -RSAPublicKey_in", public_der);
}

TEST_F(KeygenOperationsTest, SpkiKeyGenerationGivesSubjectPublicKeyInfo) {
  Variant spki_out;
  Variant private_out;
  int32_t rcode = -1;
  ASSERT_EQ(lodestar_->SPKIKeyGeneration(512, spki_out.out(), private_out.out(), &rcode), S_OK);
  ASSERT_EQ(rcode, 0);
  const Bytes spki = ArrayBytes(spki_out.get());
  const Bytes private_der = ArrayBytes(private_out.get());
  // SEQUENCE { rsaEncryption with NULL, BIT STRING { 00, RSAPublicKey } }.
  const Bytes prefix = HexBytes(
      "30819F"
      "300D06092A864886F70D0101010500"
      "03818D00"
      "30818902818100");
  EXPECT_EQ(spki.size(), 162u);
  EXPECT_TRUE(StartsWith(spki, prefix));
  // The RSAPublicKey starts 22 bytes in: the 3-byte outer header, the 15-byte algorithm identifier
  // and the 4-byte BIT STRING header with its 00 unused-bits byte.
  const Bytes rsa_public_key(spki.begin() + 22, spki.end());
  EXPECT_EQ(DecodeRSAPublicKey(rsa_public_key).status, 0u);

  // `rsa -pubin` reads a SubjectPublicKeyInfo, and the component verifies with the inner
  // RSAPublicKey cut out above.
  ExpectOracleAccepts(private_der, spki, "rsa -pubin", rsa_public_key);
  // Reads the same SubjectPublicKeyInfo a second time, now through the generic `pkey` reader.
  EXPECT_TRUE(Openssl("pkey -pubin -inform DER -in public.der -noout").has_value());
}

// One call of each operation at a half length of 256, with rcode reset by each success.
TEST_F(KeygenOperationsTest, ConsecutiveCallsGiveDifferentKeys) {
  Variant first_public;
  Variant first_private;
  Variant second_public;
  Variant second_private;
  int32_t rcode = -1;
  ASSERT_EQ(lodestar_->ComKeyGeneration(256, first_public.out(), first_private.out(), &rcode),
            S_OK);
  ASSERT_EQ(rcode, 0);
  ASSERT_EQ(lodestar_->SPKIKeyGeneration(256, second_public.out(), second_private.out(), &rcode),
            S_OK);
  ASSERT_EQ(rcode, 0);
  // Only the private keys are compared: the first public output is an RSAPublicKey and the second
  // a SubjectPublicKeyInfo, so they would differ even for the same key.
  EXPECT_NE(ArrayBytes(first_private.get()), ArrayBytes(second_private.get()));
}

// No key is handed out when the pair cannot sign (half lengths up to 180)
// or the length is refused (above kMaxHalfKeyLength, 1280 by default); the
// status alone tells.
TEST_F(KeygenOperationsTest, FailuresLeaveTheKeyParametersUntouched) {
  // Lengths 1, 100 and 180 get as far as a pair that fails its self-test; 0, a negative length and
  // one past kMaxHalfKeyLength are refused before any key is made.
  const struct {
    int32_t half_key_length;
    uint32_t expected;
  } rows[] = {{100, kKeySelfTestFailed}, {1, kKeySelfTestFailed},
              {180, kKeySelfTestFailed}, {0, kInvalidArgument},
              {-512, kInvalidArgument},  {kMaxHalfKeyLength + 1, kInvalidArgument}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.half_key_length);
    for (bool spki : {false, true}) {
      VARIANT first;
      VARIANT second;
      VariantInit(&first);
      VariantInit(&second);
      first.vt = VT_I4;
      first.lVal = 0x1111;
      second.vt = VT_I4;
      second.lVal = 0x2222;
      int32_t rcode = -1;
      // Both operations share one body, so each row must give the same status through either of
      // them.
      const HRESULT hr =
          spki ? lodestar_->SPKIKeyGeneration(row.half_key_length, &first, &second, &rcode)
               : lodestar_->ComKeyGeneration(row.half_key_length, &first, &second, &rcode);
      EXPECT_EQ(hr, S_OK);
      EXPECT_EQ(static_cast<uint32_t>(rcode), row.expected);
      // VT_I4 values stand in the outputs: had either operation cleared or written one, its type
      // or value would have changed.
      EXPECT_EQ(first.vt, VT_I4);
      EXPECT_EQ(first.lVal, 0x1111);
      EXPECT_EQ(second.vt, VT_I4);
      EXPECT_EQ(second.lVal, 0x2222);
    }
  }
}

// Each call lacks a different one of its three pointers; all six must fail with E_POINTER before
// anything is written.
TEST_F(KeygenOperationsTest, NullOutPointers) {
  Variant a;
  Variant b;
  int32_t rcode = 77;
  EXPECT_EQ(lodestar_->ComKeyGeneration(256, nullptr, b.out(), &rcode), E_POINTER);
  EXPECT_EQ(lodestar_->ComKeyGeneration(256, a.out(), nullptr, &rcode), E_POINTER);
  EXPECT_EQ(lodestar_->ComKeyGeneration(256, a.out(), b.out(), nullptr), E_POINTER);
  EXPECT_EQ(lodestar_->SPKIKeyGeneration(256, nullptr, b.out(), &rcode), E_POINTER);
  EXPECT_EQ(lodestar_->SPKIKeyGeneration(256, a.out(), nullptr, &rcode), E_POINTER);
  EXPECT_EQ(lodestar_->SPKIKeyGeneration(256, a.out(), b.out(), nullptr), E_POINTER);
  // rcode still holds 77 and both outputs are still VT_EMPTY, so no call wrote anything before it
  // refused.
  EXPECT_EQ(rcode, 77);
  EXPECT_EQ(a.get().vt, VT_EMPTY);
  EXPECT_EQ(b.get().vt, VT_EMPTY);
}

// Outputs that were never initialised own nothing: both keys are written.
TEST_F(KeygenOperationsTest, OutputsOfUnknownTypeAreWritten) {
  VARIANT first;
  VARIANT second;
  // Fills both VARIANTs with 0xCD bytes as memory that was never initialised and gives them type
  // codes no handler knows, so the operation must overwrite them without freeing anything they
  // appear to point to.
  std::memset(&first, 0xCD, sizeof first);
  std::memset(&second, 0xCD, sizeof second);
  first.vt = 0x0FFF;
  second.vt = 0x20FF;
  int32_t rcode = -1;
  ASSERT_EQ(lodestar_->SPKIKeyGeneration(256, &first, &second, &rcode), S_OK);
  EXPECT_EQ(rcode, 0);
  EXPECT_FALSE(ArrayBytes(first).empty());
  EXPECT_FALSE(ArrayBytes(second).empty());
  // VariantClear succeeding on both shows each output is a valid array that the caller owns.
  EXPECT_EQ(VariantClear(&first), S_OK);
  EXPECT_EQ(VariantClear(&second), S_OK);
}

TEST_F(KeygenOperationsTest, OneVariantForBothKeysIsRefused) {
  // Writing both keys into one VARIANT would lose the first array.
  Variant both;
  int32_t rcode = 77;
  // Passing the same VARIANT for both keys is refused with E_INVALIDARG before any key is written,
  // so it stays VT_EMPTY.
  EXPECT_EQ(lodestar_->ComKeyGeneration(256, both.out(), both.out(), &rcode), E_INVALIDARG);
  EXPECT_EQ(both.get().vt, VT_EMPTY);
}

}  // namespace
}  // namespace orrery
