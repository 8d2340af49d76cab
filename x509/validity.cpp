/*
 * Decodes and encodes the Validity pair of times. DecodeValidity reads notBefore and then notAfter
 * from the SEQUENCE content and returns at the first failure with that status, so a failed
 * notBefore leaves notAfter at its default. For encoding, EncodedSize opens a slot for the
 * SEQUENCE and closes it with the sum of both times' sizes. Write then takes that length with Next
 * and writes the times in the same order.
 */
#include "x509/validity.h"

#include "der/der_primitives.h"
#include "der/der_reader.h"
#include "der/der_writer.h"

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

// Validity ::= SEQUENCE { notBefore Time, notAfter Time }
uint64_t EncodedSize(const Validity& value, EncodingPlan* plan) {
  const size_t slot = plan->Open();
  return plan->Close(slot, EncodedSize(value.notBefore, plan) + EncodedSize(value.notAfter, plan));
}

void Write(const Validity& value, EncodingPlan* plan, DerWriter* writer) {
  writer->WriteHeader(kTagSequence, plan->Next());
  Write(value.notBefore, plan, writer);
  Write(value.notAfter, plan, writer);
}

ByteString EncodeValidity(const Validity& value) { return EncodeDer(value); }

}  // namespace orrery
