// Message digests: SHA-1, SHA-256, SHA-384, SHA-512, MD5 and MD2.
//
// Every digest is one-shot: the whole message in, the digest out. There is
// no update/final form because no caller feeds a message in pieces, and the
// one-shot form lets whole blocks be read in place; only the last partial
// block is copied to receive the padding.
//
// The CryptoBuffer functions are the interface the rest of the system uses
// (signature encoding picks one through a DigestFunction). They never fail:
// the result always has status 0 and the digest's fixed length, and the
// message's own status is ignored. The span forms below do the same work
// without allocating, for callers that hash inside a loop.
//
// SHA-1 and SHA-256 use the processor's SHA instructions when it has them,
// and SHA-384/SHA-512 a build of their code that uses BMI and AVX (both
// checked once at run time); portable code otherwise. Both engines give the
// same bytes and are tested against the same vectors.
#ifndef ORRERY_CRYPTO_DIGESTS_H_
#define ORRERY_CRYPTO_DIGESTS_H_

#include <cstddef>
#include <cstdint>
#include <span>

#include "crypto/crypto_buffer.h"

namespace orrery {

inline constexpr size_t kSha1DigestLength = 20;
inline constexpr size_t kSha256DigestLength = 32;
inline constexpr size_t kSha384DigestLength = 48;
inline constexpr size_t kSha512DigestLength = 64;
inline constexpr size_t kMd5DigestLength = 16;
inline constexpr size_t kMd2DigestLength = 16;

// Sha1Digest .. Md2Digest: the digest of the whole message, status 0.
[[nodiscard]] CryptoBuffer Sha1Digest(const CryptoBuffer& message);
[[nodiscard]] CryptoBuffer Sha256Digest(const CryptoBuffer& message);
[[nodiscard]] CryptoBuffer Sha384Digest(const CryptoBuffer& message);
[[nodiscard]] CryptoBuffer Sha512Digest(const CryptoBuffer& message);
[[nodiscard]] CryptoBuffer Md5Digest(const CryptoBuffer& message);
[[nodiscard]] CryptoBuffer Md2Digest(const CryptoBuffer& message);

// DigestFunction: any of the six digests held as a value.
using DigestFunction = CryptoBuffer (*)(const CryptoBuffer&);

// BigEndian32, LittleEndian32: the four bytes of v in the named order,
// status 0.
[[nodiscard]] CryptoBuffer BigEndian32(uint32_t v);
[[nodiscard]] CryptoBuffer LittleEndian32(uint32_t v);

// Sha1 .. Md2: the same digests written into a caller's array. The message
// may be of any length a span can hold.
void Sha1(std::span<const uint8_t> message, std::span<uint8_t, kSha1DigestLength> out);
void Sha256(std::span<const uint8_t> message, std::span<uint8_t, kSha256DigestLength> out);
void Sha384(std::span<const uint8_t> message, std::span<uint8_t, kSha384DigestLength> out);
void Sha512(std::span<const uint8_t> message, std::span<uint8_t, kSha512DigestLength> out);
void Md5(std::span<const uint8_t> message, std::span<uint8_t, kMd5DigestLength> out);
void Md2(std::span<const uint8_t> message, std::span<uint8_t, kMd2DigestLength> out);

}  // namespace orrery

#endif  // ORRERY_CRYPTO_DIGESTS_H_
