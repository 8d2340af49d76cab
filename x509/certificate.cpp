#include "x509/certificate.h"

#include "der/der_reader.h"
#include "der/der_writer.h"
#include "x509/signed_data.h"
#include "x509/x509_internal.h"

namespace orrery {
namespace {

inline constexpr uint8_t kTagVersion = 0xA0;          // [0] EXPLICIT
inline constexpr uint8_t kTagIssuerUniqueId = 0x81;   // [1] IMPLICIT BIT STRING
inline constexpr uint8_t kTagSubjectUniqueId = 0x82;  // [2] IMPLICIT BIT STRING
inline constexpr uint8_t kTagExtensions = 0xA3;       // [3] EXPLICIT

// A unique identifier is a BIT STRING under an IMPLICIT context tag: give
// a copy of the element the universal tag back and decode that.
BitString DecodeImplicitBitString(std::span<const uint8_t> element) {
  return DecodeBitString(RetagImplicit(kClassUniversal, 0, kTagBitString, ByteString(element)));
}

}  // namespace

TBSCertificate DecodeTBSCertificate(std::span<const uint8_t> item) {
  TBSCertificate out;
  // TBSCertificate ::= SEQUENCE {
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
  //   version [0] EXPLICIT INTEGER DEFAULT 0,
  if (element.tag == kTagVersion) {
    out.hasVersion = 1;
    const DerView version = ItemContentView(element.element);
    if (version.status != 0) {
      out.status = version.status;
      return out;
    }
    StatusCode version_status = 0;
    const int32_t value = DecodeInteger32(version.bytes, &version_status);
    if (version_status != 0) {
      out.status = version_status;
      return out;
    }
    out.version = value;
    element = reader.ReadElement();
    if (element.status != 0) {
      out.status = element.status;
      return out;
    }
  }
  //   serialNumber INTEGER,
  // A serial the BigInteger cannot hold (more than 320 octets) would
  // otherwise decode as zero and re-encode as another certificate.
  out.serialNumber = DecodeBigInteger(element.element);
  if (out.serialNumber.status != 0) {
    // The tag is not tested, but an element too long for the BigInteger
    // that is not an INTEGER at all (a nested structure, say) is malformed
    // input rather than an oversized number.
    out.status = element.tag == kTagInteger ? out.serialNumber.status : kMalformedDer;
    return out;
  }
  //   signature AlgorithmIdentifier,
  element = reader.ReadElement();
  if (element.status != 0) {
    out.status = element.status;
    return out;
  }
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
  //   validity Validity,
  element = reader.ReadElement();
  if (element.status != 0) {
    out.status = element.status;
    return out;
  }
  out.validity = DecodeValidity(element.element);
  if (out.validity.status != 0) {
    out.status = out.validity.status;
    return out;
  }
  //   subject Name,
  element = reader.ReadElement();
  if (element.status != 0) {
    out.status = element.status;
    return out;
  }
  out.subject = DecodeName(element.element);
  if (out.subject.status != 0) {
    out.status = out.subject.status;
    return out;
  }
  //   subjectPublicKeyInfo SubjectPublicKeyInfo,
  element = reader.ReadElement();
  if (element.status != 0) {
    out.status = element.status;
    return out;
  }
  out.subjectPublicKeyInfo = DecodeSubjectPublicKeyInfo(element.element);
  if (out.subjectPublicKeyInfo.status != 0) {
    out.status = out.subjectPublicKeyInfo.status;
    return out;
  }
  if (reader.AtEnd()) return out;
  element = reader.ReadElement();
  if (element.status != 0) {
    out.status = element.status;
    return out;
  }
  //   issuerUniqueID [1] IMPLICIT BIT STRING OPTIONAL,
  if (element.tag == kTagIssuerUniqueId) {
    out.issuerUniqueID = DecodeImplicitBitString(element.element);
    out.hasIssuerUniqueID = 1;
    if (out.issuerUniqueID.status != 0) {
      out.status = out.issuerUniqueID.status;
      return out;
    }
    if (reader.AtEnd()) return out;
    element = reader.ReadElement();
    if (element.status != 0) {
      out.status = element.status;
      return out;
    }
  }
  //   subjectUniqueID [2] IMPLICIT BIT STRING OPTIONAL,
  if (element.tag == kTagSubjectUniqueId) {
    out.subjectUniqueID = DecodeImplicitBitString(element.element);
    out.hasSubjectUniqueID = 1;
    if (out.subjectUniqueID.status != 0) {
      out.status = out.subjectUniqueID.status;
      return out;
    }
    if (reader.AtEnd()) return out;
    element = reader.ReadElement();
    if (element.status != 0) {
      out.status = element.status;
      return out;
    }
  }
  //   extensions [3] EXPLICIT Extensions OPTIONAL }
  if (element.tag != kTagExtensions) {
    out.status = kMalformedDer;
    return out;
  }
  const DerView extensions = ItemContentView(element.element);
  if (extensions.status != 0) {
    out.status = extensions.status;
    return out;
  }
  out.extensions = DecodeExtensions(extensions.bytes);
  if (out.extensions.status != 0) {
    out.status = out.extensions.status;
    return out;
  }
  out.hasExtensions = 1;
  // Elements after the extensions are ignored.
  return out;
}

Certificate DecodeCertificate(std::span<const uint8_t> item) {
  Certificate out;
  // Certificate ::= SIGNED { TBSCertificate }
  out.status = x509_internal::DecodeSignedData(
      item,
      [&out](std::span<const uint8_t> element) {
        out.tbsCertificate = DecodeTBSCertificate(element);
        return out.tbsCertificate.status;
      },
      &out.signatureAlgorithm, &out.signatureValue);
  return out;
}

namespace {

using x509_internal::BufferedWriter;
using x509_internal::EncodingPlan;

// The shortest two's complement content of a 32-bit value, as
// EncodeSignedInteger32 writes it (1 to 4 octets).
std::span<const uint8_t> SignedInteger32Content(int32_t value, uint8_t (&buffer)[4]) {
  const uint32_t bits = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) buffer[i] = static_cast<uint8_t>(bits >> (24 - 8 * i));
  size_t first = 0;
  while (first < 3) {
    const bool redundant_zero = buffer[first] == 0x00 && (buffer[first + 1] & 0x80) == 0;
    const bool redundant_ones = buffer[first] == 0xFF && (buffer[first + 1] & 0x80) != 0;
    if (!redundant_zero && !redundant_ones) break;
    ++first;
  }
  return std::span<const uint8_t>(buffer).subspan(first);
}

uint64_t PlanTBSCertificate(const TBSCertificate& value, EncodingPlan* plan) {
  const size_t slot = plan->Open();
  uint64_t content = 0;
  if (value.hasVersion != 0) {
    uint8_t buffer[4];
    content += ItemSize(ItemSize(SignedInteger32Content(value.version, buffer).size()));
  }
  content += x509_internal::BigIntegerSize(value.serialNumber);
  content += x509_internal::PlanAlgorithmIdentifier(value.signature, plan);
  content += x509_internal::PlanName(value.issuer, plan);
  content += x509_internal::PlanValidity(value.validity, plan);
  content += x509_internal::PlanName(value.subject, plan);
  content += x509_internal::PlanSubjectPublicKeyInfo(value.subjectPublicKeyInfo, plan);
  if (value.hasIssuerUniqueID != 0) content += x509_internal::BitStringSize(value.issuerUniqueID);
  if (value.hasSubjectUniqueID != 0) {
    content += x509_internal::BitStringSize(value.subjectUniqueID);
  }
  if (value.hasExtensions != 0) {
    content += ItemSize(x509_internal::PlanExtensions(value.extensions, plan));
  }
  return plan->Close(slot, content);
}

void WriteTBSCertificate(const TBSCertificate& value, EncodingPlan* plan, BufferedWriter* writer) {
  writer->Header(kTagSequence, plan->Next());
  if (value.hasVersion != 0) {
    uint8_t buffer[4];
    const std::span<const uint8_t> version = SignedInteger32Content(value.version, buffer);
    writer->Header(kTagVersion, ItemSize(version.size()));
    writer->Header(kTagInteger, version.size());
    writer->Bytes(version);
  }
  x509_internal::WriteBigInteger(value.serialNumber, writer);
  x509_internal::WriteAlgorithmIdentifier(value.signature, plan, writer);
  x509_internal::WriteName(value.issuer, plan, writer);
  x509_internal::WriteValidity(value.validity, plan, writer);
  x509_internal::WriteName(value.subject, plan, writer);
  x509_internal::WriteSubjectPublicKeyInfo(value.subjectPublicKeyInfo, plan, writer);
  if (value.hasIssuerUniqueID != 0) {
    x509_internal::WriteBitString(value.issuerUniqueID, kTagIssuerUniqueId, writer);
  }
  if (value.hasSubjectUniqueID != 0) {
    x509_internal::WriteBitString(value.subjectUniqueID, kTagSubjectUniqueId, writer);
  }
  if (value.hasExtensions != 0) {
    // The [3] wrapper's content is the Extensions item planned next.
    writer->Header(kTagExtensions, ItemSize(plan->Peek()));
    x509_internal::WriteExtensions(value.extensions, plan, writer);
  }
}

uint64_t PlanCertificate(const Certificate& value, EncodingPlan* plan) {
  const size_t slot = plan->Open();
  const uint64_t content = PlanTBSCertificate(value.tbsCertificate, plan) +
                           x509_internal::PlanAlgorithmIdentifier(value.signatureAlgorithm, plan) +
                           x509_internal::BitStringSize(value.signatureValue);
  return plan->Close(slot, content);
}

void WriteCertificate(const Certificate& value, EncodingPlan* plan, BufferedWriter* writer) {
  writer->Header(kTagSequence, plan->Next());
  WriteTBSCertificate(value.tbsCertificate, plan, writer);
  x509_internal::WriteAlgorithmIdentifier(value.signatureAlgorithm, plan, writer);
  x509_internal::WriteBitString(value.signatureValue, kTagBitString, writer);
}

}  // namespace

ByteString EncodeTBSCertificate(const TBSCertificate& value) {
  return x509_internal::Encode(value, PlanTBSCertificate, WriteTBSCertificate);
}

ByteString EncodeCertificate(const Certificate& value) {
  return x509_internal::Encode(value, PlanCertificate, WriteCertificate);
}

}  // namespace orrery
