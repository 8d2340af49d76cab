// Certificate revocation lists: RevokedCertificate, RevokedCertificates,
// TBSCertList, CertificateList and their DER decoders. There is no encoder.
//
// A list can hold millions of entries, so an entry is not a tree of
// decoded values: the list keeps one copy of its entries' DER, and each
// entry is 32 bytes that say where its serial number and revocation date
// lie in it (the accessors userCertificate() and revocationDate() give the
// same BigInteger and Time values that decoding those elements gives). An
// entry's extensions are checked when the list is decoded, so a malformed
// one fails the list as before, but built only when first read. Decoding
// a list makes two allocations, whatever its size.
#ifndef ORRERY_X509_CERTIFICATE_LIST_H_
#define ORRERY_X509_CERTIFICATE_LIST_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <ranges>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "crypto/big_integer.h"
#include "der/algorithm_identifier.h"
#include "der/byte_string.h"
#include "der/der_primitives.h"
#include "der/der_reader.h"
#include "der/name.h"
#include "der/time_value.h"
#include "platform/status_codes.h"
#include "x509/extensions.h"

namespace orrery {

class RevokedCertificate;
class RevokedEntryList;

// CrlEntryExtensionList: an entry's extensions, used like the items of an
// Extensions value. They are decoded from the entry's DER the first time
// they are read (safe from several threads at once) and kept; an entry
// without extensions shares one empty value. The list also records where
// the entry's bytes are, for the entry's own accessors: one place per
// entry.
class CrlEntryExtensionList {
 public:
  using const_iterator = std::vector<Extension>::const_iterator;

  CrlEntryExtensionList() = default;
  CrlEntryExtensionList(const CrlEntryExtensionList&) = delete;
  CrlEntryExtensionList& operator=(const CrlEntryExtensionList&) = delete;
  ~CrlEntryExtensionList();

  [[nodiscard]] size_t size() const { return value().items.size(); }
  [[nodiscard]] bool empty() const { return value().items.empty(); }
  const Extension& operator[](size_t index) const { return value().items[index]; }
  const_iterator begin() const { return value().items.begin(); }
  const_iterator end() const { return value().items.end(); }

  // value: DecodeExtensions of the entry's extensions element (status and
  // items), or an empty value when the entry has none.
  [[nodiscard]] const Extensions& value() const ORRERY_LIFETIME_BOUND;

 private:
  friend class RevokedCertificate;
  friend class RevokedEntryList;
  friend void ReadRevokedCertificate(uint8_t tag, std::span<const uint8_t> element,
                                     std::span<const uint8_t> content, RevokedCertificate* out);

  // The entry's bytes: its element as far as the last element read from
  // it (extent_ bytes), held by the list (or, for an entry standing alone
  // or copied out of a list, by the entry: owned_).
  const uint8_t* entry_ = nullptr;
  // The decoded extensions; nullptr until first read from the bytes.
  mutable std::atomic<const Extensions*> decoded_{NoExtensions()};
  uint32_t extent_ = 0;
  // Where the serial's content ends (and the date's element starts), as
  // an offset from entry_; the serial's octets without leading zeros end
  // there. Zero when no serial was read.
  uint32_t serialEnd_ : 12 = 0;
  uint32_t serialSize_ : 12 = 0;
  // The date's element (at serialEnd_): all of it, or its identifier alone
  // when longer than any valid time; zero when no date was read.
  uint32_t dateSize_ : 5 = 0;
  // The serial was read but is no number BigInteger takes.
  uint32_t serialFailed_ : 1 = 0;
  uint32_t owned_ : 1 = 0;

  static const Extensions* NoExtensions();
};

// CrlEntryExtensions: an entry's crlEntryExtensions. Where an Extensions
// value is expected (LookupExtension, FindExtension), it stands for the
// decoded value.
struct CrlEntryExtensions {
  // NOLINTNEXTLINE(google-explicit-constructor): a read-only view of the value
  operator const Extensions&() const ORRERY_LIFETIME_BOUND { return items.value(); }

  CrlEntryExtensionList items;
};

// RevokedCertificate ::= SEQUENCE { userCertificate CertificateSerialNumber,
//   revocationDate Time, crlEntryExtensions Extensions OPTIONAL }
//
// An entry of a decoded list reads its bytes from the list; copying or
// moving it out of the list gives an entry that holds its own bytes.
class RevokedCertificate {
 public:
  RevokedCertificate() = default;
  RevokedCertificate(const RevokedCertificate& other);
  // Not noexcept: an entry moved out of its list copies the bytes it reads.
  RevokedCertificate(RevokedCertificate&& other);  // NOLINT(performance-noexcept-move-constructor)
  RevokedCertificate& operator=(const RevokedCertificate& other);
  // NOLINTNEXTLINE(performance-noexcept-move-constructor)
  RevokedCertificate& operator=(RevokedCertificate&& other);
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
  CrlEntryExtensions crlEntryExtensions;

 private:
  friend class RevokedEntryList;
  friend void ReadRevokedCertificate(uint8_t tag, std::span<const uint8_t> element,
                                     std::span<const uint8_t> content, RevokedCertificate* out);
  friend void DecodeRevokedCertificateInto(std::span<const uint8_t> item, RevokedCertificate* out);

  // CopyFields: everything but the bytes, which the caller provides.
  void CopyFields(const RevokedCertificate& other);
  // TakeOwnBytes: from reading the bytes in place to holding a copy.
  void TakeOwnBytes();
  void Swap(RevokedCertificate& other) noexcept;
};

// RevokedEntryList: the entries of a decoded list, used like a vector of
// them. The entries read their bytes from one copy of the SEQUENCE OF's
// content, which the list holds beside them, so that no copy, move or
// assignment of the list can part the entries from their bytes: copies
// share them, unchanged. An entry added to the list, or copied or moved
// out of it alone, holds its own bytes.
class RevokedEntryList {
 public:
  using value_type = RevokedCertificate;
  using size_type = size_t;
  using reference = RevokedCertificate&;
  using const_reference = const RevokedCertificate&;
  using iterator = std::vector<RevokedCertificate>::iterator;
  using const_iterator = std::vector<RevokedCertificate>::const_iterator;

  RevokedEntryList() = default;
  RevokedEntryList(const RevokedEntryList& other);
  RevokedEntryList(RevokedEntryList&& other) noexcept = default;
  RevokedEntryList& operator=(const RevokedEntryList& other);
  RevokedEntryList& operator=(RevokedEntryList&& other) noexcept = default;
  ~RevokedEntryList() = default;

  [[nodiscard]] size_t size() const { return entries_.size(); }
  [[nodiscard]] bool empty() const { return entries_.empty(); }
  [[nodiscard]] size_t capacity() const { return entries_.capacity(); }
  RevokedCertificate& operator[](size_t index) { return entries_[index]; }
  const RevokedCertificate& operator[](size_t index) const { return entries_[index]; }
  RevokedCertificate& front() { return entries_.front(); }
  const RevokedCertificate& front() const { return entries_.front(); }
  RevokedCertificate& back() { return entries_.back(); }
  const RevokedCertificate& back() const { return entries_.back(); }
  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  const_iterator cbegin() const { return entries_.cbegin(); }
  const_iterator cend() const { return entries_.cend(); }

  // reserve: room for `count` entries. Growing moves the entries to new
  // storage still reading the list's bytes (no entry copies its bytes).
  void reserve(size_t count);
  void push_back(const RevokedCertificate& entry);
  void push_back(RevokedCertificate&& entry);
  RevokedCertificate& emplace_back();
  void pop_back() { entries_.pop_back(); }
  void clear() { entries_.clear(); }

 private:
  friend RevokedEntryList ReadRevokedEntries(std::span<const uint8_t> bytes, bool copy_bytes,
                                             StatusCode* status);
  void GrowForOneMore();

  std::vector<RevokedCertificate> entries_;
  // The bytes the entries read (none for a list read in place, whose
  // entries read the caller's input).
  std::shared_ptr<const uint8_t[]> bytes_;
};

// RevokedCertificates: the decoded SEQUENCE OF entries, in input order.
struct RevokedCertificates {
  void Append(const RevokedCertificate& item) { items.push_back(item); }
  void Append(RevokedCertificate&& item) { items.push_back(std::move(item)); }

  StatusCode status = 0;
  RevokedEntryList items;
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
[[nodiscard]] RevokedCertificate DecodeRevokedCertificate(std::span<const uint8_t> item);
// DecodeRevokedCertificates: the entries; the failing entry is not kept.
[[nodiscard]] RevokedCertificates DecodeRevokedCertificates(std::span<const uint8_t> item);
// DecodeTBSCertList: the signed part. Elements after the extensions are
// ignored.
[[nodiscard]] TBSCertList DecodeTBSCertList(std::span<const uint8_t> item);
// DecodeCertificateList: a whole DER revocation list. Bytes after the
// signature value are ignored.
[[nodiscard]] CertificateList DecodeCertificateList(std::span<const uint8_t> item);

// DecodeRevokedCertificateInto: DecodeRevokedCertificate into `out`,
// replacing what it held.
void DecodeRevokedCertificateInto(std::span<const uint8_t> item, RevokedCertificate* out);

// DecodeCertificateListInPlace: DecodeCertificateList whose entries read
// their bytes from `item` instead of a copy, for a caller that keeps
// `item` unchanged for as long as the list (or a list moved from it) is
// used. A copy of the list, and an entry copied or moved out of it, hold
// their own bytes.
[[nodiscard]] CertificateList DecodeCertificateListInPlace(std::span<const uint8_t> item);
// An owning container given directly as a temporary would free the bytes
// the entries read when the call's statement ends: such calls do not
// compile. A span taken from a temporary still does; the contract above is
// the caller's to keep.
template <typename Bytes>
requires(!std::is_lvalue_reference_v<Bytes> && !std::ranges::borrowed_range<Bytes>) CertificateList
    DecodeCertificateListInPlace(Bytes&& item)
= delete;

}  // namespace orrery

#endif  // ORRERY_X509_CERTIFICATE_LIST_H_
