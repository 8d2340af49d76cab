/*
 * Decodes, builds and encodes SubjectPublicKeyInfo values. Decoding walks the SEQUENCE content
 * with a DerReader and stops at the first failure, copying that status into the result. Encoding
 * takes two passes: EncodedSize records each SEQUENCE's content length in an EncodingPlan slot,
 * and Write reads those lengths back through plan->Next(). Both must therefore visit the fields in
 * the same order.
 */
#include "x509/subject_public_key_info.h"

#include "der/der_reader.h"
#include "der/der_writer.h"

namespace orrery {

void SubjectPublicKeyInfo::SetAlgorithm(const AlgorithmIdentifier& value) { algorithm = value; }

void SubjectPublicKeyInfo::SetPublicKey(const RsaPublicKey& key) {
  const ByteString der = EncodeRSAPublicKey(key);
  // The key's DER fills whole octets, so the bit count is 8 times its length; e.g. a 9-octet
  // RSAPublicKey gives 72 bits.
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

// SubjectPublicKeyInfo ::= SEQUENCE { algorithm, subjectPublicKey BIT STRING }
uint64_t EncodedSize(const SubjectPublicKeyInfo& value, EncodingPlan* plan) {
  // Opening this slot before the children's sizes are computed puts it ahead of their slots. That
  // is the same order in which Write takes lengths with Next.
  const size_t slot = plan->Open();
  const uint64_t content =
      EncodedSize(value.algorithm, plan) + EncodedSize(value.subjectPublicKey, plan);
  return plan->Close(slot, content);
}

void Write(const SubjectPublicKeyInfo& value, EncodingPlan* plan, DerWriter* writer) {
  writer->WriteHeader(kTagSequence, plan->Next());
  Write(value.algorithm, plan, writer);
  Write(value.subjectPublicKey, plan, writer);
}

ByteString EncodeSubjectPublicKeyInfo(const SubjectPublicKeyInfo& value) {
  return EncodeDer(value);
}

}  // namespace orrery
