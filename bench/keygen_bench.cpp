// RSA key generation, Orrery's GenerateRsaKeyPair beside OpenSSL's
// EVP_PKEY keygen in the same run. Names are KeyGen/<orrery|openssl>/<modulus
// bits>; each runs 30 repetitions (or as many as --benchmark_repetitions
// asks) and reports their mean, median and spread (stddev, cv). Compare the
// medians of the two peers at the same size: prime search times scatter
// widely from one key to the next, so steadier medians need more
// repetitions.
//
// Orrery's figure is the whole generation as a caller sees it: the seed
// record is read and written in the registry store (one locked, fsynced
// write per random draw, two draws per key, rarely more), the primes are
// searched and the pair signs and verifies its self-test. The store lives in
// a temporary directory made for the run (on the file system of $TMPDIR,
// else /tmp).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "rsa/key_generation.h"
#include "rsa/rsa_key.h"

namespace {

constexpr int kRepetitions = 30;

void OrreryKeyGen(benchmark::State& state) {
  const auto half_key_length = static_cast<int32_t>(state.range(0) / 2);
  for (auto _ : state) {
    orrery::RsaPublicKey public_key;
    orrery::RsaPrivateKey private_key;
    if (orrery::GenerateRsaKeyPair(half_key_length, public_key, private_key) != orrery::kSuccess) {
      state.SkipWithError("GenerateRsaKeyPair failed");
      break;
    }
    benchmark::DoNotOptimize(public_key.modulus.limbs[0]);
  }
}

void OpensslKeyGen(benchmark::State& state) {
  const int bits = static_cast<int>(state.range(0));
  for (auto _ : state) {
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr);
    EVP_PKEY* key = nullptr;
    if (context == nullptr || EVP_PKEY_keygen_init(context) <= 0 ||
        EVP_PKEY_CTX_set_rsa_keygen_bits(context, bits) <= 0 ||
        EVP_PKEY_keygen(context, &key) <= 0) {
      EVP_PKEY_CTX_free(context);
      state.SkipWithError("EVP_PKEY_keygen failed");
      break;
    }
    benchmark::DoNotOptimize(key);
    EVP_PKEY_free(key);
    EVP_PKEY_CTX_free(context);
  }
}

void Register(const std::string& peer, void (*function)(benchmark::State&), int bits,
              bool default_repetitions) {
  benchmark::internal::Benchmark* benchmark =
      benchmark::RegisterBenchmark(("KeyGen/" + peer + "/" + std::to_string(bits)).c_str(),
                                   function)
          ->Arg(bits)
          ->Unit(benchmark::kMillisecond)
          ->MinTime(0.3)
          ->ReportAggregatesOnly(true);
  // A count set here would override the command line's.
  if (default_repetitions) benchmark->Repetitions(kRepetitions);
}

}  // namespace

int main(int argc, char** argv) {
  // Never the user's own store: a fresh one, removed at the end.
  const char* tmpdir = std::getenv("TMPDIR");
  std::string store = std::string(tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp") +
                      "/orrery-keygen-bench-XXXXXX";
  if (mkdtemp(store.data()) == nullptr) return 1;
  setenv("ORRERY_REGISTRY_DIR", store.c_str(), 1);

  bool default_repetitions = true;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]).starts_with("--benchmark_repetitions")) {
      default_repetitions = false;
    }
  }
  for (int bits : {1024, 2048}) {
    Register("orrery", OrreryKeyGen, bits, default_repetitions);
    Register("openssl", OpensslKeyGen, bits, default_repetitions);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::error_code ignored;
  std::filesystem::remove_all(store, ignored);
  return 0;
}
