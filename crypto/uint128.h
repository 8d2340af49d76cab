// UInt128: an unsigned 128-bit integer for targets whose compiler has no
// unsigned __int128 (32-bit x86). It offers what the Montgomery kernels use
// of the built-in type: construction from smaller integers, +, -, * (the
// low 128 bits), shifts by 0..127, |, <, and explicit narrowing to 64 and 32
// bits; AddWithOverflow stands for __builtin_add_overflow. Where the
// built-in type exists, WideUnsigned is that type and these are unused.
#ifndef ORRERY_CRYPTO_UINT128_H_
#define ORRERY_CRYPTO_UINT128_H_

#include <cstdint>

namespace orrery {

class UInt128 {
 public:
  constexpr UInt128() = default;
  // Implicit, as the built-in type converts from narrower integers.
  constexpr UInt128(uint64_t low) : low_(low) {}  // NOLINT(google-explicit-constructor)
  constexpr UInt128(uint64_t high, uint64_t low) : low_(low), high_(high) {}

  constexpr explicit operator uint64_t() const { return low_; }
  constexpr explicit operator uint32_t() const { return static_cast<uint32_t>(low_); }

  friend constexpr UInt128 operator+(UInt128 a, UInt128 b) {
    const uint64_t low = a.low_ + b.low_;
    return UInt128(a.high_ + b.high_ + (low < a.low_ ? 1 : 0), low);
  }
  friend constexpr UInt128 operator-(UInt128 a, UInt128 b) {
    return UInt128(a.high_ - b.high_ - (a.low_ < b.low_ ? 1 : 0), a.low_ - b.low_);
  }
  // The low 128 bits of the product.
  friend constexpr UInt128 operator*(UInt128 a, UInt128 b) {
    UInt128 product = MultiplyWords(a.low_, b.low_);
    product.high_ += a.low_ * b.high_ + a.high_ * b.low_;
    return product;
  }
  friend constexpr UInt128 operator<<(UInt128 a, int n) {
    if (n == 0) return a;
    if (n >= 64) return UInt128(a.low_ << (n - 64), 0);
    return UInt128((a.high_ << n) | (a.low_ >> (64 - n)), a.low_ << n);
  }
  friend constexpr UInt128 operator>>(UInt128 a, int n) {
    if (n == 0) return a;
    if (n >= 64) return UInt128(0, a.high_ >> (n - 64));
    return UInt128(a.high_ >> n, (a.low_ >> n) | (a.high_ << (64 - n)));
  }
  friend constexpr UInt128 operator|(UInt128 a, UInt128 b) {
    return UInt128(a.high_ | b.high_, a.low_ | b.low_);
  }
  friend constexpr bool operator<(UInt128 a, UInt128 b) {
    return a.high_ != b.high_ ? a.high_ < b.high_ : a.low_ < b.low_;
  }
  friend constexpr bool operator==(UInt128 a, UInt128 b) = default;

  constexpr uint64_t high() const { return high_; }
  constexpr uint64_t low() const { return low_; }

 private:
  // MultiplyWords: the full 128-bit product of two 64-bit words, from four
  // 32-bit products.
  static constexpr UInt128 MultiplyWords(uint64_t x, uint64_t y) {
    const uint64_t x0 = x & 0xFFFFFFFFu;
    const uint64_t x1 = x >> 32;
    const uint64_t y0 = y & 0xFFFFFFFFu;
    const uint64_t y1 = y >> 32;
    const uint64_t p00 = x0 * y0;
    const uint64_t p01 = x0 * y1;
    const uint64_t p10 = x1 * y0;
    const uint64_t p11 = x1 * y1;
    const uint64_t middle = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
    return UInt128(p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32),
                   (middle << 32) | (p00 & 0xFFFFFFFFu));
  }

  uint64_t low_ = 0;
  uint64_t high_ = 0;
};

// AddWithOverflow: *sum = a + b modulo 2^128; true when it wrapped.
constexpr bool AddWithOverflow(UInt128 a, UInt128 b, UInt128* sum) {
  *sum = a + b;
  return *sum < a;
}

#ifdef __SIZEOF_INT128__
using WideUnsigned = unsigned __int128;
inline bool AddWithOverflow(WideUnsigned a, WideUnsigned b, WideUnsigned* sum) {
  return __builtin_add_overflow(a, b, sum);
}
#else
using WideUnsigned = UInt128;
#endif

}  // namespace orrery

#endif  // ORRERY_CRYPTO_UINT128_H_
