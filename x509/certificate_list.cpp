#include "x509/certificate_list.h"

#include <cstring>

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

}  // namespace

// ------------------------------------------------------- RevokedCertificate

RevokedCertificate::RevokedCertificate(const RevokedCertificate& other)
    : status(other.status),
      hasCrlEntryExtensions(other.hasCrlEntryExtensions),
      crlEntryExtensions(other.crlEntryExtensions) {
  CopyFrom(other);
}

RevokedCertificate::RevokedCertificate(RevokedCertificate&& other) noexcept
    : status(other.status),
      hasCrlEntryExtensions(other.hasCrlEntryExtensions),
      crlEntryExtensions(std::move(other.crlEntryExtensions)) {
  MoveFrom(other);
}

RevokedCertificate& RevokedCertificate::operator=(const RevokedCertificate& other) {
  if (this == &other) return *this;
  status = other.status;
  hasCrlEntryExtensions = other.hasCrlEntryExtensions;
  crlEntryExtensions = other.crlEntryExtensions;
  ReleaseSerial();
  CopyFrom(other);
  return *this;
}

RevokedCertificate& RevokedCertificate::operator=(RevokedCertificate&& other) noexcept {
  if (this == &other) return *this;
  status = other.status;
  hasCrlEntryExtensions = other.hasCrlEntryExtensions;
  crlEntryExtensions = std::move(other.crlEntryExtensions);
  ReleaseSerial();
  MoveFrom(other);
  return *this;
}

RevokedCertificate::~RevokedCertificate() { ReleaseSerial(); }

void RevokedCertificate::ReleaseSerial() {
  if (SerialOnHeap()) delete[] serialHeap_;
  serialSize_ = 0;
}

// Precondition: no serial held (new, or released).
void RevokedCertificate::SetSerial(std::span<const uint8_t> minimal) {
  serialSize_ = static_cast<uint16_t>(minimal.size());
  if (SerialOnHeap()) {
    serialHeap_ = new uint8_t[minimal.size()];
    std::memcpy(serialHeap_, minimal.data(), minimal.size());
  } else if (!minimal.empty()) {
    std::memcpy(serialInline_, minimal.data(), minimal.size());
  }
}

// Precondition: no serial held.
void RevokedCertificate::CopyFrom(const RevokedCertificate& other) {
  SetSerial(other.userCertificateBytes());
  serialFailed_ = other.serialFailed_;
  dateSize_ = other.dateSize_;
  std::memcpy(dateElement_, other.dateElement_, sizeof(dateElement_));
}

// Precondition: no serial held. Leaves `other` holding no serial.
void RevokedCertificate::MoveFrom(RevokedCertificate& other) noexcept {
  serialSize_ = other.serialSize_;
  if (other.SerialOnHeap()) {
    serialHeap_ = other.serialHeap_;
  } else {
    std::memcpy(serialInline_, other.serialInline_, sizeof(serialInline_));
  }
  other.serialSize_ = 0;
  serialFailed_ = other.serialFailed_;
  dateSize_ = other.dateSize_;
  std::memcpy(dateElement_, other.dateElement_, sizeof(dateElement_));
}

std::span<const uint8_t> RevokedCertificate::userCertificateBytes() const {
  if (SerialOnHeap()) return {serialHeap_, serialSize_};
  return {serialInline_, serialSize_};
}

BigInteger RevokedCertificate::userCertificate() const {
  if (serialFailed_ != 0) {
    BigInteger failed;
    failed.status = status;
    return failed;
  }
  return BigInteger::FromBytes(userCertificateBytes());
}

std::span<const uint8_t> RevokedCertificate::revocationDateElement() const {
  return {dateElement_, dateSize_};
}

Time RevokedCertificate::revocationDate() const {
  if (dateSize_ == 0) return Time();
  return DecodeTime(revocationDateElement());
}

void DecodeRevokedCertificateInto(std::span<const uint8_t> item, RevokedCertificate* out) {
  out->ReleaseSerial();  // the serial is set below; never leak one held
  // RevokedCertificate ::= SEQUENCE {
  const DerView content = SequenceContentView(item);
  if (content.status != 0) {
    out->status = content.status;
    return;
  }
  DerReader reader(content.bytes);
  //   userCertificate CertificateSerialNumber,
  const DerElement serial = reader.ReadElement();
  if (serial.status != 0) {
    out->status = serial.status;
    return;
  }
  // Read as DecodeBigInteger reads it: any identifier, the content octets
  // as an unsigned number. Leading zero octets do not change that number,
  // so only the octets after them are kept.
  const DerView serial_content = DerReader(serial.element).ReadAnyContent(ContentRule::kDeclared);
  std::span<const uint8_t> serial_octets = serial_content.bytes;
  if (serial_content.status != 0) {
    out->serialFailed_ = 1;
    out->status = kMalformedDer;
    return;
  }
  if (serial_octets.size() > kMaxSerialOctets) {
    out->serialFailed_ = 1;
    // Too long for a serial and not an INTEGER at all (a nested structure,
    // say): malformed input rather than an oversized number.
    out->status = serial.tag == kTagInteger ? kIntegerTooLarge : kMalformedDer;
    return;
  }
  while (!serial_octets.empty() && serial_octets.front() == 0) {
    serial_octets = serial_octets.subspan(1);
  }
  out->SetSerial(serial_octets);
  //   revocationDate Time,
  const DerElement date = reader.ReadElement();
  if (date.status != 0) {
    out->status = date.status;
    return;
  }
  // Every valid time element fits; of a longer one, which cannot be valid,
  // the identifier alone keeps the failure DecodeTime reports for it.
  const std::span<const uint8_t> kept =
      date.element.size() <= RevokedCertificate::kMaxTimeElementSize ? date.element
                                                                     : date.element.first(1);
  std::memcpy(out->dateElement_, kept.data(), kept.size());
  out->dateSize_ = static_cast<uint8_t>(kept.size());
  const StatusCode date_status = x509_internal::TimeStatus(date.element);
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
  out->crlEntryExtensions = DecodeExtensions(extensions.element);
  if (out->crlEntryExtensions.status != 0) {
    out->status = out->crlEntryExtensions.status;
    return;
  }
}

RevokedCertificate DecodeRevokedCertificate(std::span<const uint8_t> item) {
  RevokedCertificate out;
  DecodeRevokedCertificateInto(item, &out);
  return out;
}

// ------------------------------------------------------ RevokedCertificates

RevokedCertificates DecodeRevokedCertificates(std::span<const uint8_t> item) {
  RevokedCertificates out;
  // revokedCertificates SEQUENCE OF RevokedCertificate
  // Sized once, exactly: a growing vector would hold its old and new
  // storage at once, half again the list's size at its peak. Each entry is
  // decoded in place; the failing one is dropped.
  out.status = DecodeSequenceOf(SequenceContentView(item), &out.items,
                                [](std::span<const uint8_t> element, RevokedCertificate* entry) {
                                  DecodeRevokedCertificateInto(element, entry);
                                  return entry->status;
                                });
  return out;
}

// -------------------------------------------------------------- TBSCertList

TBSCertList DecodeTBSCertList(std::span<const uint8_t> item) {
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
    out.revokedCertificates = DecodeRevokedCertificates(element.element);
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

// ---------------------------------------------------------- CertificateList

CertificateList DecodeCertificateList(std::span<const uint8_t> item) {
  CertificateList out;
  // CertificateList ::= SIGNED { TBSCertList }
  out.status = x509_internal::DecodeSignedData(
      item,
      [&out](std::span<const uint8_t> element) {
        out.tbsCertList = DecodeTBSCertList(element);
        return out.tbsCertList.status;
      },
      &out.signatureAlgorithm, &out.signatureValue);
  return out;
}

}  // namespace orrery
