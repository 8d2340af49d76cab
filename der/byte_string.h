// ByteString: the owned byte value of the DER layer.
//
// At the DER layer a ByteString nearly always holds one whole DER item
// (identifier octet, length octets, content). It is a plain value: copies
// are deep and carry `status`; values computed from others (Concat,
// SubRange) start at status 0. Equality and ordering never look at
// `status`.
//
// Allocation failure is not thrown: an operation that cannot get the
// memory for its bytes returns a value with status kMalformedDer and no
// bytes. A value longer than 2^32 - 1 bytes cannot be represented (the
// length is 32 bits) and is treated the same way.
#ifndef ORRERY_DER_BYTE_STRING_H_
#define ORRERY_DER_BYTE_STRING_H_

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "platform/status_codes.h"

// ORRERY_LIFETIME_BOUND: the result views the object, so a compiler that
// tracks it (clang) flags a view kept past the end of a temporary.
#if defined(__has_cpp_attribute)
#if __has_cpp_attribute(clang::lifetimebound)
#define ORRERY_LIFETIME_BOUND [[clang::lifetimebound]]
#endif
#endif
#ifndef ORRERY_LIFETIME_BOUND
#define ORRERY_LIFETIME_BOUND
#endif

namespace orrery {

class ByteString {
 public:
  ByteString() = default;
  // A copy of `length` bytes; length 0 gives an empty value. kMalformedDer
  // when the copy cannot be allocated.
  ByteString(const uint8_t* data, uint32_t length);
  explicit ByteString(std::span<const uint8_t> data);
  // Takes the vector's storage without copying (used by DerWriter).
  explicit ByteString(std::vector<uint8_t>&& data);

  ByteString(const ByteString& other);
  ByteString& operator=(const ByteString& other);
  ByteString(ByteString&& other) noexcept = default;
  ByteString& operator=(ByteString&& other) noexcept = default;
  ~ByteString() = default;

  // FromHex reads pairs of hexadecimal digits (whitespace between bytes
  // is skipped); a malformed text gives status kMalformedDer and no bytes.
  // For fixed constants and tests, not for input.
  [[nodiscard]] static ByteString FromHex(std::string_view hex);

  uint32_t length() const { return static_cast<uint32_t>(bytes.size()); }
  const uint8_t* data() const { return bytes.data(); }
  std::span<const uint8_t> span() const ORRERY_LIFETIME_BOUND { return bytes; }
  // A value converts to a view of its bytes, so every function that reads
  // bytes takes a span and is declared once. The view lives as long as the
  // value's bytes do (a temporary's, to the end of the full expression).
  // NOLINTNEXTLINE(google-explicit-constructor)
  operator std::span<const uint8_t>() const ORRERY_LIFETIME_BOUND { return bytes; }
  bool empty() const { return bytes.empty(); }

  // Concat: this value's bytes followed by other's; status 0 (kMalformedDer
  // on allocation failure).
  [[nodiscard]] ByteString Concat(const ByteString& other) const;
  // SubRange: bytes first..last inclusive, status 0. last = first - 1
  // gives an empty value; a range that does not lie inside this value also
  // gives an empty value (status 0) rather than reading outside it.
  [[nodiscard]] ByteString SubRange(uint32_t first, uint32_t last) const;
  // Equals: same length and bytes (two empty values are equal).
  [[nodiscard]] bool Equals(const ByteString& other) const;
  // GreaterThan: unsigned lexicographic order, a value that is a proper
  // prefix of the other coming first; equal values give false. This is the
  // order of the members of a DER SET.
  [[nodiscard]] bool GreaterThan(const ByteString& other) const;

  StatusCode status = 0;
  std::vector<uint8_t> bytes;
};

}  // namespace orrery

#endif  // ORRERY_DER_BYTE_STRING_H_
