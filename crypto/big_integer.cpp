/*
 * Implements the arithmetic of BasicBigInteger for both capacities. Addition, subtraction,
 * comparison and the shifts work directly on the two's complement images, reading limbs past an
 * operand's width as its fill limb. Multiplication and division first turn the operands into
 * unsigned magnitudes, hand them to the limbs:: routines, and rebuild a signed, normalised result
 * with FromMagnitude. That helper returns zero whenever the result would not fit. The explicit
 * instantiations at the end supply every function that the header's extern template lines promise.
 */
#include "crypto/big_integer.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "crypto/limb_arithmetic.h"

namespace orrery {

namespace {

template <uint32_t C>
using Int = BasicBigInteger<C>;

// LimbAt: limb i of a's two's complement image, extended with fill limbs.
template <uint32_t C>
uint32_t LimbAt(const Int<C>& a, uint32_t i) {
  // Reading the fill limb past the used width lets operands of different widths be combined limb
  // by limb as if both were sign-extended; for -1 stored as the single limb 0xFFFFFFFF with sign
  // 1, LimbAt(-1, 5) is 0xFFFFFFFF.
  return i < a.UsedLimbs() ? a.limbs[i] : a.FillLimb();
}

// MagnitudeOf: |a| into out (room for C + 1 limbs); returns the number of
// limbs written, leading zeros included.
template <uint32_t C>
uint32_t MagnitudeOf(const Int<C>& a, uint32_t* out) {
  return limbs::MagnitudeOfImage(a.limbs, a.UsedLimbs(), a.sign != 0, out);
}

// FromMagnitude: (negative ? -1 : 1) * magnitude, normalised; zero when it
// does not fit in C limbs.
template <uint32_t C>
Int<C> FromMagnitude(const uint32_t* magnitude, uint32_t length, bool negative) {
  // r starts as zero, so every early return below yields zero with status 0.
  Int<C> r;
  length = limbs::SignificantLength(magnitude, length);
  if (length == 0) return r;
  if (!negative) {
    // A positive result keeps the magnitude limbs as they are; its top limb is non-zero after
    // SignificantLength, so it is already normalised.
    if (length > C) return r;
    std::memcpy(r.limbs, magnitude, sizeof(uint32_t) * length);
    r.limbCount = length;
    return r;
  }
  // A negative value may need one limb more than C: the magnitude 2^(32C) has C + 1 limbs, and its
  // image is C zero limbs under a 0xFFFFFFFF limb, which trims to C zero limbs with sign 1, that
  // is -2^(32C).
  if (length > C + 1) return r;
  uint32_t image[C + 1];
  uint64_t carry = 1;
  // Computes ~magnitude + 1 over length limbs. For magnitude [5], image[0] is 0xFFFFFFFB, and with
  // sign 1 this reads 0xFFFFFFFB - 2^32 = -5.
  for (uint32_t i = 0; i < length; ++i) {
    const uint64_t t = uint64_t{~magnitude[i]} + carry;
    image[i] = static_cast<uint32_t>(t);
    carry = t >> 32;
  }
  uint32_t n = length;
  while (n > 1 && image[n - 1] == 0xFFFFFFFFu) --n;
  if (n > C) return r;
  std::memcpy(r.limbs, image, sizeof(uint32_t) * n);
  r.limbCount = n;
  r.sign = 1;
  return r;
}

// AddOrSubtract: a + b, or a + ~b + 1, over the wider operand's limbs, with
// the sign words added as one more digit; a sum that overflows that width
// takes one more limb.
template <uint32_t C>
Int<C> AddOrSubtract(const Int<C>& a, const Int<C>& b, bool subtract) {
  Int<C> r;
  const uint32_t n = std::max(a.UsedLimbs(), b.UsedLimbs());
  // Subtraction is a + ~b + 1: each limb of b is XORed with all ones, and the carry starts at 1.
  const uint32_t flip = subtract ? 0xFFFFFFFFu : 0;
  uint64_t carry = subtract ? 1 : 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint64_t s = uint64_t{LimbAt(a, i)} + (LimbAt(b, i) ^ flip) + carry;
    r.limbs[i] = static_cast<uint32_t>(s);
    carry = s >> 32;
  }
  const uint32_t sign_a = a.sign != 0 ? 1 : 0;
  // Complementing b also complements its sign word, so the sign digit of ~b is b's sign flipped.
  const uint32_t sign_b = (b.sign != 0 ? 1 : 0) ^ (subtract ? 1 : 0);
  // The sum is R + (carry - sign_a - sign_b) * 2^(32n) with d = carry - sign_a - sign_b in [-2,
  // 1]. d = 1 or d = -2 does not fit n limbs, and these are exactly the cases where (t > 1)
  // differs from carry. For 0xFFFFFFFF + 1 (both signs 0, carry 1, t 1) the result is limbs [0, 1]
  // with sign 0.
  const uint32_t t = sign_a + sign_b + static_cast<uint32_t>(carry);
  if ((t > 1) != (carry != 0)) {
    if (n >= C) return Int<C>();  // The sum needs one limb more than the capacity.
    // For d = -2 the extra limb 0xFFFFFFFE under sign 1 supplies -2 * 2^(32n). For d = 1 the extra
    // limb is 1 under sign 0. In both cases sign_a equals the needed sign.
    r.limbs[n] = sign_a != 0 ? 0xFFFFFFFEu : 1;
    r.limbCount = n + 1;
    r.sign = sign_a;
  } else {
    r.limbCount = n;
    // Here d is 0 or -1, so the sign is 1 exactly when t is odd: t = 2 gives d = 0, and t = 3
    // gives d = -1.
    r.sign = t & 1;
  }
  return r;
}

// SignificantLimbs: the limbs of a non-negative value below its leading
// zero limbs (0 for zero).
template <uint32_t C>
uint32_t SignificantLimbs(const Int<C>& a) {
  // Used only on values with sign 0, where zero limbs are the redundant ones.
  return limbs::SignificantLength(a.limbs, a.UsedLimbs());
}

bool HexDigitValue(char c, uint32_t& value) {
  if (c >= '0' && c <= '9') {
    value = static_cast<uint32_t>(c - '0');
  } else if (c >= 'a' && c <= 'f') {
    value = static_cast<uint32_t>(c - 'a' + 10);
  } else if (c >= 'A' && c <= 'F') {
    value = static_cast<uint32_t>(c - 'A' + 10);
  } else {
    return false;
  }
  return true;
}

}  // namespace

template <uint32_t Capacity>
BasicBigInteger<Capacity> BasicBigInteger<Capacity>::FromBytes(std::span<const uint8_t> bytes) {
  BasicBigInteger r;
  // The size check comes before the empty check, and it relies on the limbs being zero-initialised
  // by their member initialiser; the result is always non-negative.
  if (bytes.size() > size_t{4} * Capacity) {
    r.status = kIntegerTooLarge;
    return r;
  }
  if (bytes.empty()) return r;
  const uint32_t length = static_cast<uint32_t>(bytes.size());
  r.limbCount = (length + 3) / 4;
  for (uint32_t i = 0; i < length; ++i) {
    // For bytes 01 02 03 04 05, length 5 gives 2 limbs: bytes[4] lands in bits 0..7 of limb 0, and
    // bytes[0] in bits 0..7 of limb 1, giving [0x02030405, 0x01]. Leading zero bytes leave zero
    // top limbs in place.
    const uint32_t position = length - 1 - i;  // bytes[position] holds bits 8i .. 8i + 7
    r.limbs[i / 4] |= uint32_t{bytes[position]} << (8 * (i % 4));
  }
  return r;
}

template <uint32_t Capacity>
BasicBigInteger<Capacity> BasicBigInteger<Capacity>::FromHex(const char* text) {
  BasicBigInteger r;
  if (text == nullptr) return r;
  // The bound of one digit past the capacity lets an overlong string be rejected without scanning
  // it to its end.
  const size_t length = strnlen(text, size_t{8} * Capacity + 1);
  if (length == 0 || length > size_t{8} * Capacity) return r;
  for (size_t i = 0; i < length; ++i) {
    uint32_t digit = 0;
    // A bad digit returns a fresh zero, discarding the limbs already filled.
    if (!HexDigitValue(text[length - 1 - i], digit)) return BasicBigInteger();
    r.limbs[i / 8] |= digit << (4 * (i % 8));
  }
  // Eight digits per limb, rounded up: nine digits give two limbs.
  r.limbCount = static_cast<uint32_t>((length + 7) / 8);
  return r;
}

template <uint32_t Capacity>
BasicBigInteger<Capacity> BasicBigInteger<Capacity>::FromSmall(uint16_t value) {
  BasicBigInteger r;
  // Relies on the default limbCount of 1 and sign of 0.
  r.limbs[0] = value;
  return r;
}

template <uint32_t Capacity>
CryptoBuffer BasicBigInteger<Capacity>::ToBytes(uint32_t length) const {
  // ByteLength looks only at the limbs, so a negative value is written as its raw image.
  const uint32_t significant = ByteLength();
  CryptoBuffer out;
  if (significant > length) {
    out.status = kIntegerTooLongForLength;
    return out;
  }
  // The zero bytes written first form the left padding. Value 0x0102 with length 4 gives 00 00 01
  // 02.
  out.bytes.assign(length, 0);
  for (uint32_t i = 0; i < significant; ++i) {
    out.bytes[length - 1 - i] = static_cast<uint8_t>(limbs[i / 4] >> (8 * (i % 4)));
  }
  return out;
}

template <uint32_t Capacity>
CryptoBuffer BasicBigInteger<Capacity>::ToMinimalBytes() const {
  const uint8_t fill = sign != 0 ? 0xFF : 0x00;
  // Starts from every byte of the used limbs and strips leading fill bytes, but never the last
  // one: zero gives 00, -1 gives FF, and 0x80 gives 80.
  uint32_t kept = 4 * UsedLimbs();
  while (kept > 1 &&
         static_cast<uint8_t>(limbs[(kept - 1) / 4] >> (8 * ((kept - 1) % 4))) == fill) {
    --kept;
  }
  CryptoBuffer out;
  out.bytes.resize(kept);
  for (uint32_t i = 0; i < kept; ++i) {
    out.bytes[kept - 1 - i] = static_cast<uint8_t>(limbs[i / 4] >> (8 * (i % 4)));
  }
  return out;
}

template <uint32_t Capacity>
uint32_t BasicBigInteger<Capacity>::ByteLength() const {
  return (BitLength() + 7) / 8;
}

template <uint32_t Capacity>
uint32_t BasicBigInteger<Capacity>::BitLength() const {
  const uint32_t n = limbs::SignificantLength(limbs, UsedLimbs());
  if (n == 0) return 0;
  // The full limbs below the top significant one contribute 32 bits each, plus the top limb's own
  // width. Limbs [x, 0x100] give 32 + (32 - 23) = 41.
  return 32 * (n - 1) + static_cast<uint32_t>(32 - std::countl_zero(limbs[n - 1]));
}

template <uint32_t Capacity>
void BasicBigInteger<Capacity>::Normalize() {
  const uint32_t fill = FillLimb();
  uint32_t n = UsedLimbs();
  while (n > 1 && limbs[n - 1] == fill) --n;
  // This also clamps an out-of-range limbCount even when no limb was stripped, and the next line
  // collapses any non-zero sign word to 1.
  limbCount = n;
  sign = sign != 0 ? 1 : 0;
}

template <uint32_t Capacity>
void BasicBigInteger<Capacity>::ExtendTo(uint32_t n) {
  const uint32_t used = UsedLimbs();
  n = std::min(n, Capacity);
  if (n <= used) {
    // A limbCount outside [1, capacity] is rewritten to its clamped reading even when nothing
    // grows.
    limbCount = used;
    return;
  }
  const uint32_t fill = FillLimb();
  // Adding a fill limb keeps the value: under sign 1, a top limb of 0xFFFFFFFF adds 0xFFFFFFFF *
  // 2^(32n) and the sign term moves down by the same amount.
  for (uint32_t i = used; i < n; ++i) limbs[i] = fill;
  limbCount = n;
}

template <uint32_t Capacity>
bool BasicBigInteger<Capacity>::TestBit(uint32_t index) const {
  // A bit past the used limbs reads the fill limb, so high bits of a negative value test as 1.
  return ((LimbAt(*this, index / 32) >> (index % 32)) & 1) != 0;
}

template <uint32_t Capacity>
void BasicBigInteger<Capacity>::SetBit(uint32_t index) {
  const uint32_t limb = index / 32;
  if (limb >= Capacity) return;
  // Extending first makes sure the target limb is inside limbCount before it is modified.
  ExtendTo(limb + 1);
  limbs[limb] |= uint32_t{1} << (index % 32);
}

template <uint32_t Capacity>
bool BasicBigInteger<Capacity>::IsZero() const {
  // The sign check is needed because zero limbs under sign 1 stand for -2^(32n), not zero.
  return sign == 0 && limbs::SignificantLength(limbs, UsedLimbs()) == 0;
}

template <uint32_t To, uint32_t From>
BasicBigInteger<To> ChangeCapacity(const BasicBigInteger<From>& a) {
  BasicBigInteger<To> r;
  // The status is copied before the fit check, so it survives even when the result is zero.
  r.status = a.status;
  const uint32_t fill = a.FillLimb();
  // Redundant top limbs are stripped before the size test, so a WorkingInteger with surplus fill
  // limbs still converts.
  uint32_t n = a.UsedLimbs();
  while (n > 1 && a.limbs[n - 1] == fill) --n;
  if (n > To) return r;
  std::memcpy(r.limbs, a.limbs, sizeof(uint32_t) * n);
  r.limbCount = n;
  r.sign = a.sign != 0 ? 1 : 0;
  return r;
}

template <uint32_t C>
BasicBigInteger<C> Add(const BasicBigInteger<C>& a, const BasicBigInteger<C>& b) {
  return AddOrSubtract(a, b, false);
}

template <uint32_t C>
void AddInPlace(BasicBigInteger<C>& a, const BasicBigInteger<C>& b) {
  // AddOrSubtract returns status 0, so the receiver's status is saved and restored. Because the
  // result is built before it is assigned, a and b may be the same object.
  const StatusCode status = a.status;
  a = AddOrSubtract(a, b, false);
  a.status = status;
}

template <uint32_t C>
BasicBigInteger<C> Subtract(const BasicBigInteger<C>& a, const BasicBigInteger<C>& b) {
  BasicBigInteger<C> r = AddOrSubtract(a, b, true);
  // Only this form normalises; SubtractInPlace keeps the raw width.
  r.Normalize();
  return r;
}

template <uint32_t C>
void SubtractInPlace(BasicBigInteger<C>& a, const BasicBigInteger<C>& b) {
  const StatusCode status = a.status;
  a = AddOrSubtract(a, b, true);
  a.status = status;
}

template <uint32_t C>
bool IsAtLeast(const BasicBigInteger<C>& a, const BasicBigInteger<C>& b) {
  const bool negative_a = a.sign != 0;
  const bool negative_b = b.sign != 0;
  // With differing signs, a >= b exactly when b is the negative one.
  if (negative_a != negative_b) return negative_b;
  // Same sign: the two's complement images compare as unsigned numbers.
  for (uint32_t i = std::max(a.UsedLimbs(), b.UsedLimbs()); i-- > 0;) {
    const uint32_t limb_a = LimbAt(a, i);
    const uint32_t limb_b = LimbAt(b, i);
    if (limb_a != limb_b) return limb_a > limb_b;
  }
  return true;
}

template <uint32_t C>
bool Equals(const BasicBigInteger<C>& a, const BasicBigInteger<C>& b) {
  // A non-zero sign always means a negative value, since the limbs stay below 2^(32n). After this
  // check, comparing the sign-extended limbs ignores redundant top limbs.
  if ((a.sign != 0) != (b.sign != 0)) return false;
  for (uint32_t i = std::max(a.UsedLimbs(), b.UsedLimbs()); i-- > 0;) {
    if (LimbAt(a, i) != LimbAt(b, i)) return false;
  }
  return true;
}

template <uint32_t C>
bool Differs(const BasicBigInteger<C>& a, const BasicBigInteger<C>& b) {
  return !Equals(a, b);
}

template <uint32_t C>
BasicBigInteger<C> MultiplyLimb(const BasicBigInteger<C>& a, uint32_t w) {
  if (a.sign != 0) {
    // MagnitudeOf may write C + 1 limbs, and one more slot receives the final carry.
    uint32_t magnitude[C + 2];
    const uint32_t length = MagnitudeOf(a, magnitude);
    uint64_t carry = 0;
    for (uint32_t i = 0; i < length; ++i) {
      const uint64_t t = uint64_t{magnitude[i]} * w + carry;
      magnitude[i] = static_cast<uint32_t>(t);
      carry = t >> 32;
    }
    magnitude[length] = static_cast<uint32_t>(carry);
    return FromMagnitude<C>(magnitude, length + 1, true);
  }
  BasicBigInteger<C> r;
  const uint32_t n = a.UsedLimbs();
  uint64_t carry = 0;
  for (uint32_t i = 0; i < n; ++i) {
    // For a = [0x80000000] and w = 2, t is 2^32, giving limbs [0, 1] and limbCount 2.
    const uint64_t t = uint64_t{a.limbs[i]} * w + carry;
    r.limbs[i] = static_cast<uint32_t>(t);
    carry = t >> 32;
  }
  if (n == C) {
    // No room for the carry limb: a zero carry is simply left out.
    if (carry != 0) return BasicBigInteger<C>();
    r.limbCount = n;
    return r;
  }
  r.limbs[n] = static_cast<uint32_t>(carry);
  r.limbCount = n + 1;
  return r;
}

template <uint32_t C>
void ShiftInLimb(BasicBigInteger<C>& a, uint32_t w) {
  const uint32_t n = a.UsedLimbs();
  // A top limb equal to the fill limb is redundant, so it can be pushed out instead of growing:
  // [5, 0] with w 7 becomes [7, 5], and [5] becomes [7, 5] too.
  const bool grows = a.limbs[n - 1] != a.FillLimb();
  if (grows && n == C) {
    const StatusCode status = a.status;
    // The in-place overflow rule leaves zero behind but keeps the receiver's status.
    a = BasicBigInteger<C>();
    a.status = status;
    return;
  }
  const uint32_t kept = grows ? n : n - 1;
  std::memmove(a.limbs + 1, a.limbs, sizeof(uint32_t) * kept);
  a.limbs[0] = w;
  a.limbCount = kept + 1;
}

template <uint32_t C>
void ShiftOutLimb(BasicBigInteger<C>& a) {
  const uint32_t n = a.UsedLimbs();
  if (n == 1) {
    // This is floor division: -5 becomes -1, and a small positive value becomes 0.
    a.limbs[0] = a.FillLimb();
    a.limbCount = 1;
    return;
  }
  std::memmove(a.limbs, a.limbs + 1, sizeof(uint32_t) * (n - 1));
  a.limbCount = n - 1;
}

template <uint32_t C>
void ShiftRightOne(BasicBigInteger<C>& a) {
  const uint32_t n = a.UsedLimbs();
  for (uint32_t i = 0; i < n; ++i) {
    // The top limb takes its high bit from the fill limb, which makes the shift arithmetic: -1
    // stays -1, and 3 becomes 1.
    const uint32_t above = i + 1 < n ? a.limbs[i + 1] : a.FillLimb();
    a.limbs[i] = (a.limbs[i] >> 1) | (above << 31);
  }
  a.limbCount = n;
}

template <uint32_t C>
BasicBigInteger<C> Multiply(const BasicBigInteger<C>& a, const BasicBigInteger<C>& b) {
  uint32_t magnitude_a[C + 1];
  uint32_t magnitude_b[C + 1];
  // The magnitudes may carry leading zero limbs, so they are trimmed before multiplying; a zero
  // operand returns zero directly.
  const uint32_t length_a = limbs::SignificantLength(magnitude_a, MagnitudeOf(a, magnitude_a));
  const uint32_t length_b = limbs::SignificantLength(magnitude_b, MagnitudeOf(b, magnitude_b));
  if (length_a == 0 || length_b == 0) return BasicBigInteger<C>();
  // The product of two magnitudes of up to C + 1 limbs each needs up to 2C + 2 limbs;
  // FromMagnitude then returns zero if it does not fit C.
  uint32_t product[2 * C + 2];
  limbs::MultiplyMagnitudes(magnitude_a, length_a, magnitude_b, length_b, product);
  return FromMagnitude<C>(product, length_a + length_b, (a.sign != 0) != (b.sign != 0));
}

template <uint32_t C>
uint32_t QuotientLimb(const BasicBigInteger<C>& a, const BasicBigInteger<C>& m) {
  if (a.sign != 0 || m.sign != 0) return 0;
  const uint32_t length_m = SignificantLimbs(m);
  if (length_m == 0) return 0;
  const uint32_t length_a = SignificantLimbs(a);
  uint32_t quotient[C + 1];
  if (!limbs::DivideMagnitudes(a.limbs, length_a, m.limbs, length_m, quotient, nullptr)) return 0;
  // This is the limb count of the quotient that DivideMagnitudes writes, with a dividend shorter
  // than the divisor giving a single limb.
  const uint32_t length_q = length_a >= length_m ? length_a - length_m + 1 : 1;
  // A quotient of more than one limb is out of contract: the largest limb
  // still satisfies m * q <= a.
  if (limbs::SignificantLength(quotient, length_q) > 1) return 0xFFFFFFFFu;
  return quotient[0];
}

// Quotient limbs are estimated from the top limbs of the running remainder
// and corrected, instead of being found by a binary search over all 2^32
// limb values: the quotient and remainder are the same, for a small part of
// the limb products.
template <uint32_t C>
void DivMod(const BasicBigInteger<C>& a, const BasicBigInteger<C>& m, BasicBigInteger<C>& quotient,
            BasicBigInteger<C>& remainder) {
  // q and r start as zero, so a violated precondition or a failed division leaves both outputs
  // zero.
  BasicBigInteger<C> q;
  BasicBigInteger<C> r;
  const uint32_t length_m = SignificantLimbs(m);
  if (a.sign == 0 && m.sign == 0 && length_m != 0) {
    const uint32_t length_a = SignificantLimbs(a);
    uint32_t q_limbs[C + 1];
    uint32_t r_limbs[C + 1];
    if (limbs::DivideMagnitudes(a.limbs, length_a, m.limbs, length_m, q_limbs, r_limbs)) {
      q = FromMagnitude<C>(q_limbs, length_a >= length_m ? length_a - length_m + 1 : 1, false);
      r = FromMagnitude<C>(r_limbs, length_m, false);
    }
  }
  // The outputs are written only after all reads of a and m, so quotient or remainder may alias
  // either input.
  quotient = q;
  remainder = r;
}

template <uint32_t C>
BasicBigInteger<C> Divide(const BasicBigInteger<C>& a, const BasicBigInteger<C>& m) {
  BasicBigInteger<C> q;
  BasicBigInteger<C> r;
  DivMod(a, m, q, r);
  return q;
}

template <uint32_t C>
BasicBigInteger<C> Mod(const BasicBigInteger<C>& a, const BasicBigInteger<C>& m) {
  const uint32_t length_m = SignificantLimbs(m);
  if (m.sign != 0 || length_m == 0) return BasicBigInteger<C>();
  uint32_t magnitude[C + 1];
  const uint32_t length_a = limbs::SignificantLength(magnitude, MagnitudeOf(a, magnitude));
  // The remainder is below m, so C limbs suffice, while the magnitude of a negative a may need C +
  // 1.
  uint32_t r[C];
  if (!limbs::DivideMagnitudes(magnitude, length_a, m.limbs, length_m, nullptr, r)) {
    return BasicBigInteger<C>();
  }
  // A zero remainder stays zero, so -10 mod 5 is 0, not 5. For -7 mod 5, the remainder 2 becomes 5
  // - 2 = 3.
  if (a.sign != 0 && limbs::SignificantLength(r, length_m) != 0) {
    // A negative a leaves m - (|a| mod m).
    limbs::SubtractFromModulus(m.limbs, r, length_m);
  }
  return FromMagnitude<C>(r, length_m, false);
}

template <uint32_t C>
uint32_t ModLimb(const BasicBigInteger<C>& a, uint32_t m) {
  if (m == 0) return 0;
  uint32_t magnitude[C + 1];
  const uint32_t length = MagnitudeOf(a, magnitude);
  const uint32_t r = limbs::RemainderByLimb(magnitude, length, m);
  // For a = -7 and m = 5, r is 2 and the result is 3.
  return (a.sign != 0 && r != 0) ? m - r : r;
}

// Explicitly instantiates every free function and the struct for one capacity. The list must match
// ORRERY_BIG_INTEGER_DECLARE, since the extern template lines there suppress implicit
// instantiation in other files.
#define ORRERY_BIG_INTEGER_INSTANTIATE(C)                                                         \
  template struct BasicBigInteger<C>;                                                             \
  template BasicBigInteger<C> Add(const BasicBigInteger<C>&, const BasicBigInteger<C>&);          \
  template void AddInPlace(BasicBigInteger<C>&, const BasicBigInteger<C>&);                       \
  template BasicBigInteger<C> Subtract(const BasicBigInteger<C>&, const BasicBigInteger<C>&);     \
  template void SubtractInPlace(BasicBigInteger<C>&, const BasicBigInteger<C>&);                  \
  template bool IsAtLeast(const BasicBigInteger<C>&, const BasicBigInteger<C>&);                  \
  template bool Equals(const BasicBigInteger<C>&, const BasicBigInteger<C>&);                     \
  template bool Differs(const BasicBigInteger<C>&, const BasicBigInteger<C>&);                    \
  template BasicBigInteger<C> MultiplyLimb(const BasicBigInteger<C>&, uint32_t);                  \
  template void ShiftInLimb(BasicBigInteger<C>&, uint32_t);                                       \
  template void ShiftOutLimb(BasicBigInteger<C>&);                                                \
  template void ShiftRightOne(BasicBigInteger<C>&);                                               \
  template BasicBigInteger<C> Multiply(const BasicBigInteger<C>&, const BasicBigInteger<C>&);     \
  template uint32_t QuotientLimb(const BasicBigInteger<C>&, const BasicBigInteger<C>&);           \
  template void DivMod(const BasicBigInteger<C>&, const BasicBigInteger<C>&, BasicBigInteger<C>&, \
                       BasicBigInteger<C>&);                                                      \
  template BasicBigInteger<C> Divide(const BasicBigInteger<C>&, const BasicBigInteger<C>&);       \
  template BasicBigInteger<C> Mod(const BasicBigInteger<C>&, const BasicBigInteger<C>&);          \
  template uint32_t ModLimb(const BasicBigInteger<C>&, uint32_t);

// ChangeCapacity has two capacity parameters, so all four To/From pairs below are instantiated
// separately, the same-capacity ones included.
ORRERY_BIG_INTEGER_INSTANTIATE(MaxLimbs)
ORRERY_BIG_INTEGER_INSTANTIATE(WorkingLimbs)
#undef ORRERY_BIG_INTEGER_INSTANTIATE

template BasicBigInteger<MaxLimbs> ChangeCapacity<MaxLimbs, WorkingLimbs>(
    const BasicBigInteger<WorkingLimbs>&);
template BasicBigInteger<WorkingLimbs> ChangeCapacity<WorkingLimbs, MaxLimbs>(
    const BasicBigInteger<MaxLimbs>&);
template BasicBigInteger<MaxLimbs> ChangeCapacity<MaxLimbs, MaxLimbs>(
    const BasicBigInteger<MaxLimbs>&);
template BasicBigInteger<WorkingLimbs> ChangeCapacity<WorkingLimbs, WorkingLimbs>(
    const BasicBigInteger<WorkingLimbs>&);

}  // namespace orrery
