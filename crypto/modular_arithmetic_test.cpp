/*
 * Checks the modular operations in five ways: hand-computed edge cases, inverses taken from
 * OpenSSL-generated RSA keys, published vector files, a differential comparison against the plain
 * reference algorithms in test_support, and OpenSSL's BIGNUM used as an oracle on random operands.
 * Small adapters give every operation one three-argument signature, so that table rows can name
 * the operation to run. Random tests draw from mt19937_64 engines with fixed seeds, so every run
 * sees the same operands and a failure repeats. Values too long for BigInteger are checked through
 * Widen in WorkingInteger arithmetic.
 */
#include "crypto/modular_arithmetic.h"

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/support/big_integer.h"
#include "tests/support/vector_files.h"

namespace orrery {
namespace {

using test_support::FromSignedHex;
using test_support::Hex;
using test_support::Widen;
namespace reference = test_support::reference;

using Operation =
    std::function<BigInteger(const BigInteger&, const BigInteger&, const BigInteger&)>;

// Adapters to the shared Operation signature; the two-argument operations below ignore the third
// operand, which their table rows leave empty.
BigInteger CallModExp(const BigInteger& a, const BigInteger& b, const BigInteger& c) {
  return ModExp(a, b, c);
}
BigInteger CallModMultiply(const BigInteger& a, const BigInteger& b, const BigInteger& c) {
  return ModMultiply(a, b, c);
}
BigInteger CallModInverse(const BigInteger& a, const BigInteger& m, const BigInteger&) {
  return ModInverse(a, m);
}
BigInteger CallGcd(const BigInteger& a, const BigInteger& b, const BigInteger&) {
  return Gcd(a, b);
}
// nPrime is recomputed from n on each call; for an even n the setup constants are all zero, and
// MontgomeryMultiply returns zero for that modulus anyway.
BigInteger CallMontgomeryMultiply(const BigInteger& a, const BigInteger& b, const BigInteger& n) {
  return MontgomeryMultiply(a, b, n, MontgomerySetup(n).nPrime);
}

TEST(ModularArithmeticTest, EdgeCases) {
  struct Row {
    const char* name;
    Operation operation;
    const char* a;
    const char* b;
    const char* c;
    const char* expected;
  };
  // Eight hex digits per 32-bit limb times MaxLimbs gives an all-ones value filling every limb; as
  // both base and modulus, base^2 mod n is 0.
  const std::string long_hex(2 * 4 * MaxLimbs, 'f');
  // Worked rows: 0xfffffffe mod 0xfffffffb is 3 and 3^3 = 0x1b; with p = 2^32 - 5, 2^32 = 5 (mod
  // p), so 2^64 - 1 = 24 and 24^2 = 0x240; 3 * 2^-32 = 3/5 (mod p), and 0x66666665 * 5 = 2 * 2^32
  // - 7 = 3 (mod p); -3 = 8 (mod 11) and 8 * 7 = 56 = 1 (mod 11).
  const std::vector<Row> rows = {
      {"4^13 mod 497", CallModExp, "4", "d", "1f1", "1bd"},
      {"2^65537 mod 3", CallModExp, "2", "10001", "3", "2"},
      {"anything mod 1", CallModExp, "0", "5", "1", "0"},
      {"zero base", CallModExp, "0", "10001", "c5", "0"},
      {"base above the modulus, same limbs", CallModExp, "fffffffe", "3", "fffffffb", "1b"},
      {"largest modulus", CallModExp, long_hex.c_str(), "2", long_hex.c_str(), "0"},
      {"inverse of 3 mod 11", CallModInverse, "3", "b", "", "4"},
      {"inverse reduces first", CallModInverse, "e", "b", "", "4"},
      {"inverse of a negative value", CallModInverse, "-3", "b", "", "7"},
      {"inverse mod 1", CallModInverse, "5", "1", "", "0"},
      {"gcd(0, 5)", CallGcd, "0", "5", "", "5"},
      {"gcd(12, 18)", CallGcd, "c", "12", "", "6"},
      {"gcd(18, 12)", CallGcd, "12", "c", "", "6"},
      {"gcd(0, 0)", CallGcd, "0", "0", "", "0"},
      {"gcd of magnitudes", CallGcd, "-c", "12", "", "6"},
      {"product reduced", CallModMultiply, "ffffffffffffffff", "ffffffffffffffff", "fffffffb",
       "240"},
      {"negative product", CallModMultiply, "-2", "3", "7", "1"},
      {"montgomery product divides by the radix", CallMontgomeryMultiply, "3", "1", "fffffffb",
       "66666665"},
      // Outside the preconditions: zero.
      {"even modulus", CallModExp, "3", "5", "10", "0"},
      {"zero modulus", CallModExp, "3", "5", "0", "0"},
      {"negative modulus", CallModExp, "3", "5", "-7", "0"},
      {"zero exponent", CallModExp, "3", "0", "7", "0"},
      {"negative exponent", CallModExp, "3", "-1", "7", "0"},
      {"negative base", CallModExp, "-3", "1", "7", "0"},
      {"base longer than the modulus", CallModExp, "100000000", "1", "7", "0"},
      {"product mod zero", CallModMultiply, "3", "5", "0", "0"},
      {"inverse mod zero", CallModInverse, "3", "0", "", "0"},
      {"inverse mod negative", CallModInverse, "3", "-7", "", "0"},
      {"montgomery with an even modulus", CallMontgomeryMultiply, "3", "5", "10", "0"},
      {"montgomery with a longer factor", CallMontgomeryMultiply, "100000000", "1", "7", "0"},
  };
  // Each result must match in hex, carry status 0 and already be normalised: normalising a copy
  // must not change its limb count.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const BigInteger result =
        row.operation(FromSignedHex(row.a), FromSignedHex(row.b), FromSignedHex(row.c));
    EXPECT_EQ(Hex(result), row.expected);
    EXPECT_EQ(result.status, 0u);
    BigInteger normalised = result;
    normalised.Normalize();
    EXPECT_EQ(normalised.limbCount, result.limbCount);
  }
}

// Keys made by OpenSSL: the CRT values and the private exponent are the
// inverses ModInverse must find, and the pair must undo each other.
TEST(ModularArithmeticTest, InversesOfRsaKeysMatchOpenSsl) {
  const BigInteger one = BigInteger::FromSmall(1);
  for (const unsigned bits : {1024u, 2048u}) {
    SCOPED_TRACE(bits);
    std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> key(EVP_RSA_gen(bits), EVP_PKEY_free);
    ASSERT_NE(key, nullptr);
    // Fetches one key parameter as a BIGNUM, converts it and frees the BIGNUM with BN_clear_free;
    // a failed fetch is reported under the parameter's name.
    auto parameter = [&](const char* name) {
      BIGNUM* bn = nullptr;
      EXPECT_EQ(EVP_PKEY_get_bn_param(key.get(), name, &bn), 1) << name;
      const BigInteger value = test_support::FromBn(bn);
      BN_clear_free(bn);
      return value;
    };
    const BigInteger n = parameter(OSSL_PKEY_PARAM_RSA_N);
    const BigInteger e = parameter(OSSL_PKEY_PARAM_RSA_E);
    const BigInteger d = parameter(OSSL_PKEY_PARAM_RSA_D);
    const BigInteger p = parameter(OSSL_PKEY_PARAM_RSA_FACTOR1);
    const BigInteger q = parameter(OSSL_PKEY_PARAM_RSA_FACTOR2);
    const BigInteger p_1 = Subtract(p, one);
    const BigInteger q_1 = Subtract(q, one);
    EXPECT_TRUE(Equals(Multiply(p, q), n));
    // The CRT values of RSA: dP = e^-1 mod (p - 1), dQ = e^-1 mod (q - 1) and qInv = q^-1 mod p.
    EXPECT_TRUE(Equals(ModInverse(e, p_1), parameter(OSSL_PKEY_PARAM_RSA_EXPONENT1)));
    EXPECT_TRUE(Equals(ModInverse(e, q_1), parameter(OSSL_PKEY_PARAM_RSA_EXPONENT2)));
    EXPECT_TRUE(Equals(ModInverse(q, p), parameter(OSSL_PKEY_PARAM_RSA_COEFFICIENT1)));
    const BigInteger phi = Multiply(p_1, q_1);
    // lambda = lcm(p - 1, q - 1), computed as phi divided by gcd(p - 1, q - 1).
    const BigInteger lambda = Divide(phi, Gcd(p_1, q_1));
    // Comparing residues modulo lambda holds whether d was derived modulo phi or modulo lambda,
    // since in both cases e d = 1 (mod lambda).
    EXPECT_TRUE(Equals(ModInverse(e, lambda), Mod(d, lambda)));
    const BigInteger d_phi = ModInverse(e, phi);
    EXPECT_TRUE(Equals(ModMultiply(e, d_phi, phi), one));
    BigInteger x;
    BigInteger y;
    // The gcd is 1 because e has an inverse modulo phi, as the line above shows; ExtendedGcd takes
    // phi first, so x belongs to phi and y to e.
    EXPECT_TRUE(Equals(ExtendedGcd(phi, e, x, y), one));
    EXPECT_TRUE(Equals(Add(Multiply(phi, x), Multiply(e, y)), one));
    const BigInteger message = Mod(BigInteger::FromHex("123456789abcdef0fedcba9876543210"), n);
    // Raising to e and then to d must return the message; the next line checks the same with
    // d_phi, applied in the opposite order.
    EXPECT_TRUE(Equals(ModExp(ModExp(message, e, n), d, n), message));
    EXPECT_TRUE(Equals(ModExp(ModExp(message, d_phi, n), e, n), message));
  }
}

TEST(ModularArithmeticTest, MontgomerySetupOfATwoLimbModulus) {
  // n = 2^32 + 1 has two limbs, so radixR = 2^64; since 2^32 = -1 (mod n), 2^64 = 1 and 1^2 = 1; n
  // = 1 (mod 2^32) gives N^-1 = 1 and nPrime = -1 = 0xFFFFFFFF.
  const BigInteger n = BigInteger::FromHex("0000000100000001");
  const MontgomeryConstants c = MontgomerySetup(n);
  EXPECT_EQ(Hex(c.radixR), "10000000000000000");
  EXPECT_EQ(Hex(c.rModN), "1");
  EXPECT_EQ(Hex(c.r2ModN), "1");
  EXPECT_EQ(c.nPrime, 0xFFFFFFFFu);
  // An even modulus gives the all-zero constants.
  const MontgomeryConstants even = MontgomerySetup(BigInteger::FromHex("100000000"));
  EXPECT_TRUE(even.radixR.IsZero() && even.rModN.IsZero() && even.r2ModN.IsZero());
  EXPECT_EQ(even.nPrime, 0u);
  // A modulus of MaxLimbs limbs: radixR has one limb more.
  const MontgomeryConstants widest = MontgomerySetup(FromSignedHex(std::string(8 * MaxLimbs, 'f')));
  EXPECT_EQ(widest.radixR.limbCount, MaxLimbs + 1);
  EXPECT_EQ(Hex(widest.rModN), "1");
}

TEST(ModularArithmeticTest, ExponentWithLeadingZeroDigitsMatchesRepeatedSquaring) {
  const BigInteger n =
      FromSignedHex("c4a1b8f2d3e5c7a9b1d3f5e7092b4d6f8a1c3e5f7a9b2d4f6e8c0a1b3d5f7e9b");
  const BigInteger base = FromSignedHex("123456789abcdef0fedcba9876543210");
  BigInteger expected = base;
  // 0x10001 = 2^16 + 1: sixteen squarings give base^(2^16), and one more multiplication by base
  // completes the power.
  for (int i = 0; i < 16; ++i) expected = ModMultiply(expected, expected, n);
  expected = ModMultiply(expected, base, n);
  EXPECT_TRUE(Equals(ModExp(base, BigInteger::FromHex("10001"), n), expected));
  // The same exponent written with leading zero digits must give the same power.
  EXPECT_TRUE(Equals(ModExp(base, BigInteger::FromHex("0000000000010001"), n), expected));
}

// Moduli and bases whose conversion into Montgomery form (a division of
// base 2^(64 k) by n on 64-bit words) meets a quotient word estimated one
// too high even after its two-word correction, so that the divisor is
// added back; random operands practically never do.
TEST(ModularArithmeticTest, ConversionThatAddsTheDivisorBack) {
  // The expected powers are literal values; each row runs one ModExp with exponent 65537 and
  // compares the hex of the result.
  const struct {
    const char* n;
    const char* base;
    const char* power;  // base^65537 mod n
  } rows[] = {
      {"280000000000000000000000000000001", "1fffffffffffffffe0000000000000002",
       "180afb0212350744c3dfb2325c9563220"},
      {"8000000000000001ffffffffffffffff0000000000000003",
       "4000000000000000ffffffffffffffff8000000000000001",
       "1e0c07dd3c1625a2a8a8bf3f401c880cd4b35ff95d9081f6"},
      {"ffffffffffffffff00000000000000008000000000000001",
       "ffffffffffffffff00000000000000004000000000000000",
       "2fe19dccc9af3fa38ad40a37447932db904201df6f3a6395"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.n);
    const BigInteger power = ModExp(BigInteger::FromHex(row.base), BigInteger::FromHex("10001"),
                                    BigInteger::FromHex(row.n));
    EXPECT_EQ(Hex(power), row.power);
  }
}

// Values built by hand with any limb count and sign word go through every
// operation without leaving their arrays (the sanitizer build checks) and
// every result is a well-formed value.
TEST(ModularArithmeticTest, HandMadeValuesStayInBounds) {
  std::mt19937_64 rng(16);
  // Limb counts include 0 and counts above MaxLimbs up to 1000, and sign words other than 0 and 1;
  // every limb is filled, one in three with all ones, so stray reads meet non-zero data.
  auto hand_made = [&rng] {
    static constexpr uint32_t kCounts[] = {0, 1, 2, MaxLimbs - 1, MaxLimbs, MaxLimbs + 1, 1000};
    static constexpr uint32_t kSigns[] = {0, 0, 0, 1, 2, 0xFFFFFFFFu};
    BigInteger v;
    v.limbCount = kCounts[rng() % std::size(kCounts)];
    v.sign = kSigns[rng() % std::size(kSigns)];
    for (uint32_t& limb : v.limbs)
      limb = rng() % 3 == 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(rng());
    return v;
  };
  // A well-formed result has between 1 and MaxLimbs limbs and a sign of 0 or 1.
  auto well_formed = [](const BigInteger& v) {
    return v.limbCount >= 1 && v.limbCount <= MaxLimbs && v.sign <= 1;
  };
  for (int i = 0; i < 200; ++i) {
    const BigInteger a = hand_made();
    const BigInteger b = hand_made();
    BigInteger m = hand_made();
    BigInteger e = hand_made();
    // A count of 0 stays 0; every other count drops to at most two limbs.
    e.limbCount = std::min<uint32_t>(e.limbCount, 2);  // keeps the sanitizer build quick
    BigInteger x;
    BigInteger y;
    ASSERT_TRUE(well_formed(ModMultiply(a, b, m)));
    ASSERT_TRUE(well_formed(Gcd(a, b)));
    ASSERT_TRUE(well_formed(ModInverse(a, m)));
    ASSERT_TRUE(well_formed(ExtendedGcd(a, m, x, y)) && well_formed(x) && well_formed(y));
    const MontgomeryConstants c = MontgomerySetup(m);
    ASSERT_TRUE(well_formed(c.rModN) && well_formed(c.r2ModN));
    ASSERT_TRUE(well_formed(MontgomeryMultiply(a, b, m, c.nPrime)));
    ASSERT_TRUE(well_formed(ModExp(a, e, m)));
    BigInteger q;
    BigInteger r;
    DivMod(a, m, q, r);
    ASSERT_TRUE(well_formed(q) && well_formed(r));
    ASSERT_TRUE(well_formed(Mod(a, m)) && well_formed(Multiply(a, b)));
    ASSERT_TRUE(well_formed(Add(a, b)) && well_formed(Subtract(a, b)));
    (void)QuotientLimb(a, m);
    (void)ModLimb(a, m.limbs[0]);
    BigInteger shifted = a;
    ShiftInLimb(shifted, 1);
    ShiftOutLimb(shifted);
    ShiftRightOne(shifted);
    ASSERT_LE(shifted.limbCount, MaxLimbs);
    (void)a.ToMinimalBytes();
    (void)a.ToBytes(4 * MaxLimbs);
  }
}

// ---------------------------------------------------------------------------
// Vector files.

std::vector<test_support::RspRecord> BignumVectors(const char* file) {
  // Records are read from the named file under the bignum/boringssl vector directory.
  return test_support::ReadRspFile(
      test_support::VectorPath(std::string("bignum/boringssl/") + file));
}

// A record fits when every field, with any leading minus sign removed, has at most eight hex
// digits per limb of capacity; leading zeros count towards that length.
bool Fits(const test_support::RspRecord& record) {
  for (const auto& field : record.fields) {
    std::string_view value = field.second;
    if (!value.empty() && value.front() == '-') value.remove_prefix(1);
    if (value.size() > 8 * MaxLimbs) return false;
  }
  return true;
}

TEST(ModularArithmeticVectorTest, ModularProducts) {
  int checked = 0;
  for (const auto& record : BignumVectors("mod_mul_tests.txt")) {
    if (!Fits(record)) continue;
    SCOPED_TRACE(record.line);
    const BigInteger a = FromSignedHex(record.Get("A"));
    const BigInteger m = FromSignedHex(record.Get("M"));
    // ModSquare records carry no B: the square is a times itself.
    const bool square = record.Has("ModSquare");
    const BigInteger b = square ? a : FromSignedHex(record.Get("B"));
    const BigInteger expected = FromSignedHex(record.Get(square ? "ModSquare" : "ModMul"));
    EXPECT_TRUE(Equals(ModMultiply(a, b, m), expected)) << Hex(ModMultiply(a, b, m));
    ++checked;
  }
  // The lower bound catches a file that went missing or a Fits filter that skipped most of the
  // records.
  EXPECT_GT(checked, 400);
}

TEST(ModularArithmeticVectorTest, ModularPowers) {
  int checked = 0;
  for (const auto& record : BignumVectors("mod_exp_tests.txt")) {
    if (!Fits(record)) continue;
    const BigInteger a = FromSignedHex(record.Get("A"));
    const BigInteger e = FromSignedHex(record.Get("E"));
    const BigInteger m = FromSignedHex(record.Get("M"));
    // ModExp needs an odd modulus, a positive exponent and a base that is
    // non-negative and no longer than the modulus.
    if (!m.IsOdd() || a.sign != 0 || e.IsZero() || a.limbCount > m.limbCount) continue;
    SCOPED_TRACE(record.line);
    EXPECT_EQ(Hex(ModExp(a, e, m)), Hex(FromSignedHex(record.Get("ModExp"))));
    ++checked;
  }
  EXPECT_GT(checked, 80);
}

TEST(ModularArithmeticVectorTest, InversesAndDivisors) {
  int checked = 0;
  for (const auto& record : BignumVectors("mod_inv_tests.txt")) {
    SCOPED_TRACE(record.line);
    const BigInteger a = FromSignedHex(record.Get("A"));
    const BigInteger m = FromSignedHex(record.Get("M"));
    // Every inverse record is checked, including the ones with no inverse, where the expected text
    // is whatever ModInverse gives.
    EXPECT_EQ(Hex(ModInverse(a, m)), Hex(FromSignedHex(record.Get("ModInv"))));
    ++checked;
  }
  for (const auto& record : BignumVectors("gcd_tests.txt")) {
    SCOPED_TRACE(record.line);
    const BigInteger a = FromSignedHex(record.Get("A"));
    const BigInteger b = FromSignedHex(record.Get("B"));
    const BigInteger g = Gcd(a, b);
    EXPECT_EQ(Hex(g), Hex(FromSignedHex(record.Get("GCD"))));
    // gcd(0, 0) = 0 would make the lcm a division by zero, so both the lcm and the extended
    // identity are checked only for a non-zero gcd.
    if (!g.IsZero()) {
      // The product a b may exceed BigInteger's capacity, so the lcm is computed in
      // WorkingInteger.
      const WorkingInteger lcm = Divide(Multiply(Widen(a), Widen(b)), Widen(g));
      EXPECT_EQ(Hex(lcm), Hex(FromSignedHex<WorkingLimbs>(record.Get("LCM"))));
      BigInteger x;
      BigInteger y;
      EXPECT_TRUE(Equals(ExtendedGcd(a, b, x, y), g));
      // a x and b y may exceed BigInteger's capacity, so the identity a x + b y = g is checked in
      // wide integers.
      EXPECT_TRUE(
          Equals(Add(Multiply(Widen(a), Widen(x)), Multiply(Widen(b), Widen(y))), Widen(g)));
    }
    ++checked;
  }
  EXPECT_GT(checked, 80);
}

// IsMillerRabinWitness: whether b proves w composite, with w - 1 = 2^s d.
bool IsMillerRabinWitness(const BigInteger& w, const BigInteger& b) {
  // Halving w - 1 until it is odd gives d and counts s; for w = 13, w - 1 = 12 = 2^2 * 3, so d = 3
  // and s = 2.
  const BigInteger one = BigInteger::FromSmall(1);
  const BigInteger w_minus_one = Subtract(w, one);
  BigInteger d = w_minus_one;
  int s = 0;
  while (!d.IsOdd()) {
    ShiftRightOne(d);
    ++s;
  }
  BigInteger z = ModExp(b, d, w);
  // b^d = 1 (mod w) means b is no witness.
  if (Equals(z, one)) return false;
  // The loop compares b^(d 2^j) with w - 1 for j from 0 to s - 1, squaring after each comparison;
  // reaching w - 1 means b is no witness, and never reaching it means b proves w composite.
  for (int j = 0; j < s; ++j) {
    if (Equals(z, w_minus_one)) return false;
    z = ModMultiply(z, z, w);
  }
  return true;
}

TEST(ModularArithmeticVectorTest, MillerRabinWitnesses) {
  int checked = 0;
  for (const auto& record : BignumVectors("miller_rabin_tests.txt")) {
    SCOPED_TRACE(record.line);
    const BigInteger w = FromSignedHex(record.Get("W"));
    const BigInteger b = FromSignedHex(record.Get("B"));
    // A record whose Result is Composite expects b to be a witness.
    EXPECT_EQ(IsMillerRabinWitness(w, b), record.Get("Result") == "Composite");
    ++checked;
  }
  EXPECT_GT(checked, 70);
}

// ---------------------------------------------------------------------------
// Fast paths against the plain algorithms.

BigInteger RandomOddModulus(std::mt19937_64& rng, uint32_t length) {
  BigInteger n = test_support::RandomOperand(rng, length, test_support::RandomShape(rng));
  // Setting the lowest bit makes the modulus odd without changing its length.
  n.limbs[0] |= 1;
  return n;
}

// RandomFactor: a value of at most `length` limbs (often 0, 1 or n - 1),
// reduced below n when `reduce` is set.
BigInteger RandomFactor(std::mt19937_64& rng, uint32_t length, const BigInteger& n, bool reduce) {
  BigInteger a = test_support::RandomValue(rng, length);
  // One draw in eight each replaces the value with 0, n - 1 or 1; the other five keep the random
  // value.
  switch (rng() % 8) {
    case 0: a = BigInteger(); break;
    case 1: a = Subtract(n, BigInteger::FromSmall(1)); break;
    case 2: a = BigInteger::FromSmall(1); break;
    default: break;
  }
  return reduce ? Mod(a, n) : a;
}

// Negative values are negated, so that coefficient sizes can be compared with IsAtLeast.
BigInteger Magnitude(const BigInteger& v) { return v.sign != 0 ? test_support::Negate(v) : v; }

TEST(ModularArithmeticDifferentialTest, ModMultiplyGcdAndInverseMatchThePlainAlgorithms) {
  std::mt19937_64 rng(11);
  for (int i = 0; i < 120; ++i) {
    const uint32_t length = test_support::RandomLength(rng, MaxLimbs);
    // m may be even and of any length, and a and b may be up to MaxLimbs limbs long whatever the
    // length of m.
    BigInteger m = test_support::RandomOperand(rng, length, test_support::RandomShape(rng));
    const BigInteger a = RandomFactor(rng, MaxLimbs, m, false);
    const BigInteger b = RandomFactor(rng, MaxLimbs, m, false);
    SCOPED_TRACE(Hex(a) + ", " + Hex(b) + ", " + Hex(m));
    ASSERT_TRUE(
        Equals(Widen(ModMultiply(a, b, m)), reference::ModMultiply(Widen(a), Widen(b), Widen(m))));
    ASSERT_TRUE(Equals(Widen(Gcd(a, m)), reference::Gcd(Widen(a), Widen(m))));
    // Only iterations 0, 6, 12 and so on, 20 of the 120, reach the inverse and extended-gcd checks
    // below.
    if (i % 6 != 0) continue;  // the plain extended algorithm is the slowest
    ASSERT_TRUE(Equals(Widen(ModInverse(a, m)), reference::ModInverse(Widen(a), Widen(m))));
    // The defining equation, a x + m y = g with g the gcd, and coefficients
    // no larger than the operands (so that they fit the integers).
    BigInteger x;
    BigInteger y;
    const BigInteger g = ExtendedGcd(a, m, x, y);
    ASSERT_TRUE(Equals(Widen(g), reference::Gcd(Widen(a), Widen(m))));
    ASSERT_TRUE(Equals(Add(Multiply(Widen(a), Widen(x)), Multiply(Widen(m), Widen(y))), Widen(g)));
    const BigInteger one = BigInteger::FromSmall(1);
    // Bounds of |x| <= max(m, 1) and |y| <= max(a, 1); the floor of 1 covers a zero operand: for a
    // = 0, g = m with y = 1.
    ASSERT_TRUE(IsAtLeast(IsAtLeast(m, one) ? m : one, Magnitude(x)));
    ASSERT_TRUE(IsAtLeast(IsAtLeast(a, one) ? a : one, Magnitude(y)));
  }
}

TEST(ModularArithmeticDifferentialTest, MontgomeryOperationsMatchThePlainAlgorithms) {
  std::mt19937_64 rng(12);
  for (int i = 0; i < 150; ++i) {
    const uint32_t length = test_support::RandomLength(rng, MaxLimbs);
    const BigInteger n = RandomOddModulus(rng, length);
    SCOPED_TRACE(Hex(n));
    const MontgomeryConstants c = MontgomerySetup(n);
    const reference::Montgomery expected = reference::MontgomerySetup(Widen(n));
    // The setup constants must equal the reference ones exactly, with radixR compared in working
    // width.
    ASSERT_TRUE(Equals(c.radixR, expected.radixR));
    ASSERT_TRUE(Equals(Widen(c.rModN), expected.rModN));
    ASSERT_TRUE(Equals(Widen(c.r2ModN), expected.r2ModN));
    ASSERT_EQ(c.nPrime, expected.nPrime);

    // a below radixR, b below n; then b of any length, and a wrong nPrime.
    const BigInteger a = RandomFactor(rng, length, n, false);
    const BigInteger b = RandomFactor(rng, length, n, true);
    const BigInteger wide_b = RandomFactor(rng, MaxLimbs - 1, n, false);
    const uint32_t wrong = static_cast<uint32_t>(rng());
    SCOPED_TRACE(Hex(a) + ", " + Hex(b) + ", " + Hex(wide_b));
    const BigInteger product = MontgomeryMultiply(a, b, n, c.nPrime);
    ASSERT_TRUE(Equals(Widen(product),
                       reference::MontgomeryMultiply(Widen(a), Widen(b), Widen(n), c.nPrime)));
    // Only the product with a reduced b is required to lie below n.
    ASSERT_FALSE(IsAtLeast(product, n));
    ASSERT_TRUE(Equals(Widen(MontgomeryMultiply(a, wide_b, n, c.nPrime)),
                       reference::MontgomeryMultiply(Widen(a), Widen(wide_b), Widen(n), c.nPrime)));
    // Even a wrong nPrime has to give the reference's result, so the reduction steps themselves
    // are compared, not only the final residue.
    ASSERT_TRUE(Equals(Widen(MontgomeryMultiply(a, b, n, wrong)),
                       reference::MontgomeryMultiply(Widen(a), Widen(b), Widen(n), wrong)));
  }
}

TEST(ModularArithmeticDifferentialTest, ModExpMatchesTheFixedWindowAlgorithm) {
  std::mt19937_64 rng(13);
  for (int i = 0; i < 120; ++i) {
    const uint32_t length = test_support::RandomLength(rng, MaxLimbs);
    const BigInteger n = RandomOddModulus(rng, length);
    const BigInteger base = RandomFactor(rng, length, n, false);
    // The plain algorithm is slow: exponents up to 768 bits (the widest
    // window) on short moduli, up to two limbs on long ones, and 65537.
    BigInteger e = test_support::RandomValue(rng, length <= 8 ? 24 : 2);
    // Every fifth iteration, 24 of the 120, uses the exponent 65537.
    if (i % 5 == 0) e = BigInteger::FromHex("10001");
    SCOPED_TRACE(Hex(base) + " ^ " + Hex(e) + " mod " + Hex(n));
    const BigInteger result = ModExp(base, e, n);
    ASSERT_TRUE(Equals(Widen(result), reference::ModExp(Widen(base), Widen(e), Widen(n))))
        << Hex(result);
  }
}

// ---------------------------------------------------------------------------
// Against OpenSSL's BIGNUM.

TEST(ModularArithmeticOracleTest, MatchesOpenSsl) {
  using test_support::BnHex;
  using test_support::ToBn;
  std::mt19937_64 rng(14);
  test_support::BnCtx ctx(BN_CTX_new());
  test_support::Bn expected(BN_new());
  for (int i = 0; i < 300; ++i) {
    const uint32_t length = test_support::RandomLength(rng, MaxLimbs);
    const BigInteger n = RandomOddModulus(rng, length);
    // n is odd, so n + 1 is even; it serves as a second modulus for Gcd and ModInverse.
    const BigInteger even = Add(n, BigInteger::FromSmall(1));
    const BigInteger a = RandomFactor(rng, MaxLimbs, n, false);
    const BigInteger b = RandomFactor(rng, length, n, false);
    // Full-size exponents on moduli up to 24 limbs, shorter ones above.
    const BigInteger e = test_support::RandomValue(rng, length <= 24 || i % 50 == 0 ? length : 3);
    SCOPED_TRACE(Hex(a) + ", " + Hex(b) + ", " + Hex(e) + ", " + Hex(n));
    const test_support::Bn bn_n = ToBn(n);
    const test_support::Bn bn_a = ToBn(a);
    const test_support::Bn bn_b = ToBn(b);

    // ModExp takes b, drawn no longer than n, because a may be up to MaxLimbs limbs and would fall
    // outside ModExp's preconditions.
    ASSERT_TRUE(BN_mod_exp(expected.get(), bn_b.get(), ToBn(e).get(), bn_n.get(), ctx.get()));
    ASSERT_EQ(Hex(ModExp(b, e, n)), BnHex(expected.get()));
    ASSERT_TRUE(BN_mod_mul(expected.get(), bn_a.get(), bn_b.get(), bn_n.get(), ctx.get()));
    ASSERT_EQ(Hex(ModMultiply(a, b, n)), BnHex(expected.get()));
    ASSERT_TRUE(BN_gcd(expected.get(), bn_a.get(), ToBn(even).get(), ctx.get()));
    ASSERT_EQ(Hex(Gcd(a, even)), BnHex(expected.get()));
    for (const BigInteger* m : {&n, &even}) {
      // OpenSSL finds no inverse modulo 1; ModInverse gives 0 there. An
      // all-ones modulus of full capacity leaves no room for n + 1 (zero).
      if (!Equals(Gcd(a, *m), BigInteger::FromSmall(1)) || m->BitLength() <= 1) continue;
      // The inverse is compared only when gcd(a, m) = 1, since otherwise ModInverse returns a
      // coefficient that is no inverse.
      ASSERT_NE(BN_mod_inverse(expected.get(), bn_a.get(), ToBn(*m).get(), ctx.get()), nullptr);
      ASSERT_EQ(Hex(ModInverse(a, *m)), BnHex(expected.get()));
    }
  }
}

TEST(ModularArithmeticOracleTest, ModExpAtKeySizesMatchesOpenSsl) {
  using test_support::BnHex;
  using test_support::ToBn;
  std::mt19937_64 rng(15);
  test_support::BnCtx ctx(BN_CTX_new());
  test_support::Bn expected(BN_new());
  // 512, 1024 and 2048 bits and one limb less (each size has its own
  // unrolled code), and the largest moduli.
  for (const uint32_t length : {15u, 16u, 31u, 32u, 63u, 64u, 79u, 80u}) {
    const BigInteger n = RandomOddModulus(rng, length);
    const BigInteger base = RandomFactor(rng, length, n, false);
    // Exponents: 65537, 3, n - 1, and an all-ones value as long as the modulus, whose bits are all
    // set.
    const BigInteger exponents[] = {
        BigInteger::FromHex("10001"),
        BigInteger::FromHex("3"),
        Subtract(n, BigInteger::FromSmall(1)),
        test_support::RandomOperand(rng, length, test_support::Shape::kAllOnes),
    };
    for (const BigInteger& e : exponents) {
      SCOPED_TRACE(Hex(base) + " ^ " + Hex(e) + " mod " + Hex(n));
      ASSERT_TRUE(
          BN_mod_exp(expected.get(), ToBn(base).get(), ToBn(e).get(), ToBn(n).get(), ctx.get()));
      ASSERT_EQ(Hex(ModExp(base, e, n)), BnHex(expected.get()));
    }
  }
}

}  // namespace
}  // namespace orrery
