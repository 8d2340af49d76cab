#include "crypto/modular_arithmetic.h"

#include <algorithm>
#include <cstring>

#include "crypto/limb_arithmetic.h"
#include "crypto/montgomery_words.h"
#include "crypto/uint128.h"

namespace orrery {

namespace {

// unsigned __int128 where the compiler has it, else a class.
using u128 = WideUnsigned;

// Magnitude: |a| in limbs (room for one limb more than a stored value, for
// -2^(32 MaxLimbs)), and its significant length.
struct Magnitude {
  uint32_t limbs[MaxLimbs + 1];
  uint32_t length;
};

Magnitude MagnitudeOf(const BigInteger& a) {
  Magnitude m;
  const uint32_t written = limbs::MagnitudeOfImage(a.limbs, a.UsedLimbs(), a.sign != 0, m.limbs);
  m.length = limbs::SignificantLength(m.limbs, written);
  return m;
}

// FromLimbs: the non-negative value of `length` limbs, normalised; zero when
// it does not fit.
BigInteger FromLimbs(const uint32_t* source, uint32_t length) {
  BigInteger r;
  length = limbs::SignificantLength(source, length);
  if (length == 0 || length > MaxLimbs) return r;
  std::memcpy(r.limbs, source, sizeof(uint32_t) * length);
  r.limbCount = length;
  return r;
}

uint32_t SignificantLimbs(const BigInteger& a) {
  return limbs::SignificantLength(a.limbs, a.UsedLimbs());
}

// NegatedInverse32: -x^-1 modulo 2^32 for an odd x, by the Newton steps of
// montgomery::NegatedInverse64.
uint32_t NegatedInverse32(uint32_t x) {
  uint32_t inverse = x;
  for (int i = 0; i < 4; ++i) inverse *= 2 - x * inverse;
  return 0u - inverse;
}

// ---------------------------------------------------------------------------
// Sliding-window exponentiation for ModExp, whose exponent and operands are
// public. The radix here is 2^(64 k); it never leaves ModExp, whose result
// does not depend on it.

using montgomery::kMaxWords;
using montgomery::MontgomeryWords;
using montgomery::Words;

template <uint32_t K>
void MontgomeryProduct(const MontgomeryWords& m, const uint64_t* a, const uint64_t* b,
                       uint64_t* r) {
  montgomery::Product<K>(m, a, b, r);
}

template <uint32_t K>
void MontgomerySquare(const MontgomeryWords& m, const uint64_t* a, uint64_t* r) {
  montgomery::Square<K>(m, a, r);
}

// WindowBits: the sliding-window width for an exponent of `bits` bits,
// trading the 2^(w-1) table products against one product per window.
uint32_t WindowBits(uint32_t bits) {
  if (bits > 671) return 6;
  if (bits > 239) return 5;
  if (bits > 79) return 4;
  if (bits > 23) return 3;
  return 1;
}

// Power: base^e in Montgomery form for a base in Montgomery form, and
// then out of it, by left-to-right sliding windows over the exponent's
// `bits` bits (the top one set) with a table of odd powers.
template <uint32_t K>
void Power(const MontgomeryWords& m, const uint64_t* base, const BigInteger& e, uint32_t bits,
           uint64_t* result) {
  const uint32_t k = Words<K>(m);
  const uint32_t window = WindowBits(bits);
  const uint32_t table_size = 1u << (window - 1);
  uint64_t table[1u << 5][kMaxWords];
  std::memcpy(table[0], base, sizeof(uint64_t) * k);
  if (table_size > 1) {
    uint64_t square[kMaxWords];
    MontgomerySquare<K>(m, table[0], square);
    for (uint32_t i = 1; i < table_size; ++i) {
      MontgomeryProduct<K>(m, table[i - 1], square, table[i]);
    }
  }

  auto bit = [&e](int32_t index) { return ((e.limbs[index / 32] >> (index % 32)) & 1) != 0; };
  uint64_t acc[kMaxWords];
  int32_t i = static_cast<int32_t>(bits) - 1;
  // The top window starts the accumulator instead of squaring a one.
  bool started = false;
  while (i >= 0) {
    if (!bit(i)) {
      MontgomerySquare<K>(m, acc, acc);
      --i;
      continue;
    }
    int32_t low = std::max<int32_t>(i - static_cast<int32_t>(window) + 1, 0);
    while (!bit(low)) ++low;
    uint32_t value = 0;
    for (int32_t j = i; j >= low; --j) value = (value << 1) | (bit(j) ? 1 : 0);
    if (started) {
      for (int32_t j = low; j <= i; ++j) MontgomerySquare<K>(m, acc, acc);
      MontgomeryProduct<K>(m, acc, table[value >> 1], acc);
    } else {
      std::memcpy(acc, table[value >> 1], sizeof(uint64_t) * k);
      started = true;
    }
    i = low - 1;
  }
  // Out of Montgomery form: a product by 1, of which only the reduction
  // is left to do.
  montgomery::ReducePortable<K>(m, acc, result);
}

#ifdef __SIZEOF_INT128__
// ToMontgomeryForm: base 2^(64 k) mod n for a base below 2^(64 k), the
// remainder of schoolbook division on 64-bit words (Knuth's algorithm D):
// a quarter of the word products of the same division on 32-bit limbs.
void ToMontgomeryForm(const MontgomeryWords& m, const uint64_t* base, uint64_t* r) {
  const uint32_t k = m.k;
  // Normalised so that the divisor's top bit is set, which keeps each
  // estimated quotient word at most two above the true one.
  const int shift = __builtin_clzll(m.n[k - 1]);
  auto shifted = [shift](uint64_t high, uint64_t low) {
    return shift == 0 ? high : (high << shift) | (low >> (64 - shift));
  };
  uint64_t d[kMaxWords];
  for (uint32_t i = 0; i < k; ++i) d[i] = shifted(m.n[i], i > 0 ? m.n[i - 1] : 0);
  // The dividend, 2k + 1 words; its low k words are zero. One word more
  // below it (storage[0], u[-1]) lets the quotient estimate read two words
  // under the top when k is 1.
  uint64_t storage[2 * kMaxWords + 2] = {};
  uint64_t* u = storage + 1;
  for (uint32_t i = 0; i < k; ++i) u[k + i] = shifted(base[i], i > 0 ? base[i - 1] : 0);
  u[2 * k] = shifted(0, base[k - 1]);
  const uint64_t d_high = d[k - 1];
  const uint64_t d_next = k > 1 ? d[k - 2] : 0;
  for (uint32_t j = k + 1; j-- > 0;) {
    const u128 top = (static_cast<u128>(u[j + k]) << 64) | u[j + k - 1];
    // u[j + k] <= d_high: the remainder so far is below the divisor.
    u128 q = u[j + k] >= d_high ? ~uint64_t{0} : top / d_high;
    u128 rest = top - q * d_high;
    while ((rest >> 64) == 0 && q * d_next > ((rest << 64) | storage[j + k - 1])) {
      --q;
      rest += d_high;
    }
    const uint64_t q_word = static_cast<uint64_t>(q);
    // One chain: each word's borrow joins the carry into the next word's
    // subtrahend. That never overflows, since the high word of
    // q d[i] + carry reaches 2^64 - 1 only with a low word of zero, which
    // borrows nothing.
    uint64_t carry = 0;
    for (uint32_t i = 0; i < k; ++i) {
      const u128 p = static_cast<u128>(q_word) * d[i] + carry;
      const auto low = static_cast<uint64_t>(p);
      carry = static_cast<uint64_t>(p >> 64) + (u[j + i] < low ? 1 : 0);
      u[j + i] -= low;
    }
    const u128 difference = static_cast<u128>(u[j + k]) - carry;
    u[j + k] = static_cast<uint64_t>(difference);
    if ((static_cast<uint64_t>(difference >> 64) & 1) != 0) {
      // The estimate was one too high: add the divisor back.
      uint64_t add_carry = 0;
      for (uint32_t i = 0; i < k; ++i) {
        const u128 sum = static_cast<u128>(u[j + i]) + d[i] + add_carry;
        u[j + i] = static_cast<uint64_t>(sum);
        add_carry = static_cast<uint64_t>(sum >> 64);
      }
      u[j + k] += add_carry;
    }
  }
  for (uint32_t i = 0; i < k; ++i) {
    r[i] = shift == 0 ? u[i] : (u[i] >> shift) | (u[i + 1] << (64 - shift));
  }
}
#endif

}  // namespace

BigInteger ModMultiply(const BigInteger& a, const BigInteger& b, const BigInteger& m) {
  const uint32_t length_m = SignificantLimbs(m);
  if (m.sign != 0 || length_m == 0) return BigInteger();
  const Magnitude magnitude_a = MagnitudeOf(a);
  const Magnitude magnitude_b = MagnitudeOf(b);
  if (magnitude_a.length == 0 || magnitude_b.length == 0) return BigInteger();
  uint32_t product[2 * (MaxLimbs + 1)];
  limbs::MultiplyMagnitudes(magnitude_a.limbs, magnitude_a.length, magnitude_b.limbs,
                            magnitude_b.length, product);
  uint32_t r[MaxLimbs];
  if (!limbs::DivideMagnitudes(product, magnitude_a.length + magnitude_b.length, m.limbs, length_m,
                               nullptr, r)) {
    return BigInteger();
  }
  if ((a.sign != 0) != (b.sign != 0) && limbs::SignificantLength(r, length_m) != 0) {
    // A negative product leaves m - (|a b| mod m).
    limbs::SubtractFromModulus(m.limbs, r, length_m);
  }
  return FromLimbs(r, length_m);
}

BigInteger Gcd(const BigInteger& a, const BigInteger& b) {
  Magnitude p = MagnitudeOf(a);
  Magnitude q = MagnitudeOf(b);
  if (limbs::CompareMagnitudes(p.limbs, p.length, q.limbs, q.length) < 0) std::swap(p, q);
  while (q.length != 0) {
    uint32_t r[MaxLimbs + 1];
    if (!limbs::DivideMagnitudes(p.limbs, p.length, q.limbs, q.length, nullptr, r)) {
      return BigInteger();
    }
    p = q;
    std::memcpy(q.limbs, r, sizeof(uint32_t) * p.length);
    q.length = limbs::SignificantLength(q.limbs, p.length);
  }
  return FromLimbs(p.limbs, p.length);
}

BigInteger ExtendedGcd(const BigInteger& a, const BigInteger& b, BigInteger& x, BigInteger& y) {
  if (a.sign != 0 || b.sign != 0) {
    x = BigInteger();
    y = BigInteger();
    return BigInteger();
  }
  // The coefficients stay below the operands in magnitude, but the products
  // formed on the way may not; working values keep them whole.
  WorkingInteger x0 = WorkingInteger::FromSmall(1);
  WorkingInteger x1;
  WorkingInteger y0;
  WorkingInteger y1 = WorkingInteger::FromSmall(1);
  WorkingInteger r0 = ChangeCapacity<WorkingLimbs>(a);
  WorkingInteger r1 = ChangeCapacity<WorkingLimbs>(b);
  r0.status = 0;
  r1.status = 0;
  WorkingInteger quotient;
  WorkingInteger remainder;
  while (!r1.IsZero()) {
    DivMod(r0, r1, quotient, remainder);
    WorkingInteger next_x = Subtract(x0, Multiply(quotient, x1));
    WorkingInteger next_y = Subtract(y0, Multiply(quotient, y1));
    r0 = r1;
    r1 = remainder;
    x0 = x1;
    x1 = next_x;
    y0 = y1;
    y1 = next_y;
  }
  x = ChangeCapacity<MaxLimbs>(x0);
  y = ChangeCapacity<MaxLimbs>(y0);
  return ChangeCapacity<MaxLimbs>(r0);
}

BigInteger ModInverse(const BigInteger& a, const BigInteger& m) {
  if (m.sign != 0 || SignificantLimbs(m) == 0) return BigInteger();
  BigInteger t = a;
  t.status = 0;
  if (a.sign != 0 || IsAtLeast(a, m)) t = Mod(a, m);
  BigInteger x;
  BigInteger y;
  const BigInteger g = ExtendedGcd(m, t, x, y);
  (void)g;  // Not checked: callers choose coprime arguments.
  if (y.sign != 0) {
    y = Add(y, m);
    y.Normalize();
  }
  return y;
}

MontgomeryConstants MontgomerySetup(const BigInteger& n) {
  MontgomeryConstants c;
  const uint32_t length = SignificantLimbs(n);
  if (n.sign != 0 || length == 0 || !n.IsOdd()) return c;
  c.radixR.limbs[length] = 1;
  c.radixR.limbCount = length + 1;
  uint32_t r[MaxLimbs];
  if (!limbs::DivideMagnitudes(c.radixR.limbs, length + 1, n.limbs, length, nullptr, r)) return c;
  c.rModN = FromLimbs(r, length);
  c.r2ModN = ModMultiply(c.rModN, c.rModN, n);
  c.nPrime = NegatedInverse32(n.limbs[0]);
  return c;
}

BigInteger MontgomeryMultiply(const BigInteger& a, const BigInteger& b, const BigInteger& n,
                              uint32_t n_prime) {
  const uint32_t length_n = SignificantLimbs(n);
  if (n.sign != 0 || a.sign != 0 || b.sign != 0 || length_n == 0 || !n.IsOdd()) {
    return BigInteger();
  }
  const uint32_t length_a = SignificantLimbs(a);
  if (length_a > length_n) return BigInteger();
  const uint32_t length_b = std::max<uint32_t>(SignificantLimbs(b), 1);
  // t stays below b + n; one limb above that holds each step's sum before
  // its low limb is dropped.
  const uint32_t length_t = std::max(length_b, length_n) + 2;
  uint32_t t[MaxLimbs + 3] = {};
  for (uint32_t i = 0; i < length_n; ++i) {
    const uint32_t ai = i < length_a ? a.limbs[i] : 0;
    const uint32_t u = (t[0] + ai * b.limbs[0]) * n_prime;
    uint64_t carry = 0;
    for (uint32_t j = 0; j < length_t; ++j) {
      const uint64_t bj = j < length_b ? b.limbs[j] : 0;
      const uint64_t nj = j < length_n ? n.limbs[j] : 0;
      const u128 s = static_cast<u128>(bj * ai) + nj * u + t[j] + carry;
      t[j] = static_cast<uint32_t>(s);
      carry = static_cast<uint64_t>(s >> 32);
    }
    std::memmove(t, t + 1, sizeof(uint32_t) * (length_t - 1));
    t[length_t - 1] = 0;
  }
  if (limbs::CompareMagnitudes(t, length_t, n.limbs, length_n) >= 0) {
    uint64_t borrow = 0;
    for (uint32_t j = 0; j < length_t; ++j) {
      const uint64_t nj = j < length_n ? n.limbs[j] : 0;
      const uint64_t d = uint64_t{t[j]} - nj - borrow;
      t[j] = static_cast<uint32_t>(d);
      borrow = d >> 63;
    }
  }
  return FromLimbs(t, length_t);
}

// The power is unique, so the exponentiation is free to differ from a
// fixed four-bit window over 32-bit Montgomery products: it works on 64-bit
// words (a quarter of the word products), squares with a dedicated routine,
// and sizes its window to the exponent, so that 65537 costs 16 squarings and
// one product instead of also building a 15-entry table.
BigInteger ModExp(const BigInteger& base, const BigInteger& e, const BigInteger& n) {
  const uint32_t length_n = SignificantLimbs(n);
  if (n.sign != 0 || e.sign != 0 || base.sign != 0 || length_n == 0 || !n.IsOdd()) {
    return BigInteger();
  }
  const uint32_t bits = e.BitLength();
  const uint32_t length_base = SignificantLimbs(base);
  if (bits == 0 || length_base > length_n) return BigInteger();
  if (length_n == 1 && n.limbs[0] == 1) return BigInteger();

  MontgomeryWords m;
  montgomery::SetModulus(n.limbs, length_n, m);

  // The base in Montgomery form: (base 2^(64 k)) mod n, by one division.
  uint64_t base_form[kMaxWords];
#ifdef __SIZEOF_INT128__
  uint64_t base_words[kMaxWords];
  montgomery::PackWords(base.limbs, length_base, m.k, base_words);
  ToMontgomeryForm(m, base_words, base_form);
#else
  uint32_t shifted[limbs::kMaxDividendLimbs] = {};
  std::memcpy(shifted + 2 * m.k, base.limbs, sizeof(uint32_t) * length_base);
  uint32_t reduced[MaxLimbs];
  if (!limbs::DivideMagnitudes(shifted, 2 * m.k + length_base, n.limbs, length_n, nullptr,
                               reduced)) {
    return BigInteger();
  }
  montgomery::PackWords(reduced, length_n, m.k, base_form);
#endif
  uint64_t result[kMaxWords];
  montgomery::Dispatch(
      m.k, [&](auto words) { Power<decltype(words)::value>(m, base_form, e, bits, result); });
  uint32_t result_limbs[2 * kMaxWords];
  montgomery::UnpackWords(result, m.k, result_limbs);
  return FromLimbs(result_limbs, 2 * m.k);
}

}  // namespace orrery
