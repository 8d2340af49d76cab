// The CryptoBuffer forms of the digests and the word helpers.
#include "crypto/digests.h"

#include "crypto/digest_internal.h"

namespace orrery {

namespace {

// Allocates exactly kLength bytes and lets the span digest write into them in place, so the result
// always has the fixed digest length and status 0; the message's status is never read. kLength is
// deduced from the fixed extent of the function's output span.
template <size_t kLength>
CryptoBuffer DigestBuffer(void (*digest)(std::span<const uint8_t>, std::span<uint8_t, kLength>),
                          const CryptoBuffer& message) {
  CryptoBuffer out;
  out.bytes.resize(kLength);
  digest(message.span(), std::span<uint8_t, kLength>(out.bytes.data(), kLength));
  return out;
}

}  // namespace

// Each call deduces its length from the function's output type: for example, 20 for Sha1 and 16
// for Md5 and Md2.
CryptoBuffer Sha1Digest(const CryptoBuffer& message) { return DigestBuffer(&Sha1, message); }
CryptoBuffer Sha256Digest(const CryptoBuffer& message) { return DigestBuffer(&Sha256, message); }
CryptoBuffer Sha384Digest(const CryptoBuffer& message) { return DigestBuffer(&Sha384, message); }
CryptoBuffer Sha512Digest(const CryptoBuffer& message) { return DigestBuffer(&Sha512, message); }
CryptoBuffer Md5Digest(const CryptoBuffer& message) { return DigestBuffer(&Md5, message); }
CryptoBuffer Md2Digest(const CryptoBuffer& message) { return DigestBuffer(&Md2, message); }

// 0x01020304 gives 01 02 03 04 on any host, since the store swaps bytes only on little-endian
// machines.
CryptoBuffer BigEndian32(uint32_t v) {
  CryptoBuffer out;
  out.bytes.resize(4);
  digest_internal::StoreBigEndian32(out.bytes.data(), v);
  return out;
}

// 0x01020304 gives 04 03 02 01.
CryptoBuffer LittleEndian32(uint32_t v) {
  CryptoBuffer out;
  out.bytes.resize(4);
  digest_internal::StoreLittleEndian32(out.bytes.data(), v);
  return out;
}

}  // namespace orrery
