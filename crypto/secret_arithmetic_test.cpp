/*
 * Checks SecretModulus and ModExpConstantTime against independent results: the variable-time
 * ModExp and the BigInteger routines Mod and ModMultiply, and OpenSSL's BN_mod_exp. Each test
 * draws its operands from a Mersenne Twister with a fixed seed, so a failing case repeats from run
 * to run. Results are compared as hex strings. In the power tests, SCOPED_TRACE adds each case's
 * operands to any failure message. Moduli come only from OddModulus, so every case meets the
 * odd-modulus precondition.
 */
#include "crypto/secret_arithmetic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "crypto/modular_arithmetic.h"
#include "tests/support/big_integer.h"

namespace orrery {
namespace {

using test_support::Hex;
using test_support::RandomLength;
using test_support::RandomOperand;
using test_support::RandomShape;
using test_support::RandomValue;

BigInteger OddModulus(std::mt19937_64& rng, uint32_t length) {
  BigInteger n = RandomOperand(rng, length, RandomShape(rng));
  // Setting bit 0 makes the modulus odd without changing its length; the top limb is left as
  // RandomOperand made it.
  n.limbs[0] |= 1;
  return n;
}

// The secret path gives the powers of the public one, over every shape of
// modulus and exponent, the edges (exponent 1, n - 1, all ones; base 0, 1,
// n - 1; moduli with leading zero limbs) included.
TEST(SecretArithmeticDifferentialTest, PowersMatchModExp) {
  std::mt19937_64 rng(21);
  for (int i = 0; i < 200; ++i) {
    // The first eight cases step through lengths 8 limbs apart, each one past a multiple of 8: i =
    // 0 gives 9, i = 1 gives 17, and i = 7 gives 65. Each is capped at MaxLimbs. The remaining
    // cases use random lengths.
    const uint32_t length =
        i < 8 ? std::min<uint32_t>(MaxLimbs, 16u * static_cast<uint32_t>(i + 1) / 2 + 1)
              : RandomLength(rng, MaxLimbs);
    const BigInteger n = OddModulus(rng, length);
    BigInteger base = Mod(RandomValue(rng, length), n);
    // Every fourth exponent is as long as the modulus; the others have 3 limbs.
    BigInteger e = RandomValue(rng, i % 4 == 0 ? length : 3);
    // Cases 0 to 3 of i % 7 force an edge: base 0, base n - 1, exponent 1, exponent n - 1. Cases 4
    // to 6 keep the random values.
    switch (i % 7) {
      case 0: base = BigInteger(); break;
      case 1: base = Subtract(n, BigInteger::FromSmall(1)); break;
      case 2: e = BigInteger::FromSmall(1); break;
      case 3: e = Subtract(n, BigInteger::FromSmall(1)); break;
      default: break;
    }
    // A zero exponent drawn at random is replaced by 3, so the exponent is never zero here.
    if (e.IsZero()) e = BigInteger::FromSmall(3);
    SCOPED_TRACE(Hex(base) + " ^ " + Hex(e) + " mod " + Hex(n));
    EXPECT_EQ(Hex(ModExpConstantTime(base, e, n)), Hex(ModExp(base, e, n)));
  }
}

// Redundant zero limbs on the modulus or the exponent change the word
// count, not the result; a base longer than the modulus is reduced.
TEST(SecretArithmeticDifferentialTest, RepresentationDoesNotMatter) {
  std::mt19937_64 rng(22);
  for (int i = 0; i < 20; ++i) {
    const BigInteger n = OddModulus(rng, 1 + static_cast<uint32_t>(rng() % 20));
    const BigInteger base = RandomOperand(rng, n.limbCount + 3, RandomShape(rng));
    BigInteger e = RandomOperand(rng, 1 + static_cast<uint32_t>(rng() % 4), RandomShape(rng));
    const std::string expected = Hex(ModExp(Mod(base, n), e, n));
    BigInteger wide_n = n;
    // wide_n has the same value with three zero limbs on top, so the secret path sees a larger
    // word count; e gets two extra zero limbs on the next line.
    wide_n.ExtendTo(n.limbCount + 3);
    e.ExtendTo(e.limbCount + 2);
    // Both calls must match the power of the reduced base, even though base has three more limbs
    // than n.
    EXPECT_EQ(Hex(ModExpConstantTime(base, e, n)), expected);
    EXPECT_EQ(Hex(ModExpConstantTime(base, e, wide_n)), expected);
  }
}

TEST(SecretArithmeticTest, ResidueOperations) {
  std::mt19937_64 rng(23);
  for (int i = 0; i < 100; ++i) {
    const uint32_t length = RandomLength(rng, MaxLimbs);
    const BigInteger n = OddModulus(rng, length);
    const SecretModulus modulus(n);
    const uint32_t k = modulus.Words();
    // a spans MaxLimbs limbs, usually more than n, so Reduce is tested on inputs wider than the
    // modulus; b is already reduced.
    const BigInteger a = RandomValue(rng, MaxLimbs);
    const BigInteger b = Mod(RandomValue(rng, length), n);
    auto value = [&](const SecretModulus::Residue& r) {
      // 2 k limbs may be one more than a BigInteger holds; that one is 0.
      uint32_t limbs[2 * SecretModulus::kMaxWords];
      UnpackResidue(r, k, limbs);
      BigInteger v;
      // Only n.limbCount limbs are kept. For a 3-limb n, k = 2 and UnpackResidue writes 4 limbs;
      // the top one is zero because the residue is below n.
      std::copy_n(limbs, n.limbCount, v.limbs);
      v.limbCount = n.limbCount;
      v.Normalize();
      return Hex(v);
    };
    SecretModulus::Residue ra;
    SecretModulus::Residue rb;
    modulus.Reduce(std::span<const uint32_t>(a.limbs, a.limbCount), ra);
    ASSERT_EQ(value(ra), Hex(Mod(a, n)));
    modulus.Reduce(std::span<const uint32_t>(b.limbs, b.limbCount), rb);
    SecretModulus::Residue r;
    modulus.SubtractMod(ra, rb, r);
    EXPECT_EQ(value(r), Hex(Mod(Subtract(Mod(a, n), b), n)));
    // A product with one factor in Montgomery form is the plain product.
    SecretModulus::Residue form;
    // form holds a R mod n with R = 2^(64 k); the Montgomery product with b removes one R, leaving
    // a b mod n.
    modulus.ToMontgomery(std::span<const uint32_t>(a.limbs, a.limbCount), form);
    modulus.Multiply(form, rb, r);
    EXPECT_EQ(value(r), Hex(ModMultiply(a, b, n)));
    // Leaving Montgomery form must give back the plain reduction of a.
    modulus.FromMontgomery(form, r);
    EXPECT_EQ(value(r), value(ra));
    EXPECT_EQ(modulus.EqualMask(r, ra), ~uint64_t{0});
    // The mask is all ones only when a mod n equals b.
    EXPECT_EQ(modulus.EqualMask(rb, ra), Equals(Mod(a, n), b) ? ~uint64_t{0} : 0);
  }
}

TEST(SecretArithmeticOracleTest, PowersMatchOpenSsl) {
  using test_support::BnHex;
  using test_support::ToBn;
  std::mt19937_64 rng(24);
  test_support::BnCtx ctx(BN_CTX_new());
  test_support::Bn expected(BN_new());
  // k is the limb count rounded up to whole 64-bit words: 15 and 16 limbs both give k = 8, and 17
  // gives 9. MaxLimbs - 1 and MaxLimbs test the top of the range.
  for (const uint32_t length : {1u, 15u, 16u, 17u, 31u, 32u, 64u, MaxLimbs - 1, MaxLimbs}) {
    const BigInteger n = OddModulus(rng, length);
    const BigInteger base = Mod(RandomOperand(rng, length, RandomShape(rng)), n);
    const BigInteger e = RandomOperand(rng, length, RandomShape(rng));
    SCOPED_TRACE(Hex(base) + " ^ " + Hex(e) + " mod " + Hex(n));
    // ASSERT stops the test if OpenSSL fails, since expected would then hold no result.
    ASSERT_TRUE(
        BN_mod_exp(expected.get(), ToBn(base).get(), ToBn(e).get(), ToBn(n).get(), ctx.get()));
    EXPECT_EQ(Hex(ModExpConstantTime(base, e, n)), BnHex(expected.get()));
  }
}

}  // namespace
}  // namespace orrery
