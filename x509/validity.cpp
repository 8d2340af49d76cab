#include "x509/validity.h"

#include "der/der_primitives.h"
#include "der/der_reader.h"
#include "der/der_writer.h"
#include "x509/x509_internal.h"

namespace orrery {

Validity DecodeValidity(std::span<const uint8_t> item) {
  Validity out;
  // Validity ::= SEQUENCE {
  const DerView content = SequenceContentView(item);
  if (content.status != 0) {
    out.status = content.status;
    return out;
  }
  DerReader reader(content.bytes);
  //   notBefore Time,
  const DerElement not_before = reader.ReadElement();
  if (not_before.status != 0) {
    out.status = not_before.status;
    return out;
  }
  out.notBefore = DecodeTime(not_before.element);
  if (out.notBefore.status != 0) {
    out.status = out.notBefore.status;
    return out;
  }
  //   notAfter Time }
  const DerElement not_after = reader.ReadElement();
  if (not_after.status != 0) {
    out.status = not_after.status;
    return out;
  }
  out.notAfter = DecodeTime(not_after.element);
  if (out.notAfter.status != 0) {
    out.status = out.notAfter.status;
    return out;
  }
  return out;
}

namespace x509_internal {

uint64_t PlanValidity(const Validity& value, EncodingPlan* plan) {
  const size_t slot = plan->Open();
  return plan->Close(slot, TimeSize(value.notBefore) + TimeSize(value.notAfter));
}

void WriteValidity(const Validity& value, EncodingPlan* plan, BufferedWriter* writer) {
  writer->Header(kTagSequence, plan->Next());
  WriteTime(value.notBefore, writer);
  WriteTime(value.notAfter, writer);
}

}  // namespace x509_internal

ByteString EncodeValidity(const Validity& value) {
  return x509_internal::Encode(value, x509_internal::PlanValidity, x509_internal::WriteValidity);
}

}  // namespace orrery
