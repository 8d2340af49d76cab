/*
 * Builds the two DER byte constants and the named identifiers, each behind an accessor that
 * returns a function-local static. C++ initialises such a static once, on the first call, even
 * with concurrent callers. Root identifiers are spelled as full arc lists, and the rest are built
 * by child construction from their parent's accessor. The first call to a leaf therefore calls up
 * its chain: rsaEncryption calls pkcs_1, which calls pkcs, which calls rsadsi. Child construction
 * appends one arc with status 0 and no check, so changing a parent's arcs moves every constant
 * below it.
 */
#include "der/oid_constants.h"

namespace orrery {

// Built from hex on the first call and returned by const reference, so every caller shares one
// buffer.
const ByteString& DerNull() {
  static const ByteString value = ByteString::FromHex("0500");
  return value;
}

// Same pattern as DerNull, for a zero-length octet string.
const ByteString& DerEmptyOctetString() {
  static const ByteString value = ByteString::FromHex("0400");
  return value;
}

namespace oid {

// The PKCS arc 1.2.840.113549.
const ObjectId& rsadsi() {
  // The only literal arc list in this group: pkcs, digestAlgorithm and encryptionAlgorithm hang
  // directly off it.
  static const ObjectId value{1, 2, 840, 113549};
  return value;
}
const ObjectId& pkcs() {
  // Four arcs plus 1 give the five-arc 1.2.840.113549.1.
  static const ObjectId value(rsadsi(), 1);
  return value;
}
const ObjectId& pkcs_1() {
  static const ObjectId value(pkcs(), 1);
  return value;
}
const ObjectId& rsaEncryption() {
  // Three child steps below rsadsi, so its 4 arcs grow to 7 and print as 1.2.840.113549.1.1.1.
  static const ObjectId value(pkcs_1(), 1);
  return value;
}
const ObjectId& md2WithRSAEncryption() {
  static const ObjectId value(pkcs_1(), 2);
  return value;
}
const ObjectId& md5WithRSAEncryption() {
  // Arc 3 under pkcs_1 has no accessor here, so the constants jump from 2 to 4.
  static const ObjectId value(pkcs_1(), 4);
  return value;
}
const ObjectId& sha1WithRSAEncryption() {
  static const ObjectId value(pkcs_1(), 5);
  return value;
}
const ObjectId& rsaOAEPEncryptionSET() {
  static const ObjectId value(pkcs_1(), 6);
  return value;
}
const ObjectId& id_RSAES_OAEP() {
  static const ObjectId value(pkcs_1(), 7);
  return value;
}
const ObjectId& id_mgf1() {
  static const ObjectId value(pkcs_1(), 8);
  return value;
}
const ObjectId& id_pSpecified() {
  static const ObjectId value(pkcs_1(), 9);
  return value;
}
const ObjectId& id_RSASSA_PSS() {
  static const ObjectId value(pkcs_1(), 10);
  return value;
}
const ObjectId& sha256WithRSAEncryption() {
  static const ObjectId value(pkcs_1(), 11);
  return value;
}
const ObjectId& sha384WithRSAEncryption() {
  static const ObjectId value(pkcs_1(), 12);
  return value;
}
const ObjectId& sha512WithRSAEncryption() {
  static const ObjectId value(pkcs_1(), 13);
  return value;
}
const ObjectId& pkcs_5() {
  // A sibling of pkcs_1 under pkcs, so its children do not pass through pkcs_1.
  static const ObjectId value(pkcs(), 5);
  return value;
}
const ObjectId& pbeWithMD5AndDES_CBC() {
  static const ObjectId value(pkcs_5(), 3);
  return value;
}
const ObjectId& pbeWithSHA1AndDES_CBC() {
  static const ObjectId value(pkcs_5(), 10);
  return value;
}
const ObjectId& id_PBKDF2() {
  static const ObjectId value(pkcs_5(), 12);
  return value;
}
const ObjectId& id_PBES2() {
  static const ObjectId value(pkcs_5(), 13);
  return value;
}
const ObjectId& id_PBMAC1() {
  static const ObjectId value(pkcs_5(), 14);
  return value;
}
const ObjectId& pkcs_7() {
  static const ObjectId value(pkcs(), 7);
  return value;
}
const ObjectId& id_data() {
  static const ObjectId value(pkcs_7(), 1);
  return value;
}
const ObjectId& id_signedData() {
  static const ObjectId value(pkcs_7(), 2);
  return value;
}
const ObjectId& id_envelopedData() {
  static const ObjectId value(pkcs_7(), 3);
  return value;
}
const ObjectId& id_signedAndEnvelopedData() {
  static const ObjectId value(pkcs_7(), 4);
  return value;
}
const ObjectId& id_digestedData() {
  static const ObjectId value(pkcs_7(), 5);
  return value;
}
const ObjectId& id_encryptedData() {
  static const ObjectId value(pkcs_7(), 6);
  return value;
}
const ObjectId& pkcs_9() {
  // Another direct child of pkcs. The constants below it go one or two levels deeper.
  static const ObjectId value(pkcs(), 9);
  return value;
}
const ObjectId& emailAddress() {
  static const ObjectId value(pkcs_9(), 1);
  return value;
}
const ObjectId& contentType() {
  static const ObjectId value(pkcs_9(), 3);
  return value;
}
const ObjectId& messageDigest() {
  static const ObjectId value(pkcs_9(), 4);
  return value;
}
const ObjectId& signingTime() {
  static const ObjectId value(pkcs_9(), 5);
  return value;
}
const ObjectId& pkcs_9_at() {
  // Both a constant and the parent of the next three accessors.
  static const ObjectId value(pkcs_9(), 25);
  return value;
}
const ObjectId& pkcs_9_at_randomNonce() {
  // The first call here can construct up to five statics in turn: rsadsi, pkcs, pkcs_9, pkcs_9_at,
  // then this one.
  static const ObjectId value(pkcs_9_at(), 3);
  return value;
}
const ObjectId& pkcs_9_at_sequenceNumber() {
  static const ObjectId value(pkcs_9_at(), 4);
  return value;
}
const ObjectId& pkcs_9_at_45() {
  static const ObjectId value(pkcs_9_at(), 45);
  return value;
}
const ObjectId& digestAlgorithm() {
  // Derived from rsadsi rather than pkcs, so it has five arcs and its children have six.
  static const ObjectId value(rsadsi(), 2);
  return value;
}
const ObjectId& id_md2() {
  static const ObjectId value(digestAlgorithm(), 2);
  return value;
}
const ObjectId& id_md5() {
  static const ObjectId value(digestAlgorithm(), 5);
  return value;
}
const ObjectId& id_hmacWithSHA1() {
  static const ObjectId value(digestAlgorithm(), 7);
  return value;
}
const ObjectId& encryptionAlgorithm() {
  // Also a direct child of rsadsi, so its children likewise have six arcs.
  static const ObjectId value(rsadsi(), 3);
  return value;
}
const ObjectId& des_EDE3_CBC() {
  static const ObjectId value(encryptionAlgorithm(), 7);
  return value;
}
const ObjectId& rc5_CBC_PAD() {
  static const ObjectId value(encryptionAlgorithm(), 9);
  return value;
}

// OIW security algorithms.
const ObjectId& desCBC() {
  // Spelled as a full six-arc list because no accessor covers its prefix. id_sha1 repeats that
  // prefix rather than sharing it.
  static const ObjectId value{1, 3, 14, 3, 2, 7};
  return value;
}
const ObjectId& id_sha1() {
  static const ObjectId value{1, 3, 14, 3, 2, 26};
  return value;
}

// PKIX.
const ObjectId& id_pkix() {
  // Seven-arc root for id_pe, id_qt and id_kp. Each leaf below them has nine arcs.
  static const ObjectId value{1, 3, 6, 1, 5, 5, 7};
  return value;
}
const ObjectId& id_pe() {
  static const ObjectId value(id_pkix(), 1);
  return value;
}
const ObjectId& id_pe_authorityInfoAccess() {
  static const ObjectId value(id_pe(), 1);
  return value;
}
const ObjectId& id_qt() {
  static const ObjectId value(id_pkix(), 2);
  return value;
}
const ObjectId& id_qt_cps() {
  static const ObjectId value(id_qt(), 1);
  return value;
}
const ObjectId& id_qt_unotice() {
  static const ObjectId value(id_qt(), 2);
  return value;
}
const ObjectId& id_kp() {
  static const ObjectId value(id_pkix(), 3);
  return value;
}
const ObjectId& id_kp_serverAuth() {
  static const ObjectId value(id_kp(), 1);
  return value;
}
const ObjectId& id_kp_clientAuth() {
  static const ObjectId value(id_kp(), 2);
  return value;
}
const ObjectId& id_kp_codeSigning() {
  static const ObjectId value(id_kp(), 3);
  return value;
}
const ObjectId& id_kp_emailProtection() {
  static const ObjectId value(id_kp(), 4);
  return value;
}
const ObjectId& id_kp_timeStamping() {
  // Arcs 5 to 7 under id_kp have no accessors here, so this skips to 8.
  static const ObjectId value(id_kp(), 8);
  return value;
}

// Directory attribute types.
const ObjectId& id_at() {
  // Three-arc root. Each attribute type below it is one child step down and has four arcs.
  static const ObjectId value{2, 5, 4};
  return value;
}
const ObjectId& id_at_commonName() {
  static const ObjectId value(id_at(), 3);
  return value;
}
const ObjectId& id_at_surname() {
  static const ObjectId value(id_at(), 4);
  return value;
}
const ObjectId& id_at_serialNumber() {
  static const ObjectId value(id_at(), 5);
  return value;
}
const ObjectId& id_at_countryName() {
  static const ObjectId value(id_at(), 6);
  return value;
}
const ObjectId& id_at_localityName() {
  static const ObjectId value(id_at(), 7);
  return value;
}
const ObjectId& id_at_stateOrProvinceName() {
  static const ObjectId value(id_at(), 8);
  return value;
}
const ObjectId& id_at_organizationName() {
  static const ObjectId value(id_at(), 10);
  return value;
}
const ObjectId& id_at_organizationalUnitName() {
  static const ObjectId value(id_at(), 11);
  return value;
}
const ObjectId& id_at_title() {
  static const ObjectId value(id_at(), 12);
  return value;
}
const ObjectId& id_at_name() {
  // Attribute arcs jump from 12 to 41 here. The values between have no accessor.
  static const ObjectId value(id_at(), 41);
  return value;
}
const ObjectId& id_at_initials() {
  static const ObjectId value(id_at(), 43);
  return value;
}
const ObjectId& id_at_generationQualifier() {
  static const ObjectId value(id_at(), 44);
  return value;
}
const ObjectId& id_at_dnQualifier() {
  static const ObjectId value(id_at(), 46);
  return value;
}

// Certificate and revocation list extensions.
const ObjectId& id_ce() {
  // Three-arc root for the extension identifiers, each one child step down.
  static const ObjectId value{2, 5, 29};
  return value;
}
const ObjectId& id_ce_subjectDirectoryAttributes() {
  static const ObjectId value(id_ce(), 9);
  return value;
}
const ObjectId& id_ce_subjectKeyIdentifier() {
  static const ObjectId value(id_ce(), 14);
  return value;
}
const ObjectId& id_ce_keyUsage() {
  static const ObjectId value(id_ce(), 15);
  return value;
}
const ObjectId& id_ce_privateKeyUsagePeriod() {
  static const ObjectId value(id_ce(), 16);
  return value;
}
const ObjectId& id_ce_subjectAltName() {
  static const ObjectId value(id_ce(), 17);
  return value;
}
const ObjectId& id_ce_issuerAltName() {
  static const ObjectId value(id_ce(), 18);
  return value;
}
const ObjectId& id_ce_basicConstraints() {
  static const ObjectId value(id_ce(), 19);
  return value;
}
const ObjectId& id_ce_cRLNumber() {
  static const ObjectId value(id_ce(), 20);
  return value;
}
const ObjectId& id_ce_cRLReasons() {
  static const ObjectId value(id_ce(), 21);
  return value;
}
const ObjectId& id_ce_invalidityDate() {
  static const ObjectId value(id_ce(), 24);
  return value;
}
const ObjectId& id_ce_deltaCRLIndicator() {
  static const ObjectId value(id_ce(), 27);
  return value;
}
const ObjectId& id_ce_issuingDistributionPoint() {
  static const ObjectId value(id_ce(), 28);
  return value;
}
const ObjectId& id_ce_certificateIssuer() {
  static const ObjectId value(id_ce(), 29);
  return value;
}
const ObjectId& id_ce_nameConstraints() {
  static const ObjectId value(id_ce(), 30);
  return value;
}
const ObjectId& id_ce_cRLDistributionPoints() {
  static const ObjectId value(id_ce(), 31);
  return value;
}
const ObjectId& id_ce_certificatePolicies() {
  static const ObjectId value(id_ce(), 32);
  return value;
}
const ObjectId& id_ce_policyMappings() {
  static const ObjectId value(id_ce(), 33);
  return value;
}
const ObjectId& id_ce_authorityKeyIdentifier() {
  static const ObjectId value(id_ce(), 35);
  return value;
}
const ObjectId& id_ce_policyConstraints() {
  static const ObjectId value(id_ce(), 36);
  return value;
}
const ObjectId& id_ce_extKeyUsage() {
  static const ObjectId value(id_ce(), 37);
  return value;
}
const ObjectId& id_ce_noRevAvail() {
  // The last child of id_ce. Its arc, 56, lies well past the 9 to 37 range above it.
  static const ObjectId value(id_ce(), 56);
  return value;
}

// NIST hash algorithms.
const ObjectId& id_sha256() {
  // Spelled in full as nine arcs rather than derived. The three hashes share their first eight
  // arcs and differ only in the last.
  static const ObjectId value{2, 16, 840, 1, 101, 3, 4, 2, 1};
  return value;
}
const ObjectId& id_sha384() {
  static const ObjectId value{2, 16, 840, 1, 101, 3, 4, 2, 2};
  return value;
}
const ObjectId& id_sha512() {
  static const ObjectId value{2, 16, 840, 1, 101, 3, 4, 2, 3};
  return value;
}

}  // namespace oid
}  // namespace orrery
