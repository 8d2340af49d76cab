#include "rsa/key_generation.h"

#include <algorithm>
#include <array>
#include <utility>

#include "crypto/modular_arithmetic.h"
#include "crypto/random_generator.h"
#include "crypto/secret_arithmetic.h"
#include "der/oid_constants.h"
#include "rsa/pkcs1.h"

namespace orrery {
namespace {

// The sieve runs on every odd prime below 2^16: the primes above the
// table's 8191 reject about a fifth of the candidates that the table lets
// through, each of which would cost a full probable-prime test, and a pair
// of them still fits the 32-bit products below. The table is their first
// kSmallPrimeCount entries.
constexpr uint32_t kSievePrimeCount = 6542;
constexpr uint32_t kLargestSievePrime = 65521;

// Odd numbers only, which keeps the compile-time evaluation within the
// compilers' step limits.
constexpr std::array<uint16_t, kSievePrimeCount> MakeSievePrimes() {
  std::array<bool, kLargestSievePrime / 2 + 1> composite{};  // entry i: 2 i + 1
  std::array<uint16_t, kSievePrimeCount> primes{2};
  uint32_t count = 1;
  for (uint32_t i = 1; i <= kLargestSievePrime / 2; ++i) {
    if (composite[i]) continue;
    const uint32_t n = 2 * i + 1;
    if (count < kSievePrimeCount) primes[count] = static_cast<uint16_t>(n);
    ++count;
    for (uint32_t m = n * n / 2; m <= kLargestSievePrime / 2; m += n) composite[m] = true;
  }
  return count == kSievePrimeCount ? primes : std::array<uint16_t, kSievePrimeCount>{};
}

constexpr std::array<uint16_t, kSievePrimeCount> kSievePrimes = MakeSievePrimes();
static_assert(kSievePrimes[0] == 2 && kSievePrimes[kSievePrimeCount - 1] == kLargestSievePrime,
              "the sieve holds exactly the primes 2..65521");
static_assert(kSievePrimes[kSmallPrimeCount - 1] == kLargestSmallPrime &&
                  kSievePrimes[kSmallPrimeCount] > kLargestSmallPrime,
              "the table is the sieve's primes 2..8191");

// Remainders by a sieve prime without a division: for a 32-bit n and a
// divisor t, n mod t is the high word of the 128-bit product of
// (n c mod 2^64) and t, c = ceil(2^64 / t) (Lemire, Kaser and Kurz).
constexpr std::array<uint64_t, kSievePrimeCount> MakeRemainderConstants() {
  std::array<uint64_t, kSievePrimeCount> constants{};
  for (uint32_t i = 0; i < kSievePrimeCount; ++i) {
    constants[i] = UINT64_MAX / kSievePrimes[i] + 1;
  }
  return constants;
}

constexpr std::array<uint64_t, kSievePrimeCount> kRemainderConstants = MakeRemainderConstants();

// The residues of a window's start are taken by groups of consecutive sieve
// primes (3 onwards) whose product fits 32 bits: one pass over the
// candidate's limbs per group instead of per prime, then each prime's
// residue from its group's, all by multiplications (no division).
struct PrimeGroup {
  uint32_t product;
  uint32_t first;       // index of the group's first prime in kSievePrimes
  uint32_t end;         // one past its last
  uint64_t reciprocal;  // floor((2^64 - 1) / product)
};

constexpr uint32_t CountPrimeGroups() {
  uint32_t groups = 0;
  for (uint32_t t = 1; t < kSievePrimeCount; ++groups) {
    uint64_t product = 1;
    while (t < kSievePrimeCount && product * kSievePrimes[t] <= UINT32_MAX) {
      product *= kSievePrimes[t++];
    }
  }
  return groups;
}

constexpr uint32_t kPrimeGroupCount = CountPrimeGroups();

constexpr std::array<PrimeGroup, kPrimeGroupCount> MakePrimeGroups() {
  std::array<PrimeGroup, kPrimeGroupCount> groups{};
  uint32_t t = 1;
  for (PrimeGroup& group : groups) {
    uint64_t product = 1;
    group.first = t;
    while (t < kSievePrimeCount && product * kSievePrimes[t] <= UINT32_MAX) {
      product *= kSievePrimes[t++];
    }
    group.end = t;
    group.product = static_cast<uint32_t>(product);
    group.reciprocal = UINT64_MAX / product;
  }
  return groups;
}

constexpr std::array<PrimeGroup, kPrimeGroupCount> kPrimeGroups = MakePrimeGroups();

// ReduceLimb: r = (r 2^32 + limb) mod the group's product, for r below
// it. The value reduced is below 2^64, and its quotient by the reciprocal
// (Barrett) falls short by at most one, so one conditional subtraction
// ends it.
inline void ReduceLimb(uint64_t& r, uint32_t limb, const PrimeGroup& group) {
  const uint64_t n = (r << 32) | limb;
  const auto q = static_cast<uint64_t>((static_cast<montgomery::u128>(n) * group.reciprocal) >> 64);
  r = n - q * group.product;
  if (r >= group.product) r -= group.product;
}

// ResiduesOfGroups: x mod the product of each of the consecutive groups
// from `groups` on, one per lane, limb by limb from the top. A group's
// steps form one chain of dependent multiplications; taking several groups
// side by side (each in a register of its own) lets the processor overlap
// their chains.
template <uint32_t... kLane>
void ResiduesOfGroups(const BigInteger& x, uint32_t limb_count, const PrimeGroup* groups,
                      uint32_t* residues, std::integer_sequence<uint32_t, kLane...>) {
  uint64_t r[sizeof...(kLane)] = {};
  for (uint32_t i = limb_count; i-- > 0;) {
    const uint32_t limb = x.limbs[i];
    (ReduceLimb(r[kLane], limb, groups[kLane]), ...);
  }
  ((residues[kLane] = static_cast<uint32_t>(r[kLane])), ...);
}

// ResidueOfPrime: r mod the sieve prime t, for a 32-bit r.
uint32_t ResidueOfPrime(uint32_t r, uint32_t t) {
  const uint64_t fraction = r * kRemainderConstants[t];
  return static_cast<uint32_t>((static_cast<montgomery::u128>(fraction) * kSievePrimes[t]) >> 64);
}

// FindPrime looks at 32 768 odd numbers past its starting point.
constexpr uint32_t kSearchWindow = 65535;
constexpr uint32_t kWindowOdds = (kSearchWindow + 1) / 2;
// The odd numbers sieved at a time: the first prime lies within about 180
// of them on average at 512 bits, and a chunk costs a pass over the table.
constexpr uint32_t kSieveChunk = 256;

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
// set, until one leads to a prime p with p - 1 prime to the public exponent
// (itself a prime, so p mod e must not be 1). Without that the exponent has
// no inverse and the pair could only fail its self-test: one key in about
// 33,000 would be refused for no fault of the caller's.
StatusCode DrawPrime(uint32_t bits, uint32_t public_exponent, BigInteger& prime) {
  for (;;) {
    BigInteger candidate = RandomBits(bits);
    if (candidate.status != 0) {
      const StatusCode status = candidate.status;
      Wipe(candidate);
      return status;
    }
    candidate.SetBit(bits - 1);
    if (bits >= 2) candidate.SetBit(bits - 2);
    const bool found = FindPrime(candidate, prime) && ModLimb(prime, public_exponent) != 1;
    Wipe(candidate);
    if (found) return 0;
  }
}

}  // namespace

std::span<const uint16_t, kSmallPrimeCount> SmallPrimes() {
  return std::span<const uint16_t, kSievePrimeCount>(kSievePrimes).first<kSmallPrimeCount>();
}

bool IsProbablePrime(const BigInteger& n) {
  if (n.IsNegative()) return false;
  if (IsAtLeast(Small(kLargestSmallPrime), n)) {
    return std::binary_search(kSievePrimes.begin(), kSievePrimes.begin() + kSmallPrimeCount,
                              n.limbs[0]);
  }
  if (!n.IsOdd()) return false;

  // n - 1 = 2^s d with d odd. The loops below run s times: the count of
  // trailing zero bits of n - 1 is the one thing about a candidate they
  // let through, besides the verdict on a composite, which is discarded.
  BigInteger d = n;
  d.limbs[0] &= ~1u;
  uint32_t s = 0;
  while (!d.IsOdd()) {
    ShiftRightOne(d);
    ++s;
  }
  const SecretModulus modulus(n);
  const std::span<const uint32_t> exponent(d.limbs, d.UsedLimbs());
  SecretModulus::Residue one;
  const uint32_t one_limb = 1;
  modulus.ToMontgomery(std::span<const uint32_t>(&one_limb, 1), one);
  SecretModulus::Residue minus_one;
  modulus.SubtractMod(SecretModulus::Residue(), one, minus_one);
  bool probable_prime = true;
  SecretModulus::Residue y;
  for (uint16_t base : kMillerRabinBases) {
    const uint32_t base_limb = base;
    modulus.ToMontgomery(std::span<const uint32_t>(&base_limb, 1), y);
    modulus.Power(y, exponent, y);
    // The base passes when y is 1 or n - 1, or when one of the next s - 1
    // squarings gives n - 1. A 1 reached first stays 1 and never does, so
    // no early exit is needed to tell the two apart.
    uint64_t passes = modulus.EqualMask(y, one) | modulus.EqualMask(y, minus_one);
    for (uint32_t j = 1; j < s; ++j) {
      modulus.Multiply(y, y, y);
      passes |= modulus.EqualMask(y, minus_one);
    }
    if (passes == 0) {
      probable_prime = false;
      break;
    }
  }
  Wipe(d, one, minus_one, y);
  return probable_prime;
}

bool FindPrime(const BigInteger& candidate, BigInteger& prime) {
  if (IsAtLeast(Small(kLargestSmallPrime), candidate)) {
    // Only very small half key lengths get here; the table is the answer.
    const uint32_t value = candidate.IsNegative() ? 0 : candidate.limbs[0];
    prime = Small(
        *std::lower_bound(kSievePrimes.begin(), kSievePrimes.begin() + kSmallPrimeCount, value));
    return true;
  }

  BigInteger x = candidate;
  x.limbs[0] |= 1;
  // The window's odd numbers are x + 2 i. For each sieve prime, the first i
  // whose number it divides, from x's residue taken once; the window is
  // then sieved a chunk at a time by stepping through each prime's
  // multiples, since the prime sought usually lies in the first chunk.
  // A window that can hold a sieve prime itself is sieved by the table
  // alone: only multiples above the prime may be struck out.
  const uint32_t sieve_count =
      IsAtLeast(Small(kLargestSievePrime), x) ? kSmallPrimeCount : kSievePrimeCount;
  std::array<uint32_t, kSievePrimeCount> next;
  next[0] = kWindowOdds;  // 2 divides none of them.
  const uint32_t limb_count = x.UsedLimbs();
  constexpr uint32_t kLanes = 4;
  std::array<uint32_t, kLanes> residues;
  for (uint32_t g = 0; g < kPrimeGroupCount; g += kLanes) {
    if (kPrimeGroups[g].first >= sieve_count) break;
    if (g + kLanes <= kPrimeGroupCount) {
      ResiduesOfGroups(x, limb_count, &kPrimeGroups[g], residues.data(),
                       std::make_integer_sequence<uint32_t, kLanes>());
    } else {
      for (uint32_t lane = 0; g + lane < kPrimeGroupCount; ++lane) {
        ResiduesOfGroups(x, limb_count, &kPrimeGroups[g + lane], &residues[lane],
                         std::integer_sequence<uint32_t, 0>());
      }
    }
    for (uint32_t lane = 0; lane < kLanes && g + lane < kPrimeGroupCount; ++lane) {
      const PrimeGroup& group = kPrimeGroups[g + lane];
      for (uint32_t t = group.first; t < group.end; ++t) {
        const uint32_t p = kSievePrimes[t];
        const uint32_t residue = ResidueOfPrime(residues[lane], t);
        uint32_t offset = residue == 0 ? 0 : p - residue;
        // Only even offsets give odd numbers; p is odd.
        if (offset % 2 != 0) offset += p;
        next[t] = offset / 2;
      }
    }
  }

  bool found = false;
  BigInteger trial;
  std::array<uint8_t, kSieveChunk> composite;
  for (uint32_t start = 0; start < kWindowOdds && !found; start += kSieveChunk) {
    const uint32_t end = std::min(start + kSieveChunk, kWindowOdds);
    composite.fill(0);
    for (uint32_t t = 1; t < sieve_count; ++t) {
      uint32_t i = next[t];
      for (; i < end; i += kSievePrimes[t]) composite[i - start] = 1;
      next[t] = i;
    }
    for (uint32_t i = start; i < end && !found; ++i) {
      if (composite[i - start] != 0) continue;
      trial = Add(x, Small(2 * i));
      trial.Normalize();
      found = IsProbablePrime(trial);
    }
  }
  if (found) prime = trial;
  SecureZero(next.data(), sizeof next);
  SecureZero(residues.data(), sizeof residues);
  SecureZero(composite.data(), sizeof composite);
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

void RsaPrivateOperationLimbs(const RsaPrivateKey& key, const BigInteger& x,
                              std::span<uint32_t> result) {
  constexpr uint32_t kMaxWords = SecretModulus::kMaxWords;
  std::fill(result.begin(), result.end(), 0u);
  const std::span<const uint32_t> input(x.limbs, x.UsedLimbs());
  uint32_t limbs[4 * kMaxWords];
  if (key.crtForm == 0) {
    ModExpSecret(x, key.privateExponent, key.modulus, limbs);
    std::copy_n(limbs, std::min<size_t>(result.size(), 2 * ((key.modulus.UsedLimbs() + 1) / 2)),
                result.begin());
    SecureZero(limbs, sizeof limbs);
    return;
  }
  const SecretModulus p(key.prime1);
  const SecretModulus q(key.prime2);
  SecretModulus::Residue m1;
  SecretModulus::Residue m2;
  p.ToMontgomery(input, m1);
  p.Power(m1, std::span<const uint32_t>(key.exponent1.limbs, key.exponent1.UsedLimbs()), m1);
  p.FromMontgomery(m1, m1);
  q.ToMontgomery(input, m2);
  q.Power(m2, std::span<const uint32_t>(key.exponent2.limbs, key.exponent2.UsedLimbs()), m2);
  q.FromMontgomery(m2, m2);

  // h = coefficient (m1 - m2) mod p, with m2 first reduced mod p and the
  // coefficient in Montgomery form so that one product leaves the plain h.
  UnpackResidue(m2, q.Words(), limbs);
  SecretModulus::Residue h;
  p.Reduce(std::span<const uint32_t>(limbs, 2 * q.Words()), h);
  p.SubtractMod(m1, h, h);
  SecretModulus::Residue coefficient;
  p.ToMontgomery(std::span<const uint32_t>(key.coefficient.limbs, key.coefficient.UsedLimbs()),
                 coefficient);
  p.Multiply(coefficient, h, h);

  // result = m2 + h q, below p q, by a schoolbook product over the public
  // word counts.
  const uint32_t kp = p.Words();
  const uint32_t kq = q.Words();
  uint64_t q_words[kMaxWords];
  montgomery::PackWords(key.prime2.limbs, key.prime2.UsedLimbs(), kq, q_words);
  uint64_t sum[2 * kMaxWords] = {};
  std::copy_n(m2.words, kq, sum);
  for (uint32_t i = 0; i < kp; ++i) {
    uint64_t carry = 0;
    for (uint32_t j = 0; j < kq; ++j) {
      const montgomery::u128 t =
          static_cast<montgomery::u128>(h.words[i]) * q_words[j] + sum[i + j] + carry;
      sum[i + j] = static_cast<uint64_t>(t);
      carry = static_cast<uint64_t>(t >> 64);
    }
    sum[i + kq] = carry;
  }
  montgomery::UnpackWords(sum, kp + kq, limbs);
  std::copy_n(limbs, std::min<size_t>(result.size(), 2 * (kp + kq)), result.begin());
  SecureZero(limbs, sizeof limbs);
  SecureZero(q_words, sizeof q_words);
  SecureZero(sum, sizeof sum);
  Wipe(m1, m2, h, coefficient);
}

BigInteger RsaPrivateOperation(const RsaPrivateKey& key, const BigInteger& x) {
  BigInteger result;
  if (x.IsNegative() || IsAtLeast(x, key.modulus)) {
    result.status = kRsaPrivateInputRange;
    return result;
  }
  const uint32_t length = key.modulus.UsedLimbs();
  RsaPrivateOperationLimbs(key, x, std::span<uint32_t>(result.limbs, length));
  // The signature is public from here on: normalising may look at it.
  result.limbCount = length;
  result.Normalize();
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
  StatusCode status = DrawPrime(bits, kRsaPublicExponent, p);
  // p and q are taken in the order found: neither sorted nor compared.
  if (status == 0) status = DrawPrime(bits, kRsaPublicExponent, q);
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
