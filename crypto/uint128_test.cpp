// UInt128 against the compiler's unsigned __int128, over values that
// exercise every carry and borrow between the halves.
#include "crypto/uint128.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace orrery {
namespace {

using Native = unsigned __int128;

// ToNative and FromNative move a value between the two types through its high and low 64-bit
// halves, so each check compares the same 128 bits.
Native ToNative(UInt128 value) { return (Native{value.high()} << 64) | value.low(); }
UInt128 FromNative(Native value) {
  return UInt128(static_cast<uint64_t>(value >> 64), static_cast<uint64_t>(value));
}

// Eight fixed values sit on the edges where carries and borrows cross: the 32-bit and 64-bit
// boundaries, all ones and the top bit alone. The loop adds 40 random full-width and 40 random
// low-half values, 88 in all, from a fixed seed so that a failure repeats.
std::vector<Native> Samples() {
  std::vector<Native> samples = {0,
                                 1,
                                 0xFFFFFFFFu,
                                 0x100000000u,
                                 ~uint64_t{0},
                                 Native{1} << 64,
                                 ~Native{0},
                                 (Native{1} << 127)};
  std::mt19937_64 generator(20261214);
  for (int i = 0; i < 40; ++i) {
    samples.push_back((Native{generator()} << 64) | generator());
    samples.push_back(generator());
  }
  return samples;
}

TEST(UInt128Test, MatchesTheBuiltInType) {
  const std::vector<Native> samples = Samples();
  for (Native a : samples) {
    for (Native b : samples) {
      SCOPED_TRACE(testing::Message()
                   << std::hex << static_cast<uint64_t>(a >> 64) << ":" << static_cast<uint64_t>(a)
                   << " " << static_cast<uint64_t>(b >> 64) << ":" << static_cast<uint64_t>(b));
      const UInt128 x = FromNative(a);
      const UInt128 y = FromNative(b);
      EXPECT_EQ(ToNative(x + y), a + b);
      EXPECT_EQ(ToNative(x - y), a - b);
      EXPECT_EQ(ToNative(x * y), a * b);
      EXPECT_EQ(ToNative(x | y), (a | b));
      EXPECT_EQ(x < y, a < b);
      UInt128 sum;
      Native native_sum;
      // Both the wrap flag and the wrapped sum must match, so a sum past 2^128 is checked for its
      // value as well as its flag.
      EXPECT_EQ(AddWithOverflow(x, y, &sum), __builtin_add_overflow(a, b, &native_sum));
      EXPECT_EQ(ToNative(sum), native_sum);
    }
    // The shift counts reach each branch of the shift operators: 0 returns the value unchanged, 64
    // and above move whole halves, and the rest mix bits across the two halves.
    for (int shift : {0, 1, 31, 32, 63, 64, 65, 127}) {
      EXPECT_EQ(ToNative(FromNative(a) << shift), a << shift);
      EXPECT_EQ(ToNative(FromNative(a) >> shift), a >> shift);
    }
    EXPECT_EQ(static_cast<uint64_t>(FromNative(a)), static_cast<uint64_t>(a));
    EXPECT_EQ(static_cast<uint32_t>(FromNative(a)), static_cast<uint32_t>(a));
  }
}

}  // namespace
}  // namespace orrery
