// SecretModulus: modular arithmetic whose running time and memory accesses
// do not depend on the values of a secret modulus, a secret exponent or the
// residues computed from them (the primes and CRT exponents of an RSA
// private key, the candidates of the prime search).
//
// Conventions:
// - Public: the limb counts (`limbCount`) of every argument, hence the
//   modulus' word count k; the exponent's length in limbs. Secret: the limbs
//   themselves. Nothing here branches on a secret limb or uses one in an
//   address: exponent windows pick table entries by a masked scan of the
//   whole table, reductions subtract by masked selection, and the Montgomery
//   products end with a masked final subtraction.
// - Residues are k 64-bit words, least significant first, below the
//   modulus (`Residue`); results in limbs are written in full (2 k limbs),
//   never normalised, since normalising would branch on the value.
// - The modulus must be odd and its top limb (at limbCount - 1) non-zero;
//   another gives meaningless residues, never a fault.
// - ModExp in modular_arithmetic.h stays the variable-time path for public
//   exponents; both give the same powers.
#ifndef ORRERY_CRYPTO_SECRET_ARITHMETIC_H_
#define ORRERY_CRYPTO_SECRET_ARITHMETIC_H_

#include <cstdint>
#include <span>

#include "crypto/big_integer.h"
#include "crypto/montgomery_words.h"

namespace orrery {

class SecretModulus {
 public:
  static constexpr uint32_t kMaxWords = montgomery::kMaxWords;
  struct Residue {
    uint64_t words[kMaxWords] = {};
  };

  // The modulus n: odd, at most MaxLimbs limbs.
  explicit SecretModulus(const BigInteger& n);
  ~SecretModulus();
  SecretModulus(const SecretModulus&) = delete;
  SecretModulus& operator=(const SecretModulus&) = delete;

  // Words: k, the modulus' length in 64-bit words.
  [[nodiscard]] uint32_t Words() const;

  // Reduce: a mod n, for `a` of any length.
  void Reduce(std::span<const uint32_t> a, Residue& r) const;
  // ToMontgomery: a 2^(64 k) mod n, the Montgomery form, for `a` of any
  // length.
  void ToMontgomery(std::span<const uint32_t> a, Residue& r) const;
  // Multiply: a b 2^(-64 k) mod n (the Montgomery product: with one factor
  // in Montgomery form, the plain product). r may alias a or b.
  void Multiply(const Residue& a, const Residue& b, Residue& r) const;
  // SubtractMod: (a - b) mod n. r may alias a or b.
  void SubtractMod(const Residue& a, const Residue& b, Residue& r) const;
  // FromMontgomery: a 2^(-64 k) mod n, out of Montgomery form.
  void FromMontgomery(const Residue& a, Residue& r) const;
  // Power: base^e in Montgomery form, for a base in Montgomery form, by a
  // fixed window over all 32 e.size() bits of e.
  void Power(const Residue& base_form, std::span<const uint32_t> e, Residue& r) const;
  // EqualMask: all ones when a and b are the same residue, else zero.
  [[nodiscard]] uint64_t EqualMask(const Residue& a, const Residue& b) const;

 private:
  void AddMod(const Residue& a, const Residue& b, Residue& r) const;
  void Double(Residue& r) const;
  // Accumulate: a first_power R^-1 mod n, for first_power R or R^2 mod n.
  void Accumulate(std::span<const uint32_t> a, const Residue& first_power, Residue& r) const;

  montgomery::MontgomeryWords m_;
  Residue one_;     // R mod n, the Montgomery form of 1
  Residue square_;  // R^2 mod n
};

// UnpackResidue: the 2 k limbs of r.
void UnpackResidue(const SecretModulus::Residue& r, uint32_t k, uint32_t* limbs);

// ModExpSecret: base^e mod n, the limbs of e and n secret, as
// n.UsedLimbs() limbs rounded up to an even count (`result` has room for
// them). Preconditions: n odd with a non-zero top limb; e and base
// non-negative.
void ModExpSecret(const BigInteger& base, const BigInteger& e, const BigInteger& n,
                  uint32_t* result);

// ModExpConstantTime: ModExpSecret as a normalised BigInteger (n is
// normalised first), for callers to whom the power and the modulus' length
// are not secret. Zero for an even or negative n.
[[nodiscard]] BigInteger ModExpConstantTime(const BigInteger& base, const BigInteger& e,
                                            const BigInteger& n);

}  // namespace orrery

#endif  // ORRERY_CRYPTO_SECRET_ARITHMETIC_H_
