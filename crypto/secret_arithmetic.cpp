#include "crypto/secret_arithmetic.h"

#include <cstring>

#include "crypto/crypto_buffer.h"

namespace orrery {

namespace {

using montgomery::MaskIfZero;
using montgomery::MaskOf;
using montgomery::MontgomeryWords;
using montgomery::u128;

constexpr uint32_t kMaxWords = montgomery::kMaxWords;
constexpr uint32_t kMaxWindow = 5;

// Window: the fixed window width for an exponent of `bits` bits; the wider
// window's table (and its scan) pays off only on long exponents.
uint32_t Window(uint32_t bits) { return bits > 512 ? kMaxWindow : 4; }

// ExponentWindow: bits [position, position + width) of e, zero above its
// limbs. Only public positions and lengths steer it.
uint64_t ExponentWindow(std::span<const uint32_t> e, uint32_t position, uint32_t width) {
  const uint32_t index = position / 32;
  const uint64_t low = index < e.size() ? e[index] : 0;
  const uint64_t high = index + 1 < e.size() ? e[index + 1] : 0;
  return ((low | (high << 32)) >> (position % 32)) & ((uint64_t{1} << width) - 1);
}

// Select: r = table[index], reading every entry so that the index leaves
// no trace in the addresses touched.
void Select(const uint64_t (*table)[kMaxWords], uint32_t entries, uint32_t k, uint64_t index,
            uint64_t* r) {
  std::memset(r, 0, sizeof(uint64_t) * k);
  for (uint32_t i = 0; i < entries; ++i) {
    const uint64_t mask = MaskIfZero(i ^ index);
    for (uint32_t j = 0; j < k; ++j) r[j] |= table[i][j] & mask;
  }
}

template <uint32_t K>
void FixedWindowPower(const MontgomeryWords& m, const uint64_t* one_form, const uint64_t* base_form,
                      std::span<const uint32_t> e, uint64_t* r) {
  const uint32_t k = montgomery::Words<K>(m);
  const uint32_t bits = 32 * static_cast<uint32_t>(e.size());
  const uint32_t width = Window(bits);
  const uint32_t entries = 1u << width;
  uint64_t table[1u << kMaxWindow][kMaxWords];
  std::memcpy(table[0], one_form, sizeof(uint64_t) * k);
  std::memcpy(table[1], base_form, sizeof(uint64_t) * k);
  for (uint32_t i = 2; i < entries; ++i) {
    if (i % 2 == 0) {
      montgomery::SquarePortable<K>(m, table[i / 2], table[i]);
    } else {
      montgomery::ProductPortable<K>(m, table[i - 1], table[1], table[i]);
    }
  }
  uint64_t acc[kMaxWords];
  uint64_t factor[kMaxWords];
  const uint32_t windows = (bits + width - 1) / width;
  if (windows == 0) {
    std::memcpy(r, one_form, sizeof(uint64_t) * k);
    return;
  }
  Select(table, entries, k, ExponentWindow(e, (windows - 1) * width, width), acc);
  for (uint32_t w = windows - 1; w-- > 0;) {
    for (uint32_t i = 0; i < width; ++i) montgomery::SquarePortable<K>(m, acc, acc);
    Select(table, entries, k, ExponentWindow(e, w * width, width), factor);
    montgomery::ProductPortable<K>(m, acc, factor, acc);
  }
  std::memcpy(r, acc, sizeof(uint64_t) * k);
  SecureZero(table, sizeof table);
  SecureZero(acc, sizeof acc);
  SecureZero(factor, sizeof factor);
}

}  // namespace

SecretModulus::SecretModulus(const BigInteger& n) {
  montgomery::SetModulus(n.limbs, n.UsedLimbs(), m_);
}

SecretModulus::~SecretModulus() { SecureZero(&m_, sizeof m_); }

uint32_t SecretModulus::Words() const { return m_.k; }

// The residue is built one bit at a time, doubling and subtracting n by a
// mask, so that no quotient estimate (whose corrections branch on the
// value) is needed. Two passes over k words per bit cost little beside an
// exponentiation.
void SecretModulus::ShiftIn(std::span<const uint32_t> a, uint32_t zero_bits, Residue& r) const {
  const uint32_t k = m_.k;
  std::memset(r.words, 0, sizeof r.words);
  uint64_t difference[kMaxWords];
  auto double_and_add = [&](uint64_t bit) {
    uint64_t carry = bit;
    for (uint32_t i = 0; i < k; ++i) {
      const uint64_t w = r.words[i];
      r.words[i] = (w << 1) | carry;
      carry = w >> 63;
    }
    // Below 2n now: subtract n once when the doubling carried out of the
    // top word or the subtraction does not borrow.
    uint64_t borrow = 0;
    for (uint32_t i = 0; i < k; ++i) {
      const u128 d = static_cast<u128>(r.words[i]) - m_.n[i] - borrow;
      difference[i] = static_cast<uint64_t>(d);
      borrow = static_cast<uint64_t>(d >> 64) & 1;
    }
    const uint64_t take = MaskOf((carry | (borrow ^ 1)) & 1);
    for (uint32_t i = 0; i < k; ++i) r.words[i] = (difference[i] & take) | (r.words[i] & ~take);
  };
  for (size_t limb = a.size(); limb-- > 0;) {
    for (int bit = 31; bit >= 0; --bit) double_and_add((a[limb] >> bit) & 1);
  }
  for (uint32_t i = 0; i < zero_bits; ++i) double_and_add(0);
  SecureZero(difference, sizeof difference);
}

void SecretModulus::Reduce(std::span<const uint32_t> a, Residue& r) const { ShiftIn(a, 0, r); }

void SecretModulus::ToMontgomery(std::span<const uint32_t> a, Residue& r) const {
  ShiftIn(a, 64 * m_.k, r);
}

void SecretModulus::Multiply(const Residue& a, const Residue& b, Residue& r) const {
  montgomery::Dispatch(m_.k, [&](auto words) {
    montgomery::ProductPortable<decltype(words)::value>(m_, a.words, b.words, r.words);
  });
}

void SecretModulus::FromMontgomery(const Residue& a, Residue& r) const {
  Residue one;
  one.words[0] = 1;
  Multiply(a, one, r);
}

void SecretModulus::SubtractMod(const Residue& a, const Residue& b, Residue& r) const {
  const uint32_t k = m_.k;
  uint64_t borrow = 0;
  for (uint32_t i = 0; i < k; ++i) {
    const u128 d = static_cast<u128>(a.words[i]) - b.words[i] - borrow;
    r.words[i] = static_cast<uint64_t>(d);
    borrow = static_cast<uint64_t>(d >> 64) & 1;
  }
  // A borrow means a < b: add n back, by a mask.
  const uint64_t add = MaskOf(borrow);
  uint64_t carry = 0;
  for (uint32_t i = 0; i < k; ++i) {
    const u128 s = static_cast<u128>(r.words[i]) + (m_.n[i] & add) + carry;
    r.words[i] = static_cast<uint64_t>(s);
    carry = static_cast<uint64_t>(s >> 64);
  }
}

void SecretModulus::Power(const Residue& base_form, std::span<const uint32_t> e, Residue& r) const {
  Residue one_form;
  const uint32_t one = 1;
  ToMontgomery(std::span<const uint32_t>(&one, 1), one_form);
  montgomery::Dispatch(m_.k, [&](auto words) {
    FixedWindowPower<decltype(words)::value>(m_, one_form.words, base_form.words, e, r.words);
  });
}

uint64_t SecretModulus::EqualMask(const Residue& a, const Residue& b) const {
  uint64_t difference = 0;
  for (uint32_t i = 0; i < m_.k; ++i) difference |= a.words[i] ^ b.words[i];
  return MaskIfZero(difference);
}

void UnpackResidue(const SecretModulus::Residue& r, uint32_t k, uint32_t* limbs) {
  montgomery::UnpackWords(r.words, k, limbs);
}

void ModExpSecret(const BigInteger& base, const BigInteger& e, const BigInteger& n,
                  uint32_t* result) {
  const SecretModulus modulus(n);
  SecretModulus::Residue x;
  modulus.ToMontgomery(std::span<const uint32_t>(base.limbs, base.UsedLimbs()), x);
  modulus.Power(x, std::span<const uint32_t>(e.limbs, e.UsedLimbs()), x);
  modulus.FromMontgomery(x, x);
  UnpackResidue(x, modulus.Words(), result);
  SecureZero(&x, sizeof x);
}

BigInteger ModExpConstantTime(const BigInteger& base, const BigInteger& e, const BigInteger& n) {
  BigInteger r;
  if (n.IsNegative() || !n.IsOdd() || base.IsNegative() || e.IsNegative()) return r;
  uint32_t limbs[2 * kMaxWords];
  ModExpSecret(base, e, n, limbs);
  const uint32_t length = n.UsedLimbs();
  std::memcpy(r.limbs, limbs, sizeof(uint32_t) * length);
  r.limbCount = length;
  r.Normalize();
  SecureZero(limbs, sizeof limbs);
  return r;
}

}  // namespace orrery
