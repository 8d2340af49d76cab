// The constant-time check of the private operation, run under Valgrind's
// memcheck: the limbs of the private key (and of a prime candidate) are
// marked undefined, so that memcheck reports every conditional jump and
// every memory address that depends on them. The results are then marked
// defined again and compared with the variable-time exponentiation.
//
//   valgrind --error-exitcode=1 key_generation_constant_time_check
//
// exits non-zero on any report or wrong result. With --control it runs the
// variable-time ModExp on the same marked secrets instead, which memcheck
// must catch: the proof that the marking reaches the arithmetic.
//
// Valgrind's CPUID hides ADX, so on its own the check would only ever see
// the portable Montgomery kernels. With --adx it switches the assembly
// kernels on, as they run outside the emulator, when the processor itself
// has MULX and ADX (which the emulator executes); on other processors it
// exits with kSkipped.
#include <valgrind/memcheck.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <span>
#include <sstream>
#include <string>

#include "crypto/big_integer.h"
#include "crypto/cpu_features.h"
#include "crypto/modular_arithmetic.h"
#include "crypto/montgomery_words.h"
#include "crypto/secret_arithmetic.h"
#include "rsa/key_generation.h"

namespace {

using orrery::BigInteger;

constexpr int kSkipped = 77;

#if ORRERY_MONTGOMERY_ADX
// ProcessorFlags: the processor's own flags, from the kernel rather than
// from CPUID, which the emulator answers for a processor of its own.
std::set<std::string> ProcessorFlags() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line)) {
    if (line.rfind("flags", 0) != 0) continue;
    std::istringstream words(line.substr(line.find(':') + 1));
    return {std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
  }
  return {};
}
#endif

void MarkSecret(BigInteger& value) { VALGRIND_MAKE_MEM_UNDEFINED(value.limbs, sizeof value.limbs); }

void MarkPublic(void* data, size_t size) { VALGRIND_MAKE_MEM_DEFINED(data, size); }

BigInteger Prime(std::mt19937_64& rng, uint32_t bits) {
  for (;;) {
    BigInteger candidate;
    candidate.limbCount = bits / 32;
    for (uint32_t i = 0; i < candidate.limbCount; ++i) {
      candidate.limbs[i] = static_cast<uint32_t>(rng());
    }
    candidate.limbs[candidate.limbCount - 1] |= 0xC0000000u;
    BigInteger prime;
    if (orrery::FindPrime(candidate, prime)) return prime;
  }
}

bool SameLimbs(const uint32_t* limbs, uint32_t length, const BigInteger& expected) {
  BigInteger value;
  std::memcpy(value.limbs, limbs, sizeof(uint32_t) * length);
  value.limbCount = length;
  return orrery::Equals(value, expected);
}

}  // namespace

int main(int argc, char** argv) {
  const bool control = argc > 1 && std::strcmp(argv[1], "--control") == 0;
  if (argc > 1 && std::strcmp(argv[1], "--adx") == 0) {
#if ORRERY_MONTGOMERY_ADX
    const std::set<std::string> flags = ProcessorFlags();
    if (!flags.contains("bmi2") || !flags.contains("adx")) return kSkipped;
    orrery::CpuFeatures features = orrery::GetCpuFeatures();
    features.bmi2 = true;
    features.adx = true;
    orrery::OverrideCpuFeatures(features);
    if (!orrery::montgomery::AdxAvailable()) {
      std::fprintf(stderr, "the assembly kernels stayed off\n");
      return 1;
    }
#else
    return kSkipped;
#endif
  }
  std::mt19937_64 rng(2026);
  int failures = 0;
  for (const uint32_t bits : {512u, 1024u}) {
    const BigInteger p = Prime(rng, bits);
    const BigInteger q = Prime(rng, bits);
    orrery::RsaPrivateKey pair = orrery::FromPrimes(BigInteger::FromHex("10001"), p, q);
    BigInteger x;
    x.limbCount = pair.modulus.limbCount;
    for (uint32_t i = 0; i < x.limbCount; ++i) x.limbs[i] = static_cast<uint32_t>(rng());
    x = orrery::Mod(x, pair.modulus);
    const BigInteger expected = orrery::ModExp(x, pair.privateExponent, pair.modulus);

    // Miller-Rabin's exponentiation of a candidate: 3^((p - 1) / 2) mod p.
    BigInteger candidate = p;
    BigInteger half = p;
    orrery::ShiftRightOne(half);
    const BigInteger three = BigInteger::FromSmall(3);
    const BigInteger expected_power = orrery::ModExp(three, half, p);

    for (BigInteger* secret : {&pair.privateExponent, &pair.prime1, &pair.prime2, &pair.exponent1,
                               &pair.exponent2, &pair.coefficient}) {
      MarkSecret(*secret);
    }
    MarkSecret(candidate);
    MarkSecret(half);

    uint32_t result[orrery::MaxLimbs + 1] = {};
    uint32_t power[orrery::MaxLimbs + 1] = {};
    const uint32_t length = pair.modulus.UsedLimbs();
    if (control) {
      const BigInteger leaky = orrery::ModExp(x, pair.exponent1, pair.prime1);
      std::memcpy(result, leaky.limbs, sizeof(uint32_t) * leaky.UsedLimbs());
    } else {
      orrery::RsaPrivateOperationLimbs(pair, x, std::span<uint32_t>(result, length));
      orrery::ModExpSecret(three, half, candidate, power);
    }
    MarkPublic(result, sizeof result);
    MarkPublic(power, sizeof power);
    if (!control) {
      if (!SameLimbs(result, length, expected)) {
        std::fprintf(stderr, "%u-bit primes: the private operation differs\n", bits);
        ++failures;
      }
      if (!SameLimbs(power, p.UsedLimbs(), expected_power)) {
        std::fprintf(stderr, "%u-bit prime: the candidate's power differs\n", bits);
        ++failures;
      }
    }
  }
  return failures == 0 ? 0 : 1;
}
