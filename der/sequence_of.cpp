#include "der/sequence_of.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace orrery {

size_t CountElements(std::span<const uint8_t> content) {
  size_t count = 0;
  (void)ForEachElement(content, [&count](std::span<const uint8_t>) -> StatusCode {
    ++count;
    return 0;
  });
  return count;
}

int CompareSetMembers(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  const size_t common = std::min(a.size(), b.size());
  if (common != 0) {
    const int order = std::memcmp(a.data(), b.data(), common);
    if (order != 0) return order;
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

std::vector<uint32_t> SetOrder(std::span<const std::span<const uint8_t>> elements) {
  const uint32_t count = static_cast<uint32_t>(elements.size());
  std::vector<uint32_t> order(count);
  std::iota(order.begin(), order.end(), 0u);
  const auto smaller = [&elements](uint32_t a, uint32_t b) {
    return CompareSetMembers(elements[a], elements[b]) < 0;
  };
  // A DER SET is already ascending: every element then goes after all the
  // ones before it and the input order is the answer.
  bool ascending = true;
  for (uint32_t i = 1; i < count && ascending; ++i) ascending = smaller(i - 1, i);
  if (ascending) return order;
  // Inserting each element at its lower bound keeps the list sorted and
  // puts each element before the equal ones inserted earlier: the result is
  // the ascending order with equal elements latest first. A stable sort of
  // the reversed input gives exactly that, in O(n log n) comparisons where
  // inserting into a vector would move O(n^2) elements.
  std::reverse(order.begin(), order.end());
  std::stable_sort(order.begin(), order.end(), smaller);
  return order;
}

}  // namespace orrery
