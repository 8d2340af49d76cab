// Limb kernels under BigInteger and the modular operations.
//
// Magnitudes here are plain arrays of 32-bit limbs, least significant first,
// with explicit lengths; nothing carries a sign or a status. Callers size the
// outputs as each function states; inputs and outputs never overlap unless a
// function says they may. Internal to crypto/.
#ifndef ORRERY_CRYPTO_LIMB_ARITHMETIC_H_
#define ORRERY_CRYPTO_LIMB_ARITHMETIC_H_

#include <cstdint>

#include "crypto/big_integer.h"

namespace orrery::limbs {

// The longest dividend DivideMagnitudes accepts: a working value with two
// limbs of headroom (a magnitude of MaxLimbs + 1 limbs squared, or a base
// shifted up by the Montgomery radix).
inline constexpr uint32_t kMaxDividendLimbs = WorkingLimbs + 2;

// SignificantLength: the length of a without its leading zero limbs; 0 for
// a magnitude that is zero.
uint32_t SignificantLength(const uint32_t* a, uint32_t length);

// MagnitudeOfImage: |x| for the value x whose two's complement image is
// `length` limbs with all-ones limbs above them when `negative`; writes
// length + 1 limbs when negative (the extra one is needed only by
// -2^(32 length)), length limbs otherwise, and returns that count.
uint32_t MagnitudeOfImage(const uint32_t* image, uint32_t length, bool negative,
                          uint32_t* magnitude);

// SubtractFromModulus: r = m - r over `length` limbs, for r <= m.
void SubtractFromModulus(const uint32_t* m, uint32_t* r, uint32_t length);

// CompareMagnitudes: -1, 0 or 1 as a is below, equal to or above b.
int CompareMagnitudes(const uint32_t* a, uint32_t a_length, const uint32_t* b, uint32_t b_length);

// MultiplyMagnitudes: product = a * b, a_length + b_length limbs. The
// product must not overlap a or b.
void MultiplyMagnitudes(const uint32_t* a, uint32_t a_length, const uint32_t* b, uint32_t b_length,
                        uint32_t* product);

// DivideMagnitudes: quotient = floor(a / m) and remainder = a mod m, by
// estimating each quotient limb from the top limbs of the running remainder
// and correcting it (at most twice), as in Knuth's Algorithm D.
// Preconditions: m_length >= 1 and m[m_length - 1] != 0. The quotient, when
// not null, receives max(a_length - m_length + 1, 1) limbs; the remainder,
// when not null, receives m_length limbs. Outputs may overlap the inputs.
// Returns false, writing nothing, when a_length exceeds kMaxDividendLimbs or
// the divisor breaks the preconditions.
bool DivideMagnitudes(const uint32_t* a, uint32_t a_length, const uint32_t* m, uint32_t m_length,
                      uint32_t* quotient, uint32_t* remainder);

// RemainderByLimb: a mod m for a limb m != 0 (0 when m is 0).
uint32_t RemainderByLimb(const uint32_t* a, uint32_t a_length, uint32_t m);

}  // namespace orrery::limbs

#endif  // ORRERY_CRYPTO_LIMB_ARITHMETIC_H_
