// Pieces shared by the digest implementations and their tests; not for use
// elsewhere (the interface is crypto/digests.h).
#ifndef ORRERY_CRYPTO_DIGEST_INTERNAL_H_
#define ORRERY_CRYPTO_DIGEST_INTERNAL_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "crypto/crypto_buffer.h"
#include "crypto/digests.h"

namespace orrery::digest_internal {

inline uint32_t LoadBigEndian32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
  return v;
}

inline uint64_t LoadBigEndian64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return v;
}

inline uint32_t LoadLittleEndian32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  return v;
}

inline void StoreBigEndian32(uint8_t* p, uint32_t v) {
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
  std::memcpy(p, &v, sizeof v);
}

inline void StoreBigEndian64(uint8_t* p, uint64_t v) {
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  std::memcpy(p, &v, sizeof v);
}

inline void StoreLittleEndian32(uint8_t* p, uint32_t v) {
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  std::memcpy(p, &v, sizeof v);
}

inline void StoreLittleEndian64(uint8_t* p, uint64_t v) {
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  std::memcpy(p, &v, sizeof v);
}

// PadAndCompress runs a Merkle-Damgard digest over a whole message: the
// whole blocks straight from the message, then the tail copied into one or
// two blocks with the 0x80 byte, zeros and the bit length in the last
// kLengthFieldSize bytes (only the low 64 bits can be non-zero).
// compress(blocks, count) consumes count consecutive blocks.
template <size_t kBlockSize, size_t kLengthFieldSize, bool kBigEndianLength, typename Compress>
inline void PadAndCompress(std::span<const uint8_t> message, Compress&& compress) {
  const size_t whole_blocks = message.size() / kBlockSize;
  if (whole_blocks != 0) compress(message.data(), whole_blocks);

  const size_t rest = message.size() % kBlockSize;
  uint8_t tail[2 * kBlockSize] = {};
  if (rest != 0) std::memcpy(tail, message.data() + whole_blocks * kBlockSize, rest);
  tail[rest] = 0x80;
  const size_t tail_blocks = rest + 1 + kLengthFieldSize > kBlockSize ? 2 : 1;
  // 8 * size wraps only for messages of 2^61 bytes, which cannot exist.
  const uint64_t bit_length = static_cast<uint64_t>(message.size()) << 3;
  uint8_t* const end = tail + tail_blocks * kBlockSize;
  if constexpr (kBigEndianLength) {
    StoreBigEndian64(end - 8, bit_length);
  } else {
    StoreLittleEndian64(end - kLengthFieldSize, bit_length);
  }
  compress(tail, tail_blocks);
  // The tail may hold the end of a secret (the random generator hashes its
  // seed), so it does not outlive the call.
  SecureZero(tail, sizeof tail);
}

// The 64 SHA-256 round constants, 16-byte aligned.
extern const uint32_t kSha256RoundConstants[64];

// Block functions: each consumes `count` consecutive blocks into `state`.
void Sha1BlocksPortable(uint32_t state[5], const uint8_t* blocks, size_t count);
void Sha256BlocksPortable(uint32_t state[8], const uint8_t* blocks, size_t count);
#if defined(__x86_64__) || defined(__i386__)
// The SHA-extension forms; call only when ShaExtensionsAvailable().
void Sha1BlocksShaExtensions(uint32_t state[5], const uint8_t* blocks, size_t count);
void Sha256BlocksShaExtensions(uint32_t state[8], const uint8_t* blocks, size_t count);
#endif

// ShaExtensionsAvailable: the processor runs the SHA-1/SHA-256 instructions
// (and the SSSE3/SSE4.1 ones the same code uses).
bool ShaExtensionsAvailable();
// Sha512ExtensionsAvailable: the processor (and the system, for AVX) can
// run the build of the SHA-512 code that uses BMI1, BMI2 and AVX.
bool Sha512ExtensionsAvailable();

// Sha1 .. Sha384 with the engine chosen by the caller: `allow_extensions`
// false forces the plain code, so tests can check both engines on one
// machine; true uses the extensions when the processor has them.
void Sha1(std::span<const uint8_t> message, std::span<uint8_t, kSha1DigestLength> out,
          bool allow_extensions);
void Sha256(std::span<const uint8_t> message, std::span<uint8_t, kSha256DigestLength> out,
            bool allow_extensions);
void Sha512(std::span<const uint8_t> message, std::span<uint8_t, kSha512DigestLength> out,
            bool allow_extensions);
void Sha384(std::span<const uint8_t> message, std::span<uint8_t, kSha384DigestLength> out,
            bool allow_extensions);

}  // namespace orrery::digest_internal

#endif  // ORRERY_CRYPTO_DIGEST_INTERNAL_H_
