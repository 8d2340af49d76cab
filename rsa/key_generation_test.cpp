/*
 * Checks key generation against libcrypto used as an oracle: its prime test, its parsing of our
 * DER keys and its PKCS #1 signatures. The tests cover the small-prime table, the Miller-Rabin
 * test, the sieve search, the CRT values FromPrimes derives, the private operation, signing, and
 * whole generated pairs. Pair tests run in a fixture with a temporary store. Some of them freeze
 * the generator's clock and entropy source, so that pinned primes expose any change in the
 * candidates the search visits or in the verdicts it reaches. TearDown restores the real sources.
 */
#include "rsa/key_generation.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "crypto/modular_arithmetic.h"
#include "crypto/random_generator.h"
#include "der/oid_constants.h"
#include "platform/registry.h"
#include "platform/seed_store.h"
#include "rsa/pkcs1.h"
#include "rsa/rsa_key.h"
#include "tests/support/big_integer.h"
#include "tests/support/temporary_store.h"
#include "tests/support/vector_files.h"

namespace orrery {
namespace {

namespace rg = random_generator_testing;
using Bytes = std::vector<uint8_t>;

// ------------------------------------------------------------ libcrypto oracle

struct BnFree {
  void operator()(BIGNUM* bn) const { BN_free(bn); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
struct CtxFree {
  void operator()(BN_CTX* ctx) const { BN_CTX_free(ctx); }
};

// ToMinimalBytes gives big-endian bytes without leading zeros, which is what BN_bin2bn reads; the
// new BIGNUM is owned by the returned Bn.
Bn ToBn(const BigInteger& x) {
  const CryptoBuffer bytes = x.ToMinimalBytes();
  return Bn(BN_bin2bn(bytes.data(), static_cast<int>(bytes.length()), nullptr));
}

// Normalize trims the limb count to the value, so that Equals against values built elsewhere
// compares like with like; zero comes back as an empty byte string from BN_num_bytes.
BigInteger FromBn(const BIGNUM* bn) {
  Bytes bytes(static_cast<size_t>(BN_num_bytes(bn)));
  BN_bn2bin(bn, bytes.data());
  BigInteger x = BigInteger::FromBytes(bytes);
  x.Normalize();
  return x;
}

// BN_dec2bn allocates the BIGNUM and returns the number of characters parsed, so 0 marks bad text;
// `owned` frees it after FromBn has copied the value.
BigInteger FromDecimal(const char* text) {
  BIGNUM* bn = nullptr;
  EXPECT_GT(BN_dec2bn(&bn, text), 0);
  Bn owned(bn);
  return FromBn(bn);
}

// BN_check_prime returns 1 for a prime and 0 or -1 otherwise, so an oracle error counts as not
// prime here.
bool OracleIsPrime(const BigInteger& n) {
  std::unique_ptr<BN_CTX, CtxFree> ctx(BN_CTX_new());
  return BN_check_prime(ToBn(n).get(), ctx.get(), nullptr) == 1;
}

BigInteger Small(uint32_t value) {
  BigInteger x;
  x.limbs[0] = value;
  return x;
}

// The key as libcrypto reads our PKCS #1 RSAPrivateKey DER.
Pkey OraclePrivateKey(const RsaPrivateKey& key) {
  // d2i_PrivateKey advances `cursor` past what it parsed and returns null when the DER is not an
  // RSA key libcrypto accepts; callers assert on null.
  const ByteString der = EncodeRSAPrivateKey(key);
  const unsigned char* cursor = der.data();
  return Pkey(d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &cursor, static_cast<long>(der.length())));
}

// EVP_PKEY_check runs libcrypto's consistency checks on the key's factors, exponents and CRT
// values, so our derived fields must agree with the primes.
bool OracleChecksKey(EVP_PKEY* key) {
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new(key, nullptr),
                                                                  &EVP_PKEY_CTX_free);
  return ctx != nullptr && EVP_PKEY_check(ctx.get()) == 1;
}

// Two passes: the first EVP_DigestSign call with a null buffer only reports the maximum signature
// length, the second signs, and the buffer is cut to the length actually written.
Bytes OracleSign(EVP_PKEY* key, const EVP_MD* md, const Bytes& message) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  size_t length = 0;
  if (EVP_DigestSignInit(ctx.get(), nullptr, md, nullptr, key) != 1 ||
      EVP_DigestSign(ctx.get(), nullptr, &length, message.data(), message.size()) != 1) {
    ADD_FAILURE() << "libcrypto cannot sign with the key";
    return {};
  }
  Bytes signature(length);
  EXPECT_EQ(EVP_DigestSign(ctx.get(), signature.data(), &length, message.data(), message.size()),
            1);
  signature.resize(length);
  return signature;
}

// --------------------------------------------------------------- the store

// Each test generates against a store of its own.
class KeyGenerationTest : public testing::Test {
 protected:
  // Resets both generator hooks so that a frozen clock or a failing entropy source set by one test
  // cannot reach the next.
  void TearDown() override {
    rg::SetClock(nullptr);
    rg::SetEntropySource(nullptr);
  }

  test_support::TemporaryStore store_{"orrery-keygen"};
  // Declared after store_, so it is initialised from the store that already exists.
  const std::string base_ = store_.base();
};

// Reads the unnamed value of the seed store key as a string of at most 64 bytes; a missing key, a
// failed query or a non-string type gives nullopt. Tests compare it before and after to see
// whether generation wrote the store.
std::optional<Bytes> StoredRecord() {
  platform::HKEY key = nullptr;
  if (platform::RegOpenKeyExA(platform::HKEY_CURRENT_USER, platform::kSeedStoreKey, 0,
                              platform::KEY_READ, &key) != platform::ERROR_SUCCESS) {
    return std::nullopt;
  }
  Bytes data(64);
  platform::DWORD size = static_cast<platform::DWORD>(data.size());
  platform::DWORD type = 0;
  const platform::LONG result =
      platform::RegQueryValueExA(key, nullptr, nullptr, &type, data.data(), &size);
  (void)platform::RegCloseKey(key);
  if (result != platform::ERROR_SUCCESS || type != platform::REG_SZ) return std::nullopt;
  data.resize(size);
  return data;
}

// ------------------------------------------------------------------ primes

TEST(SmallPrimesTest, AreExactlyThePrimesUpTo8191) {
  const auto table = SmallPrimes();
  // The set drops duplicates, so its size equal to the table's count means every entry is
  // distinct.
  std::set<uint32_t> members(table.begin(), table.end());
  EXPECT_EQ(members.size(), kSmallPrimeCount);
  EXPECT_TRUE(std::is_sorted(table.begin(), table.end()));
  // Checks membership against the oracle for every n from 0 to 8191, so the table holds all primes
  // in that range and nothing else.
  for (uint32_t n = 0; n <= kLargestSmallPrime; ++n) {
    ASSERT_EQ(members.count(n) == 1, OracleIsPrime(Small(n))) << n;
  }
}

TEST(IsProbablePrimeTest, KnownNumbers) {
  const struct {
    const char* name;
    const char* decimal;
    bool expected;
  } rows[] = {
      {"zero", "0", false},
      {"one", "1", false},
      {"two", "2", true},
      {"the bases are prime", "3", true},
      {"base 23", "23", true},
      {"table prime 8191", "8191", true},
      {"first prime above the table", "8209", true},
      {"odd composite above the table (3 x 2731)", "8193", false},
      {"even, large", "340282366920938463463374607431768211456", false},
      // Passes the bases 3, 5 and 7, fails 17.
      {"151 x 751 x 28351", "3215031751", false},
      {"strong pseudoprime to 3, 5, 7, fails 17", "341550071728321", false},
      // A strong pseudoprime to every one of the six bases: the fixed-base
      // test takes it for a prime, which random candidates practically
      // never meet.
      {"149491 x 747451 x 34233211", "3825123056546413051", true},
      {"2^127 - 1", "170141183460469231731687303715884105727", true},
      {"2^127 + 1", "170141183460469231731687303715884105729", false},
      {"2^521 - 1",
       "68647976601306097149819007990813932172694353001433054093944634591855431833976560521225596"
       "40661454554977296311391480858037121987999716643812574028291115057151",
       true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(IsProbablePrime(FromDecimal(row.decimal)), row.expected);
  }
  // Zero minus seven gives a negative value, which must be rejected before any Miller-Rabin round.
  BigInteger negative = Subtract(Small(0), Small(7));
  EXPECT_FALSE(IsProbablePrime(negative));
}

TEST(IsProbablePrimeTest, AgreesWithTheOracleOnARunOfOddNumbers) {
  Bn start(BN_new());
  // A 256-bit odd start with its top bit set; the loop then walks 300 consecutive odd numbers,
  // where the oracle finds both primes and composites.
  ASSERT_EQ(BN_rand(start.get(), 256, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ODD), 1);
  BigInteger n = FromBn(start.get());
  int primes = 0;
  for (int i = 0; i < 300; ++i) {
    const bool expected = OracleIsPrime(n);
    primes += expected ? 1 : 0;
    ASSERT_EQ(IsProbablePrime(n), expected) << i;
    n = Add(n, Small(2));
    n.Normalize();
  }
  SCOPED_TRACE(primes);
}

// Rows beyond 8191 show the window rule: for 65520 the sieve starts at 65521, which is at most
// 65521, so only table primes sieve and 65521 survives. 65522 becomes 65523, above 65521, so the
// odd primes up to 65521 sieve and the first survivor is 65537. 131071 is above every sieve prime,
// so it is not struck out.
TEST(FindPrimeTest, SmallCandidatesTakeTheNextTablePrime) {
  const struct {
    uint32_t candidate;
    uint32_t prime;
  } rows[] = {{0, 2},
              {1, 2},
              {2, 2},
              {3, 3},
              {4, 5},
              {24, 29},
              {8190, 8191},
              {8191, 8191},
              // Past the table the sieve takes over.
              {8192, 8209},
              {8209, 8209},
              {8210, 8219},
              // Windows that hold primes of the wider sieve keep them.
              {30000, 30011},
              {65520, 65521},
              {65521, 65521},
              {65522, 65537},
              {65536, 65537},
              {131071, 131071}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.candidate);
    BigInteger prime;
    ASSERT_TRUE(FindPrime(Small(row.candidate), prime));
    EXPECT_TRUE(Equals(prime, Small(row.prime)));
  }
}

// The sieve may only skip composites: the prime found is the first prime
// at or above the candidate made odd.
TEST(FindPrimeTest, FindsTheNextPrimeOfLargeCandidates) {
  // BN_RAND_TOP_TWO sets the top two bits, as for generated primes; 17 and 20 bits give candidates
  // just above the table.
  for (int bits : {17, 20, 33, 64, 256, 512, 1024}) {
    SCOPED_TRACE(bits);
    Bn random(BN_new());
    ASSERT_EQ(BN_rand(random.get(), bits, BN_RAND_TOP_TWO, BN_RAND_BOTTOM_ANY), 1);
    const BigInteger candidate = FromBn(random.get());
    BigInteger prime;
    ASSERT_TRUE(FindPrime(candidate, prime));
    // The expected prime comes from the oracle's step-by-two walk from the candidate with its low
    // bit set, the same start as FindPrime.
    BigInteger expected = candidate;
    expected.limbs[0] |= 1;
    while (!OracleIsPrime(expected)) {
      expected = Add(expected, Small(2));
      expected.Normalize();
    }
    EXPECT_TRUE(Equals(prime, expected));
  }
}

// ------------------------------------------------------------- private key

TEST(FromPrimesTest, TextbookKeys) {
  // Worked row: p 61, q 53, lcm(60, 52) = 780, and 17 * 413 = 7021 = 9 * 780 + 1. Likewise 17 * 53
  // = 15 * 60 + 1, 17 * 49 = 16 * 52 + 1 and 53 * 38 = 33 * 61 + 1. Swapping p and q swaps dp and
  // dq and makes qinv = 61^-1 mod 53 = 20.
  const struct {
    uint32_t p, q, e, n, d, dp, dq, qinv;
  } rows[] = {
      // d is the inverse modulo lcm(60, 52) = 780, not modulo 3120.
      {61, 53, 17, 3233, 413, 53, 49, 38},
      {53, 61, 17, 3233, 413, 49, 53, 20},
      {11, 3, 3, 33, 7, 7, 1, 4},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.n);
    const RsaPrivateKey key = FromPrimes(Small(row.e), Small(row.p), Small(row.q));
    EXPECT_EQ(key.status, 0u);
    EXPECT_EQ(key.crtForm, 2);
    EXPECT_EQ(key.version, 0);
    EXPECT_TRUE(Equals(key.modulus, Small(row.n)));
    EXPECT_TRUE(Equals(key.publicExponent, Small(row.e)));
    EXPECT_TRUE(Equals(key.prime1, Small(row.p)));
    EXPECT_TRUE(Equals(key.prime2, Small(row.q)));
    EXPECT_TRUE(Equals(key.privateExponent, Small(row.d)));
    EXPECT_TRUE(Equals(key.exponent1, Small(row.dp)));
    EXPECT_TRUE(Equals(key.exponent2, Small(row.dq)));
    EXPECT_TRUE(Equals(key.coefficient, Small(row.qinv)));
  }
}

// A libcrypto key's primes, rebuilt by FromPrimes.
RsaPrivateKey OracleKeyFromPrimes(unsigned bits) {
  // libcrypto supplies only e and the two factors; every other field is rebuilt by FromPrimes, so
  // the tests check our derivation and not libcrypto's.
  Pkey pkey(EVP_RSA_gen(bits));
  EXPECT_NE(pkey, nullptr);
  auto get = [&](const char* name) {
    BIGNUM* bn = nullptr;
    EXPECT_EQ(EVP_PKEY_get_bn_param(pkey.get(), name, &bn), 1) << name;
    Bn owned(bn);
    return FromBn(bn);
  };
  return FromPrimes(get("e"), get("rsa-factor1"), get("rsa-factor2"));
}

TEST(RsaPrivateOperationTest, CrtMatchesThePlainExponentiation) {
  RsaPrivateKey key = OracleKeyFromPrimes(512);
  const BigInteger n_minus_one = Subtract(key.modulus, Small(1));
  // Edge inputs 0, 1, 2 and n - 1, plus four uniform values below the modulus.
  std::vector<BigInteger> inputs = {Small(0), Small(1), Small(2), n_minus_one};
  for (int i = 0; i < 4; ++i) {
    Bn random(BN_new());
    ASSERT_EQ(BN_rand_range(random.get(), ToBn(key.modulus).get()), 1);
    inputs.push_back(FromBn(random.get()));
  }
  // A copy with crtForm 0 takes the plain exponentiation path, so the CRT and non-CRT results can
  // be compared on the same key.
  RsaPrivateKey plain = key;
  plain.crtForm = 0;
  for (const BigInteger& x : inputs) {
    const BigInteger crt = RsaPrivateOperation(key, x);
    EXPECT_EQ(crt.status, 0u);
    EXPECT_TRUE(Equals(crt, RsaPrivateOperation(plain, x)));
    // And back: (x^d)^e = x.
    EXPECT_TRUE(Equals(ModExp(crt, key.publicExponent, key.modulus), x));
  }
  // The modulus, the modulus plus one and -1 are all out of range, and both paths must turn them
  // down alike: zero with kRsaPrivateInputRange.
  for (const BigInteger& x :
       {key.modulus, Add(key.modulus, Small(1)), Subtract(Small(0), Small(1))}) {
    for (const RsaPrivateKey* k : {&key, &plain}) {
      const BigInteger y = RsaPrivateOperation(*k, x);
      EXPECT_EQ(y.status, kRsaPrivateInputRange);
      EXPECT_TRUE(y.IsZero());
    }
  }
}

// PKCS #1 v1.5 signing is deterministic: the same key signs the same bytes
// as libcrypto.
TEST(SignPkcs1Test, MatchesTheOracle) {
  const RsaPrivateKey key = OracleKeyFromPrimes(1024);
  // The oracle key is parsed from our own DER encoding, so this also checks EncodeRSAPrivateKey.
  Pkey oracle = OraclePrivateKey(key);
  ASSERT_NE(oracle, nullptr);
  const Bytes message = {'s', 'i', 'g', 'n', ' ', 'm', 'e'};
  const struct {
    const char* name;
    const ObjectId& digest;
    const EVP_MD* md;
  } rows[] = {{"sha1", oid::id_sha1(), EVP_sha1()}, {"sha256", oid::id_sha256(), EVP_sha256()}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Equal bytes show that the padding, the DigestInfo prefix and the private operation all agree
    // with libcrypto's.
    const CryptoBuffer signature = SignPkcs1(key, CryptoBuffer(message), row.digest);
    EXPECT_EQ(signature.status, 0u);
    EXPECT_EQ(signature.bytes, OracleSign(oracle.get(), row.md, message));
  }
}

TEST(SignPkcs1Test, Failures) {
  const CryptoBuffer message = CryptoBuffer::FromHex("0123456789ABCDEF");
  // 45-byte modulus: one byte short of a SHA-1 DigestInfo block (too small
  // for libcrypto's key generation, so made from two 180-bit primes here).
  BigInteger candidate;
  // Bits 179 and 178 give a 180-bit candidate with its top two bits set, as in generation.
  candidate.SetBit(179);
  candidate.SetBit(178);
  BigInteger p;
  BigInteger q;
  ASSERT_TRUE(FindPrime(candidate, p));
  // Setting bit 100 moves q's search to a different window, so q differs from p.
  candidate.SetBit(100);
  ASSERT_TRUE(FindPrime(candidate, q));
  const RsaPrivateKey short_key = FromPrimes(Small(65537), p, q);
  // Two 180-bit primes give a 360-bit, 45-byte modulus, which needs 46 bytes for SHA-1's 35-byte
  // DigestInfo plus 11 bytes of padding.
  ASSERT_EQ(short_key.modulus.ByteLength(), 45u);
  EXPECT_EQ(SignPkcs1(short_key, message, oid::id_sha1()).status, kModulusTooShort);
  // MD5's DigestInfo is one byte shorter, so the same 45-byte modulus just holds it.
  EXPECT_EQ(SignPkcs1(short_key, message, oid::id_md5()).status, 0u);
  EXPECT_EQ(SignPkcs1(short_key, message, ObjectId{1, 2, 3}).status, kPkcs1Failure);
  // A default key has a zero modulus, which SignPkcs1 reports as kPkcs1Failure with an empty
  // buffer.
  const RsaPrivateKey empty;
  const CryptoBuffer none = SignPkcs1(empty, message, oid::id_sha1());
  EXPECT_EQ(none.status, kPkcs1Failure);
  EXPECT_TRUE(none.empty());
}

// ------------------------------------------------------------ key pairs

// Everything a caller may rely on in a generated pair, checked against
// libcrypto as well: the key passes its own checks, and a signature
// libcrypto makes with it verifies with our public key.
void ExpectSoundPair(int32_t half_key_length, const RsaPublicKey& public_key,
                     const RsaPrivateKey& private_key) {
  // h is converted to unsigned so it can be compared with BitLength; callers pass only positive
  // half lengths.
  const uint32_t h = static_cast<uint32_t>(half_key_length);
  EXPECT_EQ(public_key.status, 0u);
  EXPECT_TRUE(Equals(public_key.publicExponent, Small(65537)));
  EXPECT_TRUE(Equals(public_key.modulus, private_key.modulus));
  for (const BigInteger* prime : {&private_key.prime1, &private_key.prime2}) {
    // Two h-bit primes (h + 1 only when the search window crossed 2^h).
    EXPECT_TRUE(prime->BitLength() == h || prime->BitLength() == h + 1);
    EXPECT_TRUE(prime->TestBit(h - 1) || prime->BitLength() == h + 1);
    EXPECT_TRUE(prime->TestBit(h - 2) || prime->BitLength() == h + 1);
    EXPECT_TRUE(OracleIsPrime(*prime));
  }
  // Exactly 2h bits even when a prime grew to h + 1 bits; this is what the top-two-bits rule is
  // meant to give.
  EXPECT_EQ(public_key.modulus.BitLength(), 2 * h);
  EXPECT_TRUE(Equals(Multiply(private_key.prime1, private_key.prime2), public_key.modulus));

  const BigInteger one = Small(1);
  const BigInteger p1 = Subtract(private_key.prime1, one);
  const BigInteger q1 = Subtract(private_key.prime2, one);
  // lambda = (p - 1)(q - 1) / gcd(p - 1, q - 1); for 61 and 53 that is 3120 / 4 = 780.
  const BigInteger lambda = Divide(Multiply(p1, q1), Gcd(p1, q1));
  EXPECT_TRUE(
      Equals(ModMultiply(private_key.privateExponent, public_key.publicExponent, lambda), one));
  EXPECT_TRUE(Equals(ModMultiply(private_key.exponent1, public_key.publicExponent, p1), one));
  EXPECT_TRUE(Equals(ModMultiply(private_key.exponent2, public_key.publicExponent, q1), one));
  EXPECT_TRUE(
      Equals(ModMultiply(private_key.coefficient, private_key.prime2, private_key.prime1), one));

  Pkey oracle = OraclePrivateKey(private_key);
  ASSERT_NE(oracle, nullptr);
  EXPECT_TRUE(OracleChecksKey(oracle.get()));
  // SHA-256 needs a modulus of 62 bytes; SHA-1 fits the smallest (46).
  const bool sha256_fits = public_key.modulus.ByteLength() >= 62;
  const EVP_MD* md = sha256_fits ? EVP_sha256() : EVP_sha1();
  const ObjectId& digest = sha256_fits ? oid::id_sha256() : oid::id_sha1();
  const Bytes message = {'o', 'r', 'a', 'c', 'l', 'e'};
  const Bytes signature = OracleSign(oracle.get(), md, message);
  EXPECT_EQ(VerifyPkcs1(public_key, CryptoBuffer(message), CryptoBuffer(signature)), 0u);
  // Our signature must equal libcrypto's byte for byte with the same key, since v1.5 signing is
  // deterministic.
  EXPECT_EQ(SignPkcs1(private_key, CryptoBuffer(message), digest).bytes, signature);
}

// The longest half length too: 1280 by default, 2048 in a build whose
// integers hold 4096-bit moduli.
TEST_F(KeyGenerationTest, GeneratesSoundPairs) {
  // kMaxHalfKeyLength exercises the largest modulus a BigInteger holds.
  for (int32_t h : {256, 512, kMaxHalfKeyLength}) {
    SCOPED_TRACE(h);
    RsaPublicKey public_key;
    RsaPrivateKey private_key;
    ASSERT_EQ(GenerateRsaKeyPair(h, public_key, private_key), kSuccess);
    ExpectSoundPair(h, public_key, private_key);
  }
}

// The same generator output gives the same key: a frozen clock and entropy
// source over an empty store pin both primes, so any change to which
// candidates the sieve passes, in which order, or to the Miller-Rabin
// verdicts shows here.
TEST_F(KeyGenerationTest, SameGeneratorOutputGivesTheSameKey) {
  // A fixed clock and an entropy source with a fixed byte pattern make the generator's output the
  // same on every run.
  rg::SetClock([]() -> uint32_t { return 0x63A1B2C3; });
  rg::SetEntropySource([](std::span<uint8_t> out) {
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(7 * i + 1);
    return true;
  });
  const struct {
    int32_t h;
    const char* prime1;
    const char* prime2;
  } rows[] = {
      {256, "d4849b469993863f230b444606664bc4f8e64a351caa7f7ff0047bd39a2b0693",
       "e6c3ac702f332430f55a91238ec52b18462356a3135e77ad255ffe423b35ccb9"},
      {512,
       "d2ba922430f8ac631377c1ef2de332e67dcb1826e293d7930573736cb15d1d21"
       "c8bda906fd243b2a0901f82b7117131c29eedf4a9ef887ca2f857f680bcf028f",
       "c532bc538c9fb6f771a1f1d5876d914a60d9b282b84153f8fcb0df37d79871e2"
       "84dd612a409dfe09629ebbf18306d5a5bdb0af549784ea35af30272eacd9cd07"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.h);
    RsaPublicKey public_key;
    RsaPrivateKey private_key;
    ASSERT_EQ(GenerateRsaKeyPair(row.h, public_key, private_key), kSuccess);
    EXPECT_EQ(test_support::Hex(private_key.prime1), row.prime1);
    EXPECT_EQ(test_support::Hex(private_key.prime2), row.prime2);
  }
}

// This generator output leads the search for q to a prime one above a
// multiple of 65537, which has no private exponent: that prime is drawn
// again instead of failing the pair's self-test. The primes are pinned, so
// a change to the generator or the search that no longer meets such a
// prime shows here rather than leaving the redraw untried.
TEST_F(KeyGenerationTest, PrimeOneAboveAMultipleOfTheExponentIsDrawnAgain) {
  rg::SetClock([]() -> uint32_t { return 0x63A1B2C3; });
  rg::SetEntropySource([](std::span<uint8_t> out) {
    constexpr uint32_t kPattern = 5426;
    for (size_t i = 0; i < out.size(); ++i) {
      out[i] = static_cast<uint8_t>((7 * i + 1) ^ (kPattern >> (8 * (i % 4))));
    }
    return true;
  });
  RsaPublicKey public_key;
  RsaPrivateKey private_key;
  ASSERT_EQ(GenerateRsaKeyPair(256, public_key, private_key), kSuccess);
  EXPECT_EQ(test_support::Hex(private_key.prime1),
            "db5b63b486d8b5971927d3004ff0b5299ab22cb3ee3cc125250005407bc46637");
  EXPECT_EQ(test_support::Hex(private_key.prime2),
            "da97210389b447675bf96dde9d190b238b3b15a84efe908f946ef04450abca2b");
  // Neither final prime is one above a multiple of 65537, which confirms that the offending q was
  // replaced and not kept.
  EXPECT_NE(ModLimb(private_key.prime1, kRsaPublicExponent), 1u);
  EXPECT_NE(ModLimb(private_key.prime2, kRsaPublicExponent), 1u);
  ExpectSoundPair(256, public_key, private_key);
}

// A modulus below 46 bytes cannot carry the self-test's SHA-1 block; 181 is
// the first half length whose modulus can.
TEST_F(KeyGenerationTest, SelfTestBoundary) {
  // 2 * 180 = 360 bits is 45 bytes and too short for the SHA-1 self-test; 2 * 181 = 362 bits is 46
  // bytes and fits.
  const struct {
    int32_t h;
    StatusCode expected;
  } rows[] = {{1, kKeySelfTestFailed},  {2, kKeySelfTestFailed},   {13, kKeySelfTestFailed},
              {14, kKeySelfTestFailed}, {100, kKeySelfTestFailed}, {180, kKeySelfTestFailed},
              {181, kSuccess}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.h);
    RsaPublicKey public_key;
    RsaPrivateKey private_key;
    EXPECT_EQ(GenerateRsaKeyPair(row.h, public_key, private_key), row.expected);
    // Filled in either way.
    EXPECT_FALSE(public_key.modulus.IsZero());
    // Even a pair that fails its self-test comes back in both keys with the same modulus.
    EXPECT_TRUE(Equals(public_key.modulus, private_key.modulus));
    if (row.expected == kSuccess) ExpectSoundPair(row.h, public_key, private_key);
  }
}

TEST_F(KeyGenerationTest, RefusedRequestsLeaveKeysAndStoreAlone) {
  (void)RandomBytes(1);
  // The RandomBytes call just before this makes sure the store holds a record, so the comparison
  // after the refused calls means something.
  const std::optional<Bytes> before = StoredRecord();
  ASSERT_TRUE(before.has_value());
  for (int32_t h : {0, -1, kMaxHalfKeyLength + 1, INT32_MIN, INT32_MAX}) {
    SCOPED_TRACE(h);
    RsaPublicKey public_key;
    // Sentinel values in both keys make any write by a refused call visible.
    public_key.modulus = Small(77);
    RsaPrivateKey private_key;
    private_key.prime1 = Small(7);
    EXPECT_EQ(GenerateRsaKeyPair(h, public_key, private_key), kInvalidArgument);
    EXPECT_TRUE(Equals(public_key.modulus, Small(77)));
    EXPECT_TRUE(Equals(private_key.prime1, Small(7)));
  }
  EXPECT_EQ(StoredRecord(), before);

  // With entropy refused, generation must fail before touching the keys or the stored record.
  rg::SetEntropySource([](std::span<uint8_t>) { return false; });
  RsaPublicKey public_key;
  RsaPrivateKey private_key;
  EXPECT_EQ(GenerateRsaKeyPair(256, public_key, private_key), kRandomGeneratorFailure);
  EXPECT_TRUE(public_key.modulus.IsZero());
  EXPECT_TRUE(private_key.prime1.IsZero());
  EXPECT_EQ(StoredRecord(), before);
}

}  // namespace
}  // namespace orrery
