// The random generator of key generation: a SHA-1 construction in the style
// of ANSI X9.17 whose 20-byte state persists between calls in the seed store
// (platform/seed_store.h) as a 21-byte record: the state, then one zero byte
// (the state bytes are binary).
//
// One generation of c blocks:
//   K = the built-in initial state, then the stored state when it reads;
//   K = K xor 20 bytes from the operating system (getrandom);
//   T = t0 t1 t2 t3 t3 t2 t1 t0, t the time() in seconds as 32 bits, t0 its
//       least significant byte;  I = SHA-1(T);
//   c times:  R = SHA-1(I xor K), output R, K = SHA-1(R xor I);
//   store K.
// The stored state alone would make every key predictable from the record
// and the clock, so every generation mixes in operating-system entropy. The
// construction, the record and its format are unchanged by it, and the
// built-in state remains the starting point of a store that has no record.
//
// Locking: a generation holds the seed store's lock from reading the state
// to storing the next one, so concurrent generations in the threads of a
// process or in several processes never start from the same stored state
// (each stores before the next reads).
//
// Failures of the store are silent: a state that cannot be read leaves K as
// it was, a state that cannot be stored is lost. A stored value shorter than
// 20 bytes replaces only the bytes it holds; one longer than 21 bytes does
// not read and leaves K as it was.
//
// Generator output, the state and every intermediate value are wiped from
// memory before a call returns; the caller wipes what it receives.
//
// Threads: every function may be called from any thread. Do not fork while
// another thread is inside a generation (the child would share the lock).
#ifndef ORRERY_CRYPTO_RANDOM_GENERATOR_H_
#define ORRERY_CRYPTO_RANDOM_GENERATOR_H_

#include <cstdint>
#include <span>

#include "crypto/big_integer.h"
#include "crypto/crypto_buffer.h"
#include "platform/status_codes.h"

namespace orrery {

// kRandomGeneratorFailure (platform/status_codes.h): the generator produced
// nothing, because the operating system's entropy source failed or because
// the output asked for does not fit a buffer (more than 2^32 - 1 bytes).
// Never a predictable substitute.

// kSeedStateLength: the bytes of the state (a SHA-1 digest).
inline constexpr uint32_t kSeedStateLength = 20;
// kMaxRandomBlocks: the most blocks one generation produces (20 c < 2^32).
inline constexpr uint32_t kMaxRandomBlocks = 0xFFFFFFFFu / 20;

// GenerateRandomBlocks: 20 * block_count bytes of generator output, status
// 0; the stored state advances even for block_count 0. Status
// kRandomGeneratorFailure (and no bytes, the stored state unchanged) when
// the operating system's entropy cannot be read or block_count exceeds
// kMaxRandomBlocks.
[[nodiscard]] CryptoBuffer GenerateRandomBlocks(uint32_t block_count);

// RandomBytes: the first n bytes of ceil(n / 20) blocks; n = 0 gives an
// empty buffer. Failures as GenerateRandomBlocks.
[[nodiscard]] CryptoBuffer RandomBytes(uint32_t n);

// RandomLimbs: the non-negative integer of RandomBytes(4 * limb_count)
// (big-endian, limb_count limbs, not normalised). For limb_count above
// MaxLimbs the blocks of 4 * limb_count bytes are still generated, and the
// stored state advances as for RandomBytes, but the result is zero with
// status kIntegerTooLarge. Zero with kRandomGeneratorFailure when the
// generator fails.
[[nodiscard]] BigInteger RandomLimbs(uint32_t limb_count);

// RandomBits: RandomLimbs(ceil(bit_count / 32)) with the top limb reduced
// modulo 2^(bit_count mod 32) when bit_count is not a multiple of 32, so the
// value is below 2^bit_count. The top bit is not forced: the caller sets the
// bits it needs. Statuses as RandomLimbs (kIntegerTooLarge above 32 MaxLimbs
// bits, 2560 by default).
[[nodiscard]] BigInteger RandomBits(uint32_t bit_count);

// ReadSeedState: replaces the bytes of `state` with the stored state when
// the record reads (platform::ReadSeedRecord, at most 21 bytes); a record
// shorter than 20 bytes replaces only its own bytes. Otherwise `state` is
// unchanged.
void ReadSeedState(std::span<uint8_t, kSeedStateLength> state);

// WriteSeedState: stores `state` followed by one zero byte as the record
// (platform::WriteSeedRecord) and then zeroes `state`. When the store cannot
// be reached nothing is stored and `state` keeps its bytes; a failure to
// store the record is ignored.
void WriteSeedState(std::span<uint8_t, kSeedStateLength> state);

// For tests only: replace the clock or the operating-system source (nullptr
// restores the real one); each returns the function it replaced. An entropy
// source fills all of `out` and returns true, or returns false on failure.
namespace random_generator_testing {
using ClockFunction = uint32_t (*)();
using EntropyFunction = bool (*)(std::span<uint8_t> out);
ClockFunction SetClock(ClockFunction clock);
EntropyFunction SetEntropySource(EntropyFunction source);
}  // namespace random_generator_testing

}  // namespace orrery

#endif  // ORRERY_CRYPTO_RANDOM_GENERATOR_H_
