/*
 * Reports whether a DER time element would decode. It checks the tag, a one-byte length and the
 * character count, then parses the calendar text, returning only the status.
 */
#include "x509/x509_internal.h"

#include <string_view>

#include "der/der_reader.h"
#include "der/time_value.h"

namespace orrery::x509_internal {

StatusCode TimeStatus(std::span<const uint8_t> element) {
  DerReader reader(element);
  uint8_t tag = 0;
  uint8_t length = 0;
  if (!reader.ReadByte(&tag) || !reader.ReadByte(&length)) return kMalformedDer;
  size_t characters = 0;
  if (tag == kTagUtcTime) {
    characters = 13;
  } else if (tag == kTagGeneralizedTime) {
    characters = 15;
  } else {
    return kMalformedDer;
  }
  // For a UTCTime the length byte must be 0D and exactly 13 bytes must follow it. Trailing bytes
  // or long-form lengths give kMalformedDer.
  if (length != characters || reader.remaining() != characters) return kMalformedDer;
  const std::span<const uint8_t> text = reader.ReadRest();
  // The parsed calendar is scratch; it is discarded.
  CalendarTime calendar;
  return ParseTimeText(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()),
                       &calendar);
}

}  // namespace orrery::x509_internal
