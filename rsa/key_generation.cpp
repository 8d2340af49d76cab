#include "rsa/key_generation.h"

#include <algorithm>
#include <array>

#include "crypto/modular_arithmetic.h"
#include "crypto/random_generator.h"
#include "der/oid_constants.h"
#include "rsa/pkcs1.h"

namespace orrery {
namespace {

constexpr std::array<uint16_t, kSmallPrimeCount> MakeSmallPrimes() {
  std::array<bool, kLargestSmallPrime + 1> composite{};
  std::array<uint16_t, kSmallPrimeCount> primes{};
  uint32_t count = 0;
  for (uint32_t n = 2; n <= kLargestSmallPrime; ++n) {
    if (composite[n]) continue;
    if (count < kSmallPrimeCount) primes[count] = static_cast<uint16_t>(n);
    ++count;
    for (uint32_t m = n * n; m <= kLargestSmallPrime; m += n) composite[m] = true;
  }
  return count == kSmallPrimeCount ? primes : std::array<uint16_t, kSmallPrimeCount>{};
}

constexpr std::array<uint16_t, kSmallPrimeCount> kSmallPrimes = MakeSmallPrimes();
static_assert(kSmallPrimes[0] == 2 && kSmallPrimes[kSmallPrimeCount - 1] == kLargestSmallPrime,
              "the table holds exactly the primes 2..8191");

// The sieve's divisibility test without a division: for a 32-bit n and a
// divisor t, n is a multiple of t exactly when n * c <= c - 1 in 64-bit
// arithmetic, c = ceil(2^64 / t) (Lemire, Kaser and Kurz).
constexpr std::array<uint64_t, kSmallPrimeCount> MakeDivisibilityConstants() {
  std::array<uint64_t, kSmallPrimeCount> constants{};
  for (uint32_t i = 0; i < kSmallPrimeCount; ++i) {
    constants[i] = UINT64_MAX / kSmallPrimes[i] + 1;
  }
  return constants;
}

constexpr std::array<uint64_t, kSmallPrimeCount> kDivisibility = MakeDivisibilityConstants();

// FindPrime looks at 32 768 odd numbers past its starting point.
constexpr uint32_t kSearchWindow = 65535;

constexpr uint8_t kSelfTestMessage[] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};

constexpr uint16_t kMillerRabinBases[] = {3, 5, 7, 17, 19, 23};

// Wipe clears integers that held secrets once they are no longer needed.
template <typename... Values>
void Wipe(Values&... values) {
  (SecureZero(&values, sizeof values), ...);
}

BigInteger Small(uint32_t value) {
  BigInteger x;
  x.limbs[0] = value;
  return x;
}

// DrawPrime: fresh random candidates of `bits` bits with their top two bits
// set, until one leads to a prime.
StatusCode DrawPrime(uint32_t bits, BigInteger& prime) {
  for (;;) {
    BigInteger candidate = RandomBits(bits);
    if (candidate.status != 0) {
      const StatusCode status = candidate.status;
      Wipe(candidate);
      return status;
    }
    candidate.SetBit(bits - 1);
    if (bits >= 2) candidate.SetBit(bits - 2);
    const bool found = FindPrime(candidate, prime);
    Wipe(candidate);
    if (found) return 0;
  }
}

}  // namespace

std::span<const uint16_t, kSmallPrimeCount> SmallPrimes() { return kSmallPrimes; }

bool IsProbablePrime(const BigInteger& n) {
  if (n.IsNegative()) return false;
  if (IsAtLeast(Small(kLargestSmallPrime), n)) {
    return std::binary_search(kSmallPrimes.begin(), kSmallPrimes.end(), n.limbs[0]);
  }
  if (!n.IsOdd()) return false;

  const BigInteger one = Small(1);
  BigInteger n_minus_one = Subtract(n, one);
  // n - 1 = 2^s d with d odd.
  BigInteger d = n_minus_one;
  uint32_t s = 0;
  while (!d.IsOdd()) {
    ShiftRightOne(d);
    ++s;
  }
  bool probable_prime = true;
  BigInteger y;
  for (uint16_t base : kMillerRabinBases) {
    y = ModExp(BigInteger::FromSmall(base), d, n);
    if (Equals(y, one) || Equals(y, n_minus_one)) continue;
    for (uint32_t j = 1; j < s; ++j) {
      if (Equals(y, n_minus_one)) break;
      y = ModMultiply(y, y, n);
      if (Equals(y, one)) break;
    }
    if (!Equals(y, n_minus_one)) {
      probable_prime = false;
      break;
    }
  }
  Wipe(n_minus_one, d, y);
  return probable_prime;
}

bool FindPrime(const BigInteger& candidate, BigInteger& prime) {
  if (IsAtLeast(Small(kLargestSmallPrime), candidate)) {
    // Only very small half key lengths get here; the table is the answer.
    const uint32_t value = candidate.IsNegative() ? 0 : candidate.limbs[0];
    prime = Small(*std::lower_bound(kSmallPrimes.begin(), kSmallPrimes.end(), value));
    return true;
  }

  BigInteger x = candidate;
  x.limbs[0] |= 1;
  // Residues of x by every table prime, once: each offset is then sieved
  // with processor arithmetic on (residue + offset), which stays below
  // 8191 + 65535 and so fits 32 bits.
  std::array<uint32_t, kSmallPrimeCount> residues;
  for (uint32_t t = 0; t < kSmallPrimeCount; ++t) residues[t] = ModLimb(x, kSmallPrimes[t]);

  bool found = false;
  BigInteger trial;
  for (uint32_t offset = 0; offset < kSearchWindow && !found; offset += 2) {
    bool survives = true;
    // 2 is skipped: every x + offset is odd.
    for (uint32_t t = 1; t < kSmallPrimeCount; ++t) {
      const uint64_t n = residues[t] + offset;
      if (n * kDivisibility[t] <= kDivisibility[t] - 1) {
        survives = false;
        break;
      }
    }
    if (!survives) continue;
    trial = Add(x, Small(offset));
    trial.Normalize();
    found = IsProbablePrime(trial);
  }
  if (found) prime = trial;
  SecureZero(residues.data(), sizeof residues);
  Wipe(x, trial);
  return found;
}

RsaPrivateKey FromPrimes(const BigInteger& e, const BigInteger& p, const BigInteger& q) {
  RsaPrivateKey key;
  key.status = 0;
  key.crtForm = 2;
  key.version = 0;
  key.modulus = Multiply(p, q);
  key.publicExponent = e;
  key.prime1 = p;
  key.prime2 = q;
  const BigInteger one = Small(1);
  BigInteger p_minus_one = Subtract(p, one);
  BigInteger q_minus_one = Subtract(q, one);
  BigInteger gcd = Gcd(p_minus_one, q_minus_one);
  BigInteger product = Multiply(p_minus_one, q_minus_one);
  // Carmichael's function lcm(p - 1, q - 1), not Euler's (p - 1)(q - 1):
  // the smaller modulus gives the smaller private exponent.
  BigInteger lambda = Divide(product, gcd);
  key.privateExponent = ModInverse(e, lambda);
  key.exponent1 = ModInverse(e, p_minus_one);
  key.exponent2 = ModInverse(e, q_minus_one);
  key.coefficient = ModInverse(q, p);
  Wipe(p_minus_one, q_minus_one, gcd, product, lambda);
  return key;
}

BigInteger RsaPrivateOperation(const RsaPrivateKey& key, const BigInteger& x) {
  BigInteger result;
  if (x.IsNegative() || IsAtLeast(x, key.modulus)) {
    result.status = kRsaPrivateInputRange;
    return result;
  }
  if (key.crtForm == 0) {
    return ModExp(x, key.privateExponent, key.modulus);
  }
  BigInteger reduced = Mod(x, key.prime1);
  BigInteger m1 = ModExp(reduced, key.exponent1, key.prime1);
  reduced = Mod(x, key.prime2);
  BigInteger m2 = ModExp(reduced, key.exponent2, key.prime2);
  // Mod takes a negative difference into [0, p) as well.
  BigInteger difference = Subtract(m1, m2);
  BigInteger h = Mod(Multiply(key.coefficient, difference), key.prime1);
  BigInteger hq = Multiply(h, key.prime2);
  result = Add(m2, hq);
  result.Normalize();
  Wipe(reduced, m1, m2, difference, h, hq);
  return result;
}

CryptoBuffer SignPkcs1(const RsaPrivateKey& key, const CryptoBuffer& message,
                       const ObjectId& digest) {
  CryptoBuffer signature;
  const uint32_t k = key.modulus.ByteLength();
  if (k == 0) {
    signature.status = kPkcs1Failure;
    return signature;
  }
  const CryptoBuffer block = EncodeEmsaPkcs1(message, k - 1, digest);
  if (block.status != 0) {
    signature.status = block.status == kEmsaBlockTooShort ? kModulusTooShort : kPkcs1Failure;
    return signature;
  }
  const BigInteger s = BigInteger::FromBytes(block);
  BigInteger y = RsaPrivateOperation(key, s);
  if (y.status != 0) {
    signature.status = y.status;
  } else {
    signature = y.ToBytes(k);
  }
  Wipe(y);
  return signature;
}

StatusCode GenerateRsaKeyPair(int32_t half_key_length, RsaPublicKey& public_key,
                              RsaPrivateKey& private_key) {
  if (half_key_length < kMinHalfKeyLength || half_key_length > kMaxHalfKeyLength) {
    return kInvalidArgument;
  }
  const uint32_t bits = static_cast<uint32_t>(half_key_length);
  const BigInteger e = Small(kRsaPublicExponent);
  BigInteger p;
  BigInteger q;
  StatusCode status = DrawPrime(bits, p);
  // p and q are taken in the order found: neither sorted nor compared.
  if (status == 0) status = DrawPrime(bits, q);
  if (status != 0) {
    Wipe(p, q);
    return status;
  }

  public_key.status = 0;
  public_key.modulus = Multiply(p, q);
  public_key.publicExponent = e;
  private_key = FromPrimes(e, p, q);
  Wipe(p, q);

  const CryptoBuffer message(kSelfTestMessage, sizeof kSelfTestMessage);
  const CryptoBuffer signature = SignPkcs1(private_key, message, oid::id_sha1());
  return VerifyPkcs1(public_key, message, signature) == 0 ? kSuccess : kKeySelfTestFailed;
}

}  // namespace orrery
