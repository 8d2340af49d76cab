// Certificate and TBSCertificate: an X.509 certificate and its DER codec.
//
// The system keeps no copy of the bytes a certificate was decoded from:
// verification re-encodes the TBSCertificate and checks the signature over
// that. The encoder therefore gives back a DER input byte for byte: each
// optional part is written exactly when its presence flag says it was
// read, and lengths are minimal. Input that is BER but not DER (an explicit
// critical FALSE, RDN members out of order, a long-form length where the
// short form does) re-encodes to other bytes.
#ifndef ORRERY_X509_CERTIFICATE_H_
#define ORRERY_X509_CERTIFICATE_H_

#include <cstdint>
#include <span>

#include "crypto/big_integer.h"
#include "der/algorithm_identifier.h"
#include "der/byte_string.h"
#include "der/der_primitives.h"
#include "der/name.h"
#include "platform/status_codes.h"
#include "x509/extensions.h"
#include "x509/subject_public_key_info.h"
#include "x509/validity.h"

namespace orrery {

class DerWriter;
class EncodingPlan;

// TBSCertificate ::= SEQUENCE {
//   version [0] EXPLICIT INTEGER DEFAULT 0, serialNumber INTEGER,
//   signature AlgorithmIdentifier, issuer Name, validity Validity,
//   subject Name, subjectPublicKeyInfo SubjectPublicKeyInfo,
//   issuerUniqueID [1] IMPLICIT BIT STRING OPTIONAL,
//   subjectUniqueID [2] IMPLICIT BIT STRING OPTIONAL,
//   extensions [3] EXPLICIT Extensions OPTIONAL }
struct TBSCertificate {
  // The presence flags are what the encoder consults.
  uint32_t hasVersion = 0;
  uint32_t hasIssuerUniqueID = 0;
  uint32_t hasSubjectUniqueID = 0;
  uint32_t hasExtensions = 0;
  StatusCode status = 0;
  // The INTEGER inside [0] as stored: 0 = v1, 1 = v2, 2 = v3. A v1
  // certificate that writes [0] INTEGER 0 keeps hasVersion 1 and
  // re-encodes with it, so its signature still verifies.
  int32_t version = 0;
  // The INTEGER's content octets read as an unsigned number.
  BigInteger serialNumber;
  AlgorithmIdentifier signature;
  Name issuer;
  Validity validity;
  Name subject;
  SubjectPublicKeyInfo subjectPublicKeyInfo;
  BitString issuerUniqueID;
  BitString subjectUniqueID;
  Extensions extensions;
};

// Certificate ::= SEQUENCE { tbsCertificate TBSCertificate,
//   signatureAlgorithm AlgorithmIdentifier, signatureValue BIT STRING }
struct Certificate {
  StatusCode status = 0;
  TBSCertificate tbsCertificate;
  AlgorithmIdentifier signatureAlgorithm;
  // For RSA the bytes are the signature integer, most significant first.
  BitString signatureValue;
};

// DecodeTBSCertificate: the to-be-signed part. The first failure ends
// decoding and becomes `status`; fields decoded before it keep their
// values. Status:
//   kMalformedDer  not a SEQUENCE; it ends before a mandatory element; an
//                  element runs past its container; a malformed version
//                  INTEGER, unique identifier or algorithm identifier; an
//                  element after the public-key information other than
//                  [1], [2] or [3] (in that order).
//   kIntegerTooLarge  a serial number of more than 320 content octets.
//   the failures of DecodeName, DecodeValidity, DecodeSubjectPublicKeyInfo
//   and DecodeExtensions, passed up unchanged.
// Elements after the extensions are ignored.
[[nodiscard]] TBSCertificate DecodeTBSCertificate(std::span<const uint8_t> item);

// EncodeTBSCertificate: the DER of the to-be-signed part, each optional
// element written exactly when its presence flag is set.
[[nodiscard]] ByteString EncodeTBSCertificate(const TBSCertificate& value);

// DecodeCertificate: a DER certificate. Status: kMalformedDer for an item
// that is not a SEQUENCE, that ends before the signature value, whose
// element runs past it, or whose signature value is not a well-formed BIT
// STRING; the failures of DecodeTBSCertificate and
// DecodeAlgorithmIdentifier. Bytes after the signature value, inside or
// after the outer SEQUENCE, are ignored.
[[nodiscard]] Certificate DecodeCertificate(std::span<const uint8_t> item);

// EncodeCertificate: SEQUENCE { tbsCertificate, signatureAlgorithm,
// signatureValue }.
[[nodiscard]] ByteString EncodeCertificate(const Certificate& value);

// EncodedSize / Write (der/der_writer.h): the bytes of the two encoders
// above, in the one writer's two passes.
[[nodiscard]] uint64_t EncodedSize(const TBSCertificate& value, EncodingPlan* plan);
void Write(const TBSCertificate& value, EncodingPlan* plan, DerWriter* writer);
[[nodiscard]] uint64_t EncodedSize(const Certificate& value, EncodingPlan* plan);
void Write(const Certificate& value, EncodingPlan* plan, DerWriter* writer);

}  // namespace orrery

#endif  // ORRERY_X509_CERTIFICATE_H_
