// Modular arithmetic over BigInteger: products and powers modulo m,
// greatest common divisors, inverses and Montgomery form.
//
// Every operation returns a new normalised value with status 0 and leaves
// its operands unchanged; arguments may alias one another. None reports a
// failure: a call outside the preconditions stated below returns zero (all
// constants zero for MontgomerySetup), never hangs, and never reads or
// writes outside a value.
//
// ModExp's running time depends on the exponent and the operands; it is not
// meant to hide them from an observer of timing.
#ifndef ORRERY_CRYPTO_MODULAR_ARITHMETIC_H_
#define ORRERY_CRYPTO_MODULAR_ARITHMETIC_H_

#include <cstdint>

#include "crypto/big_integer.h"

namespace orrery {

// MontgomeryConstants of an odd modulus N with n significant limbs.
struct MontgomeryConstants {
  // radixR: 2^(32 n). It has n + 1 limbs, one more than a stored value
  // holds when N has 80, hence the working capacity.
  WorkingInteger radixR;
  BigInteger rModN;     // radixR mod N, the Montgomery form of 1
  BigInteger r2ModN;    // rModN^2 mod N
  uint32_t nPrime = 0;  // -N^-1 mod 2^32
};

// ModMultiply: a * b mod m, in [0, m). Precondition m > 0 (otherwise zero).
// a and b are usually non-negative; a negative one gives the product's
// residue all the same.
[[nodiscard]] BigInteger ModMultiply(const BigInteger& a, const BigInteger& b, const BigInteger& m);

// Gcd: the greatest common divisor of a >= 0 and b >= 0; Gcd(0, 0) = 0.
// Negative arguments count by their magnitudes.
[[nodiscard]] BigInteger Gcd(const BigInteger& a, const BigInteger& b);

// ExtendedGcd: g = gcd(a, b), with x and y such that a x + b y = g, from
// the extended Euclidean algorithm (x and y may be negative). Precondition
// a >= 0, b >= 0; otherwise g, x and y are zero.
[[nodiscard]] BigInteger ExtendedGcd(const BigInteger& a, const BigInteger& b, BigInteger& x,
                                     BigInteger& y);

// ModInverse: y in [0, m) with a y = 1 (mod m) when gcd(a, m) = 1. a is
// first reduced mod m (whatever its sign); when gcd(a, m) is not 1 the
// result is the coefficient the extended Euclidean algorithm leaves, made
// non-negative, and is no inverse. Precondition m > 0 (otherwise zero).
[[nodiscard]] BigInteger ModInverse(const BigInteger& a, const BigInteger& m);

// MontgomerySetup: the constants of an odd modulus n > 0 (otherwise all
// zero).
[[nodiscard]] MontgomeryConstants MontgomerySetup(const BigInteger& n);

// MontgomeryMultiply: a * b * radixR^-1 mod n by word-by-word reduction,
// with one final subtraction of n; the result is below n when a < radixR
// and b < n, and n_prime comes from MontgomerySetup(n). Preconditions: n odd
// and positive, a and b non-negative, a no longer (in significant limbs)
// than n; otherwise zero. A result that would not fit a stored value (only
// possible with a b far above n) is zero.
[[nodiscard]] BigInteger MontgomeryMultiply(const BigInteger& a, const BigInteger& b,
                                            const BigInteger& n, uint32_t n_prime);

// ModExp: base^e mod n. Preconditions: n odd and positive, e > 0, base >= 0
// and no longer (in significant limbs) than n; otherwise zero (so e = 0
// gives zero, not 1). A base of the same length but above n is fine.
[[nodiscard]] BigInteger ModExp(const BigInteger& base, const BigInteger& e, const BigInteger& n);

}  // namespace orrery

#endif  // ORRERY_CRYPTO_MODULAR_ARITHMETIC_H_
