#include "crypto/secret_arithmetic.h"

#include <algorithm>
#include <bit>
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

// WordPair: two words, one SSE2 register on x86-64, whose baseline has
// SSE2 (the compiler splits it into general registers on targets without
// vectors).
using WordPair = uint64_t __attribute__((vector_size(16)));

inline WordPair LoadPair(const uint64_t* words) {
  WordPair pair;
  std::memcpy(&pair, words, sizeof pair);
  return pair;
}

inline void StorePair(const WordPair& pair, uint64_t* words) {
  std::memcpy(words, &pair, sizeof pair);
}

// EntryMasks: the masks of the table entries in turn, all ones for the
// entry at `index` (below 2^32) and zero for the others, hidden from the
// optimiser as MaskOf hides its own, so that the selection cannot become a
// branch. With SSE2 a mask is one comparison of the entry's number with
// the index, in 32-bit lanes, instead of a chain of scalar steps and a
// move into the vector register.
#if defined(__SSE2__)
class EntryMasks {
 public:
  explicit EntryMasks(uint64_t index) : wanted_(Lanes{} + static_cast<uint32_t>(index)) {}
  WordPair Next() {
    auto equal = position_ == wanted_;
    __asm__("" : "+x"(equal));
    position_ += 1;
    return std::bit_cast<WordPair>(equal);
  }

 private:
  using Lanes = uint32_t __attribute__((vector_size(16)));
  Lanes wanted_;
  Lanes position_ = {};
};
#else
class EntryMasks {
 public:
  explicit EntryMasks(uint64_t index) : index_(index) {}
  WordPair Next() {
    const uint64_t mask = MaskIfZero(entry_ ^ index_);
    ++entry_;
    return WordPair{mask, mask};
  }

 private:
  uint64_t index_;
  uint64_t entry_ = 0;
};
#endif

// Select: r = table[index], reading every entry so that the index leaves
// no trace in the addresses touched. Eight words at a time, gathered in
// four registers over the whole table and only then stored: the compiler
// would reload and store r for every entry if the gathering went into r,
// which may alias the table as far as it can tell, and nothing of the
// entry is left in memory but r.
template <uint32_t K>
void Select(const MontgomeryWords& m, const uint64_t (*table)[kMaxWords], uint32_t entries,
            uint64_t index, uint64_t* r) {
  const uint32_t k = montgomery::Words<K>(m);
  uint32_t j = 0;
  for (; j + 8 <= k; j += 8) {
    WordPair picked[4] = {};
    EntryMasks masks(index);
#pragma GCC unroll 4
    for (uint32_t i = 0; i < entries; ++i) {
      const WordPair mask = masks.Next();
#pragma GCC unroll 4
      for (uint32_t p = 0; p < 4; ++p) picked[p] |= LoadPair(table[i] + j + 2 * p) & mask;
    }
#pragma GCC unroll 4
    for (uint32_t p = 0; p < 4; ++p) StorePair(picked[p], r + j + 2 * p);
  }
  // Words past the last eight, for the word counts without kernels of
  // their own (K = 0). Left out where K fixes a multiple of eight: GCC
  // otherwise warns about the dead loop's bounds when targeting 32 bits.
  if constexpr (K == 0 || K % 8 != 0) {
    for (; j < k; ++j) {
      uint64_t picked = 0;
      for (uint32_t i = 0; i < entries; ++i) picked |= table[i][j] & MaskIfZero(i ^ index);
      r[j] = picked;
    }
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
      montgomery::Square<K>(m, table[i / 2], table[i]);
    } else {
      montgomery::Product<K>(m, table[i - 1], table[1], table[i]);
    }
  }
  uint64_t acc[kMaxWords];
  uint64_t factor[kMaxWords];
  const uint32_t windows = (bits + width - 1) / width;
  if (windows == 0) {
    std::memcpy(r, one_form, sizeof(uint64_t) * k);
    return;
  }
  Select<K>(m, table, entries, ExponentWindow(e, (windows - 1) * width, width), acc);
  for (uint32_t w = windows - 1; w-- > 0;) {
    for (uint32_t i = 0; i < width; ++i) montgomery::Square<K>(m, acc, acc);
    Select<K>(m, table, entries, ExponentWindow(e, w * width, width), factor);
    montgomery::Product<K>(m, acc, factor, acc);
  }
  std::memcpy(r, acc, sizeof(uint64_t) * k);
  // Only the entries written hold secrets.
  SecureZero(table, sizeof table[0] * entries);
  SecureZero(acc, sizeof acc);
  SecureZero(factor, sizeof factor);
}

}  // namespace

// The constants come from the modulus' length alone: 2^(32 (L - 1)) is
// at most n (its top limb is not zero), doublings take it to R mod n, k more
// give 2^k R, and six Montgomery squarings (each doubling the exponent of
// 2) give 2^(64 k) R = R^2 mod n. No step looks at the value.
SecretModulus::SecretModulus(const BigInteger& n) {
  const uint32_t length = n.UsedLimbs();
  montgomery::SetModulus(n.limbs, length, m_);
  const uint32_t start = 32 * (length - 1);
  one_.words[start / 64] = uint64_t{1} << (start % 64);
  // Equal to n only for n = 1; adding zero subtracts it then.
  AddMod(one_, Residue(), one_);
  for (uint32_t i = start; i < 64 * m_.k; ++i) Double(one_);
  square_ = one_;
  for (uint32_t i = 0; i < m_.k; ++i) Double(square_);
  for (int i = 0; i < 6; ++i) Multiply(square_, square_, square_);
}

SecretModulus::~SecretModulus() {
  SecureZero(&m_, sizeof m_);
  SecureZero(&one_, sizeof one_);
  SecureZero(&square_, sizeof square_);
}

uint32_t SecretModulus::Words() const { return m_.k; }

void SecretModulus::AddMod(const Residue& a, const Residue& b, Residue& r) const {
  const uint32_t k = m_.k;
  uint64_t carry = 0;
  for (uint32_t i = 0; i < k; ++i) {
    const u128 s = static_cast<u128>(a.words[i]) + b.words[i] + carry;
    r.words[i] = static_cast<uint64_t>(s);
    carry = static_cast<uint64_t>(s >> 64);
  }
  // Below 2n now: subtract n once when the sum carried out of the top word
  // or the subtraction does not borrow.
  uint64_t difference[kMaxWords];
  uint64_t borrow = 0;
  for (uint32_t i = 0; i < k; ++i) {
    const u128 d = static_cast<u128>(r.words[i]) - m_.n[i] - borrow;
    difference[i] = static_cast<uint64_t>(d);
    borrow = static_cast<uint64_t>(d >> 64) & 1;
  }
  const uint64_t take = MaskOf((carry | (borrow ^ 1)) & 1);
  for (uint32_t i = 0; i < k; ++i) r.words[i] = (difference[i] & take) | (r.words[i] & ~take);
  SecureZero(difference, sizeof difference);
}

void SecretModulus::Double(Residue& r) const { AddMod(r, r, r); }

// a = sum of A_j R^j over k-word chunks A_j < R; a product of A_j by
// (R^(j + shift + 1) mod n) is A_j R^(j + shift) mod n, whatever A_j's size.
void SecretModulus::Accumulate(std::span<const uint32_t> a, const Residue& first_power,
                               Residue& r) const {
  const uint32_t k = m_.k;
  Residue sum;
  Residue power = first_power;
  Residue chunk;
  for (size_t offset = 0; offset < a.size(); offset += 2 * k) {
    const size_t length = std::min<size_t>(2 * k, a.size() - offset);
    chunk = Residue();
    montgomery::PackWords(a.data() + offset, static_cast<uint32_t>(length), k, chunk.words);
    Multiply(chunk, power, chunk);
    AddMod(sum, chunk, sum);
    Multiply(power, square_, power);
  }
  r = sum;
  SecureZero(&chunk, sizeof chunk);
  SecureZero(&sum, sizeof sum);
}

void SecretModulus::Reduce(std::span<const uint32_t> a, Residue& r) const {
  Accumulate(a, one_, r);
}

void SecretModulus::ToMontgomery(std::span<const uint32_t> a, Residue& r) const {
  Accumulate(a, square_, r);
}

void SecretModulus::Multiply(const Residue& a, const Residue& b, Residue& r) const {
  montgomery::Dispatch(m_.k, [&](auto words) {
    montgomery::Product<decltype(words)::value>(m_, a.words, b.words, r.words);
  });
}

void SecretModulus::FromMontgomery(const Residue& a, Residue& r) const {
  montgomery::Dispatch(m_.k, [&](auto words) {
    montgomery::ReducePortable<decltype(words)::value>(m_, a.words, r.words);
  });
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
  montgomery::Dispatch(m_.k, [&](auto words) {
    FixedWindowPower<decltype(words)::value>(m_, one_.words, base_form.words, e, r.words);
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
  BigInteger modulus = n;
  modulus.Normalize();
  uint32_t limbs[2 * kMaxWords];
  ModExpSecret(base, e, modulus, limbs);
  const uint32_t length = modulus.UsedLimbs();
  std::memcpy(r.limbs, limbs, sizeof(uint32_t) * length);
  r.limbCount = length;
  r.Normalize();
  SecureZero(limbs, sizeof limbs);
  return r;
}

}  // namespace orrery
