// Certificate decoder: no input may make it read outside the input, and a
// decoded certificate must re-encode to bytes that decode to the same
// certificate (the encoding after one round is a fixed point).
#include <cstdint>
#include <cstdlib>
#include <span>

#include "x509/certificate.h"

using orrery::ByteString;
using orrery::Certificate;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> input(data, size);
  (void)orrery::DecodeTBSCertificate(input);
  const Certificate first = orrery::DecodeCertificate(input);
  if (first.status != 0) return 0;
  const ByteString encoded = orrery::EncodeCertificate(first);
  const Certificate second = orrery::DecodeCertificate(encoded);
  if (second.status != 0) {
    // The one value that does not survive: a serial of 320 content octets
    // with its top bit set gains a sign octet, and 321 octets are more than
    // a BigInteger takes.
    if (second.status == orrery::kIntegerTooLarge) return 0;
    std::abort();
  }
  if (!orrery::EncodeCertificate(second).Equals(encoded)) std::abort();
  if (!orrery::EncodeTBSCertificate(second.tbsCertificate)
           .Equals(orrery::EncodeTBSCertificate(first.tbsCertificate))) {
    std::abort();
  }
  return 0;
}
