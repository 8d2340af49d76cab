// BigInteger: the signed multi-precision integer of the cryptographic layer.
//
// Conventions (every function below relies on them):
// - Limbs are 32-bit, least significant first. `limbCount` limbs are in use
//   (at least 1).
// - The value is two's complement with the sign held apart: `sign` stands
//   for every limb above `limbCount` (all ones when non-zero, all zeros when
//   0). value = sum(limbs[i] * 2^(32 i)) - sign * 2^(32 limbCount).
//   The fill limb is 0xFFFFFFFF for a negative value, 0 otherwise. Any
//   non-zero `sign` word reads as negative; results always carry 0 or 1.
// - Capacity: a stored value (BigInteger) has room for MaxLimbs limbs, 80
//   (2560 bits) unless the build widens it; working values inside the
//   arithmetic (WorkingInteger) have WorkingLimbs = 2 MaxLimbs, so the full
//   product of two stored values fits before it is reduced. Nothing here
//   allocates except the CryptoBuffer results of the byte conversions.
// - Redundant top limbs (equal to the fill limb) are allowed; Normalize
//   removes them. Add, MultiplyLimb, FromBytes and FromHex may leave them;
//   Subtract, Multiply, DivMod, Divide, Mod and the modular operations
//   return normalised values.
// - Operands are inputs and are never changed: where the arithmetic needs an
//   operand extended or normalised (Add, Subtract, IsAtLeast, Equals), it
//   works on a copy, which gives the same results. "In place" operations
//   change only their first argument; any argument may alias any other.
// - `status` is set only by FromBytes (kIntegerTooLarge). Copies carry it;
//   arithmetic results start at 0; in-place operations keep the receiver's.
// - Zero is limbCount 1, limbs[0] 0, sign 0.
// - A value never holds more limbs than its capacity. An operation whose
//   result would not fit (possible only with operands near capacity, which
//   the RSA sizes this layer serves never reach) returns zero instead, and
//   an in-place one leaves zero behind; nothing is written outside the
//   array. A hand-made value whose `limbCount` is 0 or above capacity is
//   read as if it were 1 or the capacity.
// - Operations outside their stated preconditions (a zero or negative
//   divisor, a negative dividend) return zero; none of them hangs.
// - The free functions are templates over the capacity, instantiated for
//   BigInteger and WorkingInteger; both operands have the same capacity
//   (ChangeCapacity converts between them).
#ifndef ORRERY_CRYPTO_BIG_INTEGER_H_
#define ORRERY_CRYPTO_BIG_INTEGER_H_

#include <cstdint>
#include <span>

#include "crypto/crypto_buffer.h"
#include "platform/status_codes.h"

namespace orrery {

// kMaxRsaBits: the longest RSA modulus, in bits, whose DER INTEGER (its
// bytes and a sign byte) a BigInteger holds. Every integer capacity, key
// length cap and buffer of the project derives from it; the build option
// ORRERY_MAX_RSA_BITS sets it (2559 by default: 80 limbs; 4096 gives 129
// limbs, 8192 gives 257).
#ifndef ORRERY_MAX_RSA_BITS
#define ORRERY_MAX_RSA_BITS 2559
#endif
inline constexpr uint32_t kMaxRsaBits = ORRERY_MAX_RSA_BITS;
static_assert(kMaxRsaBits >= 2559 && kMaxRsaBits <= 16384,
              "ORRERY_MAX_RSA_BITS must lie between 2559 and 16384");
inline constexpr uint32_t MaxLimbs = (kMaxRsaBits / 8 + 1 + 3) / 4;
inline constexpr uint32_t WorkingLimbs = 2 * MaxLimbs;

template <uint32_t Capacity>
struct BasicBigInteger {
  uint32_t limbCount = 1;
  StatusCode status = 0;
  uint32_t sign = 0;
  uint32_t limbs[Capacity] = {};

  static constexpr uint32_t kCapacity = Capacity;

  // FromBytes: the big-endian unsigned number, ceil(length / 4) limbs, not
  // normalised; an empty input gives zero. More bytes than the capacity
  // holds (4 MaxLimbs, 320 by default, for BigInteger) give zero with status
  // kIntegerTooLarge.
  [[nodiscard]] static BasicBigInteger FromBytes(std::span<const uint8_t> bytes);
  [[nodiscard]] static BasicBigInteger FromBytes(const CryptoBuffer& bytes) {
    return FromBytes(bytes.span());
  }
  // FromHex: hexadecimal text, in groups of eight digits from the right (the
  // top limb takes the leftover leading digits), not normalised. Only
  // program constants are converted: empty text, a null pointer, a character
  // that is not a hex digit or more digits than the capacity holds give
  // zero.
  [[nodiscard]] static BasicBigInteger FromHex(const char* text);
  // FromSmall: one limb holding value.
  [[nodiscard]] static BasicBigInteger FromSmall(uint16_t value);

  // ToBytes: exactly `length` big-endian bytes, the significant bytes of the
  // limbs right-aligned after zero bytes; `sign` is not looked at. When the
  // significant bytes do not fit: an empty buffer with status
  // kIntegerTooLongForLength.
  [[nodiscard]] CryptoBuffer ToBytes(uint32_t length) const;
  // ToMinimalBytes: the big-endian image of the limbs without its leading
  // fill bytes (00, or FF for a negative value), at least one byte. No sign
  // byte is added: 0x80 comes out as the single byte 80.
  [[nodiscard]] CryptoBuffer ToMinimalBytes() const;
  // ByteLength: the number of bytes after the leading zero bytes of the
  // limbs' image (0 for zero); for a modulus, its length k in bytes.
  [[nodiscard]] uint32_t ByteLength() const;
  // BitLength: the same count in bits.
  [[nodiscard]] uint32_t BitLength() const;

  // Normalize: drops redundant top limbs, keeping at least one.
  void Normalize();
  // ExtendTo: grows limbCount to n (at most the capacity), filling new top
  // limbs with the fill limb. Never shrinks: n below limbCount changes
  // nothing.
  void ExtendTo(uint32_t n);
  // TestBit / SetBit: bit `index` of the limbs' image. SetBit grows
  // limbCount (with zero limbs) to reach the bit; an index beyond the
  // capacity does nothing. Meant for non-negative values.
  [[nodiscard]] bool TestBit(uint32_t index) const;
  void SetBit(uint32_t index);

  [[nodiscard]] bool IsZero() const;
  [[nodiscard]] bool IsOdd() const { return (limbs[0] & 1) != 0; }
  [[nodiscard]] bool IsNegative() const { return sign != 0; }
  [[nodiscard]] uint32_t FillLimb() const { return sign != 0 ? 0xFFFFFFFFu : 0; }
  // UsedLimbs: limbCount, read within [1, capacity].
  [[nodiscard]] uint32_t UsedLimbs() const {
    return limbCount == 0 ? 1 : (limbCount > Capacity ? Capacity : limbCount);
  }
};

using BigInteger = BasicBigInteger<MaxLimbs>;
using WorkingInteger = BasicBigInteger<WorkingLimbs>;

// ChangeCapacity: the same value and status in another capacity,
// normalised; zero (status kept) when it does not fit.
template <uint32_t To, uint32_t From>
[[nodiscard]] BasicBigInteger<To> ChangeCapacity(const BasicBigInteger<From>& a);

// Add: a + b over the wider operand's limb count, plus one limb when the
// sum overflows that width (the new top limb is 1, or 0xFFFFFFFE for a
// negative a); not normalised.
template <uint32_t C>
[[nodiscard]] BasicBigInteger<C> Add(const BasicBigInteger<C>& a, const BasicBigInteger<C>& b);
template <uint32_t C>
void AddInPlace(BasicBigInteger<C>& a, const BasicBigInteger<C>& b);

// Subtract: a - b, normalised. SubtractInPlace leaves the width rule of Add
// (a - b is computed as a + ~b + 1) and does not normalise.
template <uint32_t C>
[[nodiscard]] BasicBigInteger<C> Subtract(const BasicBigInteger<C>& a, const BasicBigInteger<C>& b);
template <uint32_t C>
void SubtractInPlace(BasicBigInteger<C>& a, const BasicBigInteger<C>& b);

// IsAtLeast: a >= b, signed. Equals / Differs: equality of values.
template <uint32_t C>
[[nodiscard]] bool IsAtLeast(const BasicBigInteger<C>& a, const BasicBigInteger<C>& b);
template <uint32_t C>
[[nodiscard]] bool Equals(const BasicBigInteger<C>& a, const BasicBigInteger<C>& b);
template <uint32_t C>
[[nodiscard]] bool Differs(const BasicBigInteger<C>& a, const BasicBigInteger<C>& b);

// MultiplyLimb: a * w with limbCount(a) + 1 limbs, the last one the final
// carry (possibly 0; at full capacity a zero carry limb is left out).
// Precondition a >= 0; a negative a gives the signed product, normalised.
template <uint32_t C>
[[nodiscard]] BasicBigInteger<C> MultiplyLimb(const BasicBigInteger<C>& a, uint32_t w);

// ShiftInLimb: a <- a * 2^32 + w. limbCount grows by one only when the
// former top limb was not the fill limb (for a >= 0: was non-zero).
template <uint32_t C>
void ShiftInLimb(BasicBigInteger<C>& a, uint32_t w);
// ShiftOutLimb: a <- floor(a / 2^32), one limb fewer; a one-limb value
// becomes its fill limb (0, or -1 when negative).
template <uint32_t C>
void ShiftOutLimb(BasicBigInteger<C>& a);
// ShiftRightOne: a <- floor(a / 2), an arithmetic shift; limbCount stays.
template <uint32_t C>
void ShiftRightOne(BasicBigInteger<C>& a);

// Multiply: a * b, signed, normalised.
template <uint32_t C>
[[nodiscard]] BasicBigInteger<C> Multiply(const BasicBigInteger<C>& a, const BasicBigInteger<C>& b);

// QuotientLimb: the largest limb q with m * q <= a. Precondition
// 0 <= a < m * 2^32, m > 0; a larger a gives 0xFFFFFFFF, a negative a or
// m <= 0 gives 0.
template <uint32_t C>
[[nodiscard]] uint32_t QuotientLimb(const BasicBigInteger<C>& a, const BasicBigInteger<C>& m);

// DivMod: quotient = floor(a / m), remainder = a - quotient * m, both
// normalised. Precondition a >= 0, m > 0; otherwise both are zero.
template <uint32_t C>
void DivMod(const BasicBigInteger<C>& a, const BasicBigInteger<C>& m, BasicBigInteger<C>& quotient,
            BasicBigInteger<C>& remainder);
// Divide: the quotient of DivMod.
template <uint32_t C>
[[nodiscard]] BasicBigInteger<C> Divide(const BasicBigInteger<C>& a, const BasicBigInteger<C>& m);
// Mod: a mod m in [0, m) for an a of either sign (a negative a gives
// m - (-a mod m), or 0). Precondition m > 0; otherwise zero.
template <uint32_t C>
[[nodiscard]] BasicBigInteger<C> Mod(const BasicBigInteger<C>& a, const BasicBigInteger<C>& m);
// ModLimb: Mod by a single limb m, as a limb; 0 when m is 0.
template <uint32_t C>
[[nodiscard]] uint32_t ModLimb(const BasicBigInteger<C>& a, uint32_t m);

#define ORRERY_BIG_INTEGER_DECLARE(C)                                                              \
  extern template struct BasicBigInteger<C>;                                                       \
  extern template BasicBigInteger<C> Add(const BasicBigInteger<C>&, const BasicBigInteger<C>&);    \
  extern template void AddInPlace(BasicBigInteger<C>&, const BasicBigInteger<C>&);                 \
  extern template BasicBigInteger<C> Subtract(const BasicBigInteger<C>&,                           \
                                              const BasicBigInteger<C>&);                          \
  extern template void SubtractInPlace(BasicBigInteger<C>&, const BasicBigInteger<C>&);            \
  extern template bool IsAtLeast(const BasicBigInteger<C>&, const BasicBigInteger<C>&);            \
  extern template bool Equals(const BasicBigInteger<C>&, const BasicBigInteger<C>&);               \
  extern template bool Differs(const BasicBigInteger<C>&, const BasicBigInteger<C>&);              \
  extern template BasicBigInteger<C> MultiplyLimb(const BasicBigInteger<C>&, uint32_t);            \
  extern template void ShiftInLimb(BasicBigInteger<C>&, uint32_t);                                 \
  extern template void ShiftOutLimb(BasicBigInteger<C>&);                                          \
  extern template void ShiftRightOne(BasicBigInteger<C>&);                                         \
  extern template BasicBigInteger<C> Multiply(const BasicBigInteger<C>&,                           \
                                              const BasicBigInteger<C>&);                          \
  extern template uint32_t QuotientLimb(const BasicBigInteger<C>&, const BasicBigInteger<C>&);     \
  extern template void DivMod(const BasicBigInteger<C>&, const BasicBigInteger<C>&,                \
                              BasicBigInteger<C>&, BasicBigInteger<C>&);                           \
  extern template BasicBigInteger<C> Divide(const BasicBigInteger<C>&, const BasicBigInteger<C>&); \
  extern template BasicBigInteger<C> Mod(const BasicBigInteger<C>&, const BasicBigInteger<C>&);    \
  extern template uint32_t ModLimb(const BasicBigInteger<C>&, uint32_t);

ORRERY_BIG_INTEGER_DECLARE(MaxLimbs)
ORRERY_BIG_INTEGER_DECLARE(WorkingLimbs)
#undef ORRERY_BIG_INTEGER_DECLARE

extern template BasicBigInteger<MaxLimbs> ChangeCapacity<MaxLimbs, WorkingLimbs>(
    const BasicBigInteger<WorkingLimbs>&);
extern template BasicBigInteger<WorkingLimbs> ChangeCapacity<WorkingLimbs, MaxLimbs>(
    const BasicBigInteger<MaxLimbs>&);
extern template BasicBigInteger<MaxLimbs> ChangeCapacity<MaxLimbs, MaxLimbs>(
    const BasicBigInteger<MaxLimbs>&);
extern template BasicBigInteger<WorkingLimbs> ChangeCapacity<WorkingLimbs, WorkingLimbs>(
    const BasicBigInteger<WorkingLimbs>&);

}  // namespace orrery

#endif  // ORRERY_CRYPTO_BIG_INTEGER_H_
