/*
 * Tests the certificate-service checks with tables of rows, each naming an input and the status
 * and value it must give. Directory-attribute lookups get extensions assembled in place from DER
 * pieces, while classification, signature and revocation checks load fixture certificates, keys
 * and lists. Each row runs under a SCOPED_TRACE, so a failure names its row and the loop goes on
 * to the rows after it.
 */
#include "certsvc/verification.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "der/oid_constants.h"
#include "platform/status_codes.h"
#include "tests/support/der.h"
#include "tests/support/pem.h"
#include "tests/support/vector_files.h"
#include "x509/certificate.h"
#include "x509/certificate_list.h"

namespace orrery {
namespace {

using test_support::Bytes;
using test_support::Fixture;
using test_support::Hex;
using test_support::Tlv;

using Der = std::vector<uint8_t>;

// Builds one attribute as a SEQUENCE of the already encoded type and a SET (tag 0x31) of the given
// values; an empty list gives an empty SET, which the empty-value-set row needs.
Der Attribute(const char* type_hex, std::initializer_list<Der> values) {
  return Tlv(0x30, {Bytes(type_hex), Tlv(0x31, values)});
}

// The encoded forms of the types whose dotted texts verification.h declares, so a found value
// shows that the text and the encoding name the same attribute.
constexpr char kCardTypeOid[] = "06 07 60 86 76 01 64 02 02";   // 2.16.886.1.100.2.2
constexpr char kCertTypeOid[] = "06 07 60 86 76 01 64 02 01";   // 2.16.886.1.100.2.1
constexpr char kOrgIdTextOid[] = "06 07 60 86 76 01 64 02 65";  // 2.16.886.1.100.2.101

Extension SubjectDirectoryAttributes(const Der& value) {
  Extension extension;
  extension.extnID = oid::id_ce_subjectDirectoryAttributes();
  extension.extnValue = CryptoBuffer(value);
  return extension;
}

// The last three rows pair a bad attribute text (empty, not an identifier, null) with an attribute
// whose type has no arcs, so a lookup that turned a bad text into an empty identifier would match
// it and fail the row.
TEST(FindDirectoryAttributeTest, FirstValueOfFirstAttributeOfTheType) {
  const Der hca = Bytes("13 03 48 43 41");
  struct Row {
    const char* name;
    Der value;
    const char* attribute;
    StatusCode status;
    const char* found_hex;
  };
  // clang-format off
  const Row rows[] = {
      {"found", Tlv(0x30, {Attribute(kCardTypeOid, {hca})}), kCardTypeAttribute, 0,
       "13 03 48 43 41"},
      {"after another type",
       Tlv(0x30, {Attribute(kCertTypeOid, {Bytes("06 01 2A")}), Attribute(kCardTypeOid, {hca})}),
       kCardTypeAttribute, 0, "13 03 48 43 41"},
      {"empty value set decides, later attribute ignored",
       Tlv(0x30, {Attribute(kCardTypeOid, {}), Attribute(kCardTypeOid, {hca})}),
       kCardTypeAttribute, kAttributeNotPresent, ""},
      {"absent", Tlv(0x30, {Attribute(kCertTypeOid, {Bytes("06 01 2A")})}), kCardTypeAttribute,
       kAttributeNotPresent, ""},
      {"first in DER set order",
       Tlv(0x30, {Attribute(kOrgIdTextOid, {Bytes("0C 08 31 32 33 34 35 36 37 35"),
                                            Bytes("0C 07 31 32 33 34 35 36 37")})}),
       kOrganizationIdText, 0, "0C 07 31 32 33 34 35 36 37"},
      {"after a malformed attribute",
       Tlv(0x30, {Bytes("30 03 02 01 00"), Attribute(kCardTypeOid, {hca})}), kCardTypeAttribute,
       0, "13 03 48 43 41"},
      {"value that is no list", Bytes("04 00"), kCardTypeAttribute, kAttributeNotPresent, ""},
      {"empty value", {}, kCardTypeAttribute, kAttributeNotPresent, ""},
      // An identifier without arcs must not meet the empty text.
      {"empty text", Tlv(0x30, {Attribute("06 00", {hca})}), "", kAttributeNotPresent, ""},
      {"text that is no identifier", Tlv(0x30, {Attribute("06 00", {hca})}), "2.16.x",
       kAttributeNotPresent, ""},
      {"null text", Tlv(0x30, {Attribute("06 00", {hca})}), nullptr, kAttributeNotPresent, ""},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const CryptoBuffer found =
        FindDirectoryAttribute(SubjectDirectoryAttributes(row.value), row.attribute);
    EXPECT_EQ(found.status, row.status);
    // Comparing hex texts prints both byte strings on a mismatch; an expected "" also makes each
    // failing row check that no bytes come back.
    EXPECT_EQ(Hex(found.span()), Hex(Bytes(row.found_hex)));
  }

  // The same well-formed value under another extension identifier must be refused, so the
  // identifier, not the content, decides this status.
  Extension other = SubjectDirectoryAttributes(Tlv(0x30, {Attribute(kCardTypeOid, {hca})}));
  other.extnID = oid::id_ce_subjectAltName();
  EXPECT_EQ(FindDirectoryAttribute(other, kCardTypeAttribute).status,
            kNotSubjectDirectoryAttributes);
}

// A failed load is recorded as a test failure but the holder is still returned, so the row's own
// checks run and fail too.
CertificateHolder Holding(const char* file) {
  CertificateHolder holder;
  EXPECT_EQ(holder.LoadCertificate(Fixture(file)), 0u);
  return holder;
}

TEST(ClassificationTest, NationalAttributes) {
  // 600 digits (60 copies of ten) and an identifier with 50 extra arcs of the largest 32-bit
  // signed value; the long fixture must give both back whole, as AttributeText promises.
  const std::string digits = [] {
    std::string s;
    for (int i = 0; i < 60; ++i) s += "0123456789";
    return s;
  }();
  const std::string long_oid = [] {
    std::string s = "2.16.886.1.100.3.3";
    for (int i = 0; i < 50; ++i) s += ".2147483647";
    return s;
  }();
  struct Expected {
    StatusCode status;
    std::string text;
  };
  struct Row {
    const char* file;
    // other_app: GetUnifromOrganizationID with an app type other than 0
    // and 1, which looks for no attribute at all.
    Expected card, cert, org0, org1, other_app;
  };
  // no_sda is what every classification gives for a certificate without the subject directory
  // attributes extension; not_present is what it gives when the extension is there but the
  // attribute is not found, or, for other app types, not looked for.
  const Expected no_sda{kExtensionNotFound, ""};
  const Expected not_present{kAttributeNotPresent, ""};
  // clang-format off
  const Row rows[] = {
      {"national_org.der", {0, "HCA"}, {0, "2.16.886.1.100.3.1.1"},
       {0, "2.16.886.1.100.3.3.12345675"}, {0, "12345675"}, not_present},
      {"national_org_cardtype_ia5.der", {0, ""}, {0, "2.16.886.1.100.3.1.1"},
       {0, "2.16.886.1.100.3.3.12345675"}, {0, "12345675"}, not_present},
      {"national_org_attr_empty_set.der", not_present, {0, "2.16.886.1.100.3.1.1"},
       {0, "2.16.886.1.100.3.3.12345675"}, {0, "1234567"}, not_present},
      {"national_org_long.der", {0, "HCA"}, {0, "2.16.886.1.100.3.1.1"}, {0, long_oid},
       {0, digits}, not_present},
      // The missing extension is reported before the app type is looked at.
      {"national_org_no_sda.der", no_sda, no_sda, no_sda, no_sda, no_sda},
      {"leaf.der", no_sda, no_sda, no_sda, no_sda, no_sda},
  };
  // clang-format on
  auto check = [](const AttributeText& got, const Expected& expected) {
    EXPECT_EQ(got.status, expected.status);
    EXPECT_EQ(got.text, expected.text);
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    const CertificateHolder holder = Holding(row.file);
    check(CardTypeText(holder), row.card);
    check(CertTypeText(holder), row.cert);
    check(OrganizationIdText(holder, 0), row.org0);
    check(OrganizationIdText(holder, 1), row.org1);
    // A negative value and INT32_MAX beside 2 check that every app type outside 0 and 1 takes the
    // same path.
    for (const int32_t other : {2, -1, 0x7FFFFFFF}) {
      check(OrganizationIdText(holder, other), row.other_app);
    }
  }
  // A default-constructed holder has no certificate, and kNoCertificate must win even for app type
  // 2, which looks for no attribute.
  const CertificateHolder empty;
  check(CardTypeText(empty), {kNoCertificate, ""});
  check(CertTypeText(empty), {kNoCertificate, ""});
  check(OrganizationIdText(empty, 1), {kNoCertificate, ""});
  check(OrganizationIdText(empty, 2), {kNoCertificate, ""});
  EXPECT_EQ(FindCertificateExtension(empty, oid::id_ce_subjectAltName()).status, kNoCertificate);
  // leaf.der yields this extension with status 0 yet gives kExtensionNotFound for subject
  // directory attributes in the table above, so the lookup goes by identifier.
  EXPECT_EQ(FindCertificateExtension(Holding("leaf.der"), oid::id_ce_subjectAltName()).status, 0u);
}

TEST(VerifyWithKeyTest, SignaturesOverTheReencodedSignedPart) {
  // Reads the DER public key stored for a fixture name under keys/.
  auto key_of = [](const char* file) {
    return DecodeRSAPublicKey(Fixture(std::string("keys/") + file + ".rsapub.der"));
  };
  // Three keys changed from ca1's: bit 0 of limbs[0] cleared, the exponent set to BigInteger{},
  // and a decode status of kMalformedDer over otherwise unchanged numbers, which the rows expect
  // to come back as it is.
  RsaPublicKey even = key_of("ca1");
  even.modulus.limbs[0] &= ~1u;
  RsaPublicKey zero_exponent = key_of("ca1");
  zero_exponent.publicExponent = BigInteger{};
  RsaPublicKey undecoded = key_of("ca1");
  undecoded.status = kMalformedDer;
  struct Row {
    const char* file;
    RsaPublicKey key;
    StatusCode status;
  };
  // ec_p256.der passing under ca1's key shows that only the verifying key matters, not the key the
  // certificate carries; leaf.der under its own key must fail.
  const Row rows[] = {
      {"leaf.der", key_of("ca1"), 0},
      {"leaf.der", key_of("ca2"), kSignatureInvalid},
      {"leaf.der", key_of("leaf"), kSignatureInvalid},
      {"ca1.der", key_of("ca1"), 0},
      {"selfsigned_rsa512.der", key_of("rsa512"), 0},
      {"names_mixed_types.der", key_of("ca1"), 0},
      {"national_org_long.der", key_of("ca1"), 0},
      {"ec_p256.der", key_of("ca1"), 0},
      {"leaf_sig_unused_bits4.der", key_of("ca1"), kSignatureNotWholeBytes},
      // Verified over the DER re-encoding, which differs from what was
      // signed when the certificate was not DER.
      {"nonder_rdn_unsorted.der", key_of("ca1"), kSignatureInvalid},
      {"nonder_critical_false.der", key_of("ca1"), kSignatureInvalid},
      // Keys that can verify nothing are refused before any arithmetic.
      {"leaf.der", even, kSignatureInvalid},
      {"leaf.der", zero_exponent, kSignatureInvalid},
      {"leaf.der", undecoded, kMalformedDer},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    EXPECT_EQ(VerifyWithKey(Holding(row.file), row.key), row.status);
  }
  // An empty holder gives kNoCertificate even with a key that verifies the leaf.
  EXPECT_EQ(VerifyWithKey(CertificateHolder{}, key_of("ca1")), kNoCertificate);
}

// A list revokes a certificate only when both the issuer encoding and a serial match, so the
// leaf's own serial in another list, or ca1.der and ca2.der against the list naming the leaf, give
// 0.
TEST(CheckRevocationTest, IssuerByEncodingThenSerial) {
  struct Row {
    const char* list;
    const char* certificate;
    int32_t revoked;
  };
  const Row rows[] = {
      {"crl_ca1_lists_leaf.der", "leaf.der", 1},
      {"crl_ca1_not_listing_leaf.der", "leaf.der", 0},
      {"crl_ca2_lists_leaf_serial.der", "leaf.der", 0},
      {"crl_ca1_empty.der", "leaf.der", 0},
      {"crl_ca1_v1.der", "leaf.der", 1},
      {"crl_ca1_no_next_update.der", "leaf.der", 1},
      {"crl_ca1_only_extensions.der", "leaf.der", 0},
      {"crl_ca1_v1_minimal.der", "leaf.der", 0},
      {"crl_ca1_empty_entries_seq.der", "leaf.der", 0},
      {"crl_ca1_version0.der", "leaf.der", 1},
      {"crl_ca1_utf8_issuer_lists_leaf.der", "leaf.der", 0},
      {"crl_ca1_lists_leaf.der", "ca1.der", 0},
      {"crl_ca1_lists_leaf.der", "ca2.der", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.list) + " " + row.certificate);
    const CertificateList list = DecodeCertificateList(Fixture(row.list));
    // ASSERT ends the whole test, not just this row, because CheckRevocation must only see values
    // that decoded with status 0.
    ASSERT_EQ(list.status, 0u);
    const Certificate certificate = DecodeCertificate(Fixture(row.certificate));
    ASSERT_EQ(certificate.status, 0u);
    EXPECT_EQ(CheckRevocation(list, certificate), row.revoked);
  }
}

}  // namespace
}  // namespace orrery
