// The constant object identifiers and DER byte constants.
//
// Each constant is a function returning a reference to a function-local
// static, so it is built on first use (after its parent, which it is
// derived from by child construction) and no static-initialisation order
// can reach one before it exists. They live until the process ends and are
// never modified. Names are the published names with '-' written '_'.
#ifndef ORRERY_DER_OID_CONSTANTS_H_
#define ORRERY_DER_OID_CONSTANTS_H_

#include "der/byte_string.h"
#include "der/object_id.h"

namespace orrery {

// DerNull: 05 00, the parameters of most algorithm identifier constants.
const ByteString& DerNull();
// DerEmptyOctetString: 04 00, the parameters of the id-pSpecified constant.
const ByteString& DerEmptyOctetString();

namespace oid {

// The PKCS arc 1.2.840.113549.
const ObjectId& rsadsi();                     // 1.2.840.113549
// Every constant from here through rc5_CBC_PAD descends from rsadsi by child construction; only
// rsadsi itself is a literal arc list.
const ObjectId& pkcs();                       // 1.2.840.113549.1
// Parent of the twelve constants declared below it, through sha512WithRSAEncryption.
const ObjectId& pkcs_1();                     // 1.2.840.113549.1.1
const ObjectId& rsaEncryption();              // 1.2.840.113549.1.1.1
const ObjectId& md2WithRSAEncryption();       // 1.2.840.113549.1.1.2
// No constant is declared for arc 3 under pkcs_1.
const ObjectId& md5WithRSAEncryption();       // 1.2.840.113549.1.1.4
const ObjectId& sha1WithRSAEncryption();      // 1.2.840.113549.1.1.5
const ObjectId& rsaOAEPEncryptionSET();       // 1.2.840.113549.1.1.6
// Differs from rsaOAEPEncryptionSET only in its last arc, 7 against 6, which is enough for Equals
// to tell them apart.
const ObjectId& id_RSAES_OAEP();              // 1.2.840.113549.1.1.7
const ObjectId& id_mgf1();                    // 1.2.840.113549.1.1.8
const ObjectId& id_pSpecified();              // 1.2.840.113549.1.1.9
const ObjectId& id_RSASSA_PSS();              // 1.2.840.113549.1.1.10
const ObjectId& sha256WithRSAEncryption();    // 1.2.840.113549.1.1.11
const ObjectId& sha384WithRSAEncryption();    // 1.2.840.113549.1.1.12
const ObjectId& sha512WithRSAEncryption();    // 1.2.840.113549.1.1.13
// A sibling of pkcs_1 under pkcs. Its five children are not reached through pkcs_1, and their arcs
// are not contiguous.
const ObjectId& pkcs_5();                     // 1.2.840.113549.1.5
const ObjectId& pbeWithMD5AndDES_CBC();       // 1.2.840.113549.1.5.3
const ObjectId& pbeWithSHA1AndDES_CBC();      // 1.2.840.113549.1.5.10
const ObjectId& id_PBKDF2();                  // 1.2.840.113549.1.5.12
const ObjectId& id_PBES2();                   // 1.2.840.113549.1.5.13
const ObjectId& id_PBMAC1();                  // 1.2.840.113549.1.5.14
// Its six children cover arcs 1 to 6 with no gaps.
const ObjectId& pkcs_7();                     // 1.2.840.113549.1.7
const ObjectId& id_data();                    // 1.2.840.113549.1.7.1
const ObjectId& id_signedData();              // 1.2.840.113549.1.7.2
const ObjectId& id_envelopedData();           // 1.2.840.113549.1.7.3
const ObjectId& id_signedAndEnvelopedData();  // 1.2.840.113549.1.7.4
const ObjectId& id_digestedData();            // 1.2.840.113549.1.7.5
const ObjectId& id_encryptedData();           // 1.2.840.113549.1.7.6
// Parent of the four attribute constants below it and of pkcs_9_at.
const ObjectId& pkcs_9();                     // 1.2.840.113549.1.9
const ObjectId& emailAddress();               // 1.2.840.113549.1.9.1
const ObjectId& contentType();                // 1.2.840.113549.1.9.3
const ObjectId& messageDigest();              // 1.2.840.113549.1.9.4
const ObjectId& signingTime();                // 1.2.840.113549.1.9.5
// A constant in its own right and the parent of the three that follow, which sit four child steps
// below rsadsi.
const ObjectId& pkcs_9_at();                  // 1.2.840.113549.1.9.25
const ObjectId& pkcs_9_at_randomNonce();      // 1.2.840.113549.1.9.25.3
const ObjectId& pkcs_9_at_sequenceNumber();   // 1.2.840.113549.1.9.25.4
const ObjectId& pkcs_9_at_45();               // 1.2.840.113549.1.9.25.45 (no published name)
// Hangs directly off rsadsi beside pkcs, so its children have six arcs rather than seven or more.
const ObjectId& digestAlgorithm();            // 1.2.840.113549.2
const ObjectId& id_md2();                     // 1.2.840.113549.2.2
const ObjectId& id_md5();                     // 1.2.840.113549.2.5
const ObjectId& id_hmacWithSHA1();            // 1.2.840.113549.2.7
// Also a direct child of rsadsi, like digestAlgorithm, with six-arc children.
const ObjectId& encryptionAlgorithm();        // 1.2.840.113549.3
const ObjectId& des_EDE3_CBC();               // 1.2.840.113549.3.7
const ObjectId& rc5_CBC_PAD();                // 1.2.840.113549.3.9

// OIW security algorithms.
const ObjectId& desCBC();   // 1.3.14.3.2.7
// Spelled in full like desCBC. The two share five arcs, but neither is derived from the other.
const ObjectId& id_sha1();  // 1.3.14.3.2.26

// PKIX.
const ObjectId& id_pkix();                    // 1.3.6.1.5.5.7
// id_pe, id_qt and id_kp are the children of id_pkix, and each of their children has nine arcs.
const ObjectId& id_pe();                      // 1.3.6.1.5.5.7.1
const ObjectId& id_pe_authorityInfoAccess();  // 1.3.6.1.5.5.7.1.1
const ObjectId& id_qt();                      // 1.3.6.1.5.5.7.2
const ObjectId& id_qt_cps();                  // 1.3.6.1.5.5.7.2.1
const ObjectId& id_qt_unotice();              // 1.3.6.1.5.5.7.2.2
// Parent of the five constants below it, whose arcs skip from 4 to 8.
const ObjectId& id_kp();                      // 1.3.6.1.5.5.7.3
const ObjectId& id_kp_serverAuth();           // 1.3.6.1.5.5.7.3.1
const ObjectId& id_kp_clientAuth();           // 1.3.6.1.5.5.7.3.2
const ObjectId& id_kp_codeSigning();          // 1.3.6.1.5.5.7.3.3
const ObjectId& id_kp_emailProtection();      // 1.3.6.1.5.5.7.3.4
const ObjectId& id_kp_timeStamping();         // 1.3.6.1.5.5.7.3.8

// Directory attribute types.
const ObjectId& id_at();                         // 2.5.4
// Each attribute type is one child step below id_at, so each has four arcs. Their last arcs are
// not contiguous, so a new one needs its own arc chosen under id_at.
const ObjectId& id_at_commonName();              // 2.5.4.3
const ObjectId& id_at_surname();                 // 2.5.4.4
const ObjectId& id_at_serialNumber();            // 2.5.4.5
const ObjectId& id_at_countryName();             // 2.5.4.6
const ObjectId& id_at_localityName();            // 2.5.4.7
const ObjectId& id_at_stateOrProvinceName();     // 2.5.4.8
const ObjectId& id_at_organizationName();        // 2.5.4.10
const ObjectId& id_at_organizationalUnitName();  // 2.5.4.11
const ObjectId& id_at_title();                   // 2.5.4.12
const ObjectId& id_at_name();                    // 2.5.4.41
const ObjectId& id_at_initials();                // 2.5.4.43
const ObjectId& id_at_generationQualifier();     // 2.5.4.44
const ObjectId& id_at_dnQualifier();             // 2.5.4.46

// Certificate and revocation list extensions.
const ObjectId& id_ce();                             // 2.5.29
// Each extension identifier is one child step below id_ce and has four arcs. Gaps in the last arc
// mean some values have no constant here.
const ObjectId& id_ce_subjectDirectoryAttributes();  // 2.5.29.9
const ObjectId& id_ce_subjectKeyIdentifier();        // 2.5.29.14
const ObjectId& id_ce_keyUsage();                    // 2.5.29.15
const ObjectId& id_ce_privateKeyUsagePeriod();       // 2.5.29.16
const ObjectId& id_ce_subjectAltName();              // 2.5.29.17
const ObjectId& id_ce_issuerAltName();               // 2.5.29.18
const ObjectId& id_ce_basicConstraints();            // 2.5.29.19
const ObjectId& id_ce_cRLNumber();                   // 2.5.29.20
const ObjectId& id_ce_cRLReasons();                  // 2.5.29.21
const ObjectId& id_ce_invalidityDate();              // 2.5.29.24
const ObjectId& id_ce_deltaCRLIndicator();           // 2.5.29.27
const ObjectId& id_ce_issuingDistributionPoint();    // 2.5.29.28
const ObjectId& id_ce_certificateIssuer();           // 2.5.29.29
const ObjectId& id_ce_nameConstraints();             // 2.5.29.30
const ObjectId& id_ce_cRLDistributionPoints();       // 2.5.29.31
const ObjectId& id_ce_certificatePolicies();         // 2.5.29.32
const ObjectId& id_ce_policyMappings();              // 2.5.29.33
const ObjectId& id_ce_authorityKeyIdentifier();      // 2.5.29.35
const ObjectId& id_ce_policyConstraints();           // 2.5.29.36
const ObjectId& id_ce_extKeyUsage();                 // 2.5.29.37
const ObjectId& id_ce_noRevAvail();                  // 2.5.29.56

// NIST hash algorithms.
const ObjectId& id_sha256();  // 2.16.840.1.101.3.4.2.1
// Spelled in full like id_sha256 rather than derived from it. The three differ only in their ninth
// arc.
const ObjectId& id_sha384();  // 2.16.840.1.101.3.4.2.2
const ObjectId& id_sha512();  // 2.16.840.1.101.3.4.2.3

}  // namespace oid
}  // namespace orrery

#endif  // ORRERY_DER_OID_CONSTANTS_H_
