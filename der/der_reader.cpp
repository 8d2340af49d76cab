#include "der/der_reader.h"

namespace orrery {

DerHeader DerReader::ReadHeader(LongLengths rule) {
  DerHeader header;
  DerReader probe = *this;
  uint8_t length_octet = 0;
  if (!probe.ReadByte(&header.tag) || !probe.ReadByte(&length_octet)) {
    header.status = kMalformedDer;
    return header;
  }
  if (length_octet < 0x80) {
    header.contentLength = length_octet;
  } else if (length_octet == 0x80) {
    // Leniency: the indefinite-length octet reads as a zero length. Nothing
    // in the system looks for end-of-contents octets; what follows is read
    // as the next element.
    header.contentLength = 0;
  } else {
    const uint32_t count = length_octet - 0x80u;
    if (count > 4 && rule == LongLengths::kAtMostFour) {
      header.status = kMalformedDer;
      return header;
    }
    std::span<const uint8_t> octets;
    if (!probe.Take(count, &octets)) {
      header.status = kMalformedDer;
      return header;
    }
    // Leniency (kLastFourCount): an item's own length may have more than
    // four octets; shifting in 32 bits keeps only the last four, as the
    // system always has. The octets are all present, so nothing is read
    // outside the input either way.
    uint32_t length = 0;
    for (uint8_t octet : octets) length = length << 8 | octet;
    header.contentLength = length;
    header.lengthBytes = count;
  }
  header.headerSize = 2 + header.lengthBytes;
  *this = probe;
  return header;
}

DerElement DerReader::ReadElementSlowly() {
  DerElement element;
  DerReader probe = *this;
  const size_t start = probe.offset_;
  uint8_t tag = 0;
  if (!probe.PeekByte(&tag)) {
    element.status = kMalformedDer;
    return element;
  }
  if (tag == 0x05) {
    // Leniency: a NULL is taken as its two bytes without reading its
    // length octet (a NULL's length is zero in any input the system
    // meets). Both bytes must still be there.
    std::span<const uint8_t> null_bytes;
    if (!probe.Take(2, &null_bytes)) {
      element.status = kMalformedDer;
      return element;
    }
    element.tag = tag;
    element.element = null_bytes;
    *this = probe;
    return element;
  }
  const DerHeader header = probe.ReadHeader(LongLengths::kAtMostFour);
  if (header.status != 0) {
    element.status = header.status;
    return element;
  }
  if (!probe.Take(header.contentLength, &element.content)) {
    element.status = kMalformedDer;
    return element;
  }
  element.tag = header.tag;
  element.element = input_.subspan(start, probe.offset_ - start);
  *this = probe;
  return element;
}

}  // namespace orrery
