// Validity: a certificate's validity period, with its DER codec.
#ifndef ORRERY_X509_VALIDITY_H_
#define ORRERY_X509_VALIDITY_H_

#include <cstdint>
#include <span>

#include "der/byte_string.h"
#include "der/time_value.h"
#include "platform/status_codes.h"

namespace orrery {

class DerWriter;
class EncodingPlan;

// Validity ::= SEQUENCE { notBefore Time, notAfter Time }
// A new value has status 0 and two Times without a value.
struct Validity {
  StatusCode status = 0;
  Time notBefore;
  Time notAfter;
};

// DecodeValidity: both times of a DER Validity. Status: kMalformedDer for
// an item that is not a SEQUENCE, that ends before either time, or whose
// element runs past it; a time's own failure (kMalformedDer, kTimeText) as
// DecodeTime reports it. A failure leaves the later fields empty.
[[nodiscard]] Validity DecodeValidity(std::span<const uint8_t> item);

// EncodeValidity: SEQUENCE { EncodeTime(notBefore), EncodeTime(notAfter) }.
[[nodiscard]] ByteString EncodeValidity(const Validity& value);
// EncodedSize / Write (der/der_writer.h): the same bytes, for the
// certificate's encoder.
[[nodiscard]] uint64_t EncodedSize(const Validity& value, EncodingPlan* plan);
void Write(const Validity& value, EncodingPlan* plan, DerWriter* writer);

}  // namespace orrery

#endif  // ORRERY_X509_VALIDITY_H_
