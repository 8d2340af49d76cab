// Montgomery arithmetic on 64-bit words, shared by the exponentiation of
// public values (ModExp) and the constant-time arithmetic of secret ones
// (SecretModulus, whose layout is the only reason other folders see it).
//
// A modulus of k words (odd, k at most kMaxWords) has the radix 2^(64 k);
// values are k-word arrays, least significant word first, below the
// modulus. The kernels take the word count as a template argument K for the
// common key sizes, so that the compiler can unroll their loops; K = 0
// reads it from the modulus.
//
// The kernels neither branch on nor index by the values of their operands
// or of the modulus (the final subtraction is a masked select), so the
// constant-time code can use them on secrets; only k steers them.
#ifndef ORRERY_CRYPTO_MONTGOMERY_WORDS_H_
#define ORRERY_CRYPTO_MONTGOMERY_WORDS_H_

#include <cstdint>
#include <type_traits>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

#include "crypto/big_integer.h"
#include "crypto/uint128.h"

namespace orrery::montgomery {

// unsigned __int128 where the compiler has it, else a class.
using u128 = WideUnsigned;

inline constexpr uint32_t kMaxWords = (MaxLimbs + 1) / 2;

struct MontgomeryWords {
  uint32_t k = 0;              // words of the modulus
  uint64_t n[kMaxWords] = {};  // the modulus
  uint64_t n0 = 0;             // -n^-1 mod 2^64
};

// ValueBarrier: x, hidden from the optimiser so that a mask built from a
// secret is not turned back into a branch.
inline uint64_t ValueBarrier(uint64_t x) {
  __asm__("" : "+r"(x));
  return x;
}

// MaskOf: all ones when bit is 1, zero when it is 0 (bit must be 0 or 1).
inline uint64_t MaskOf(uint64_t bit) { return ValueBarrier(0 - bit); }

// MaskIfZero: all ones when x is 0, zero otherwise.
inline uint64_t MaskIfZero(uint64_t x) { return MaskOf((~x & (x - 1)) >> 63); }

// NegatedInverse64: -x^-1 modulo 2^64 for an odd x. An odd x is its own
// inverse modulo 8, and each Newton step inverse <- inverse (2 - x inverse)
// doubles the number of correct low bits.
inline uint64_t NegatedInverse64(uint64_t x) {
  uint64_t inverse = x;
  for (int i = 0; i < 5; ++i) inverse *= 2 - x * inverse;
  return 0 - inverse;
}

// PackWords: k words from `length` 32-bit limbs, zero above them.
inline void PackWords(const uint32_t* source, uint32_t length, uint32_t k, uint64_t* words) {
  for (uint32_t i = 0; i < k; ++i) {
    const uint64_t low = 2 * i < length ? source[2 * i] : 0;
    const uint64_t high = 2 * i + 1 < length ? source[2 * i + 1] : 0;
    words[i] = low | (high << 32);
  }
}

// UnpackWords: 2 k limbs from k words.
inline void UnpackWords(const uint64_t* words, uint32_t k, uint32_t* limbs) {
  for (uint32_t w = 0; w < k; ++w) {
    limbs[2 * w] = static_cast<uint32_t>(words[w]);
    limbs[2 * w + 1] = static_cast<uint32_t>(words[w] >> 32);
  }
}

// SetModulus: m for an odd modulus of `length` limbs.
inline void SetModulus(const uint32_t* modulus, uint32_t length, MontgomeryWords& m) {
  m.k = (length + 1) / 2;
  PackWords(modulus, length, m.k, m.n);
  m.n0 = NegatedInverse64(m.n[0]);
}

template <uint32_t K>
inline uint32_t Words(const MontgomeryWords& m) {
  return K != 0 ? K : m.k;
}

// Column accumulator of the product-scanning loops: a 128-bit sum and the
// carries out of it. A column adds at most 2k < 2^9 products below 2^128.
struct Column {
  u128 sum = 0;
  uint64_t carries = 0;

  void MultiplyAdd(uint64_t x, uint64_t y) { Add(static_cast<u128>(x) * y); }
  void Add(u128 x) { carries += AddWithOverflow(sum, x, &sum) ? 1 : 0; }
  // Shift: the low word, leaving the rest of the column for the next one.
  uint64_t Shift() {
    const uint64_t low = static_cast<uint64_t>(sum);
    sum = (sum >> 64) | (static_cast<u128>(carries) << 64);
    carries = 0;
    return low;
  }
};

// kUnrollWords: the largest word count whose kernels are unrolled whole.
// Unrolled, the loops lose their branches on the column bounds, which the
// processor mispredicts at the end of every column; beyond 32 words the
// code would outgrow the instruction cache.
inline constexpr uint32_t kUnrollWords = 32;

// For: f(j) for j in [begin, end), unrolled whole when K is a word count
// up to kUnrollWords (K constant makes every bound a constant once the
// outer loops are unrolled).
template <uint32_t K, typename F>
[[gnu::always_inline]] inline void For(uint32_t begin, uint32_t end, F&& f) {
  if constexpr (K != 0 && K <= kUnrollWords) {
#pragma GCC unroll 64
    for (uint32_t j = begin; j < end; ++j) f(j);
  } else {
    for (uint32_t j = begin; j < end; ++j) f(j);
  }
}

// SubtractModulusIfAbove: r = t mod n for t (k words plus `top`, 0 or 1)
// below 2n. r may alias t.
template <uint32_t K>
inline void SubtractModulusIfAbove(const MontgomeryWords& m, const uint64_t* t, uint64_t top,
                                   uint64_t* r) {
  const uint32_t k = Words<K>(m);
  uint64_t difference[kMaxWords];
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  // One subtract-with-borrow a word: the 128-bit differences below carry
  // the borrow through a chain of five instructions a word, which every
  // product and square waited for at its end.
  unsigned char borrow_flag = 0;
  For<K>(
      0, k, [&](uint32_t i) __attribute__((always_inline)) {
        unsigned long long d = 0;
        borrow_flag = _subborrow_u64(borrow_flag, t[i], m.n[i], &d);
        difference[i] = d;
      });
  const uint64_t borrow = borrow_flag;
#else
  uint64_t borrow = 0;
  For<K>(
      0, k, [&](uint32_t i) __attribute__((always_inline)) {
        const u128 d = static_cast<u128>(t[i]) - m.n[i] - borrow;
        difference[i] = static_cast<uint64_t>(d);
        borrow = static_cast<uint64_t>(d >> 64) & 1;
      });
#endif
  // t - n is negative exactly when the top word is 0 and the words borrow.
  const uint64_t keep_t = MaskOf(borrow & ~top & 1);
  For<K>(
      0, k, [&](uint32_t i) __attribute__((always_inline)) {
        r[i] = (t[i] & keep_t) | (difference[i] & ~keep_t);
      });
}

// Reduce: the Montgomery reduction folded into product-scanning columns,
// shared by the kernels below, which differ only in the terms of the
// operands' product that column i adds (`add_terms(i, column)`).
//
// Each column starts a fresh accumulator and takes the carry of the column
// before it, and the product by the quotient word just found, only at its
// end. The quotient words form a chain (each needs the column before it
// whole), and this keeps the rest of every column's additions out of that
// chain, so that the processor runs them while the previous quotient word
// is still being computed; at 8 and 16 words the chain, not the products,
// set the pace. r = (column sums) 2^(-64 k) mod n.
template <uint32_t K, typename AddTerms>
[[gnu::always_inline]] inline void Reduce(const MontgomeryWords& m, AddTerms&& add_terms,
                                          uint64_t* r) {
  const uint32_t k = Words<K>(m);
  uint64_t q[kMaxWords];
  uint64_t t[kMaxWords];
  Column carried;
  For<K>(
      0, k, [&](uint32_t i) __attribute__((always_inline)) {
        Column column;
        add_terms(i, column);
        if (i > 0) {
          For<K>(
              0, i - 1, [&](uint32_t j) __attribute__((always_inline)) {
                column.MultiplyAdd(q[j], m.n[i - j]);
              });
          column.Add(carried.sum);
          column.MultiplyAdd(q[i - 1], m.n[1]);
        }
        q[i] = static_cast<uint64_t>(column.sum) * m.n0;
        column.MultiplyAdd(q[i], m.n[0]);  // clears the low word
        column.Shift();
        carried = column;
      });
  For<K>(
      k, 2 * k - 1, [&](uint32_t i) __attribute__((always_inline)) {
        Column column;
        add_terms(i, column);
        For<K>(
            i - k + 1, k, [&](uint32_t j) __attribute__((always_inline)) {
              column.MultiplyAdd(q[j], m.n[i - j]);
            });
        column.Add(carried.sum);
        t[i - k] = column.Shift();
        carried = column;
      });
  t[k - 1] = carried.Shift();
  SubtractModulusIfAbove<K>(m, t, static_cast<uint64_t>(carried.sum), r);
}

// ProductPortable: r = a b 2^(-64 k) mod n for a, b < n, one result word per
// column with the reduction folded into the same columns (finely integrated
// product scanning); r may alias a or b.
template <uint32_t K>
void ProductPortable(const MontgomeryWords& m, const uint64_t* a, const uint64_t* b, uint64_t* r) {
  const uint32_t k = Words<K>(m);
  Reduce<K>(
      m,
      [&](uint32_t i, Column & column) __attribute__((always_inline)) {
        For<K>(
            i < k ? 0 : i - k + 1,
            i < k ? i + 1 : k, [&](uint32_t j) __attribute__((always_inline)) {
              column.MultiplyAdd(a[j], b[i - j]);
            });
      },
      r);
}

// ReducePortable: r = a 2^(-64 k) mod n for a < n, the Montgomery product
// of a by 1 without the products by the zero words of 1: about half the
// word products of ProductPortable. r may alias a.
template <uint32_t K>
void ReducePortable(const MontgomeryWords& m, const uint64_t* a, uint64_t* r) {
  const uint32_t k = Words<K>(m);
  Reduce<K>(
      m,
      [&](uint32_t i, Column & column) __attribute__((always_inline)) {
        if (i < k) column.sum = a[i];
      },
      r);
}

// SquarePortable: r = a^2 2^(-64 k) mod n for a < n, as ProductPortable but
// with each product a[i] a[j], i != j, formed once and doubled: about three
// quarters of the word products. r may alias a.
template <uint32_t K>
void SquarePortable(const MontgomeryWords& m, const uint64_t* a, uint64_t* r) {
  const uint32_t k = Words<K>(m);
  Reduce<K>(
      m,
      [&](uint32_t i, Column & column) __attribute__((always_inline)) {
        // a[j] a[i - j] for j < i - j, doubled, then a[i/2]^2.
        Column half;
        For<K>(
            i < k ? 0 : i - k + 1, (i + 1) / 2, [&](uint32_t j) __attribute__((always_inline)) {
              half.MultiplyAdd(a[j], a[i - j]);
            });
        column.carries = (half.carries << 1) | static_cast<uint64_t>(half.sum >> 127);
        column.sum = half.sum << 1;
        if (i % 2 == 0) column.MultiplyAdd(a[i / 2], a[i / 2]);
      },
      r);
}

// The x86-64 kernels with MULX, ADCX and ADOX (montgomery_adx.cpp), for
// processors that have them (AdxAvailable); the portable kernels stay for
// every other one and are the reference the tests compare them with.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ORRERY_MONTGOMERY_ADX 1
// ProductAdx8 and SquareAdx8: ProductPortable<8> and SquarePortable<8>;
// r may alias a or b.
void ProductAdx8(const MontgomeryWords& m, const uint64_t* a, const uint64_t* b, uint64_t* r);
void SquareAdx8(const MontgomeryWords& m, const uint64_t* a, uint64_t* r);
// ProductAdx16 and SquareAdx16: ProductPortable<16> and SquarePortable<16>;
// r may alias a or b.
void ProductAdx16(const MontgomeryWords& m, const uint64_t* a, const uint64_t* b, uint64_t* r);
void SquareAdx16(const MontgomeryWords& m, const uint64_t* a, uint64_t* r);
// ProductAdx32 and SquareAdx32: ProductPortable<32> and SquarePortable<32>;
// r may alias a or b.
void ProductAdx32(const MontgomeryWords& m, const uint64_t* a, const uint64_t* b, uint64_t* r);
void SquareAdx32(const MontgomeryWords& m, const uint64_t* a, uint64_t* r);
bool AdxAvailable();
#else
#define ORRERY_MONTGOMERY_ADX 0
#endif

// ProductAdx64 and SquareAdx64: ProductPortable<64> and SquarePortable<64>,
// in builds whose moduli reach 64 words (kMaxWords >= 64); r may alias a
// or b.
#if ORRERY_MONTGOMERY_ADX && ORRERY_MAX_RSA_BITS >= 4032
#define ORRERY_MONTGOMERY_ADX64 1
void ProductAdx64(const MontgomeryWords& m, const uint64_t* a, const uint64_t* b, uint64_t* r);
void SquareAdx64(const MontgomeryWords& m, const uint64_t* a, uint64_t* r);
#else
#define ORRERY_MONTGOMERY_ADX64 0
#endif
static_assert((ORRERY_MAX_RSA_BITS >= 4032) == (kMaxWords >= 64));

// Product and Square: ProductPortable and SquarePortable, or the same
// products by a faster kernel of this processor where there is one. The
// choice depends on the processor and K alone.
template <uint32_t K>
inline void Product(const MontgomeryWords& m, const uint64_t* a, const uint64_t* b, uint64_t* r) {
#if ORRERY_MONTGOMERY_ADX
  if constexpr (K == 8) {
    if (AdxAvailable()) {
      ProductAdx8(m, a, b, r);
      return;
    }
  } else if constexpr (K == 16) {
    if (AdxAvailable()) {
      ProductAdx16(m, a, b, r);
      return;
    }
  } else if constexpr (K == 32) {
    if (AdxAvailable()) {
      ProductAdx32(m, a, b, r);
      return;
    }
  }
#endif
#if ORRERY_MONTGOMERY_ADX64
  if constexpr (K == 64) {
    if (AdxAvailable()) {
      ProductAdx64(m, a, b, r);
      return;
    }
  }
#endif
  ProductPortable<K>(m, a, b, r);
}

template <uint32_t K>
inline void Square(const MontgomeryWords& m, const uint64_t* a, uint64_t* r) {
#if ORRERY_MONTGOMERY_ADX
  if constexpr (K == 8) {
    if (AdxAvailable()) {
      SquareAdx8(m, a, r);
      return;
    }
  } else if constexpr (K == 16) {
    if (AdxAvailable()) {
      SquareAdx16(m, a, r);
      return;
    }
  } else if constexpr (K == 32) {
    if (AdxAvailable()) {
      SquareAdx32(m, a, r);
      return;
    }
  }
#endif
#if ORRERY_MONTGOMERY_ADX64
  if constexpr (K == 64) {
    if (AdxAvailable()) {
      SquareAdx64(m, a, r);
      return;
    }
  }
#endif
  SquarePortable<K>(m, a, r);
}

// Dispatch: f(std::integral_constant<uint32_t, K>) with K the word count
// when it has its own unrolled kernels (512, 1024, 2048 and, in builds wide
// enough, 4096 bits), else K = 0.
template <typename F>
void Dispatch(uint32_t k, F&& f) {
  switch (k) {
    case 8: f(std::integral_constant<uint32_t, 8>{}); return;
    case 16: f(std::integral_constant<uint32_t, 16>{}); return;
    case 32: f(std::integral_constant<uint32_t, 32>{}); return;
    case 64:
      if constexpr (kMaxWords >= 64) {
        f(std::integral_constant<uint32_t, (kMaxWords >= 64 ? 64 : 0)>{});
        return;
      }
      break;
    default: break;
  }
  f(std::integral_constant<uint32_t, 0>{});
}

}  // namespace orrery::montgomery

#endif  // ORRERY_CRYPTO_MONTGOMERY_WORDS_H_
