// CryptoBuffer: the owned byte buffer of the cryptographic layer.
//
// A plain value with a status word: copies are deep and carry the status;
// values computed from others (Concat, Slice, Xor) start at status 0.
// `length()` is always `bytes.size()`; an empty buffer holds no storage.
#ifndef ORRERY_CRYPTO_CRYPTO_BUFFER_H_
#define ORRERY_CRYPTO_CRYPTO_BUFFER_H_

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "platform/status_codes.h"

namespace orrery {

class CryptoBuffer {
 public:
  CryptoBuffer() = default;
  // A copy of n bytes; n = 0 gives an empty buffer.
  CryptoBuffer(const uint8_t* data, uint32_t n);
  explicit CryptoBuffer(std::span<const uint8_t> data);
  explicit CryptoBuffer(std::vector<uint8_t> data) : bytes(std::move(data)) {}

  // FromHex reads hexadecimal digits; an odd count makes the first byte
  // hold the first digit alone. A non-hex character gives status
  // kHexDigit (the buffer is still built).
  [[nodiscard]] static CryptoBuffer FromHex(std::string_view text);
  [[nodiscard]] static CryptoBuffer Filled(uint32_t n, uint8_t value);
  [[nodiscard]] static CryptoBuffer FromBytes(const uint8_t* data, uint32_t n) {
    return CryptoBuffer(data, n);
  }

  uint32_t length() const { return static_cast<uint32_t>(bytes.size()); }
  const uint8_t* data() const { return bytes.data(); }
  uint8_t* data() { return bytes.data(); }
  std::span<const uint8_t> span() const { return bytes; }
  // Converts to a view of its bytes, as ByteString does, for the functions
  // that take a span.
  // NOLINTNEXTLINE(google-explicit-constructor)
  operator std::span<const uint8_t>() const { return bytes; }
  bool empty() const { return bytes.empty(); }

  // Wipe overwrites the bytes with zeros in a way the optimiser keeps, for
  // buffers that held private key material or generator output.
  void Wipe();

  StatusCode status = 0;
  std::vector<uint8_t> bytes;
};

// Concat: a's bytes followed by b's, status 0.
[[nodiscard]] CryptoBuffer Concat(const CryptoBuffer& a, const CryptoBuffer& b);
// Differs: true when the lengths or any byte differ.
[[nodiscard]] bool Differs(const CryptoBuffer& a, const CryptoBuffer& b);
// Slice: bytes first..last inclusive, status 0. first = last + 1 gives an
// empty buffer; a range that does not lie inside a also gives an empty
// buffer rather than reading outside it.
[[nodiscard]] CryptoBuffer Slice(const CryptoBuffer& a, uint32_t first, uint32_t last);
// Xor: bytewise exclusive or; different lengths give an empty buffer with
// status kXorLengthMismatch.
[[nodiscard]] CryptoBuffer Xor(const CryptoBuffer& a, const CryptoBuffer& b);

// SecureZero clears memory in a way the compiler may not remove.
void SecureZero(void* data, size_t n);

}  // namespace orrery

#endif  // ORRERY_CRYPTO_CRYPTO_BUFFER_H_
