// Judging and classifying the certificate in a holder: its signature under
// a caller's key, whether a revocation list names it, and the national
// attributes (arc 2.16.886.1.100) of its subject directory attributes
// extension (2.5.29.9).
#ifndef ORRERY_CERTSVC_VERIFICATION_H_
#define ORRERY_CERTSVC_VERIFICATION_H_

#include <cstdint>
#include <string>

#include "certsvc/certificate_holder.h"
#include "crypto/crypto_buffer.h"
#include "der/object_id.h"
#include "platform/status_codes.h"
#include "rsa/rsa_key.h"
#include "x509/certificate.h"
#include "x509/certificate_list.h"
#include "x509/extensions.h"

namespace orrery {

// The national attributes, as dotted texts.
inline constexpr char kCertTypeAttribute[] = "2.16.886.1.100.2.1";     // OBJECT IDENTIFIER
inline constexpr char kCardTypeAttribute[] = "2.16.886.1.100.2.2";     // PrintableString
inline constexpr char kOrganizationIdText[] = "2.16.886.1.100.2.101";  // UTF8String
inline constexpr char kOrganizationIdOid[] = "2.16.886.1.100.2.102";   // OBJECT IDENTIFIER

// VerifyWithKey: checks the holder's certificate's signature with `key`
// over the re-encoded TBSCertificate (the bytes as received are not kept;
// a certificate that was not DER therefore fails). The digest is the one
// the signature names; the certificate's signatureAlgorithm is not
// consulted. Returns 0 for a valid signature, kNoCertificate without a
// certificate, or VerifyRsaSignature's status (kSignatureNotWholeBytes for
// a signature with unused bits, the key's own status, kSignatureInvalid
// also for a key that cannot verify anything, kModulusTooShort,
// kPkcs1Failure).
[[nodiscard]] StatusCode VerifyWithKey(const CertificateHolder& holder, const RsaPublicKey& key);

// FindCertificateExtension: a copy of the holder's certificate's first
// extension with the identifier; its status is kNoCertificate without a
// certificate, kExtensionNotFound when there is no such extension.
[[nodiscard]] Extension FindCertificateExtension(const CertificateHolder& holder,
                                                 const ObjectId& extn_id);

// FindDirectoryAttribute: the first value (complete DER element, the
// values being in DER SET order) of the first attribute of the subject
// directory attributes extension whose type is the dotted identifier. The
// returned buffer's status: kNotSubjectDirectoryAttributes when the
// extension is not 2.5.29.9; kAttributeNotPresent when no attribute has
// the type, when the first that has it has no value, or when the text is
// not an identifier (it names no attribute, not even one whose type failed
// to decode). A value that does not decode acts as an empty list.
[[nodiscard]] CryptoBuffer FindDirectoryAttribute(const Extension& extension,
                                                  const char* attribute_oid);

// AttributeText: a classification result.
struct AttributeText {
  StatusCode status = 0;
  // The text to hand out; its bytes as the certificate holds them (a
  // PrintableString's or UTF8String's content, zero bytes included) or a
  // dotted identifier. Whole, whatever its length.
  std::string text;
};

// CardTypeText, CertTypeText, OrganizationIdText: the national attribute's
// value as text. The value is decoded as the attribute's string type
// (PrintableString for the card type, OBJECT IDENTIFIER for the cert type
// and the organisation identifier of app type 0, UTF8String for app type
// 1, whose bytes are not converted); a value of another type gives an
// empty text with status 0. Statuses: those of FindCertificateExtension
// and FindDirectoryAttribute; for an app type other than 0 and 1,
// OrganizationIdText looks for no attribute and gives
// kAttributeNotPresent once the certificate and its extension are found.
[[nodiscard]] AttributeText CardTypeText(const CertificateHolder& holder);
[[nodiscard]] AttributeText CertTypeText(const CertificateHolder& holder);
[[nodiscard]] AttributeText OrganizationIdText(const CertificateHolder& holder, int32_t app_type);

// CheckRevocation: 1 when the list's issuer has the same DER encoding as
// the certificate's issuer and an entry's serial number equals the
// certificate's; otherwise 0. Nothing else of the list is consulted (not
// its signature, dates, reasons or extensions). The values must have
// decoded (status 0).
[[nodiscard]] int32_t CheckRevocation(const CertificateList& list, const Certificate& certificate);

}  // namespace orrery

#endif  // ORRERY_CERTSVC_VERIFICATION_H_
