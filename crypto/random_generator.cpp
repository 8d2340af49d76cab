#include "crypto/random_generator.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <ctime>
#include <optional>

#include "crypto/digests.h"
#include "platform/os_entropy.h"
#include "platform/seed_store.h"

namespace orrery {
namespace {

// The state of a store that holds no record yet. Any 20 printable characters
// serve: the operating-system entropy mixed into every generation is what
// makes the output unpredictable.
constexpr char kInitialState[] = "Orrery/Marrow/seed.0";
static_assert(sizeof kInitialState - 1 == kSeedStateLength);

// The record: the state and the zero byte that ends it.
constexpr size_t kRecordLength = kSeedStateLength + 1;

using State = std::array<uint8_t, kSeedStateLength>;

uint32_t SystemClock() { return static_cast<uint32_t>(std::time(nullptr)); }

bool SystemEntropy(std::span<uint8_t> out) { return platform::ReadOsEntropy(out); }

std::atomic<random_generator_testing::ClockFunction> g_clock{SystemClock};
std::atomic<random_generator_testing::EntropyFunction> g_entropy{SystemEntropy};

void XorInto(State& target, const State& a, const State& b) {
  for (size_t i = 0; i < target.size(); ++i) target[i] = a[i] ^ b[i];
}

void Sha1Into(std::span<const uint8_t> message, State& out) {
  Sha1(message, std::span<uint8_t, kSha1DigestLength>(out));
}

}  // namespace

void ReadSeedState(std::span<uint8_t, kSeedStateLength> state) {
  uint8_t record[kRecordLength];
  if (const std::optional<size_t> size = platform::ReadSeedRecord(record)) {
    // A short record holds only its own bytes; the rest of the state keeps
    // what it had rather than taking whatever the buffer held.
    std::copy_n(record, std::min<size_t>(*size, kSeedStateLength), state.begin());
  }
  SecureZero(record, sizeof record);
}

void WriteSeedState(std::span<uint8_t, kSeedStateLength> state) {
  uint8_t record[kRecordLength];
  std::copy(state.begin(), state.end(), record);
  record[kSeedStateLength] = 0;
  // A state that cannot be stored is lost; the generation still succeeds.
  const bool reached = platform::WriteSeedRecord(record);
  SecureZero(record, sizeof record);
  if (reached) SecureZero(state.data(), state.size());
}

namespace {

// Generate runs one generation of `block_count` blocks, writing them to
// `output` when it is given (20 bytes a block) and only advancing the
// stored state otherwise. kRandomGeneratorFailure, with the stored state
// unchanged, when the operating system's entropy cannot be read.
StatusCode Generate(uint32_t block_count, uint8_t* output) {
  // Fetched before the store is touched, so a failure leaves the stored
  // state as it was.
  State noise{};
  if (!g_entropy.load()(noise)) {
    SecureZero(noise.data(), noise.size());
    return kRandomGeneratorFailure;
  }

  const uint32_t t = g_clock.load()();
  const uint8_t time_block[8] = {static_cast<uint8_t>(t),       static_cast<uint8_t>(t >> 8),
                                 static_cast<uint8_t>(t >> 16), static_cast<uint8_t>(t >> 24),
                                 static_cast<uint8_t>(t >> 24), static_cast<uint8_t>(t >> 16),
                                 static_cast<uint8_t>(t >> 8),  static_cast<uint8_t>(t)};
  State i_block{};
  Sha1Into(time_block, i_block);

  State k{};
  std::copy_n(kInitialState, kSeedStateLength, k.begin());
  State mixed{};
  State r{};
  {
    // Held from reading the state to storing its successor. A lock that
    // cannot be had (no store location) is as silent as the store itself.
    const platform::SeedStoreLock lock;
    ReadSeedState(k);
    XorInto(k, k, noise);
    for (uint32_t block = 0; block < block_count; ++block) {
      XorInto(mixed, i_block, k);
      Sha1Into(mixed, r);
      if (output != nullptr) {
        std::copy(r.begin(), r.end(), output + size_t{block} * kSha1DigestLength);
      }
      XorInto(mixed, r, i_block);
      Sha1Into(mixed, k);
    }
    WriteSeedState(k);
  }

  SecureZero(k.data(), k.size());
  SecureZero(noise.data(), noise.size());
  SecureZero(i_block.data(), i_block.size());
  SecureZero(mixed.data(), mixed.size());
  SecureZero(r.data(), r.size());
  return 0;
}

}  // namespace

CryptoBuffer GenerateRandomBlocks(uint32_t block_count) {
  CryptoBuffer output;
  if (block_count > kMaxRandomBlocks) {
    output.status = kRandomGeneratorFailure;
    return output;
  }
  output.bytes.resize(static_cast<size_t>(block_count) * kSha1DigestLength);
  output.status = Generate(block_count, output.bytes.data());
  if (output.status != 0) output.bytes.clear();
  return output;
}

CryptoBuffer RandomBytes(uint32_t n) {
  const auto blocks =
      static_cast<uint32_t>(n / kSha1DigestLength + (n % kSha1DigestLength != 0 ? 1 : 0));
  CryptoBuffer output = GenerateRandomBlocks(blocks);
  if (output.status != 0) return output;
  // Cut in place, wiping the bytes dropped so they do not linger in the
  // vector's spare capacity.
  SecureZero(output.bytes.data() + n, output.bytes.size() - n);
  output.bytes.resize(n);
  return output;
}

BigInteger RandomLimbs(uint32_t limb_count) {
  BigInteger value;
  if (limb_count > MaxLimbs) {
    // The blocks are generated all the same, so the stored state moves on
    // as for any other request; the bytes, which no integer can hold, are
    // never kept (4 * limb_count may not even fit 32 bits).
    const uint64_t bytes = 4 * uint64_t{limb_count};
    const StatusCode generated = Generate(
        static_cast<uint32_t>((bytes + kSha1DigestLength - 1) / kSha1DigestLength), nullptr);
    value.status = generated != 0 ? generated : kIntegerTooLarge;
    return value;
  }
  CryptoBuffer bytes = RandomBytes(4 * limb_count);
  if (bytes.status != 0) {
    value.status = bytes.status;
    return value;
  }
  value = BigInteger::FromBytes(bytes);
  bytes.Wipe();
  return value;
}

BigInteger RandomBits(uint32_t bit_count) {
  const uint32_t limb_count = bit_count / 32 + (bit_count % 32 != 0 ? 1 : 0);
  BigInteger value = RandomLimbs(limb_count);
  if (value.status != 0) return value;
  if (bit_count % 32 != 0) {
    value.limbs[limb_count - 1] &= (uint32_t{1} << (bit_count % 32)) - 1;
  }
  return value;
}

namespace random_generator_testing {

ClockFunction SetClock(ClockFunction clock) {
  return g_clock.exchange(clock != nullptr ? clock : SystemClock);
}

EntropyFunction SetEntropySource(EntropyFunction source) {
  return g_entropy.exchange(source != nullptr ? source : SystemEntropy);
}

}  // namespace random_generator_testing
}  // namespace orrery
