// RSA key generation: the prime search, the private key built from two
// primes, the CRT private operation and PKCS #1 v1.5 signing, and the
// self-test that signs a fixed message before a pair is handed out.
//
// Every key has the public exponent 65537. A half key length h is the bit
// length of each prime: both get their top two bits set, so two h-bit
// primes give a modulus of exactly 2h bits.
//
// Secrets (primes, exponents, CRT values, random candidates and the
// intermediate integers) are wiped from memory before the functions return;
// RsaPrivateKey wipes itself when destroyed.
//
// Dependencies: crypto/ (integers, exponentiation, the random generator),
// rsa_key.h and pkcs1.h.
#ifndef ORRERY_RSA_KEY_GENERATION_H_
#define ORRERY_RSA_KEY_GENERATION_H_

#include <cstdint>
#include <span>

#include "crypto/big_integer.h"
#include "crypto/crypto_buffer.h"
#include "crypto/random_generator.h"
#include "der/object_id.h"
#include "platform/status_codes.h"
#include "rsa/rsa_key.h"

namespace orrery {

// kRsaPublicExponent: e of every key made here.
inline constexpr uint32_t kRsaPublicExponent = 65537;
// kMinHalfKeyLength, kMaxHalfKeyLength: the half key lengths accepted; the
// modulus of two primes of the longest (kMaxRsaBits + 1 bits, 2560 by
// default) fits a BigInteger.
inline constexpr int32_t kMinHalfKeyLength = 1;
inline constexpr int32_t kMaxHalfKeyLength = static_cast<int32_t>((kMaxRsaBits + 1) / 2);
// kSmallPrimeCount, kLargestSmallPrime: the sieve's table holds the 1028
// primes from 2 to 8191.
inline constexpr uint32_t kSmallPrimeCount = 1028;
inline constexpr uint32_t kLargestSmallPrime = 8191;

// SmallPrimes: the table, ascending.
[[nodiscard]] std::span<const uint16_t, kSmallPrimeCount> SmallPrimes();

// GenerateRsaKeyPair makes a key pair whose primes have half_key_length
// bits each and self-tests it: a SHA-1 PKCS #1 v1.5 signature of
// 01 23 45 67 89 AB CD EF made with the private key must verify with the
// public key. Returns:
// - 0: the pair passed; both keys are filled in.
// - kKeySelfTestFailed (1): the pair did not sign and verify; both keys
//   are filled in, not to be used. Always so for half_key_length 1..180
//   (a modulus below 46 bytes cannot hold a SHA-1 DigestInfo). A prime
//   one above a multiple of 65537 (no private exponent) is drawn again, so
//   a longer pair fails only through a composite that passed
//   IsProbablePrime or a fault in the arithmetic.
// - kInvalidArgument: half_key_length outside 1..kMaxHalfKeyLength (1280
//   by default); keys untouched.
// - kRandomGeneratorFailure: no random numbers could be had; keys
//   untouched.
[[nodiscard]] StatusCode GenerateRsaKeyPair(int32_t half_key_length, RsaPublicKey& public_key,
                                            RsaPrivateKey& private_key);

// FindPrime searches upwards from `candidate` (non-negative):
// - a candidate up to 8191 gives the smallest table prime not below it;
// - otherwise x = candidate with its lowest bit set, and the odd numbers
//   x, x + 2, ..., x + 65534 are sieved by the odd primes up to 65521 (by
//   the table primes 3..8191 alone while x is at most 65521, so that no
//   prime is struck out for being a sieve prime), from residues of x
//   computed once, and the first survivor that IsProbablePrime accepts is
//   the prime: the first odd number from x on that has no factor below
//   2^16 (itself aside) and passes IsProbablePrime.
// Returns false, `prime` unchanged, when no prime lies in the window (the
// caller draws a new candidate). The prime may exceed the candidate's bit
// length when the window crosses a power of two.
[[nodiscard]] bool FindPrime(const BigInteger& candidate, BigInteger& prime);

// IsProbablePrime: Miller-Rabin with the fixed bases 3, 5, 7, 17, 19 and
// 23, in that order. Numbers up to 8191 are answered from the table, so
// small inputs (the bases themselves included) get the true answer; even
// numbers other than 2, 0, 1 and negative numbers are not prime. The
// exponentiations and squarings take the same time and memory accesses
// whatever the candidate's bits (SecretModulus); what shows is the
// candidate's length, the number of trailing zero bits of n - 1 and, for a
// composite, the base that exposed it.
[[nodiscard]] bool IsProbablePrime(const BigInteger& n);

// FromPrimes: the private key of e, p and q: crtForm 2, version 0, modulus
// p q, privateExponent e^-1 mod lcm(p - 1, q - 1), exponent1 and exponent2
// e^-1 mod (p - 1) and (q - 1), coefficient q^-1 mod p. Nothing checks
// that e is prime to p - 1 and q - 1; when it is not, the inverses are
// wrong and the key cannot sign (GenerateRsaKeyPair never passes such
// primes).
[[nodiscard]] RsaPrivateKey FromPrimes(const BigInteger& e, const BigInteger& p,
                                       const BigInteger& q);

// RsaPrivateOperation: x^d mod n, by the CRT values when crtForm is
// non-zero. Zero with status kRsaPrivateInputRange when x is negative or
// not below the modulus. Runs RsaPrivateOperationLimbs and normalises its
// result.
[[nodiscard]] BigInteger RsaPrivateOperation(const RsaPrivateKey& key, const BigInteger& x);

// RsaPrivateOperationLimbs: x^d mod n, written as result.size() limbs (the
// modulus' limbCount; more limbs than the power needs are zero), in time
// and memory accesses independent of the limbs of the private exponent,
// primes, CRT exponents and coefficient (their limb counts show). The
// primes must be odd, and x below the modulus; the key's own integers are
// trusted to belong together.
void RsaPrivateOperationLimbs(const RsaPrivateKey& key, const BigInteger& x,
                              std::span<uint32_t> result);

// SignPkcs1: the PKCS #1 v1.5 signature of `message` with the digest named
// by `digest` (a digest of Pkcs1Digests()), exactly k bytes, k the byte
// length of the modulus. On failure an empty buffer with status
// kModulusTooShort (the DigestInfo does not fit the modulus),
// kRsaPrivateInputRange (from the private operation), or kPkcs1Failure
// (any other failure: an unknown digest, a zero modulus).
[[nodiscard]] CryptoBuffer SignPkcs1(const RsaPrivateKey& key, const CryptoBuffer& message,
                                     const ObjectId& digest);

}  // namespace orrery

#endif  // ORRERY_RSA_KEY_GENERATION_H_
