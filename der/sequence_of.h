// SEQUENCE OF and SET OF: the one walk of a list's elements, and the one
// order of a DER SET's members.
//
// Every list decoder walks its content with DecodeSequenceOf (or, without
// items to keep, ForEachElement), so they all read elements the same way
// (DerReader::ReadElement) and meet malformed input the same way: the walk
// ends at the first element that is malformed or runs past the content.
// The element callback is a template argument, inlined into the walk: a
// revocation list's hundreds of thousands of entries pay no call through a
// pointer.
//
// The members of a DER SET OF are ordered by their encodings (X.690 11.6):
// CompareSetMembers is that order and SetOrder the order the system has
// always given decoded members (each inserted at its lower bound).
#ifndef ORRERY_DER_SEQUENCE_OF_H_
#define ORRERY_DER_SEQUENCE_OF_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <vector>

#include "der/der_reader.h"
#include "platform/status_codes.h"

namespace orrery {

// ForEachElement: visit(element) for each whole element of `content`
// (identifier, length octets and content, as a span or as the DerElement
// the reader read), in order. visit returns 0 to
// go on or a status that ends the walk. Returns 0 once the content is used
// up, kMalformedDer at an element that is malformed or runs past the
// content (the elements before it were visited), or visit's status.
template <typename Visit>
[[nodiscard]] StatusCode ForEachElement(std::span<const uint8_t> content, Visit&& visit) {
  DerReader reader(content);
  while (!reader.AtEnd()) {
    const DerElement element = reader.ReadElement();
    if (element.status != 0) return element.status;
    // A visitor that takes the DerElement gets the header already read, so
    // a hot list's entries are not read twice.
    StatusCode status = 0;
    if constexpr (std::is_invocable_v<Visit&, const DerElement&>) {
      status = visit(element);
    } else {
      status = visit(element.element);
    }
    if (status != 0) return status;
  }
  return 0;
}

// CountElements: how many elements ForEachElement visits before the end or
// the first malformed element, so a list's vector can be sized once.
[[nodiscard]] size_t CountElements(std::span<const uint8_t> content);

// DecodeSequenceOf: the list whose content `content` is (as a DerReader
// ContentRule read it; a failed read is the result, with no items), each
// element decoded into an item appended to *items. *items is sized once,
// when the first element is in hand: only the elements after it are
// counted, so the common SET of one member costs no second read.
// decode(element, &item) fills the new item, which starts in its initial
// state, and returns 0 to keep it and go on, or a status that ends the
// walk and drops the item (a list whose items keep their own failures
// returns 0 for them). Returns 0, or the status the walk ended with; the
// items before it stay.
template <typename T, typename Decode>
[[nodiscard]] StatusCode DecodeSequenceOf(const DerView& content, std::vector<T>* items,
                                          Decode&& decode) {
  if (content.status != 0) return content.status;
  const uint8_t* const end = content.bytes.data() + content.bytes.size();
  bool sized = false;
  return ForEachElement(content.bytes, [&](std::span<const uint8_t> element) {
    if (!sized) {
      const std::span<const uint8_t> rest(element.data() + element.size(), end);
      items->reserve(items->size() + 1 + CountElements(rest));
      sized = true;
    }
    T& item = items->emplace_back();
    const StatusCode status = decode(element, &item);
    if (status != 0) items->pop_back();
    return status;
  });
}

// CompareSetMembers: the order of the members of a DER SET OF, by their
// encodings: unsigned byte order, a proper prefix before the longer one.
// Negative, zero or positive.
[[nodiscard]] int CompareSetMembers(std::span<const uint8_t> a, std::span<const uint8_t> b);

// SetOrder: indices into `elements` in the order that inserting them one
// by one, each before the first one not smaller than it (its lower bound),
// leaves them: ascending, equal elements latest first.
[[nodiscard]] std::vector<uint32_t> SetOrder(std::span<const std::span<const uint8_t>> elements);

}  // namespace orrery

#endif  // ORRERY_DER_SEQUENCE_OF_H_
