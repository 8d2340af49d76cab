/*
 * Checks every OID constant accessor against its dotted-decimal string. It also checks that an arc
 * constant extended by one number equals its child constant, and checks the bytes of two fixed DER
 * values. Each accessor returns a reference to an ObjectId. The table test calls each accessor
 * twice: once to check its status and formatted form, and once more to confirm it hands back the
 * very same object. SCOPED_TRACE ties every failure to the dotted string of its row.
 */
#include "der/oid_constants.h"

#include <gtest/gtest.h>

#include "tests/support/der.h"
#include "tests/support/pem.h"
#include "tests/support/vector_files.h"

namespace orrery {
namespace {

TEST(OidConstantsTest, EveryConstantHasItsPublishedValue) {
  // Row pairs an accessor with the text FormatDottedOid must produce for it. Keeping the function
  // pointer, not the value, lets the loop call each accessor itself, which the identity check
  // below needs.
  struct Row {
    const ObjectId& (*constant)();
    const char* dotted;
  };
  const Row rows[] = {
      {&oid::rsadsi, "1.2.840.113549"},
      {&oid::pkcs, "1.2.840.113549.1"},
      {&oid::pkcs_1, "1.2.840.113549.1.1"},
      {&oid::rsaEncryption, "1.2.840.113549.1.1.1"},
      {&oid::md2WithRSAEncryption, "1.2.840.113549.1.1.2"},
      {&oid::md5WithRSAEncryption, "1.2.840.113549.1.1.4"},
      {&oid::sha1WithRSAEncryption, "1.2.840.113549.1.1.5"},
      {&oid::rsaOAEPEncryptionSET, "1.2.840.113549.1.1.6"},
      {&oid::id_RSAES_OAEP, "1.2.840.113549.1.1.7"},
      {&oid::id_mgf1, "1.2.840.113549.1.1.8"},
      {&oid::id_pSpecified, "1.2.840.113549.1.1.9"},
      {&oid::id_RSASSA_PSS, "1.2.840.113549.1.1.10"},
      {&oid::sha256WithRSAEncryption, "1.2.840.113549.1.1.11"},
      {&oid::sha384WithRSAEncryption, "1.2.840.113549.1.1.12"},
      {&oid::sha512WithRSAEncryption, "1.2.840.113549.1.1.13"},
      {&oid::pkcs_5, "1.2.840.113549.1.5"},
      {&oid::pbeWithMD5AndDES_CBC, "1.2.840.113549.1.5.3"},
      {&oid::pbeWithSHA1AndDES_CBC, "1.2.840.113549.1.5.10"},
      {&oid::id_PBKDF2, "1.2.840.113549.1.5.12"},
      {&oid::id_PBES2, "1.2.840.113549.1.5.13"},
      {&oid::id_PBMAC1, "1.2.840.113549.1.5.14"},
      {&oid::pkcs_7, "1.2.840.113549.1.7"},
      {&oid::id_data, "1.2.840.113549.1.7.1"},
      {&oid::id_signedData, "1.2.840.113549.1.7.2"},
      {&oid::id_envelopedData, "1.2.840.113549.1.7.3"},
      {&oid::id_signedAndEnvelopedData, "1.2.840.113549.1.7.4"},
      {&oid::id_digestedData, "1.2.840.113549.1.7.5"},
      {&oid::id_encryptedData, "1.2.840.113549.1.7.6"},
      {&oid::pkcs_9, "1.2.840.113549.1.9"},
      {&oid::emailAddress, "1.2.840.113549.1.9.1"},
      {&oid::contentType, "1.2.840.113549.1.9.3"},
      {&oid::messageDigest, "1.2.840.113549.1.9.4"},
      {&oid::signingTime, "1.2.840.113549.1.9.5"},
      {&oid::pkcs_9_at, "1.2.840.113549.1.9.25"},
      {&oid::pkcs_9_at_randomNonce, "1.2.840.113549.1.9.25.3"},
      {&oid::pkcs_9_at_sequenceNumber, "1.2.840.113549.1.9.25.4"},
      {&oid::pkcs_9_at_45, "1.2.840.113549.1.9.25.45"},
      {&oid::digestAlgorithm, "1.2.840.113549.2"},
      {&oid::id_md2, "1.2.840.113549.2.2"},
      {&oid::id_md5, "1.2.840.113549.2.5"},
      {&oid::id_hmacWithSHA1, "1.2.840.113549.2.7"},
      {&oid::encryptionAlgorithm, "1.2.840.113549.3"},
      {&oid::des_EDE3_CBC, "1.2.840.113549.3.7"},
      {&oid::rc5_CBC_PAD, "1.2.840.113549.3.9"},
      {&oid::desCBC, "1.3.14.3.2.7"},
      {&oid::id_sha1, "1.3.14.3.2.26"},
      {&oid::id_pkix, "1.3.6.1.5.5.7"},
      {&oid::id_pe, "1.3.6.1.5.5.7.1"},
      {&oid::id_pe_authorityInfoAccess, "1.3.6.1.5.5.7.1.1"},
      {&oid::id_qt, "1.3.6.1.5.5.7.2"},
      {&oid::id_qt_cps, "1.3.6.1.5.5.7.2.1"},
      {&oid::id_qt_unotice, "1.3.6.1.5.5.7.2.2"},
      {&oid::id_kp, "1.3.6.1.5.5.7.3"},
      {&oid::id_kp_serverAuth, "1.3.6.1.5.5.7.3.1"},
      {&oid::id_kp_clientAuth, "1.3.6.1.5.5.7.3.2"},
      {&oid::id_kp_codeSigning, "1.3.6.1.5.5.7.3.3"},
      {&oid::id_kp_emailProtection, "1.3.6.1.5.5.7.3.4"},
      {&oid::id_kp_timeStamping, "1.3.6.1.5.5.7.3.8"},
      {&oid::id_at, "2.5.4"},
      {&oid::id_at_commonName, "2.5.4.3"},
      {&oid::id_at_surname, "2.5.4.4"},
      {&oid::id_at_serialNumber, "2.5.4.5"},
      {&oid::id_at_countryName, "2.5.4.6"},
      {&oid::id_at_localityName, "2.5.4.7"},
      {&oid::id_at_stateOrProvinceName, "2.5.4.8"},
      {&oid::id_at_organizationName, "2.5.4.10"},
      {&oid::id_at_organizationalUnitName, "2.5.4.11"},
      {&oid::id_at_title, "2.5.4.12"},
      {&oid::id_at_name, "2.5.4.41"},
      {&oid::id_at_initials, "2.5.4.43"},
      {&oid::id_at_generationQualifier, "2.5.4.44"},
      {&oid::id_at_dnQualifier, "2.5.4.46"},
      {&oid::id_ce, "2.5.29"},
      {&oid::id_ce_subjectDirectoryAttributes, "2.5.29.9"},
      {&oid::id_ce_subjectKeyIdentifier, "2.5.29.14"},
      {&oid::id_ce_keyUsage, "2.5.29.15"},
      {&oid::id_ce_privateKeyUsagePeriod, "2.5.29.16"},
      {&oid::id_ce_subjectAltName, "2.5.29.17"},
      {&oid::id_ce_issuerAltName, "2.5.29.18"},
      {&oid::id_ce_basicConstraints, "2.5.29.19"},
      {&oid::id_ce_cRLNumber, "2.5.29.20"},
      {&oid::id_ce_cRLReasons, "2.5.29.21"},
      {&oid::id_ce_invalidityDate, "2.5.29.24"},
      {&oid::id_ce_deltaCRLIndicator, "2.5.29.27"},
      {&oid::id_ce_issuingDistributionPoint, "2.5.29.28"},
      {&oid::id_ce_certificateIssuer, "2.5.29.29"},
      {&oid::id_ce_nameConstraints, "2.5.29.30"},
      {&oid::id_ce_cRLDistributionPoints, "2.5.29.31"},
      {&oid::id_ce_certificatePolicies, "2.5.29.32"},
      {&oid::id_ce_policyMappings, "2.5.29.33"},
      {&oid::id_ce_authorityKeyIdentifier, "2.5.29.35"},
      {&oid::id_ce_policyConstraints, "2.5.29.36"},
      {&oid::id_ce_extKeyUsage, "2.5.29.37"},
      {&oid::id_ce_noRevAvail, "2.5.29.56"},
      {&oid::id_sha256, "2.16.840.1.101.3.4.2.1"},
      {&oid::id_sha384, "2.16.840.1.101.3.4.2.2"},
      {&oid::id_sha512, "2.16.840.1.101.3.4.2.3"},
  };
  // The row count is pinned, so a row dropped or duplicated while editing the table fails here
  // instead of leaving a constant unchecked.
  EXPECT_EQ(std::size(rows), 97u);
  for (const Row& row : rows) {
    // The dotted string is attached to any failure from the three checks below, so a mismatch
    // names its constant.
    SCOPED_TRACE(row.dotted);
    const ObjectId& value = row.constant();
    // Status 0 means the constant was built without error. It is checked separately so that a
    // failed build is reported as such and not only as a wrong dotted form.
    EXPECT_EQ(value.status, 0u);
    EXPECT_EQ(FormatDottedOid(value), row.dotted);
    // The second call must yield the same address, showing the accessor returns one shared object
    // rather than building a new ObjectId per call.
    EXPECT_EQ(&value, &row.constant());  // one process-wide value
  }
}

TEST(OidConstantsTest, ChildOfAnArcConstantEqualsTheChildConstant) {
  EXPECT_TRUE(ObjectId(oid::id_ce(), 15).Equals(oid::id_ce_keyUsage()));
  EXPECT_TRUE(ObjectId(oid::pkcs_9_at(), 45).Equals(oid::pkcs_9_at_45()));
}

// The two byte constants are whole DER encodings, compared as spaced hex text through the test
// support helper. Each is an identifier octet followed by a zero length octet with no content.
// Like the OID constants, each carries a status word that must be 0.
TEST(OidConstantsTest, ByteConstants) {
  EXPECT_EQ(test_support::Hex(DerNull()), "05 00");
  EXPECT_EQ(DerNull().status, 0u);
  EXPECT_EQ(test_support::Hex(DerEmptyOctetString()), "04 00");
  EXPECT_EQ(DerEmptyOctetString().status, 0u);
}

}  // namespace
}  // namespace orrery
