#include "crypto/montgomery_words.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "tests/support/openssl.h"

namespace orrery::montgomery {
namespace {

using test_support::Bn;

Bn ToBn(const uint64_t* words, uint32_t k) {
  std::vector<uint8_t> bytes(8 * size_t{k});
  for (uint32_t i = 0; i < k; ++i) {
    for (uint32_t b = 0; b < 8; ++b) {
      bytes[bytes.size() - 1 - (8 * i + b)] = static_cast<uint8_t>(words[i] >> (8 * b));
    }
  }
  return test_support::ToBn(bytes);
}

// The shapes of RandomModulus and RandomOperand.
constexpr int kModulusShapes = 5;
constexpr int kOperandShapes = 5;

// A modulus of k words with a non-zero top word: random, all ones, with a
// short top word, with a top word of 1, or with a low word of 1 (n0 all
// ones), the shapes where final subtractions and carries differ.
MontgomeryWords RandomModulus(std::mt19937_64& rng, uint32_t k, int shape) {
  std::vector<uint32_t> limbs(2 * size_t{k});
  for (uint32_t& limb : limbs) limb = shape == 1 ? 0xFFFFFFFFu : static_cast<uint32_t>(rng());
  if (shape == 2) limbs.back() = 0;
  if (shape == 2 && k == 1) limbs.back() = 1;
  if (shape == 3 && k > 1) {
    limbs[limbs.size() - 2] = 1;
    limbs.back() = 0;
  }
  if (shape == 4 && k > 1) {
    limbs[0] = 1;
    limbs[1] = 0;
  }
  limbs[0] |= 1;
  MontgomeryWords m;
  SetModulus(limbs.data(), static_cast<uint32_t>(limbs.size()), m);
  return m;
}

// An operand below n: random, n - 1, zero, one, or all ones below the top
// word.
void RandomOperand(std::mt19937_64& rng, const MontgomeryWords& m, int shape, uint64_t* a) {
  std::fill(a, a + kMaxWords, 0);
  if (shape == 1) {
    std::copy(m.n, m.n + m.k, a);
    a[0] -= 1;
  } else if (shape == 3) {
    a[0] = 1;
  } else if (shape == 4) {
    std::fill(a, a + m.k, ~uint64_t{0});
    a[m.k - 1] = m.n[m.k - 1] - 1;
  } else if (shape != 2) {
    for (uint32_t i = 0; i < m.k; ++i) a[i] = rng();
    a[m.k - 1] %= m.n[m.k - 1];
  }
}

// The unrolled kernels of each dispatched word count agree with the loops
// of the generic kernels, and both with OpenSSL's modular product:
// r 2^(64 k) = a b (mod n), r below n.
TEST(MontgomeryWordsDifferentialTest, KernelsMatchGenericLoopsAndOpenSsl) {
  std::mt19937_64 rng(5);
  BN_CTX* ctx = BN_CTX_new();
  ASSERT_NE(ctx, nullptr);
  std::vector<uint32_t> sizes = {1, 2, 3, 7, 8, 9, 15, 16, 17, 31, 32, 33, kMaxWords};
  for (uint32_t k = 4; k <= kMaxWords; k += 11) sizes.push_back(k);
  for (uint32_t k : sizes) {
    if (k > kMaxWords) continue;
    for (int trial = 0; trial < 50; ++trial) {
      const MontgomeryWords m = RandomModulus(rng, k, trial % kModulusShapes);
      uint64_t a[kMaxWords];
      uint64_t b[kMaxWords];
      RandomOperand(rng, m, (trial / kModulusShapes) % kOperandShapes, a);
      RandomOperand(rng, m, (trial / 3) % kOperandShapes, b);
      uint64_t generic[3][kMaxWords] = {};
      // The unrolled portable kernels, then the ones this processor runs.
      uint64_t fast[5][kMaxWords] = {};
      ProductPortable<0>(m, a, b, generic[0]);
      SquarePortable<0>(m, a, generic[1]);
      ReducePortable<0>(m, a, generic[2]);
      Dispatch(k, [&](auto words) {
        constexpr uint32_t K = decltype(words)::value;
        ProductPortable<K>(m, a, b, fast[0]);
        SquarePortable<K>(m, a, fast[1]);
        ReducePortable<K>(m, a, fast[2]);
        Product<K>(m, a, b, fast[3]);
        Square<K>(m, a, fast[4]);
      });
      for (int op = 0; op < 5; ++op) {
        ASSERT_EQ(std::memcmp(generic[op % 3], fast[op], sizeof(uint64_t) * k), 0)
            << "k " << k << " trial " << trial << " operation " << op;
      }

      const Bn n = ToBn(m.n, k);
      Bn radix(BN_new());
      ASSERT_EQ(BN_set_bit(radix.get(), static_cast<int>(64 * k)), 1);
      const uint64_t one[1] = {1};
      const Bn factors[3][2] = {
          {ToBn(a, k), ToBn(b, k)}, {ToBn(a, k), ToBn(a, k)}, {ToBn(a, k), ToBn(one, 1)}};
      for (int op = 0; op < 3; ++op) {
        Bn expected(BN_new());
        Bn got(BN_new());
        ASSERT_EQ(
            BN_mod_mul(expected.get(), factors[op][0].get(), factors[op][1].get(), n.get(), ctx),
            1);
        const Bn r = ToBn(generic[op], k);
        ASSERT_LT(BN_cmp(r.get(), n.get()), 0);
        ASSERT_EQ(BN_mod_mul(got.get(), r.get(), radix.get(), n.get(), ctx), 1);
        ASSERT_EQ(BN_cmp(got.get(), expected.get()), 0)
            << "k " << k << " trial " << trial << " operation " << op;
      }
    }
  }
  BN_CTX_free(ctx);
}

#if ORRERY_MONTGOMERY_ADX
// SquareAsProduct: a square kernel in a product kernel's shape (b unused).
template <void (*kSquare)(const MontgomeryWords&, const uint64_t*, uint64_t*)>
void SquareAsProduct(const MontgomeryWords& m, const uint64_t* a, const uint64_t*, uint64_t* r) {
  kSquare(m, a, r);
}
#endif

// The assembly kernels against the portable ones on many more operands
// than above, with the result also written over an operand as the
// exponentiations do. The moduli and operands include all-ones words, where
// the carry words of the running sums are largest.
TEST(MontgomeryWordsDifferentialTest, AdxKernelsMatchPortable) {
#if ORRERY_MONTGOMERY_ADX
  if (!AdxAvailable()) GTEST_SKIP() << "the processor lacks MULX or ADX";
  using Kernel = void (*)(const MontgomeryWords&, const uint64_t*, const uint64_t*, uint64_t*);
  struct Case {
    const char* name;
    uint32_t k;
    Kernel kernel;
    Kernel portable;
    bool square;  // b is ignored, so r is not written over it
  };
  const Case cases[] = {
    {"ProductAdx8", 8, ProductAdx8, ProductPortable<8>, false},
    {"SquareAdx8", 8, SquareAsProduct<SquareAdx8>, SquareAsProduct<SquarePortable<8>>, true},
    {"ProductAdx16", 16, ProductAdx16, ProductPortable<16>, false},
    {"SquareAdx16", 16, SquareAsProduct<SquareAdx16>, SquareAsProduct<SquarePortable<16>>, true},
    {"ProductAdx32", 32, ProductAdx32, ProductPortable<32>, false},
    {"SquareAdx32", 32, SquareAsProduct<SquareAdx32>, SquareAsProduct<SquarePortable<32>>, true},
#if ORRERY_MONTGOMERY_ADX64
    {"ProductAdx64", 64, ProductAdx64, ProductPortable<64>, false},
    {"SquareAdx64", 64, SquareAsProduct<SquareAdx64>, SquareAsProduct<SquarePortable<64>>, true},
#endif
  };
  std::mt19937_64 rng(11);
  for (const Case& c : cases) {
    for (int trial = 0; trial < 4000; ++trial) {
      const MontgomeryWords m = RandomModulus(rng, c.k, trial % kModulusShapes);
      uint64_t a[kMaxWords];
      uint64_t b[kMaxWords];
      RandomOperand(rng, m, (trial / kModulusShapes) % kOperandShapes, a);
      RandomOperand(rng, m, (trial / 3) % kOperandShapes, b);
      uint64_t expected[kMaxWords] = {};
      c.portable(m, a, b, expected);
      // Into a separate result, over a, or over b.
      const int alias = trial % (c.square ? 2 : 3);
      uint64_t separate[kMaxWords] = {};
      uint64_t* r = alias == 0 ? separate : alias == 1 ? a : b;
      c.kernel(m, a, b, r);
      ASSERT_EQ(std::memcmp(expected, r, sizeof(uint64_t) * c.k), 0)
          << c.name << " trial " << trial;
    }
  }
#else
  GTEST_SKIP() << "no assembly kernel on this target";
#endif
}

}  // namespace
}  // namespace orrery::montgomery
