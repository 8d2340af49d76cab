// Modular exponentiation, Orrery's ModExp beside OpenSSL's BN_mod_exp in the
// same run. Names are <Operation>/<orrery|openssl>/<modulus bits>:
//   ModExp65537  the public-key operation of signature verification;
//   ModExpFull   an exponent as long as the modulus, variable time;
//   ModExpSecret the same in constant time, as the private operation and
//                the probable-prime test of key generation run it (Orrery's
//                SecretModulus beside BN_mod_exp_mont_consttime).
// Builds whose integers hold 4096-bit moduli (ORRERY_MAX_RSA_BITS) add
// that size.
// Both peers set up Montgomery arithmetic for the modulus on every call, and
// both take the operands already converted to their own integer type.
// Compare items_per_second of the two peers at the same size.
#include <benchmark/benchmark.h>
#include <openssl/bn.h>

#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "crypto/big_integer.h"
#include "crypto/modular_arithmetic.h"
#include "crypto/secret_arithmetic.h"

namespace {

struct Operands {
  std::vector<uint8_t> base;
  std::vector<uint8_t> exponent;
  std::vector<uint8_t> modulus;
};

std::vector<uint8_t> RandomBytes(std::mt19937_64& rng, int bits) {
  std::vector<uint8_t> bytes(static_cast<size_t>(bits / 8));
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
  return bytes;
}

// MakeOperands: an odd modulus with its top bit set, a base below it, and
// either 65537 or an exponent with as many bits as the modulus.
Operands MakeOperands(int bits, bool full_exponent) {
  std::mt19937_64 rng(static_cast<uint64_t>(bits) * 2 + (full_exponent ? 1 : 0));
  Operands operands;
  operands.modulus = RandomBytes(rng, bits);
  operands.modulus.front() |= 0x80;
  operands.modulus.back() |= 0x01;
  operands.base = RandomBytes(rng, bits);
  operands.base.front() &= 0x7F;
  if (full_exponent) {
    operands.exponent = RandomBytes(rng, bits);
    operands.exponent.front() |= 0x80;
  } else {
    operands.exponent = {0x01, 0x00, 0x01};
  }
  return operands;
}

orrery::BigInteger ToBigInteger(const std::vector<uint8_t>& bytes) {
  return orrery::BigInteger::FromBytes(std::span<const uint8_t>(bytes));
}

BIGNUM* ToBignum(const std::vector<uint8_t>& bytes) {
  return BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr);
}

// Agree: whether both peers give the same power, checked once before
// timing so that a wrong result is never measured as a fast one.
bool Agree(const Operands& operands) {
  const orrery::BigInteger ours = orrery::ModExp(
      ToBigInteger(operands.base), ToBigInteger(operands.exponent), ToBigInteger(operands.modulus));
  BIGNUM* base = ToBignum(operands.base);
  BIGNUM* exponent = ToBignum(operands.exponent);
  BIGNUM* modulus = ToBignum(operands.modulus);
  BIGNUM* theirs = BN_new();
  BN_CTX* ctx = BN_CTX_new();
  BN_mod_exp(theirs, base, exponent, modulus, ctx);
  std::vector<uint8_t> bytes(operands.modulus.size());
  BN_bn2binpad(theirs, bytes.data(), static_cast<int>(bytes.size()));
  const bool same = ours.ToBytes(static_cast<uint32_t>(bytes.size())).bytes == bytes;
  BN_CTX_free(ctx);
  BN_free(theirs);
  BN_free(modulus);
  BN_free(exponent);
  BN_free(base);
  return same;
}

enum class Path { kPublic, kSecret };

void OrreryModExp(benchmark::State& state, int bits, bool full_exponent, Path path) {
  const Operands operands = MakeOperands(bits, full_exponent);
  if (!Agree(operands)) {
    state.SkipWithError("ModExp disagrees with OpenSSL");
    return;
  }
  const orrery::BigInteger base = ToBigInteger(operands.base);
  const orrery::BigInteger exponent = ToBigInteger(operands.exponent);
  const orrery::BigInteger modulus = ToBigInteger(operands.modulus);
  for (auto _ : state) {
    orrery::BigInteger result = path == Path::kPublic
                                    ? orrery::ModExp(base, exponent, modulus)
                                    : orrery::ModExpConstantTime(base, exponent, modulus);
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(state.iterations());
}

void OpenSslModExp(benchmark::State& state, int bits, bool full_exponent, Path path) {
  const Operands operands = MakeOperands(bits, full_exponent);
  BIGNUM* base = ToBignum(operands.base);
  BIGNUM* exponent = ToBignum(operands.exponent);
  BIGNUM* modulus = ToBignum(operands.modulus);
  BIGNUM* result = BN_new();
  BN_CTX* ctx = BN_CTX_new();
  for (auto _ : state) {
    // No Montgomery context is passed in, so that OpenSSL sets one up on
    // every call, as ModExp and ModExpConstantTime do.
    const int ok = path == Path::kPublic
                       ? BN_mod_exp(result, base, exponent, modulus, ctx)
                       : BN_mod_exp_mont_consttime(result, base, exponent, modulus, ctx, nullptr);
    if (ok != 1) {
      state.SkipWithError("BN_mod_exp failed");
      break;
    }
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(state.iterations());
  BN_CTX_free(ctx);
  BN_free(result);
  BN_free(modulus);
  BN_free(exponent);
  BN_free(base);
}

void Register(const char* operation, int bits, bool full_exponent, Path path = Path::kPublic) {
  for (const bool ours : {true, false}) {
    std::string name = operation;
    name += ours ? "/orrery/" : "/openssl/";
    name += std::to_string(bits);
    benchmark::RegisterBenchmark(name.c_str(), ours ? OrreryModExp : OpenSslModExp, bits,
                                 full_exponent, path);
  }
}

}  // namespace

int main(int argc, char** argv) {
  Register("ModExp65537", 1024, false);
  Register("ModExp65537", 2048, false);
  Register("ModExpFull", 512, true);
  Register("ModExpFull", 1024, true);
  Register("ModExpSecret", 512, true, Path::kSecret);
  Register("ModExpSecret", 1024, true, Path::kSecret);
  if (orrery::kMaxRsaBits >= 4096) {
    Register("ModExp65537", 4096, false);
    Register("ModExpFull", 4096, true);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
