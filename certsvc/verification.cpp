#include "certsvc/verification.h"

#include <algorithm>
#include <span>

#include "der/der_primitives.h"
#include "der/name.h"
#include "der/oid_constants.h"
#include "der/text_string.h"
#include "rsa/pkcs1.h"
#include "x509/directory_attributes.h"

namespace orrery {
namespace {

// AttributeValue: the first step of every classification, the attribute's
// first value.
CryptoBuffer AttributeValue(const CertificateHolder& holder, const char* attribute_oid) {
  const Extension extension =
      FindCertificateExtension(holder, oid::id_ce_subjectDirectoryAttributes());
  if (extension.status != 0) {
    CryptoBuffer failed;
    failed.status = extension.status;
    return failed;
  }
  return FindDirectoryAttribute(extension, attribute_oid);
}

// DottedText: the identifier value as dotted text; a value that is no
// OBJECT IDENTIFIER decodes to no arcs, which format as "".
AttributeText DottedText(const CertificateHolder& holder, const char* attribute_oid) {
  const CryptoBuffer value = AttributeValue(holder, attribute_oid);
  if (value.status != 0) return {value.status, {}};
  return {0, FormatDottedOid(DecodeObjectId(value.span()))};
}

std::span<const uint8_t> WithoutLeadingZeros(std::span<const uint8_t> bytes) {
  while (!bytes.empty() && bytes.front() == 0) bytes = bytes.subspan(1);
  return bytes;
}

}  // namespace

StatusCode VerifyWithKey(const CertificateHolder& holder, const RsaPublicKey& key) {
  if (holder.hasCertificate == 0) return kNoCertificate;
  const ByteString signed_part = EncodeTBSCertificate(holder.certificate.tbsCertificate);
  return VerifyRsaSignature(key, signed_part, holder.certificate.signatureValue);
}

Extension FindCertificateExtension(const CertificateHolder& holder, const ObjectId& extn_id) {
  if (holder.hasCertificate == 0) {
    Extension none;
    none.status = kNoCertificate;
    return none;
  }
  return FindExtension(holder.certificate.tbsCertificate.extensions, extn_id);
}

CryptoBuffer FindDirectoryAttribute(const Extension& extension, const char* attribute_oid) {
  ObjectId wanted;
  (void)ParseDottedOidText(attribute_oid, &wanted);
  CryptoBuffer result;
  if (!extension.extnID.Equals(oid::id_ce_subjectDirectoryAttributes())) {
    result.status = kNotSubjectDirectoryAttributes;
    return result;
  }
  // A text that is not an identifier leaves `wanted` without arcs, and an
  // attribute whose type failed to decode has none either: they must not
  // be taken to match.
  if (wanted.status != 0 || wanted.arcs.empty()) {
    result.status = kAttributeNotPresent;
    return result;
  }
  // The list's own status is not consulted: what decoded before a failure
  // is searched, and an undecodable value acts as an empty list.
  const DirectoryAttributes attributes = DecodeDirectoryAttributes(extension.extnValue.span());
  for (const Attribute& attribute : attributes.items) {
    if (!attribute.type.Equals(wanted)) continue;
    // The first attribute of the type decides, even when a later one of
    // the same type has values.
    if (attribute.values.empty()) break;
    result = CryptoBuffer(attribute.values.front().span());
    return result;
  }
  result.status = kAttributeNotPresent;
  return result;
}

AttributeText CardTypeText(const CertificateHolder& holder) {
  const CryptoBuffer value = AttributeValue(holder, kCardTypeAttribute);
  if (value.status != 0) return {value.status, {}};
  // Another string type decodes to an empty text, which is the answer.
  const TextString characters = DecodePrintableString(value.span());
  return {0, std::string(characters.view())};
}

AttributeText CertTypeText(const CertificateHolder& holder) {
  return DottedText(holder, kCertTypeAttribute);
}

AttributeText OrganizationIdText(const CertificateHolder& holder, int32_t app_type) {
  if (app_type == 0) return DottedText(holder, kOrganizationIdOid);
  // Any other app type still takes the first steps, so a missing
  // certificate or extension is reported as for the known ones; the lookup
  // of the empty identifier then finds nothing.
  const CryptoBuffer value = AttributeValue(holder, app_type == 1 ? kOrganizationIdText : "");
  if (value.status != 0) return {value.status, {}};
  // The UTF-8 bytes are handed out as ANSI text, unconverted.
  const TextString content = DecodeUTF8String(value.span());
  return {0, std::string(content.view())};
}

int32_t CheckRevocation(const CertificateList& list, const Certificate& certificate) {
  // Issuers match by their encodings: the same attributes in another
  // string type are another issuer.
  if (!EncodeName(list.tbsCertList.issuer).Equals(EncodeName(certificate.tbsCertificate.issuer))) {
    return 0;
  }
  const CryptoBuffer serial_image = certificate.tbsCertificate.serialNumber.ToMinimalBytes();
  const std::span<const uint8_t> serial = WithoutLeadingZeros(serial_image.span());
  for (const RevokedCertificate& entry : list.tbsCertList.revokedCertificates.items) {
    const std::span<const uint8_t> listed = WithoutLeadingZeros(entry.userCertificateBytes());
    if (std::equal(listed.begin(), listed.end(), serial.begin(), serial.end())) return 1;
  }
  return 0;
}

}  // namespace orrery
