#include "crypto/modular_arithmetic.h"

#include <algorithm>
#include <cstring>

#include "crypto/limb_arithmetic.h"

namespace orrery {

namespace {

using u128 = unsigned __int128;

// Magnitude: |a| in limbs (room for one limb more than a stored value, for
// -2^2560), and its significant length.
struct Magnitude {
  uint32_t limbs[MaxLimbs + 1];
  uint32_t length;
};

Magnitude MagnitudeOf(const BigInteger& a) {
  Magnitude m;
  const uint32_t n = a.UsedLimbs();
  if (a.sign == 0) {
    std::memcpy(m.limbs, a.limbs, sizeof(uint32_t) * n);
    m.length = limbs::SignificantLength(m.limbs, n);
    return m;
  }
  uint64_t carry = 1;
  for (uint32_t i = 0; i < n; ++i) {
    const uint64_t t = uint64_t{~a.limbs[i]} + carry;
    m.limbs[i] = static_cast<uint32_t>(t);
    carry = t >> 32;
  }
  m.limbs[n] = static_cast<uint32_t>(carry);
  m.length = limbs::SignificantLength(m.limbs, n + 1);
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

// NegatedInverse32 / 64: -x^-1 modulo 2^32 or 2^64 for an odd x. Each
// Newton step x (2 - a x) doubles the number of correct low bits, and an
// odd x is its own inverse modulo 8.
uint32_t NegatedInverse32(uint32_t x) {
  uint32_t inverse = x;
  for (int i = 0; i < 4; ++i) inverse *= 2 - x * inverse;
  return 0u - inverse;
}

uint64_t NegatedInverse64(uint64_t x) {
  uint64_t inverse = x;
  for (int i = 0; i < 5; ++i) inverse *= 2 - x * inverse;
  return 0 - inverse;
}

// ---------------------------------------------------------------------------
// Montgomery arithmetic for ModExp, on 64-bit words of the modulus' size.
// The radix here is 2^(64 k); it never leaves ModExp, whose result does not
// depend on it.

constexpr uint32_t kMaxWords = MaxLimbs / 2;

struct MontgomeryWords {
  uint32_t k;                // words of the modulus
  uint64_t n[kMaxWords];     // the modulus
  uint64_t n0;               // -n^-1 mod 2^64
};

// SubtractModulusIfAbove: r = t mod n for t (k words plus `top`) below 2n.
void SubtractModulusIfAbove(const MontgomeryWords& m, const uint64_t* t, uint64_t top, uint64_t* r) {
  const uint32_t k = m.k;
  uint64_t difference[kMaxWords];
  uint64_t borrow = 0;
  for (uint32_t i = 0; i < k; ++i) {
    const u128 d = static_cast<u128>(t[i]) - m.n[i] - borrow;
    difference[i] = static_cast<uint64_t>(d);
    borrow = static_cast<uint64_t>(d >> 64) & 1;
  }
  const bool below = top < borrow;  // t - n is negative
  std::memcpy(r, below ? t : difference, sizeof(uint64_t) * k);
}

// MontgomeryProduct: r = a b 2^(-64 k) mod n for a, b < n (coarsely
// integrated operand scanning); r may alias a or b.
void MontgomeryProduct(const MontgomeryWords& m, const uint64_t* a, const uint64_t* b, uint64_t* r) {
  const uint32_t k = m.k;
  uint64_t t[kMaxWords + 2];
  std::memset(t, 0, sizeof(uint64_t) * (k + 2));
  for (uint32_t i = 0; i < k; ++i) {
    const uint64_t bi = b[i];
    uint64_t carry = 0;
    for (uint32_t j = 0; j < k; ++j) {
      const u128 p = static_cast<u128>(a[j]) * bi + t[j] + carry;
      t[j] = static_cast<uint64_t>(p);
      carry = static_cast<uint64_t>(p >> 64);
    }
    u128 s = static_cast<u128>(t[k]) + carry;
    t[k] = static_cast<uint64_t>(s);
    t[k + 1] = static_cast<uint64_t>(s >> 64);

    const uint64_t u = t[0] * m.n0;
    u128 p = static_cast<u128>(u) * m.n[0] + t[0];
    carry = static_cast<uint64_t>(p >> 64);
    for (uint32_t j = 1; j < k; ++j) {
      p = static_cast<u128>(u) * m.n[j] + t[j] + carry;
      t[j - 1] = static_cast<uint64_t>(p);
      carry = static_cast<uint64_t>(p >> 64);
    }
    s = static_cast<u128>(t[k]) + carry;
    t[k - 1] = static_cast<uint64_t>(s);
    t[k] = t[k + 1] + static_cast<uint64_t>(s >> 64);
  }
  SubtractModulusIfAbove(m, t, t[k], r);
}

// MontgomeryReduce: r = t 2^(-64 k) mod n for t (2k words, destroyed)
// below n 2^(64 k).
void MontgomeryReduce(const MontgomeryWords& m, uint64_t* t, uint64_t* r) {
  const uint32_t k = m.k;
  uint64_t extra = 0;
  for (uint32_t i = 0; i < k; ++i) {
    const uint64_t u = t[i] * m.n0;
    uint64_t carry = 0;
    for (uint32_t j = 0; j < k; ++j) {
      const u128 p = static_cast<u128>(u) * m.n[j] + t[i + j] + carry;
      t[i + j] = static_cast<uint64_t>(p);
      carry = static_cast<uint64_t>(p >> 64);
    }
    const u128 s = static_cast<u128>(t[i + k]) + carry + extra;
    t[i + k] = static_cast<uint64_t>(s);
    extra = static_cast<uint64_t>(s >> 64);
  }
  SubtractModulusIfAbove(m, t + k, extra, r);
}

// MontgomerySquare: r = a^2 2^(-64 k) mod n for a < n; the square costs
// about half the word products of a general product. r may alias a.
void MontgomerySquare(const MontgomeryWords& m, const uint64_t* a, uint64_t* r) {
  const uint32_t k = m.k;
  uint64_t t[2 * kMaxWords];
  std::memset(t, 0, sizeof(uint64_t) * 2 * k);
  // The products a[i] a[j] with i < j, once each.
  for (uint32_t i = 0; i + 1 < k; ++i) {
    const uint64_t ai = a[i];
    uint64_t carry = 0;
    for (uint32_t j = i + 1; j < k; ++j) {
      const u128 p = static_cast<u128>(ai) * a[j] + t[i + j] + carry;
      t[i + j] = static_cast<uint64_t>(p);
      carry = static_cast<uint64_t>(p >> 64);
    }
    t[i + k] = carry;
  }
  // Doubled, plus the squares a[i]^2 on the diagonal.
  uint64_t shifted_out = 0;
  for (uint32_t i = 0; i < 2 * k; ++i) {
    const uint64_t word = t[i];
    t[i] = (word << 1) | shifted_out;
    shifted_out = word >> 63;
  }
  uint64_t carry = 0;
  for (uint32_t i = 0; i < k; ++i) {
    const u128 square = static_cast<u128>(a[i]) * a[i];
    u128 s = static_cast<u128>(t[2 * i]) + static_cast<uint64_t>(square) + carry;
    t[2 * i] = static_cast<uint64_t>(s);
    s = static_cast<u128>(t[2 * i + 1]) + static_cast<uint64_t>(square >> 64) +
        static_cast<uint64_t>(s >> 64);
    t[2 * i + 1] = static_cast<uint64_t>(s);
    carry = static_cast<uint64_t>(s >> 64);
  }
  MontgomeryReduce(m, t, r);
}

void PackWords(const uint32_t* source, uint32_t length, uint32_t k, uint64_t* words) {
  for (uint32_t i = 0; i < k; ++i) {
    const uint64_t low = 2 * i < length ? source[2 * i] : 0;
    const uint64_t high = 2 * i + 1 < length ? source[2 * i + 1] : 0;
    words[i] = low | (high << 32);
  }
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
    uint64_t borrow = 0;
    for (uint32_t i = 0; i < length_m; ++i) {
      const uint64_t d = uint64_t{m.limbs[i]} - r[i] - borrow;
      r[i] = static_cast<uint32_t>(d);
      borrow = d >> 63;
    }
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
  m.k = (length_n + 1) / 2;
  PackWords(n.limbs, length_n, m.k, m.n);
  m.n0 = NegatedInverse64(m.n[0]);

  // The base in Montgomery form: (base 2^(64 k)) mod n, by one division.
  uint32_t shifted[limbs::kMaxDividendLimbs] = {};
  std::memcpy(shifted + 2 * m.k, base.limbs, sizeof(uint32_t) * length_base);
  uint32_t reduced[MaxLimbs];
  if (!limbs::DivideMagnitudes(shifted, 2 * m.k + length_base, n.limbs, length_n, nullptr,
                               reduced)) {
    return BigInteger();
  }

  // Odd powers base^1, base^3, ... base^(2^w - 1) for a sliding window.
  const uint32_t window = WindowBits(bits);
  const uint32_t table_size = 1u << (window - 1);
  uint64_t table[1u << 5][kMaxWords];
  PackWords(reduced, length_n, m.k, table[0]);
  if (table_size > 1) {
    uint64_t square[kMaxWords];
    MontgomerySquare(m, table[0], square);
    for (uint32_t i = 1; i < table_size; ++i) MontgomeryProduct(m, table[i - 1], square, table[i]);
  }

  auto bit = [&e](uint32_t index) { return ((e.limbs[index / 32] >> (index % 32)) & 1) != 0; };
  uint64_t acc[kMaxWords];
  bool started = false;
  int32_t i = static_cast<int32_t>(bits) - 1;
  while (i >= 0) {
    if (!bit(static_cast<uint32_t>(i))) {
      MontgomerySquare(m, acc, acc);  // the top bit is set, so acc is started here
      --i;
      continue;
    }
    int32_t low = std::max<int32_t>(i - static_cast<int32_t>(window) + 1, 0);
    while (!bit(static_cast<uint32_t>(low))) ++low;
    uint32_t value = 0;
    for (int32_t j = i; j >= low; --j) value = (value << 1) | (bit(static_cast<uint32_t>(j)) ? 1 : 0);
    if (started) {
      for (int32_t j = low; j <= i; ++j) MontgomerySquare(m, acc, acc);
      MontgomeryProduct(m, acc, table[value >> 1], acc);
    } else {
      std::memcpy(acc, table[value >> 1], sizeof(uint64_t) * m.k);
      started = true;
    }
    i = low - 1;
  }

  // Out of Montgomery form: reduce acc as a 2k-word value.
  uint64_t wide[2 * kMaxWords] = {};
  std::memcpy(wide, acc, sizeof(uint64_t) * m.k);
  uint64_t result[kMaxWords];
  MontgomeryReduce(m, wide, result);
  uint32_t result_limbs[MaxLimbs];
  for (uint32_t w = 0; w < m.k; ++w) {
    result_limbs[2 * w] = static_cast<uint32_t>(result[w]);
    result_limbs[2 * w + 1] = static_cast<uint32_t>(result[w] >> 32);
  }
  return FromLimbs(result_limbs, 2 * m.k);
}

}  // namespace orrery
