/*
 * Implements the limb-level arithmetic on unsigned little-endian arrays of 32-bit limbs: trimming
 * leading zero limbs, turning a two's complement image into a magnitude, subtracting from a
 * modulus, comparing, schoolbook multiplication, remainder by a single limb, and long division.
 * Each function works on caller-owned buffers with explicit lengths, and 64-bit intermediates hold
 * every carry and borrow. DivideMagnitudes builds its quotient and remainder in local arrays and
 * copies them out only at the end, which is why its outputs may overlap its inputs.
 */
#include "crypto/limb_arithmetic.h"

#include <bit>
#include <cstring>

namespace orrery::limbs {

uint32_t SignificantLength(const uint32_t* a, uint32_t length) {
  while (length > 0 && a[length - 1] == 0) --length;
  return length;
}

uint32_t MagnitudeOfImage(const uint32_t* image, uint32_t length, bool negative,
                          uint32_t* magnitude) {
  if (!negative) {
    std::memmove(magnitude, image, sizeof(uint32_t) * length);
    return length;
  }
  // Negation is computed as ~x + 1, and the starting carry of 1 is the +1. For image {0} the value
  // is -2^32: the loop leaves limb 0 with a carry of 1, so the result is {0, 1}, which is 2^32.
  uint64_t carry = 1;
  for (uint32_t i = 0; i < length; ++i) {
    const uint64_t t = uint64_t{~image[i]} + carry;
    magnitude[i] = static_cast<uint32_t>(t);
    carry = t >> 32;
  }
  magnitude[length] = static_cast<uint32_t>(carry);
  return length + 1;
}

void SubtractFromModulus(const uint32_t* m, uint32_t* r, uint32_t length) {
  uint64_t borrow = 0;
  for (uint32_t i = 0; i < length; ++i) {
    const uint64_t d = uint64_t{m[i]} - r[i] - borrow;
    r[i] = static_cast<uint32_t>(d);
    // A difference below zero wraps to near 2^64, so bit 63 is the borrow. With m[i] = 0 and r[i]
    // = 1, d is 2^64 - 1 and the borrow is 1.
    borrow = d >> 63;
  }
}

int CompareMagnitudes(const uint32_t* a, uint32_t a_length, const uint32_t* b, uint32_t b_length) {
  a_length = SignificantLength(a, a_length);
  b_length = SignificantLength(b, b_length);
  if (a_length != b_length) return a_length < b_length ? -1 : 1;
  for (uint32_t i = a_length; i-- > 0;) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

void MultiplyMagnitudes(const uint32_t* a, uint32_t a_length, const uint32_t* b, uint32_t b_length,
                        uint32_t* product) {
  // Rows accumulate into product, so it must start at zero. When a limb of a is zero and its row
  // is skipped, product[i + b_length] keeps that zero, because earlier rows stop below it.
  std::memset(product, 0, sizeof(uint32_t) * (a_length + b_length));
  for (uint32_t i = 0; i < a_length; ++i) {
    const uint64_t ai = a[i];
    if (ai == 0) continue;
    uint64_t carry = 0;
    for (uint32_t j = 0; j < b_length; ++j) {
      // (2^32 - 1)^2 + 2 (2^32 - 1) = 2^64 - 1: the sum cannot wrap.
      const uint64_t t = ai * b[j] + product[i + j] + carry;
      product[i + j] = static_cast<uint32_t>(t);
      carry = t >> 32;
    }
    product[i + b_length] = static_cast<uint32_t>(carry);
  }
}

uint32_t RemainderByLimb(const uint32_t* a, uint32_t a_length, uint32_t m) {
  if (m == 0) return 0;
  uint64_t r = 0;
  // Horner's rule runs from the top limb; r < m keeps (r << 32) | a[i] within 64 bits.
  for (uint32_t i = a_length; i-- > 0;) r = ((r << 32) | a[i]) % m;
  return static_cast<uint32_t>(r);
}

bool DivideMagnitudes(const uint32_t* a, uint32_t a_length, const uint32_t* m, uint32_t m_length,
                      uint32_t* quotient, uint32_t* remainder) {
  // Rejects a zero or untrimmed divisor, and a dividend too long for the local buffers, before
  // anything is written.
  if (m_length == 0 || m[m_length - 1] == 0 || a_length > kMaxDividendLimbs) return false;
  uint32_t q[kMaxDividendLimbs + 1];
  const uint32_t q_length = a_length >= m_length ? a_length - m_length + 1 : 1;

  if (a_length < m_length) {
    // The dividend is below the divisor: quotient 0, remainder a.
    uint32_t r[kMaxDividendLimbs];
    for (uint32_t i = 0; i < m_length; ++i) r[i] = i < a_length ? a[i] : 0;
    if (quotient != nullptr) quotient[0] = 0;
    if (remainder != nullptr) std::memcpy(remainder, r, sizeof(uint32_t) * m_length);
    return true;
  }

  // Short division by one limb: since r < d, cur stays below 2^64 and each quotient limb fits in
  // 32 bits.
  if (m_length == 1) {
    const uint64_t d = m[0];
    uint64_t r = 0;
    for (uint32_t i = a_length; i-- > 0;) {
      const uint64_t cur = (r << 32) | a[i];
      q[i] = static_cast<uint32_t>(cur / d);
      r = cur % d;
    }
    if (quotient != nullptr) std::memcpy(quotient, q, sizeof(uint32_t) * q_length);
    if (remainder != nullptr) remainder[0] = static_cast<uint32_t>(r);
    return true;
  }

  // Shift both so that the divisor's top limb has its top bit set; the
  // two-limb estimate of each quotient limb is then at most 2 too large.
  const int shift = std::countl_zero(m[m_length - 1]);
  uint32_t v[kMaxDividendLimbs];
  uint32_t u[kMaxDividendLimbs + 1];
  for (uint32_t i = m_length - 1; i > 0; --i) {
    // Each limb takes in the bits shifted out of the limb below it. shift == 0 is handled
    // separately because a shift by 32 is undefined.
    v[i] = shift == 0 ? m[i] : (m[i] << shift) | (m[i - 1] >> (32 - shift));
  }
  v[0] = m[0] << shift;
  // The dividend gains one top limb to hold the bits shifted out of a[a_length - 1], so the first
  // estimate has a limb above the divisor's length to read.
  u[a_length] = shift == 0 ? 0 : a[a_length - 1] >> (32 - shift);
  for (uint32_t i = a_length - 1; i > 0; --i) {
    u[i] = shift == 0 ? a[i] : (a[i] << shift) | (a[i - 1] >> (32 - shift));
  }
  u[0] = a[0] << shift;

  const uint64_t base = uint64_t{1} << 32;
  const uint64_t v_top = v[m_length - 1];
  const uint64_t v_next = v[m_length - 2];
  for (uint32_t j = a_length - m_length + 1; j-- > 0;) {
    const uint64_t numerator = (uint64_t{u[j + m_length]} << 32) | u[j + m_length - 1];
    uint64_t q_hat = numerator / v_top;
    uint64_t r_hat = numerator % v_top;
    // Knuth's test against the next divisor limb lowers q_hat while it is too large for the top
    // three limbs. Once r_hat reaches 2^32 the test can no longer hold, so the loop stops.
    while (q_hat >= base || q_hat * v_next > ((r_hat << 32) | u[j + m_length - 2])) {
      --q_hat;
      r_hat += v_top;
      if (r_hat >= base) break;
    }
    // u[j .. j + m_length] -= q_hat * v.
    uint64_t carry = 0;
    uint64_t borrow = 0;
    for (uint32_t i = 0; i < m_length; ++i) {
      const uint64_t p = q_hat * v[i] + carry;
      carry = p >> 32;
      // The low half of each partial product is subtracted here and its high half is carried into
      // the next limb; the borrow is again read from bit 63.
      const uint64_t difference = uint64_t{u[i + j]} - static_cast<uint32_t>(p) - borrow;
      u[i + j] = static_cast<uint32_t>(difference);
      borrow = difference >> 63;
    }
    const uint64_t top = uint64_t{u[j + m_length]} - carry - borrow;
    u[j + m_length] = static_cast<uint32_t>(top);
    if ((top >> 63) != 0) {
      // The estimate was one too large: add the divisor back once.
      --q_hat;
      uint64_t add_carry = 0;
      for (uint32_t i = 0; i < m_length; ++i) {
        const uint64_t sum = uint64_t{u[i + j]} + v[i] + add_carry;
        u[i + j] = static_cast<uint32_t>(sum);
        add_carry = sum >> 32;
      }
      // The carry out of the top limb is dropped, because it cancels the borrow that made top
      // negative.
      u[j + m_length] = static_cast<uint32_t>(u[j + m_length] + add_carry);
    }
    q[j] = static_cast<uint32_t>(q_hat);
  }

  if (quotient != nullptr) std::memcpy(quotient, q, sizeof(uint32_t) * q_length);
  if (remainder != nullptr) {
    uint32_t r[kMaxDividendLimbs];
    for (uint32_t i = 0; i < m_length; ++i) {
      // Undoes the normalising shift. The remainder is below v, so after shifting back it fits in
      // m_length limbs.
      r[i] = shift == 0 ? u[i] : (u[i] >> shift) | (u[i + 1] << (32 - shift));
    }
    std::memcpy(remainder, r, sizeof(uint32_t) * m_length);
  }
  return true;
}

}  // namespace orrery::limbs
