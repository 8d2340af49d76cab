// Helpers shared by the X.509 decoders; not for use outside x509/.
//
// TimeStatus checks a time without building it. (The encoders are written
// with der/'s EncodedSize and Write: der/der_writer.h.)
#ifndef ORRERY_X509_X509_INTERNAL_H_
#define ORRERY_X509_X509_INTERNAL_H_

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/status_codes.h"

namespace orrery::x509_internal {

// TimeStatus: the status DecodeTime gives for `element`, without building
// the value (which reads the clock and allocates its text): kMalformedDer
// unless the element is 17 0D + 13 characters or 18 0F + 15 characters,
// else the status of ParseTimeText on the characters.
[[nodiscard]] StatusCode TimeStatus(std::span<const uint8_t> element);

}  // namespace orrery::x509_internal

#endif  // ORRERY_X509_X509_INTERNAL_H_
