#include "x509/subject_public_key_info.h"

#include "der/der_reader.h"
#include "der/der_writer.h"
#include "x509/x509_internal.h"

namespace orrery {

void SubjectPublicKeyInfo::SetAlgorithm(const AlgorithmIdentifier& value) {
  algorithm = value;
}

void SubjectPublicKeyInfo::SetPublicKey(const RsaPublicKey& key) {
  const ByteString der = EncodeRSAPublicKey(key);
  subjectPublicKey = BitString(der.span(), 8 * der.length());
}

SubjectPublicKeyInfo DecodeSubjectPublicKeyInfo(std::span<const uint8_t> item) {
  SubjectPublicKeyInfo out;
  // SubjectPublicKeyInfo ::= SEQUENCE {
  const DerView content = SequenceContentView(item);
  if (content.status != 0) {
    out.status = content.status;
    return out;
  }
  DerReader reader(content.bytes);
  //   algorithm AlgorithmIdentifier,
  const DerElement algorithm = reader.ReadElement();
  if (algorithm.status != 0) {
    out.status = algorithm.status;
    return out;
  }
  out.algorithm = DecodeAlgorithmIdentifier(algorithm.element);
  if (out.algorithm.status != 0) {
    out.status = out.algorithm.status;
    return out;
  }
  //   subjectPublicKey BIT STRING }
  const DerElement key = reader.ReadElement();
  if (key.status != 0) {
    out.status = key.status;
    return out;
  }
  out.subjectPublicKey = DecodeBitString(key.element);
  if (out.subjectPublicKey.status != 0) {
    out.status = out.subjectPublicKey.status;
    return out;
  }
  return out;
}

namespace x509_internal {

uint64_t PlanSubjectPublicKeyInfo(const SubjectPublicKeyInfo& value, EncodingPlan* plan) {
  const size_t slot = plan->Open();
  const uint64_t content =
      PlanAlgorithmIdentifier(value.algorithm, plan) + BitStringSize(value.subjectPublicKey);
  return plan->Close(slot, content);
}

void WriteSubjectPublicKeyInfo(const SubjectPublicKeyInfo& value, EncodingPlan* plan,
                               BufferedWriter* writer) {
  writer->Header(kTagSequence, plan->Next());
  WriteAlgorithmIdentifier(value.algorithm, plan, writer);
  WriteBitString(value.subjectPublicKey, kTagBitString, writer);
}

}  // namespace x509_internal

ByteString EncodeSubjectPublicKeyInfo(const SubjectPublicKeyInfo& value) {
  return x509_internal::Encode(value, x509_internal::PlanSubjectPublicKeyInfo,
                               x509_internal::WriteSubjectPublicKeyInfo);
}

}  // namespace orrery
