// One-shot digests, Orrery beside OpenSSL's EVP interface in the same run.
// Names are <Operation>/<orrery|openssl>/<message bytes>; compare
// bytes_per_second of the two peers at the same size. Sha1Portable and
// Sha256Portable measure the code used on processors without SHA
// extensions.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "crypto/crypto_buffer.h"
#include "crypto/digest_internal.h"
#include "crypto/digests.h"

namespace {

// Each benchmark registered below runs once for each of these sizes, from 64 bytes to 1 MiB, and
// the size becomes the last part of its name.
constexpr int64_t kSizes[] = {64, 1024, 8192, 1048576};

orrery::CryptoBuffer Message(int64_t size) {
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  // The bytes follow i * 167 + 13 truncated to a byte, so both peers hash the same input at each
  // size: i = 0 gives 13, i = 1 gives 180, and i = 2 gives 347 mod 256 = 91.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 167 + 13);
  return orrery::CryptoBuffer(std::move(bytes));
}

void OrreryDigest(benchmark::State& state, orrery::DigestFunction digest) {
  // The message is built before the timed loop, so only the digest call and its returned buffer
  // are measured.
  const orrery::CryptoBuffer message = Message(state.range(0));
  for (auto _ : state) {
    orrery::CryptoBuffer out = digest(message);
    benchmark::DoNotOptimize(out.bytes.data());
  }
  // The byte count is iterations times the message size: 1000 iterations at 8192 bytes gives
  // 8,192,000 bytes.
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The function pointer's span extent must equal kLength, so a length that does not match the
// routine fails to compile.
template <size_t kLength>
void OrreryPortable(benchmark::State& state,
                    void (*digest)(std::span<const uint8_t>, std::span<uint8_t, kLength>, bool)) {
  const orrery::CryptoBuffer message = Message(state.range(0));
  uint8_t out[kLength];
  for (auto _ : state) {
    digest(message.span(), std::span<uint8_t, kLength>(out), false);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The context is made once and reinitialised per message, OpenSSL's fastest
// way to hash many separate messages.
void OpenSslDigest(benchmark::State& state, const EVP_MD* md) {
  const orrery::CryptoBuffer message = Message(state.range(0));
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int out_length = 0;
  for (auto _ : state) {
    // The chain stops at the first call that fails and ends the run. Because EVP_DigestInit_ex2
    // resets the same context, no state carries over from the previous message.
    if (EVP_DigestInit_ex2(context, md, nullptr) != 1 ||
        EVP_DigestUpdate(context, message.data(), message.length()) != 1 ||
        EVP_DigestFinal_ex(context, out, &out_length) != 1) {
      state.SkipWithError("OpenSSL digest failed");
      break;
    }
    benchmark::DoNotOptimize(out);
  }
  // This is reached after a normal finish or after the break, so the context is released either
  // way.
  EVP_MD_CTX_free(context);
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// FetchDigest: OpenSSL's implementation of the named digest, or null when
// neither the default nor the legacy provider has it (MD2 usually).
const EVP_MD* FetchDigest(const char* name) {
  // The default library context is tried first. The legacy provider is loaded only when that fetch
  // fails, and the digest is then fetched a second time.
  if (EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr)) return md;
  if (OSSL_PROVIDER_try_load(nullptr, "legacy", 1) == nullptr) return nullptr;
  return EVP_MD_fetch(nullptr, name, nullptr);
}

void Register(const std::string& name, auto function) {
  benchmark::internal::Benchmark* bench = benchmark::RegisterBenchmark(name.c_str(), function);
  // The name gains each size as a suffix, for example Sha256/orrery/1024.
  for (int64_t size : kSizes) bench->Arg(size);
}

void RegisterAll() {
  struct Operation {
    const char* name;
    orrery::DigestFunction orrery;
    const char* openssl;
  };
  const Operation operations[] = {
      {"Sha1", &orrery::Sha1Digest, "SHA1"},       {"Sha256", &orrery::Sha256Digest, "SHA256"},
      {"Sha384", &orrery::Sha384Digest, "SHA384"}, {"Sha512", &orrery::Sha512Digest, "SHA512"},
      {"Md5", &orrery::Md5Digest, "MD5"},          {"Md2", &orrery::Md2Digest, "MD2"},
  };
  for (const Operation& op : operations) {
    const orrery::DigestFunction digest = op.orrery;
    Register(std::string(op.name) + "/orrery",
             [digest](benchmark::State& state) { OrreryDigest(state, digest); });
    // The OpenSSL peer is registered only when a digest was fetched. Without one, that operation
    // shows only the Orrery rows.
    if (const EVP_MD* md = FetchDigest(op.openssl)) {
      Register(std::string(op.name) + "/openssl",
               [md](benchmark::State& state) { OpenSslDigest(state, md); });
    }
  }
  // The portable routines have no OpenSSL counterpart and are measured alone.
  Register("Sha1Portable/orrery", [](benchmark::State& state) {
    OrreryPortable<orrery::kSha1DigestLength>(state, &orrery::digest_internal::Sha1);
  });
  Register("Sha256Portable/orrery", [](benchmark::State& state) {
    OrreryPortable<orrery::kSha256DigestLength>(state, &orrery::digest_internal::Sha256);
  });
}

}  // namespace

int main(int argc, char** argv) {
  RegisterAll();
  benchmark::Initialize(&argc, argv);
  // If any argument was not consumed as a benchmark flag, the program exits with status 1 before
  // anything runs.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
