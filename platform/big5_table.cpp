#include "platform/big5_table.h"

#include <cstddef>

namespace orrery::platform {
namespace {

#include "platform/big5_table_data.inc"

constexpr size_t kBig5TableSize = sizeof(kBig5Units) / sizeof(kBig5Units[0]);
static_assert(sizeof(kBig5Codes) == sizeof(kBig5Units), "the two tables run in parallel");

constexpr bool Ascending() {
  for (size_t i = 1; i < kBig5TableSize; ++i) {
    if (kBig5Units[i - 1] >= kBig5Units[i]) return false;
  }
  return true;
}
static_assert(Ascending(), "the binary search needs strictly ascending units");

}  // namespace

std::span<const uint16_t> Big5TableUnits() { return kBig5Units; }
std::span<const uint16_t> Big5TableCodes() { return kBig5Codes; }

uint16_t LookupBig5(uint16_t ucs2) {
  // Half-open [low, high): the bounds come from the table itself, so the
  // search cannot step outside it whatever its length.
  size_t low = 0;
  size_t high = kBig5TableSize;
  while (low < high) {
    const size_t middle = low + (high - low) / 2;
    const uint16_t unit = kBig5Units[middle];
    if (unit == ucs2) return kBig5Codes[middle];
    if (ucs2 < unit) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  return 0;
}

}  // namespace orrery::platform
