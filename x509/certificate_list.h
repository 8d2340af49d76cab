// Certificate revocation lists: RevokedCertificate, RevokedCertificates,
// TBSCertList, CertificateList and their DER decoders. There is no encoder.
//
// A list can hold hundreds of thousands of entries, so an entry is kept
// compact: its serial number as its minimal big-endian octets (inline up
// to 24 octets) rather than a fixed 80-limb BigInteger, and its revocation
// date as the DER element it was read from (at most 17 bytes, inline)
// rather than a Time with a heap-allocated text. The accessors
// userCertificate() and revocationDate() give the same BigInteger and Time
// values that decoding those elements gives. An entry takes 88 bytes and,
// without extensions, allocates nothing.
#ifndef ORRERY_X509_CERTIFICATE_LIST_H_
#define ORRERY_X509_CERTIFICATE_LIST_H_

#include <cstdint>
#include <span>
#include <vector>

#include "crypto/big_integer.h"
#include "der/algorithm_identifier.h"
#include "der/byte_string.h"
#include "der/der_primitives.h"
#include "der/name.h"
#include "der/time_value.h"
#include "platform/status_codes.h"
#include "x509/extensions.h"

namespace orrery {

// RevokedCertificate ::= SEQUENCE { userCertificate CertificateSerialNumber,
//   revocationDate Time, crlEntryExtensions Extensions OPTIONAL }
class RevokedCertificate {
 public:
  RevokedCertificate() = default;
  RevokedCertificate(const RevokedCertificate& other);
  RevokedCertificate(RevokedCertificate&& other) noexcept;
  RevokedCertificate& operator=(const RevokedCertificate& other);
  RevokedCertificate& operator=(RevokedCertificate&& other) noexcept;
  ~RevokedCertificate();

  // userCertificate: the serial number of the revoked certificate, the
  // INTEGER's content octets read as an unsigned number (zero in a new
  // entry; zero with the failure's status when the serial failed to
  // decode).
  [[nodiscard]] BigInteger userCertificate() const;
  // userCertificateBytes: the same number as big-endian octets without
  // leading zero octets (none for zero), for comparing without building
  // a BigInteger.
  [[nodiscard]] std::span<const uint8_t> userCertificateBytes() const;

  // revocationDate: DecodeTime of the date's element (a Time without a
  // value in a new entry). A date that failed to decode gives its status;
  // of one longer than any valid time only the identifier is kept, so its
  // text is not reproduced.
  [[nodiscard]] Time revocationDate() const;
  // revocationDateElement: the DER element of the date as read.
  [[nodiscard]] std::span<const uint8_t> revocationDateElement() const;

  StatusCode status = 0;
  uint32_t hasCrlEntryExtensions = 0;
  Extensions crlEntryExtensions;

 private:
  friend void DecodeRevokedCertificateInto(std::span<const uint8_t> item, RevokedCertificate* out);

  static constexpr uint32_t kInlineSerialSize = 24;
  static constexpr uint32_t kMaxTimeElementSize = 17;  // 18 0F and 15 characters

  void SetSerial(std::span<const uint8_t> minimal);
  void ReleaseSerial();
  void CopyFrom(const RevokedCertificate& other);
  void MoveFrom(RevokedCertificate& other) noexcept;
  bool SerialOnHeap() const { return serialSize_ > kInlineSerialSize; }

  union {
    uint8_t serialInline_[kInlineSerialSize] = {};
    uint8_t* serialHeap_;
  };
  uint16_t serialSize_ = 0;
  uint8_t serialFailed_ = 0;
  uint8_t dateSize_ = 0;
  uint8_t dateElement_[kMaxTimeElementSize] = {};
};

// RevokedCertificates: the decoded SEQUENCE OF entries, in input order.
struct RevokedCertificates {
  void Append(const RevokedCertificate& item) { items.push_back(item); }
  void Append(RevokedCertificate&& item) { items.push_back(std::move(item)); }

  StatusCode status = 0;
  std::vector<RevokedCertificate> items;
};

// TBSCertList ::= SEQUENCE { version Version OPTIONAL,
//   signature AlgorithmIdentifier, issuer Name, thisUpdate Time,
//   nextUpdate Time OPTIONAL, revokedCertificates SEQUENCE OF ... OPTIONAL,
//   crlExtensions [0] EXPLICIT Extensions OPTIONAL }
struct TBSCertList {
  StatusCode status = 0;
  // versionFlag: cleared when a version INTEGER 0 is decoded.
  uint32_t versionFlag = 1;
  uint32_t hasNextUpdate = 0;
  uint32_t hasRevokedCertificates = 0;
  uint32_t hasCrlExtensions = 0;
  // version: the version INTEGER's value; 1 when there is none.
  int32_t version = 1;
  AlgorithmIdentifier signature;
  Name issuer;
  Time thisUpdate;
  Time nextUpdate;
  RevokedCertificates revokedCertificates;
  Extensions crlExtensions;
};

// CertificateList ::= SEQUENCE { tbsCertList TBSCertList,
//   signatureAlgorithm AlgorithmIdentifier, signatureValue BIT STRING }
struct CertificateList {
  StatusCode status = 0;
  TBSCertList tbsCertList;
  AlgorithmIdentifier signatureAlgorithm;
  BitString signatureValue;
};

// The decoders stop at the first failure, which becomes `status`; fields
// and entries decoded before it stay, and a caller must not use a value
// whose status is non-zero. Common statuses:
//   kMalformedDer     a wrong identifier (the list, its signed part, an
//                     entry, the entries' SEQUENCE OF, an algorithm
//                     identifier, the BIT STRING), input that ends before
//                     a mandatory element, an element running past its
//                     container, a malformed version INTEGER, an element
//                     after thisUpdate (or nextUpdate, or the entries)
//                     that is neither the entries nor [0] extensions.
//   kIntegerTooLarge  a serial number of more than 320 content octets.
//   the failures of DecodeName, DecodeTime and DecodeExtensions, unchanged.

// DecodeRevokedCertificate: one entry.
[[nodiscard]] RevokedCertificate DecodeRevokedCertificate(const ByteString& item);
[[nodiscard]] RevokedCertificate DecodeRevokedCertificate(std::span<const uint8_t> item);
// DecodeRevokedCertificates: the entries; the failing entry is not kept.
[[nodiscard]] RevokedCertificates DecodeRevokedCertificates(const ByteString& item);
[[nodiscard]] RevokedCertificates DecodeRevokedCertificates(std::span<const uint8_t> item);
// DecodeTBSCertList: the signed part. Elements after the extensions are
// ignored.
[[nodiscard]] TBSCertList DecodeTBSCertList(const ByteString& item);
[[nodiscard]] TBSCertList DecodeTBSCertList(std::span<const uint8_t> item);
// DecodeCertificateList: a whole DER revocation list. Bytes after the
// signature value are ignored.
[[nodiscard]] CertificateList DecodeCertificateList(const ByteString& item);
[[nodiscard]] CertificateList DecodeCertificateList(std::span<const uint8_t> item);

// DecodeRevokedCertificateInto: DecodeRevokedCertificate into an entry in
// its initial state (so a list decodes its entries in place).
void DecodeRevokedCertificateInto(std::span<const uint8_t> item, RevokedCertificate* out);

}  // namespace orrery

#endif  // ORRERY_X509_CERTIFICATE_LIST_H_
