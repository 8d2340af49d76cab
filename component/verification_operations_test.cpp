// Verification, classification and revocation through the tool object.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "component/tool_object.h"
#include "platform/status_codes.h"
#include "tests/support/automation.h"
#include "tests/support/command_output.h"
#include "tests/support/der.h"
#include "tests/support/lodestar.h"
#include "tests/support/pem.h"
#include "tests/support/vector_files.h"

namespace orrery {
namespace {

using namespace platform;  // NOLINT: the automation names read as on Windows.
using test_support::Bytes;
using test_support::Fixture;
using test_support::Lodestar;
using test_support::Utf16;
using test_support::Variant;

// A sentinel no call is expected to write; a status or output still equal to it afterwards shows
// the call left it alone.
constexpr int32_t kUntouched = 0x5A5A5A5A;

// Loads a certificate file through SetCertificate and stops unless both the HRESULT and the status
// report success.
void SetFixture(Lodestar& lodestar, const char* file) {
  int32_t status = kUntouched;
  // An ASSERT in a void helper returns only from the helper, so the calling test carries on after
  // a failure here.
  ASSERT_EQ(lodestar->SetCertificate(Variant::Bytes(Fixture(file)), &status), S_OK);
  ASSERT_EQ(status, 0) << file;
}

// Gives a test key as an RSAPublicKey, the form VerifyCertificate reads; Key("ca1") reads
// keys/ca1.rsapub.der.
std::vector<uint8_t> Key(const char* name) {
  return Fixture(std::string("keys/") + name + ".rsapub.der");
}

// The call gives S_OK in every row: verification failures, bad keys and a missing certificate all
// travel in the status.
TEST(VerifyCertificateTest, SignatureUnderTheGivenKey) {
  struct Row {
    const char* certificate;  // nullptr: nothing set
    std::vector<uint8_t> key;
    uint32_t status;
  };
  const Row rows[] = {
      {"leaf.der", Key("ca1"), 0},
      {"leaf.der", Key("ca2"), kSignatureInvalid},
      {"selfsigned_rsa512.der", Key("rsa512"), 0},
      {"national_org.der", Key("ca1"), 0},
      {"leaf_sig_unused_bits4.der", Key("ca1"), kSignatureNotWholeBytes},
      // Not DER as signed: the re-encoded signed part is another message.
      {"nonder_rdn_unsorted.der", Key("ca1"), kSignatureInvalid},
      // A SubjectPublicKeyInfo decodes to a key made of its algorithm
      // identifier, an even "modulus" that verifies nothing.
      {"leaf.der", Fixture("keys/ca1.spki.der"), kSignatureInvalid},
      {"leaf.der", Bytes("02 01 05"), kMalformedDer},
      {"leaf.der", {}, kMalformedDer},
      // With no certificate the key is still decoded first.
      {nullptr, Key("ca1"), kNoCertificate},
      {nullptr, Bytes("30 00"), kMalformedDer},
  };
  // A fresh object per row, so a certificate set in an earlier row never lingers.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.certificate ? row.certificate : "(none)");
    Lodestar lodestar;
    if (row.certificate != nullptr) SetFixture(lodestar, row.certificate);
    int32_t status = kUntouched;
    ASSERT_EQ(lodestar->VerifyCertificate(Variant::Bytes(row.key), &status), S_OK);
    EXPECT_EQ(static_cast<uint32_t>(status), row.status);
  }
}

// The key is passed once by reference and once as is: the VT_BYREF form must be read like the
// plain one.
TEST(VerifyCertificateTest, KeyFromAnotherObjectsDerPubKey) {
  Lodestar issuer;
  SetFixture(issuer, "ca1.der");
  Variant key;
  ASSERT_EQ(issuer->get_derPubKey(key.out()), S_OK);
  Lodestar lodestar;
  SetFixture(lodestar, "leaf.der");
  int32_t status = kUntouched;
  ASSERT_EQ(lodestar->VerifyCertificate(key.ByReference(), &status), S_OK);
  EXPECT_EQ(status, 0);
  status = kUntouched;
  ASSERT_EQ(issuer->VerifyCertificate(key, &status), S_OK);  // ca1 is self-signed
  EXPECT_EQ(status, 0);

  // A double is refused before any work: kVariantTypeRejected comes back as the HRESULT, and
  // status keeps the 0 from the previous call.
  EXPECT_EQ(static_cast<uint32_t>(lodestar->VerifyCertificate(Variant::Double(1), &status)),
            kVariantTypeRejected);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(lodestar->VerifyCertificate(key, nullptr), E_POINTER);
}

TEST(ClassificationOperationsTest, NationalAttributesAsText) {
  std::string digits;
  // 60 repetitions of ten digits make 600 characters.
  for (int i = 0; i < 60; ++i) digits += "0123456789";
  std::string long_oid = "2.16.886.1.100.3.3";
  // 18 characters plus 50 times 11 make a dotted text of 568 characters, past a 512-byte buffer.
  for (int i = 0; i < 50; ++i) long_oid += ".2147483647";
  // kOrg0, kOrg1 and kOrg2 call GetUnifromOrganizationID with app types 0, 1 and 2.
  enum Operation { kCard, kCert, kOrg0, kOrg1, kOrg2 };
  struct Row {
    const char* certificate;
    Operation operation;
    uint32_t status;
    std::string text;  // when the status is 0
  };
  const Row rows[] = {
      {"national_org.der", kCard, 0, "HCA"},
      {"national_org.der", kCert, 0, "2.16.886.1.100.3.1.1"},
      {"national_org.der", kOrg0, 0, "2.16.886.1.100.3.3.12345675"},
      {"national_org.der", kOrg1, 0, "12345675"},
      {"national_org.der", kOrg2, kAttributeNotPresent, ""},
      {"national_org_cardtype_ia5.der", kCard, 0, ""},
      {"national_org_attr_empty_set.der", kCard, kAttributeNotPresent, ""},
      {"national_org_attr_empty_set.der", kOrg1, 0, "1234567"},
      {"national_org_long.der", kOrg0, 0, long_oid},  // past a 512-byte buffer
      {"national_org_long.der", kOrg1, 0, digits},
      {"national_org_no_sda.der", kCard, kExtensionNotFound, ""},
      {"national_org_no_sda.der", kCert, kExtensionNotFound, ""},
      {"national_org_no_sda.der", kOrg0, kExtensionNotFound, ""},
      // Every app type takes the steps in the same order: certificate,
      // extension, then the attribute (none for an unknown app type).
      {"national_org_no_sda.der", kOrg2, kExtensionNotFound, ""},
      {nullptr, kCard, kNoCertificate, ""},
      {nullptr, kOrg1, kNoCertificate, ""},
      {nullptr, kOrg2, kNoCertificate, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.certificate ? row.certificate : "(none)") + " operation " +
                 std::to_string(row.operation));
    Lodestar lodestar;
    if (row.certificate != nullptr) SetFixture(lodestar, row.certificate);
    Variant result;
    // Preloading VT_I4 12345 shows whether a failing call touched the result.
    result.get().vt = VT_I4;
    result.get().lVal = 12345;
    int32_t status = kUntouched;
    HRESULT hr = E_FAIL;
    switch (row.operation) {
      case kCard: hr = lodestar->GetCardType(result.out(), &status); break;
      case kCert: hr = lodestar->GetCertType(result.out(), &status); break;
      case kOrg0: hr = lodestar->GetUnifromOrganizationID(0, result.out(), &status); break;
      case kOrg1: hr = lodestar->GetUnifromOrganizationID(1, result.out(), &status); break;
      case kOrg2: hr = lodestar->GetUnifromOrganizationID(2, result.out(), &status); break;
    }
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(static_cast<uint32_t>(status), row.status);
    if (row.status == 0) {
      EXPECT_EQ(result.AsText(), Utf16(row.text));
    } else {
      // On failure the result is not written.
      EXPECT_EQ(result.get().vt, VT_I4);
      EXPECT_EQ(result.get().lVal, 12345);
    }
  }
  // A result VARIANT that was never initialised owns nothing: it is
  // written, and so is the status.
  {
    Lodestar lodestar;
    SetFixture(lodestar, "national_org.der");
    Variant result;
    result.get().vt = 0x0FFF;
    int32_t status = kUntouched;
    ASSERT_EQ(lodestar->GetCardType(result.out(), &status), S_OK);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(result.AsText(), Utf16("HCA"));
  }
  Lodestar lodestar;
  Variant result;
  int32_t status = kUntouched;
  // Null pointers give E_POINTER before any work, so the status passed to the first and third
  // calls stays kUntouched.
  EXPECT_EQ(lodestar->GetCardType(nullptr, &status), E_POINTER);
  EXPECT_EQ(lodestar->GetCertType(result.out(), nullptr), E_POINTER);
  EXPECT_EQ(lodestar->GetUnifromOrganizationID(0, nullptr, &status), E_POINTER);
  EXPECT_EQ(status, kUntouched);
}

// Each row loads leaf.der and checks one list: revoked becomes 1 when the list names the leaf, 0
// when it does not, and stays kUntouched when the list fails to decode.
TEST(CheckCertStatusFromCrlTest, ListsAndTheLeaf) {
  struct Row {
    const char* list;
    uint32_t status;
    int32_t revoked;  // kUntouched when not written
  };
  // clang-format off
  const Row rows[] = {
      {"crl_ca1_lists_leaf.der", 0, 1},
      {"crl_ca1_not_listing_leaf.der", 0, 0},
      {"crl_ca2_lists_leaf_serial.der", 0, 0},  // another issuer
      {"crl_ca1_empty.der", 0, 0},
      {"crl_ca1_v1.der", 0, 1},
      {"crl_ca1_no_next_update.der", 0, 1},
      {"crl_ca1_only_extensions.der", 0, 0},
      {"crl_ca1_v1_minimal.der", 0, 0},
      {"crl_ca1_empty_entries_seq.der", 0, 0},
      {"crl_ca1_version0.der", 0, 1},
      {"crl_ca1_utf8_issuer_lists_leaf.der", 0, 0},  // issuer compared as DER
      {"leaf.der", kMalformedDer, kUntouched},         // not a list
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.list);
    Lodestar lodestar;
    SetFixture(lodestar, "leaf.der");
    int32_t revoked = kUntouched;
    int32_t status = kUntouched;
    ASSERT_EQ(
        lodestar->CheckCertStatusFromCRL(Variant::Bytes(Fixture(row.list)), &revoked, &status),
        S_OK);
    EXPECT_EQ(static_cast<uint32_t>(status), row.status);
    EXPECT_EQ(revoked, row.revoked);
  }
}

// Checks the order of failures: the list is decoded before the certificate is looked at, and a
// refused VARIANT writes nothing.
TEST(CheckCertStatusFromCrlTest, InputAndHolderFailures) {
  Lodestar lodestar;
  int32_t revoked = kUntouched;
  int32_t status = kUntouched;
  const Variant list = Variant::Bytes(Fixture("crl_ca1_lists_leaf.der"));
  // No certificate: reported after the list decodes.
  ASSERT_EQ(lodestar->CheckCertStatusFromCRL(list, &revoked, &status), S_OK);
  EXPECT_EQ(static_cast<uint32_t>(status), kNoCertificate);
  EXPECT_EQ(revoked, kUntouched);
  // With no certificate set, an undecodable list still reports kMalformedDer rather than
  // kNoCertificate.
  ASSERT_EQ(lodestar->CheckCertStatusFromCRL(Variant::Bytes(Bytes("30 00")), &revoked, &status),
            S_OK);
  EXPECT_EQ(static_cast<uint32_t>(status), kMalformedDer);
  EXPECT_EQ(revoked, kUntouched);

  status = kUntouched;
  EXPECT_EQ(static_cast<uint32_t>(
                lodestar->CheckCertStatusFromCRL(Variant::Double(3), &revoked, &status)),
            kVariantTypeRejected);
  EXPECT_EQ(status, kUntouched);
  EXPECT_EQ(revoked, kUntouched);
  EXPECT_EQ(lodestar->CheckCertStatusFromCRL(list, nullptr, &status), E_POINTER);
}

// A list of 100 000 entries, made at test time, whose last entry is the
// leaf's serial.
TEST(CheckCertStatusFromCrlTest, LargeList) {
  // The process id in the name keeps parallel runs from sharing one file.
  const std::string path =
      (std::filesystem::temp_directory_path() / ("orrery-big-crl-" + std::to_string(getpid())))
          .string();
  const std::string command =
      std::string(ORRERY_SOURCE_DIR "/scripts/make_fixtures.sh --big-crl ") + path +
      " 100000 >/dev/null 2>&1";
  // The fixture script needs outside tools; when it cannot run the test is skipped, not failed.
  if (std::system(command.c_str()) != 0) GTEST_SKIP() << "cannot make the list (python3, openssl)";
  const std::vector<uint8_t> der = test_support::ReadFileBytes(path);
  // Removed right after reading, before any assertion can stop the test and leave the file behind.
  std::filesystem::remove(path);
  ASSERT_GT(der.size(), 1000000u);

  Lodestar lodestar;
  SetFixture(lodestar, "leaf.der");
  int32_t revoked = kUntouched;
  int32_t status = kUntouched;
  ASSERT_EQ(lodestar->CheckCertStatusFromCRL(Variant::Bytes(der), &revoked, &status), S_OK);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(revoked, 1);
  // Setting another certificate on the same object replaces the leaf.
  SetFixture(lodestar, "ca1.der");  // serial 01: issued by ca1, not listed
  // revoked still holds 1 from the previous call, so the expected 0 shows it was written again.
  ASSERT_EQ(lodestar->CheckCertStatusFromCRL(Variant::Bytes(der), &revoked, &status), S_OK);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(revoked, 0);
}

}  // namespace
}  // namespace orrery
