#include "x509/directory_attributes.h"

#include "der/der_primitives.h"
#include "der/der_reader.h"
#include "der/sequence_of.h"

namespace orrery {
namespace {

// Stores the values read so far, each copied once, in their sorted order.
void StoreSortedValues(std::span<const std::span<const uint8_t>> elements, Attribute* out) {
  const std::vector<uint32_t> order = SetOrder(elements);
  out->values.reserve(order.size());
  for (uint32_t index : order) out->values.emplace_back(elements[index]);
}

}  // namespace

Attribute DecodeAttribute(std::span<const uint8_t> item) {
  Attribute out;
  // Attribute ::= SEQUENCE {
  const DerView content = SequenceContentView(item);
  if (content.status != 0) {
    out.status = content.status;
    return out;
  }
  DerReader reader(content.bytes);
  //   type OBJECT IDENTIFIER,
  const DerElement type = reader.ReadElement();
  if (type.status != 0) {
    out.status = type.status;
    return out;
  }
  out.type = DecodeObjectId(type.element);
  if (out.type.status != 0) {
    out.status = out.type.status;
    return out;
  }
  //   values SET OF ANY }
  const DerElement values = reader.ReadElement();
  if (values.status != 0) {
    out.status = values.status;
    return out;
  }
  std::vector<std::span<const uint8_t>> elements;
  out.status =
      DecodeSequenceOf(SetContentView(values.element), &elements,
                       [](std::span<const uint8_t> element, std::span<const uint8_t>* value) {
                         *value = element;
                         return StatusCode{0};
                       });
  StoreSortedValues(elements, &out);
  return out;
}

DirectoryAttributes DecodeDirectoryAttributes(std::span<const uint8_t> item) {
  DirectoryAttributes out;
  // SubjectDirectoryAttributes ::= SEQUENCE SIZE (1..MAX) OF Attribute
  out.status = DecodeSequenceOf(SequenceContentView(item), &out.items,
                                [](std::span<const uint8_t> element, Attribute* attribute) {
                                  // An attribute's own status does not end the list.
                                  *attribute = DecodeAttribute(element);
                                  return StatusCode{0};
                                });
  return out;
}

}  // namespace orrery
