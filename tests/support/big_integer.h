// The integer and modular-arithmetic tests' helpers.
//
// - namespace reference: the plain algorithms that the fast paths must agree
//   with on every input inside their contracts: quotient limbs by binary
//   search, schoolbook products and long division one limb at a time,
//   word-by-word Montgomery reduction on whole values, exponentiation with a
//   fixed four-bit window. They work on WorkingInteger values so that no
//   intermediate result is cut short, and use only the elementary
//   operations (add, subtract, shifts, products by one limb, comparison).
// - Hex text of values for vector files and failure messages.
// - Random operands of chosen shapes.
// - The bridge to OpenSSL's BIGNUM, the independent oracle.
#ifndef ORRERY_TESTS_SUPPORT_BIG_INTEGER_H_
#define ORRERY_TESTS_SUPPORT_BIG_INTEGER_H_

#include <openssl/bn.h>
#include <openssl/crypto.h>

#include <cctype>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/big_integer.h"
#include "crypto/modular_arithmetic.h"
#include "tests/support/openssl.h"

namespace orrery::test_support {

// ---------------------------------------------------------------------------
// Conversions.

inline WorkingInteger Widen(const BigInteger& a) {
  WorkingInteger w = ChangeCapacity<WorkingLimbs>(a);
  w.status = 0;
  return w;
}

template <uint32_t C>
BasicBigInteger<C> Negate(const BasicBigInteger<C>& a) {
  return Subtract(BasicBigInteger<C>(), a);
}

// Hex: lower-case hex of the value, "-" before a negative one, "0" for
// zero; the representation (limbCount, redundant limbs) does not show.
template <uint32_t C>
std::string Hex(const BasicBigInteger<C>& value) {
  const bool negative = value.sign != 0;
  const BasicBigInteger<C> magnitude = negative ? Negate(value) : value;
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (uint32_t i = magnitude.UsedLimbs(); i-- > 0;) {
    for (int shift = 28; shift >= 0; shift -= 4) {
      const uint32_t digit = (magnitude.limbs[i] >> shift) & 15;
      if (text.empty() && digit == 0) continue;
      text.push_back(kDigits[digit]);
    }
  }
  if (text.empty()) text = "0";
  return negative ? "-" + text : text;
}

// FromSignedHex: a value from hex text of any length, with an optional
// leading "-" (the vector files' form).
template <uint32_t C = MaxLimbs>
BasicBigInteger<C> FromSignedHex(std::string_view text) {
  const bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  std::vector<uint8_t> bytes((text.size() + 1) / 2);
  auto digit = [](char c) -> uint8_t {
    if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
    return static_cast<uint8_t>(c - 'A' + 10);
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const size_t from_right = text.size() - 1 - i;
    bytes[bytes.size() - 1 - from_right / 2] |=
        static_cast<uint8_t>(digit(text[i]) << (4 * (from_right % 2)));
  }
  BasicBigInteger<C> value = BasicBigInteger<C>::FromBytes(std::span<const uint8_t>(bytes));
  value.Normalize();
  return negative ? Negate(value) : value;
}

// ---------------------------------------------------------------------------
// Plain algorithms.

namespace reference {

// QuotientLimb: binary search for the largest q with m q <= a.
inline uint32_t QuotientLimb(const WorkingInteger& a, const WorkingInteger& m) {
  auto fits = [&](uint32_t q) { return IsAtLeast(a, MultiplyLimb(m, q)); };
  uint32_t lo = 0;
  uint32_t hi = 0xFFFFFFFFu;
  while (lo < hi) {
    const uint32_t mid = hi / 2 + lo / 2 + ((lo & hi & 1) != 0 ? 1 : 0);
    if (fits(mid)) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return fits(lo) ? lo : lo - 1;
}

// DivMod: long division, one limb of a at a time, for a >= 0, m > 0.
inline void DivMod(const WorkingInteger& a, const WorkingInteger& m, WorkingInteger& quotient,
                   WorkingInteger& remainder) {
  WorkingInteger q;
  WorkingInteger r;
  for (uint32_t i = a.UsedLimbs(); i-- > 0;) {
    ShiftInLimb(r, a.limbs[i]);
    if (IsAtLeast(r, m)) {
      const uint32_t d = QuotientLimb(r, m);
      ShiftInLimb(q, d);
      r = Subtract(r, MultiplyLimb(m, d));
    } else {
      ShiftInLimb(q, 0);
    }
  }
  quotient = q;
  remainder = r;
}

// Mod: the remainder of DivMod; for a negative a, m - ((0 - a) mod m) or 0.
inline WorkingInteger Mod(const WorkingInteger& a, const WorkingInteger& m) {
  WorkingInteger q;
  WorkingInteger r;
  if (a.sign == 0) {
    DivMod(a, m, q, r);
    return r;
  }
  DivMod(Negate(a), m, q, r);
  if (r.IsZero()) return r;
  return Subtract(m, r);
}

// Multiply: |b|'s limbs from the top, each shifting the accumulator up one
// limb and adding |a| times the limb.
inline WorkingInteger Multiply(const WorkingInteger& a, const WorkingInteger& b) {
  const WorkingInteger abs_a = a.sign != 0 ? Negate(a) : a;
  const WorkingInteger abs_b = b.sign != 0 ? Negate(b) : b;
  WorkingInteger acc;
  for (uint32_t i = abs_b.UsedLimbs(); i-- > 0;) {
    ShiftInLimb(acc, 0);
    AddInPlace(acc, MultiplyLimb(abs_a, abs_b.limbs[i]));
  }
  if ((a.sign != 0) != (b.sign != 0)) acc = Negate(acc);
  acc.Normalize();
  return acc;
}

// ModMultiply: b's limbs from the top, reducing whenever the accumulator
// reaches m.
inline WorkingInteger ModMultiply(const WorkingInteger& a, const WorkingInteger& b,
                                  const WorkingInteger& m) {
  WorkingInteger nb = b;
  nb.Normalize();
  WorkingInteger acc;
  for (uint32_t i = nb.UsedLimbs(); i-- > 0;) {
    ShiftInLimb(acc, 0);
    AddInPlace(acc, MultiplyLimb(a, nb.limbs[i]));
    if (IsAtLeast(acc, m)) acc = Mod(acc, m);
  }
  acc.Normalize();
  return acc;
}

inline WorkingInteger Gcd(const WorkingInteger& a, const WorkingInteger& b) {
  WorkingInteger p = IsAtLeast(a, b) ? a : b;
  WorkingInteger q = IsAtLeast(a, b) ? b : a;
  while (!q.IsZero()) {
    WorkingInteger quotient;
    WorkingInteger r;
    DivMod(p, q, quotient, r);
    p = q;
    q = r;
  }
  p.Normalize();
  return p;
}

inline WorkingInteger ExtendedGcd(const WorkingInteger& a, const WorkingInteger& b,
                                  WorkingInteger& x, WorkingInteger& y) {
  WorkingInteger x0 = WorkingInteger::FromSmall(1);
  WorkingInteger x1;
  WorkingInteger y0;
  WorkingInteger y1 = WorkingInteger::FromSmall(1);
  WorkingInteger r0 = a;
  WorkingInteger r1 = b;
  while (!r1.IsZero()) {
    WorkingInteger quotient;
    WorkingInteger remainder;
    DivMod(r0, r1, quotient, remainder);
    const WorkingInteger next_x = Subtract(x0, Multiply(quotient, x1));
    const WorkingInteger next_y = Subtract(y0, Multiply(quotient, y1));
    r0 = r1;
    r1 = remainder;
    x0 = x1;
    x1 = next_x;
    y0 = y1;
    y1 = next_y;
  }
  x = x0;
  y = y0;
  return r0;
}

inline WorkingInteger ModInverse(const WorkingInteger& a, const WorkingInteger& m) {
  WorkingInteger t = a;
  if (IsAtLeast(t, m)) t = Mod(t, m);
  WorkingInteger x;
  WorkingInteger y;
  ExtendedGcd(m, t, x, y);
  if (y.sign != 0) AddInPlace(y, m);
  y.Normalize();
  return y;
}

struct Montgomery {
  WorkingInteger radixR;
  WorkingInteger rModN;
  WorkingInteger r2ModN;
  uint32_t nPrime = 0;
};

inline Montgomery MontgomerySetup(const WorkingInteger& n) {
  WorkingInteger nn = n;
  nn.Normalize();
  Montgomery c;
  c.radixR.ExtendTo(nn.UsedLimbs() + 1);
  c.radixR.limbs[nn.UsedLimbs()] = 1;
  c.rModN = Mod(c.radixR, nn);
  c.r2ModN = ModMultiply(c.rModN, c.rModN, nn);
  const WorkingInteger two_to_32 = WorkingInteger::FromHex("100000000");
  const WorkingInteger inverse = ModInverse(nn, two_to_32);
  c.nPrime = Subtract(two_to_32, inverse).limbs[0];
  return c;
}

// MontgomeryMultiply: a is extended to n's limbs (a no longer than n).
inline WorkingInteger MontgomeryMultiply(const WorkingInteger& a, const WorkingInteger& b,
                                         const WorkingInteger& n, uint32_t n_prime) {
  WorkingInteger nn = n;
  nn.Normalize();
  WorkingInteger aa = a;
  aa.ExtendTo(nn.UsedLimbs());
  WorkingInteger t;
  for (uint32_t i = 0; i < nn.UsedLimbs(); ++i) {
    const uint32_t u = (t.limbs[0] + aa.limbs[i] * b.limbs[0]) * n_prime;
    AddInPlace(t, MultiplyLimb(b, aa.limbs[i]));
    AddInPlace(t, MultiplyLimb(nn, u));
    ShiftOutLimb(t);
  }
  if (IsAtLeast(t, nn)) SubtractInPlace(t, nn);
  t.Normalize();
  return t;
}

// ModExp: Montgomery form, a table of base^1 .. base^15, and a fixed
// four-bit window over the exponent from its top non-zero hex digit down.
inline WorkingInteger ModExp(const WorkingInteger& base, const WorkingInteger& e,
                             const WorkingInteger& n) {
  const Montgomery c = MontgomerySetup(n);
  WorkingInteger table[16];
  table[1] = MontgomeryMultiply(base, c.r2ModN, n, c.nPrime);
  for (int k = 2; k < 16; ++k) table[k] = MontgomeryMultiply(table[k - 1], table[1], n, c.nPrime);
  WorkingInteger acc = c.rModN;
  int top = static_cast<int>(e.UsedLimbs()) - 1;
  while (top > 0 && e.limbs[top] == 0) --top;
  int digit = 7;
  while (digit > 0 && ((e.limbs[top] >> (4 * digit)) & 15) == 0) --digit;
  for (int limb = top; limb >= 0; --limb) {
    for (; digit >= 0; --digit) {
      const uint32_t d = (e.limbs[limb] >> (4 * digit)) & 15;
      for (int s = 0; s < 4; ++s) acc = MontgomeryMultiply(acc, acc, n, c.nPrime);
      if (d != 0) acc = MontgomeryMultiply(acc, table[d], n, c.nPrime);
    }
    digit = 7;
  }
  return MontgomeryMultiply(acc, WorkingInteger::FromSmall(1), n, c.nPrime);
}

}  // namespace reference

// ---------------------------------------------------------------------------
// Random operands.

enum class Shape {
  kRandom,      // random limbs, top limb non-zero
  kTopBitSet,   // random limbs, top bit set
  kAllOnes,     // every bit set
  kPowerOfTwo,  // one bit, in the top limb
  kSparse,      // mostly zero limbs, top limb non-zero
};

// RandomOperand: a non-negative value of exactly `limbs` significant limbs.
inline BigInteger RandomOperand(std::mt19937_64& rng, uint32_t limbs, Shape shape) {
  BigInteger v;
  v.limbCount = limbs;
  for (uint32_t i = 0; i < limbs; ++i) {
    const uint32_t word = static_cast<uint32_t>(rng());
    switch (shape) {
      case Shape::kAllOnes: v.limbs[i] = 0xFFFFFFFFu; break;
      case Shape::kPowerOfTwo: v.limbs[i] = 0; break;
      case Shape::kSparse: v.limbs[i] = (rng() % 4 == 0) ? word : 0; break;
      default: v.limbs[i] = word; break;
    }
  }
  uint32_t& top = v.limbs[limbs - 1];
  if (shape == Shape::kPowerOfTwo) top = 1u << (rng() % 32);
  if (shape == Shape::kTopBitSet) top |= 0x80000000u;
  if (top == 0) top = 1 + static_cast<uint32_t>(rng() % 0xFFFFFFFFu);
  return v;
}

inline Shape RandomShape(std::mt19937_64& rng) {
  static constexpr Shape kShapes[] = {Shape::kRandom,    Shape::kRandom,  Shape::kTopBitSet,
                                      Shape::kTopBitSet, Shape::kAllOnes, Shape::kPowerOfTwo,
                                      Shape::kSparse};
  return kShapes[rng() % std::size(kShapes)];
}

// RandomLength: a limb count in [1, max], the edges 1, 2, max - 1 and max
// weighted up.
inline uint32_t RandomLength(std::mt19937_64& rng, uint32_t max) {
  switch (rng() % 6) {
    case 0: return 1;
    case 1: return max;
    case 2: return max > 1 ? max - 1 : 1;
    case 3: return max > 2 ? 2 : max;
    default: return 1 + static_cast<uint32_t>(rng() % max);
  }
}

// RandomValue: a RandomOperand of RandomLength(max) limbs and a random
// shape, drawn in that order on every compiler.
inline BigInteger RandomValue(std::mt19937_64& rng, uint32_t max) {
  const uint32_t length = RandomLength(rng, max);
  const Shape shape = RandomShape(rng);
  return RandomOperand(rng, length, shape);
}

// ---------------------------------------------------------------------------
// OpenSSL's BIGNUM.

template <uint32_t C>
Bn ToBn(const BasicBigInteger<C>& value) {
  const bool negative = value.sign != 0;
  const BasicBigInteger<C> magnitude = negative ? Negate(value) : value;
  const CryptoBuffer bytes = magnitude.ToBytes(magnitude.ByteLength());
  Bn bn(BN_bin2bn(bytes.data(), static_cast<int>(bytes.length()), nullptr));
  BN_set_negative(bn.get(), negative ? 1 : 0);
  return bn;
}

// BnHex: the value in the form Hex gives.
inline std::string BnHex(const BIGNUM* bn) {
  char* raw = BN_bn2hex(bn);
  std::string text(raw);
  OPENSSL_free(raw);
  const size_t start = !text.empty() && text[0] == '-' ? 1 : 0;
  size_t first = text.find_first_not_of('0', start);
  if (first == std::string::npos) return "0";
  std::string out = text.substr(0, start) + text.substr(first);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

inline BigInteger FromBn(const BIGNUM* bn) {
  std::vector<uint8_t> bytes(static_cast<size_t>(BN_num_bytes(bn)));
  BN_bn2bin(bn, bytes.data());
  BigInteger value = BigInteger::FromBytes(std::span<const uint8_t>(bytes));
  value.Normalize();
  return BN_is_negative(bn) ? Negate(value) : value;
}

}  // namespace orrery::test_support

#endif  // ORRERY_TESTS_SUPPORT_BIG_INTEGER_H_
