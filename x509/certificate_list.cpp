#include "x509/certificate_list.h"

#include <cstring>
#include <memory>
#include <utility>

#include "der/der_reader.h"
#include "der/sequence_of.h"
#include "x509/signed_data.h"
#include "x509/x509_internal.h"

namespace orrery {
namespace {

inline constexpr uint8_t kTagCrlExtensions = 0xA0;  // [0] EXPLICIT
inline constexpr uint8_t kConstructedBit = 0x20;
// The most content octets a BigInteger takes (80 limbs).
inline constexpr size_t kMaxSerialOctets = 4 * MaxLimbs;
// 18 0F and 15 characters: the longest valid time.
inline constexpr size_t kMaxTimeElementSize = 17;
// Where a serial's content can end: after the entry's header (an item's
// own length may take up to 126 octets) and the serial's (at most four).
inline constexpr size_t kMaxSerialEnd = 2 + 126 + 6 + kMaxSerialOctets;
static_assert(kMaxSerialEnd < (1u << 12) && kMaxSerialOctets < (1u << 12),
              "an entry's serial offsets no longer fit their fields");
static_assert(kMaxTimeElementSize < (1u << 5));

const Extensions kNoExtensions;

}  // namespace

// What a list of a million entries costs, beyond its DER.
static_assert(sizeof(void*) != 8 || sizeof(RevokedCertificate) == 32);

namespace {

// DateStatus: x509_internal::TimeStatus(date.element). A text of digits
// alone (but its last character, which is not examined) is checked here:
// the calendar rules of ParseTimeText, on fields that are plain numbers.
// Anything else goes to TimeStatus.
StatusCode DateStatus(const DerElement& date) {
  const std::span<const uint8_t> text = date.content;
  size_t year_digits = 0;
  if (date.tag == kTagUtcTime && date.element.size() == 2 + 13 && date.element[1] == 13) {
    year_digits = 2;
  } else if (date.tag == kTagGeneralizedTime && date.element.size() == 2 + 15 &&
             date.element[1] == 15) {
    year_digits = 4;
  } else {
    return x509_internal::TimeStatus(date.element);
  }
  const size_t digits = year_digits + 10;
  // A NUL last character would end the text early.
  if (text[digits] == 0) return x509_internal::TimeStatus(date.element);
  for (size_t i = 0; i < digits; ++i) {
    if (text[i] < '0' || text[i] > '9') return x509_internal::TimeStatus(date.element);
  }
  auto field = [&](size_t at, size_t count) {
    int32_t value = 0;
    for (size_t i = at; i < at + count; ++i) value = value * 10 + (text[i] - '0');
    return value;
  };
  const int32_t year = field(0, year_digits);
  const int32_t month = field(year_digits, 2);
  const int32_t day = field(year_digits + 2, 2);
  const int32_t hour = field(year_digits + 4, 2);
  const int32_t minute = field(year_digits + 6, 2);
  const int32_t second = field(year_digits + 8, 2);
  static constexpr int32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59) {
    return kTimeText;
  }
  // The leap-year rule sees the year's digits as written (two for UTCTime).
  const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  const int32_t days = month == 2 && leap ? 29 : kDays[month - 1];
  return day > days ? kTimeText : 0;
}

// SequenceContent: SequenceContentView of an element as ReadElement gives
// it (its content runs to its end), without reading its header again.
DerView SequenceContent(const DerElement& element) {
  if (element.tag != kTagSequence) return SequenceContentView(element.element);
  // Built from its two words: copied whole, the span is read back as one
  // 16-byte load just after ReadElement stored it as two 8-byte ones,
  // which stalls the load until both stores are done.
  return {0, {element.content.data(), element.content.size()}};
}

// ObjectIdStatus: DecodeObjectId(element).status. An identifier of
// one-octet length whose last octet ends a subidentifier, as every
// extension's is, is accepted without building it.
StatusCode ObjectIdStatus(std::span<const uint8_t> element) {
  if (element.size() >= 3 && element[0] == kTagObjectId && element[1] < 0x80 &&
      element[1] == element.size() - 2 && (element.back() & 0x80) == 0) {
    return 0;
  }
  return DecodeObjectId(element).status;
}

// ExtensionsStatus: DecodeExtensions(item.element).status, without
// building the value: the same walk, the same checks in the same order.
StatusCode ExtensionsStatus(const DerElement& item) {
  // Extensions ::= SEQUENCE OF Extension
  const DerView content = SequenceContent(item);
  if (content.status != 0) return content.status;
  return ForEachElement(content.bytes, [](const DerElement& extension) -> StatusCode {
    // Extension ::= SEQUENCE {
    const DerView fields = SequenceContent(extension);
    if (fields.status != 0) return fields.status;
    DerReader field_reader(fields.bytes);
    //   extnID OBJECT IDENTIFIER,
    const DerElement extn_id = field_reader.ReadElement();
    if (extn_id.status != 0) return extn_id.status;
    const StatusCode id_status = ObjectIdStatus(extn_id.element);
    if (id_status != 0) return id_status;
    DerElement element = field_reader.ReadElement();
    if (element.status != 0) return element.status;
    //   critical BOOLEAN DEFAULT FALSE,
    if (element.tag == kTagBoolean) {
      StatusCode boolean_status = 0;
      (void)DecodeBoolean(element.element, &boolean_status);
      if (boolean_status != 0) return boolean_status;
      element = field_reader.ReadElement();
      if (element.status != 0) return element.status;
    }
    //   extnValue OCTET STRING }
    return DecodeOctetStringView(element.element).status;
  });
}

}  // namespace

// ------------------------------------------------------- RevokedCertificate

const Extensions* CrlEntryExtensionList::NoExtensions() { return &kNoExtensions; }

CrlEntryExtensionList::~CrlEntryExtensionList() {
  const Extensions* decoded = decoded_.load(std::memory_order_relaxed);
  if (decoded != &kNoExtensions) delete decoded;
  if (owned_ != 0) delete[] entry_;
}

const Extensions& CrlEntryExtensionList::value() const {
  const Extensions* decoded = decoded_.load(std::memory_order_acquire);
  if (decoded != nullptr) return *decoded;
  // The extensions element follows the date, which is whole: an entry
  // with extensions has a valid date.
  DerReader reader(std::span<const uint8_t>(entry_, extent_), size_t{serialEnd_} + dateSize_);
  auto fresh = std::make_unique<Extensions>(DecodeExtensions(reader.ReadElement().element));
  const Extensions* expected = nullptr;
  if (decoded_.compare_exchange_strong(expected, fresh.get(), std::memory_order_acq_rel)) {
    return *fresh.release();
  }
  return *expected;  // another thread decoded them first
}

namespace {

// CopyDecoded: a copy of an entry's decoded extensions, for another entry.
const Extensions* CopyDecoded(const Extensions* decoded) {
  if (decoded == nullptr || decoded == &kNoExtensions) return decoded;
  return new Extensions(*decoded);
}

}  // namespace

void RevokedCertificate::CopyFields(const RevokedCertificate& other) {
  status = other.status;
  hasCrlEntryExtensions = other.hasCrlEntryExtensions;
  CrlEntryExtensionList& to = crlEntryExtensions.items;
  const CrlEntryExtensionList& from = other.crlEntryExtensions.items;
  to.entry_ = from.entry_;
  to.decoded_.store(CopyDecoded(from.decoded_.load(std::memory_order_acquire)),
                    std::memory_order_relaxed);
  to.extent_ = from.extent_;
  to.serialEnd_ = from.serialEnd_;
  to.serialSize_ = from.serialSize_;
  to.dateSize_ = from.dateSize_;
  to.serialFailed_ = from.serialFailed_;
  to.owned_ = 0;
}

void RevokedCertificate::TakeOwnBytes() {
  CrlEntryExtensionList& items = crlEntryExtensions.items;
  if (items.owned_ != 0) return;
  if (items.extent_ == 0) {
    items.entry_ = nullptr;  // nothing was read from the bytes
    return;
  }
  auto* copy = new uint8_t[items.extent_];
  std::memcpy(copy, items.entry_, items.extent_);
  items.entry_ = copy;
  items.owned_ = 1;
}

void RevokedCertificate::Swap(RevokedCertificate& other) noexcept {
  std::swap(status, other.status);
  std::swap(hasCrlEntryExtensions, other.hasCrlEntryExtensions);
  CrlEntryExtensionList& a = crlEntryExtensions.items;
  CrlEntryExtensionList& b = other.crlEntryExtensions.items;
  std::swap(a.entry_, b.entry_);
  const Extensions* decoded = a.decoded_.load(std::memory_order_relaxed);
  a.decoded_.store(b.decoded_.load(std::memory_order_relaxed), std::memory_order_relaxed);
  b.decoded_.store(decoded, std::memory_order_relaxed);
  std::swap(a.extent_, b.extent_);
  const uint32_t fields[5] = {a.serialEnd_, a.serialSize_, a.dateSize_, a.serialFailed_, a.owned_};
  a.serialEnd_ = b.serialEnd_;
  a.serialSize_ = b.serialSize_;
  a.dateSize_ = b.dateSize_;
  a.serialFailed_ = b.serialFailed_;
  a.owned_ = b.owned_;
  b.serialEnd_ = fields[0] & 0xFFF;
  b.serialSize_ = fields[1] & 0xFFF;
  b.dateSize_ = fields[2] & 0x1F;
  b.serialFailed_ = fields[3] & 1;
  b.owned_ = fields[4] & 1;
}

RevokedCertificate::RevokedCertificate(const RevokedCertificate& other) {
  CopyFields(other);
  TakeOwnBytes();
}

// An entry moved out of a list may outlive it, so it takes a copy of the
// bytes it read from the list.
RevokedCertificate::RevokedCertificate(  // NOLINT(performance-noexcept-move-constructor)
    RevokedCertificate&& other) {
  Swap(other);
  TakeOwnBytes();
}

RevokedCertificate& RevokedCertificate::operator=(const RevokedCertificate& other) {
  if (this == &other) return *this;
  RevokedCertificate copy(other);
  Swap(copy);
  return *this;
}

// NOLINTNEXTLINE(performance-noexcept-move-constructor)
RevokedCertificate& RevokedCertificate::operator=(RevokedCertificate&& other) {
  if (this == &other) return *this;
  RevokedCertificate moved(std::move(other));
  Swap(moved);
  return *this;
}

RevokedCertificate::~RevokedCertificate() = default;

std::span<const uint8_t> RevokedCertificate::userCertificateBytes() const {
  const CrlEntryExtensionList& items = crlEntryExtensions.items;
  if (items.serialSize_ == 0) return {};
  return {items.entry_ + items.serialEnd_ - items.serialSize_, items.serialSize_};
}

BigInteger RevokedCertificate::userCertificate() const {
  if (crlEntryExtensions.items.serialFailed_ != 0) {
    BigInteger failed;
    failed.status = status;
    return failed;
  }
  return BigInteger::FromBytes(userCertificateBytes());
}

std::span<const uint8_t> RevokedCertificate::revocationDateElement() const {
  const CrlEntryExtensionList& items = crlEntryExtensions.items;
  if (items.dateSize_ == 0) return {};
  return {items.entry_ + items.serialEnd_, items.dateSize_};
}

Time RevokedCertificate::revocationDate() const {
  if (crlEntryExtensions.items.dateSize_ == 0) return Time();
  return DecodeTime(revocationDateElement());
}

namespace {

// SerialOctets: the serial's content octets, read as DecodeBigInteger reads
// them (any identifier, the last four length octets). An element as
// ReadElement gives it already has them as its content, except a NULL,
// which it takes as two bytes whatever its length octet says.
bool SerialOctets(const DerElement& serial, std::span<const uint8_t>* octets) {
  if (serial.tag != 0x05) {
    *octets = serial.content;
    return true;
  }
  DerReader reader(serial.element);
  const DerHeader header = reader.ReadHeader(LongLengths::kLastFourCount);
  return header.status == 0 && reader.ReadBytes(header.contentLength, octets);
}

}  // namespace

// ReadRevokedCertificate: decodes the entry whose element, identifier and
// content a walk of the list read (or, tag 0 and no content, the element
// alone) into a new entry that reads its bytes in place. The parts come in
// registers: a DerElement the walk had just stored would be read back
// before the stores could reach it, a stall on every entry.
void ReadRevokedCertificate(uint8_t tag, std::span<const uint8_t> element_bytes,
                            std::span<const uint8_t> content_bytes, RevokedCertificate* out) {
  CrlEntryExtensionList& items = out->crlEntryExtensions.items;
  const uint8_t* const start = element_bytes.data();
  items.entry_ = start;
  // RevokedCertificate ::= SEQUENCE {
  std::span<const uint8_t> fields = content_bytes;
  if (tag != kTagSequence) {
    const DerView content = SequenceContentView(element_bytes);
    if (content.status != 0) {
      out->status = content.status;
      return;
    }
    fields = content.bytes;
  }
  DerReader reader(fields);
  //   userCertificate CertificateSerialNumber,
  const DerElement serial = reader.ReadElement();
  if (serial.status != 0) {
    out->status = serial.status;
    return;
  }
  // Leading zero octets do not change the number, so only the octets after
  // them are kept.
  std::span<const uint8_t> serial_octets;
  if (!SerialOctets(serial, &serial_octets)) {
    items.serialFailed_ = 1;
    out->status = kMalformedDer;
    return;
  }
  if (serial_octets.size() > kMaxSerialOctets) {
    items.serialFailed_ = 1;
    // Too long for a serial and not an INTEGER at all (a nested structure,
    // say): malformed input rather than an oversized number.
    out->status = serial.tag == kTagInteger ? kIntegerTooLarge : kMalformedDer;
    return;
  }
  while (!serial_octets.empty() && serial_octets.front() == 0) {
    serial_octets = serial_octets.subspan(1);
  }
  const auto serial_end = static_cast<size_t>(serial_octets.data() - start) + serial_octets.size();
  items.serialEnd_ = static_cast<uint32_t>(serial_end) & 0xFFF;
  items.serialSize_ = static_cast<uint32_t>(serial_octets.size()) & 0xFFF;
  items.extent_ = static_cast<uint32_t>(serial_end);
  //   revocationDate Time,
  const DerElement date = reader.ReadElement();
  if (date.status != 0) {
    out->status = date.status;
    return;
  }
  // Every valid time element fits; of a longer one, which cannot be valid,
  // the identifier alone keeps the failure DecodeTime reports for it.
  const size_t kept = date.element.size() <= kMaxTimeElementSize ? date.element.size() : 1;
  items.dateSize_ = static_cast<uint32_t>(kept) & 0x1F;
  items.extent_ = static_cast<uint32_t>(serial_end + kept);
  const StatusCode date_status = DateStatus(date);
  if (date_status != 0) {
    out->status = date_status;
    return;
  }
  //   crlEntryExtensions Extensions OPTIONAL }
  if (reader.AtEnd()) return;
  const DerElement extensions = reader.ReadElement();
  if (extensions.status != 0) {
    out->status = extensions.status;
    return;
  }
  out->hasCrlEntryExtensions = 1;
  const auto extensions_end =
      static_cast<size_t>(extensions.element.data() - start) + extensions.element.size();
  if (extensions_end <= UINT32_MAX) {
    // Decoded when first read; checked now, so the entry fails as it would.
    items.extent_ = static_cast<uint32_t>(extensions_end);
    items.decoded_.store(nullptr, std::memory_order_relaxed);
    out->status = ExtensionsStatus(extensions);
  } else {
    // Past where the entry's extent can reach: decoded now.
    const Extensions* decoded = new Extensions(DecodeExtensions(extensions.element));
    items.decoded_.store(decoded, std::memory_order_relaxed);
    out->status = decoded->status;
  }
}

void DecodeRevokedCertificateInto(std::span<const uint8_t> item, RevokedCertificate* out) {
  // The whole input stands for the entry's element, its content running to
  // the input's end; with no identifier given, the content is found by
  // reading the header.
  RevokedCertificate entry;
  ReadRevokedCertificate(0, item, {}, &entry);
  entry.TakeOwnBytes();
  out->Swap(entry);
}

RevokedCertificate DecodeRevokedCertificate(std::span<const uint8_t> item) {
  RevokedCertificate out;
  DecodeRevokedCertificateInto(item, &out);
  return out;
}

// --------------------------------------------------------- RevokedEntryList

RevokedEntryList::RevokedEntryList(const RevokedEntryList& other) : bytes_(other.bytes_) {
  entries_.reserve(other.entries_.size());
  for (const RevokedCertificate& entry : other.entries_) {
    // A list read in place has no bytes of its own: its entries read the
    // caller's input, which a copy must not depend on, so each copied entry
    // takes its own bytes.
    if (entry.crlEntryExtensions.items.owned_ != 0 || !bytes_) {
      entries_.push_back(entry);
    } else {
      // Its bytes are this list's too.
      entries_.emplace_back().CopyFields(entry);
    }
  }
}

RevokedEntryList& RevokedEntryList::operator=(const RevokedEntryList& other) {
  if (this == &other) return *this;
  RevokedEntryList copy(other);
  *this = std::move(copy);
  return *this;
}

void RevokedEntryList::reserve(size_t count) {
  if (count <= entries_.capacity()) return;
  // The vector itself would copy each entry (its move may throw), and an
  // entry copied alone takes a copy of its bytes; swapped into place, the
  // entries keep reading the list's.
  std::vector<RevokedCertificate> grown;
  grown.reserve(count);
  for (RevokedCertificate& entry : entries_) grown.emplace_back().Swap(entry);
  entries_.swap(grown);
}

void RevokedEntryList::GrowForOneMore() {
  if (entries_.size() < entries_.capacity()) return;
  reserve(entries_.empty() ? 4 : 2 * entries_.size());
}

void RevokedEntryList::push_back(const RevokedCertificate& entry) {
  RevokedCertificate copy(entry);  // first: `entry` may be one of these entries
  GrowForOneMore();
  entries_.emplace_back().Swap(copy);
}

void RevokedEntryList::push_back(RevokedCertificate&& entry) {
  RevokedCertificate moved(std::move(entry));
  GrowForOneMore();
  entries_.emplace_back().Swap(moved);
}

RevokedCertificate& RevokedEntryList::emplace_back() {
  GrowForOneMore();
  return entries_.emplace_back();
}

// ReadRevokedEntries: the entries of a SEQUENCE OF's content, reading
// their bytes from a copy of it that the list keeps, or (copy_bytes false)
// from `bytes` itself. The failing entry is dropped and its status given.
RevokedEntryList ReadRevokedEntries(std::span<const uint8_t> bytes, bool copy_bytes,
                                    StatusCode* status) {
  RevokedEntryList out;
  if (copy_bytes && !bytes.empty()) {
    std::shared_ptr<uint8_t[]> copy(new uint8_t[bytes.size()]);
    std::memcpy(copy.get(), bytes.data(), bytes.size());
    bytes = std::span<const uint8_t>(copy.get(), bytes.size());
    out.bytes_ = std::move(copy);
  }
  // One exact allocation: a growing vector would hold its old and new
  // storage at once, half again the list's size at its peak. Each entry
  // is decoded in place; the failing one is dropped.
  std::vector<RevokedCertificate>& entries = out.entries_;
  entries.reserve(CountElements(bytes));
  *status = ForEachElement(bytes, [&entries](const DerElement& element) -> StatusCode {
    RevokedCertificate& entry = entries.emplace_back();
    ReadRevokedCertificate(element.tag, element.element, element.content, &entry);
    const StatusCode entry_status = entry.status;
    if (entry_status != 0) entries.pop_back();
    return entry_status;
  });
  return out;
}

// ------------------------------------------------------ RevokedCertificates

namespace {

RevokedCertificates DecodeRevokedCertificatesKeeping(std::span<const uint8_t> item,
                                                     bool copy_bytes) {
  RevokedCertificates out;
  // revokedCertificates SEQUENCE OF RevokedCertificate
  const DerView content = SequenceContentView(item);
  if (content.status != 0) {
    out.status = content.status;
    return out;
  }
  out.items = ReadRevokedEntries(content.bytes, copy_bytes, &out.status);
  return out;
}

}  // namespace

RevokedCertificates DecodeRevokedCertificates(std::span<const uint8_t> item) {
  return DecodeRevokedCertificatesKeeping(item, true);
}

// -------------------------------------------------------------- TBSCertList

namespace {

TBSCertList DecodeTBSCertListKeeping(std::span<const uint8_t> item, bool copy_bytes) {
  TBSCertList out;
  // TBSCertList ::= SEQUENCE {
  const DerView content = SequenceContentView(item);
  if (content.status != 0) {
    out.status = content.status;
    return out;
  }
  DerReader reader(content.bytes);
  DerElement element = reader.ReadElement();
  if (element.status != 0) {
    out.status = element.status;
    return out;
  }
  //   version Version OPTIONAL,
  if (element.tag == kTagInteger) {
    StatusCode version_status = 0;
    const int32_t version = DecodeInteger32(element.element, &version_status);
    if (version_status != 0) {
      out.status = version_status;
      return out;
    }
    out.version = version;
    if (version == 0) out.versionFlag = 0;
    element = reader.ReadElement();
    if (element.status != 0) {
      out.status = element.status;
      return out;
    }
  }
  //   signature AlgorithmIdentifier,
  out.signature = DecodeAlgorithmIdentifier(element.element);
  if (out.signature.status != 0) {
    out.status = out.signature.status;
    return out;
  }
  //   issuer Name,
  element = reader.ReadElement();
  if (element.status != 0) {
    out.status = element.status;
    return out;
  }
  out.issuer = DecodeName(element.element);
  if (out.issuer.status != 0) {
    out.status = out.issuer.status;
    return out;
  }
  //   thisUpdate Time,
  element = reader.ReadElement();
  if (element.status != 0) {
    out.status = element.status;
    return out;
  }
  out.thisUpdate = DecodeTime(element.element);
  if (out.thisUpdate.status != 0) {
    out.status = out.thisUpdate.status;
    return out;
  }
  if (reader.AtEnd()) return out;
  element = reader.ReadElement();
  if (element.status != 0) {
    out.status = element.status;
    return out;
  }
  //   nextUpdate Time OPTIONAL,
  // Both Time alternatives are primitive; the elements after them are not.
  if ((element.tag & kConstructedBit) == 0) {
    out.hasNextUpdate = 1;
    out.nextUpdate = DecodeTime(element.element);
    if (out.nextUpdate.status != 0) {
      out.status = out.nextUpdate.status;
      return out;
    }
    if (reader.AtEnd()) return out;
    element = reader.ReadElement();
    if (element.status != 0) {
      out.status = element.status;
      return out;
    }
  }
  //   revokedCertificates SEQUENCE OF SEQUENCE { ... } OPTIONAL,
  if (element.tag == kTagSequence) {
    out.hasRevokedCertificates = 1;
    out.revokedCertificates = DecodeRevokedCertificatesKeeping(element.element, copy_bytes);
    if (out.revokedCertificates.status != 0) {
      out.status = out.revokedCertificates.status;
      return out;
    }
    if (reader.AtEnd()) return out;
    element = reader.ReadElement();
    if (element.status != 0) {
      out.status = element.status;
      return out;
    }
  }
  //   crlExtensions [0] EXPLICIT Extensions OPTIONAL }
  if (element.tag != kTagCrlExtensions) {
    out.status = kMalformedDer;
    return out;
  }
  const DerView extensions = ItemContentView(element.element);
  if (extensions.status != 0) {
    out.status = extensions.status;
    return out;
  }
  out.crlExtensions = DecodeExtensions(extensions.bytes);
  out.hasCrlExtensions = 1;
  if (out.crlExtensions.status != 0) {
    out.status = out.crlExtensions.status;
    return out;
  }
  // Elements after the extensions are ignored.
  return out;
}

}  // namespace

TBSCertList DecodeTBSCertList(std::span<const uint8_t> item) {
  return DecodeTBSCertListKeeping(item, true);
}

// ---------------------------------------------------------- CertificateList

namespace {

CertificateList DecodeCertificateListKeeping(std::span<const uint8_t> item, bool copy_bytes) {
  CertificateList out;
  // CertificateList ::= SIGNED { TBSCertList }
  out.status = x509_internal::DecodeSignedData(
      item,
      [&out, copy_bytes](std::span<const uint8_t> element) {
        out.tbsCertList = DecodeTBSCertListKeeping(element, copy_bytes);
        return out.tbsCertList.status;
      },
      &out.signatureAlgorithm, &out.signatureValue);
  return out;
}

}  // namespace

CertificateList DecodeCertificateList(std::span<const uint8_t> item) {
  return DecodeCertificateListKeeping(item, true);
}

CertificateList DecodeCertificateListInPlace(std::span<const uint8_t> item) {
  return DecodeCertificateListKeeping(item, false);
}

}  // namespace orrery
