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

// TBSCertificate ::= SEQUENCE {
//   version [0] EXPLICIT INTEGER DEFAULT 0 (written when hasVersion),
//   serialNumber INTEGER, signature AlgorithmIdentifier, issuer Name,
//   validity Validity, subject Name, subjectPublicKeyInfo,
//   issuerUniqueID [1] IMPLICIT BIT STRING OPTIONAL,
//   subjectUniqueID [2] IMPLICIT BIT STRING OPTIONAL,
//   extensions [3] EXPLICIT Extensions OPTIONAL }
uint64_t EncodedSize(const TBSCertificate& value, EncodingPlan* plan) {
  const size_t slot = plan->Open();
  uint64_t content = 0;
  if (value.hasVersion != 0) content += ItemSize(SmallIntegerSize(value.version));
  content += EncodedSize(value.serialNumber, plan);
  content += EncodedSize(value.signature, plan);
  content += EncodedSize(value.issuer, plan);
  content += EncodedSize(value.validity, plan);
  content += EncodedSize(value.subject, plan);
  content += EncodedSize(value.subjectPublicKeyInfo, plan);
  if (value.hasIssuerUniqueID != 0) content += EncodedSize(value.issuerUniqueID, plan);
  if (value.hasSubjectUniqueID != 0) content += EncodedSize(value.subjectUniqueID, plan);
  if (value.hasExtensions != 0) content += ItemSize(EncodedSize(value.extensions, plan));
  return plan->Close(slot, content);
}

void Write(const TBSCertificate& value, EncodingPlan* plan, DerWriter* writer) {
  writer->WriteHeader(kTagSequence, plan->Next());
  if (value.hasVersion != 0) {
    writer->WriteHeader(kTagVersion, SmallIntegerSize(value.version));
    WriteSmallInteger(value.version, writer);
  }
  Write(value.serialNumber, plan, writer);
  Write(value.signature, plan, writer);
  Write(value.issuer, plan, writer);
  Write(value.validity, plan, writer);
  Write(value.subject, plan, writer);
  Write(value.subjectPublicKeyInfo, plan, writer);
  if (value.hasIssuerUniqueID != 0) {
    Write(value.issuerUniqueID, plan, writer, kTagIssuerUniqueId);
  }
  if (value.hasSubjectUniqueID != 0) {
    Write(value.subjectUniqueID, plan, writer, kTagSubjectUniqueId);
  }
  if (value.hasExtensions != 0) {
    // The [3] wrapper's content is the Extensions item sized next.
    writer->WriteHeader(kTagExtensions, ItemSize(plan->Peek()));
    Write(value.extensions, plan, writer);
  }
}

// Certificate ::= SEQUENCE { tbsCertificate, signatureAlgorithm,
//                            signatureValue BIT STRING }
uint64_t EncodedSize(const Certificate& value, EncodingPlan* plan) {
  const size_t slot = plan->Open();
  const uint64_t content = EncodedSize(value.tbsCertificate, plan) +
                           EncodedSize(value.signatureAlgorithm, plan) +
                           EncodedSize(value.signatureValue, plan);
  return plan->Close(slot, content);
}

void Write(const Certificate& value, EncodingPlan* plan, DerWriter* writer) {
  writer->WriteHeader(kTagSequence, plan->Next());
  Write(value.tbsCertificate, plan, writer);
  Write(value.signatureAlgorithm, plan, writer);
  Write(value.signatureValue, plan, writer);
}

ByteString EncodeTBSCertificate(const TBSCertificate& value) { return EncodeDer(value); }

ByteString EncodeCertificate(const Certificate& value) { return EncodeDer(value); }

}  // namespace orrery
