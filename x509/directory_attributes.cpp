#include "x509/directory_attributes.h"

#include <algorithm>
#include <numeric>

#include "der/der_primitives.h"
#include "der/der_reader.h"
#include "x509/x509_internal.h"

namespace orrery {
namespace x509_internal {
namespace {

// The order of a DER SET's members: unsigned byte order, a proper prefix
// before the longer element.
bool Smaller(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

}  // namespace

std::vector<uint32_t> SetOrder(std::span<const std::span<const uint8_t>> elements) {
  const uint32_t count = static_cast<uint32_t>(elements.size());
  std::vector<uint32_t> order(count);
  std::iota(order.begin(), order.end(), 0u);
  // A DER SET is already ascending: every element then goes after all the
  // ones before it and the input order is the answer.
  bool ascending = true;
  for (uint32_t i = 1; i < count && ascending; ++i) {
    ascending = Smaller(elements[i - 1], elements[i]);
  }
  if (ascending) return order;
  // Inserting each element at its lower bound keeps the list sorted and
  // puts each element before the equal ones inserted earlier: the result is
  // the ascending order with equal elements latest first. A stable sort of
  // the reversed input gives exactly that, in O(n log n) comparisons where
  // inserting into a vector would move O(n^2) elements.
  std::reverse(order.begin(), order.end());
  std::stable_sort(order.begin(), order.end(),
                   [&](uint32_t a, uint32_t b) { return Smaller(elements[a], elements[b]); });
  return order;
}

}  // namespace x509_internal

namespace {

// Stores the values read so far, each copied once, in their sorted order.
void StoreSortedValues(std::span<const std::span<const uint8_t>> elements, Attribute* out) {
  const std::vector<uint32_t> order = x509_internal::SetOrder(elements);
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
  const DerView set = SetContentView(values.element);
  if (set.status != 0) {
    out.status = set.status;
    return out;
  }
  std::vector<std::span<const uint8_t>> elements;
  elements.reserve(x509_internal::CountElements(set.bytes));
  DerReader values_reader(set.bytes);
  while (!values_reader.AtEnd()) {
    const DerElement value = values_reader.ReadElement();
    if (value.status != 0) {
      out.status = value.status;
      break;
    }
    elements.push_back(value.element);
  }
  StoreSortedValues(elements, &out);
  return out;
}

Attribute DecodeAttribute(const ByteString& item) { return DecodeAttribute(item.span()); }

DirectoryAttributes DecodeDirectoryAttributes(std::span<const uint8_t> item) {
  DirectoryAttributes out;
  // SubjectDirectoryAttributes ::= SEQUENCE SIZE (1..MAX) OF Attribute
  const DerView content = SequenceContentView(item);
  if (content.status != 0) {
    out.status = content.status;
    return out;
  }
  out.items.reserve(x509_internal::CountElements(content.bytes));
  DerReader reader(content.bytes);
  while (!reader.AtEnd()) {
    const DerElement element = reader.ReadElement();
    if (element.status != 0) {
      out.status = element.status;
      return out;
    }
    // An attribute's own status does not end the list.
    out.items.push_back(DecodeAttribute(element.element));
  }
  return out;
}

DirectoryAttributes DecodeDirectoryAttributes(const ByteString& item) {
  return DecodeDirectoryAttributes(item.span());
}

}  // namespace orrery
