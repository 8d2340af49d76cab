// Directory attributes: Attribute, the DirectoryAttributes list (the value
// of the subject directory attributes extension, 2.5.29.9) and their DER
// decoders. There are no encoders for these values.
#ifndef ORRERY_X509_DIRECTORY_ATTRIBUTES_H_
#define ORRERY_X509_DIRECTORY_ATTRIBUTES_H_

#include <cstdint>
#include <span>
#include <vector>

#include "der/byte_string.h"
#include "der/object_id.h"
#include "platform/status_codes.h"

namespace orrery {

// Attribute ::= SEQUENCE { type OBJECT IDENTIFIER, values SET OF ANY }
struct Attribute {
  StatusCode status = 0;
  ObjectId type;
  // The complete DER element of each value, in ascending order: unsigned
  // byte order, an element that is a proper prefix of another first (the
  // order of ByteString::GreaterThan). Each value takes the place a binary
  // search gives it in the values before it: before the first one not
  // smaller than it (so of equal values the later one comes first).
  std::vector<ByteString> values;
};

// SubjectDirectoryAttributes ::= SEQUENCE OF Attribute, in input order.
struct DirectoryAttributes {
  void Append(const Attribute& item) { items.push_back(item); }
  void Append(Attribute&& item) { items.push_back(std::move(item)); }

  StatusCode status = 0;
  std::vector<Attribute> items;
};

// DecodeAttribute: the type and the sorted values of an Attribute. Each
// value element is copied once; sorting costs O(n log n) comparisons, so
// a SET of tens of thousands of values decodes in milliseconds. Status
// kMalformedDer for: not a SEQUENCE, a missing or malformed type, values
// that are not a SET, an element running past its container; the values
// read before a failure stay, sorted.
[[nodiscard]] Attribute DecodeAttribute(std::span<const uint8_t> item);

// DecodeDirectoryAttributes: the attributes of a SEQUENCE OF Attribute (the
// extnValue of extension 2.5.29.9). An attribute's own failure does not
// stop the walk: it is kept with its status, its type (if decoded) and the
// values read before the failure. Only the list's own kMalformedDer (not a
// SEQUENCE, an element running past it) becomes the list's status.
[[nodiscard]] DirectoryAttributes DecodeDirectoryAttributes(std::span<const uint8_t> item);

}  // namespace orrery

#endif  // ORRERY_X509_DIRECTORY_ATTRIBUTES_H_
