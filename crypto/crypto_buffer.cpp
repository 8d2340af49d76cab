/*
 * Builds and combines CryptoBuffer values. The constructors copy the caller's bytes, and FromHex
 * and Filled make new buffers. Concat, Slice and Xor derive fresh buffers whose status starts at
 * 0. Wipe and SecureZero clear bytes with a store the optimiser keeps. Errors go into the status
 * field rather than stopping the work: FromHex still returns its full-size buffer after a bad
 * digit, and Xor returns an empty buffer on a length mismatch.
 */
#include "crypto/crypto_buffer.h"

#include <cstring>

namespace orrery {

// A null pointer with a nonzero n also gives an empty buffer instead of reading through it.
CryptoBuffer::CryptoBuffer(const uint8_t* data, uint32_t n) {
  if (n != 0 && data != nullptr) bytes.assign(data, data + n);
}

CryptoBuffer::CryptoBuffer(std::span<const uint8_t> data) : bytes(data.begin(), data.end()) {}

namespace {
// Gives -1 for any character outside 0-9, a-f and A-F, which FromHex treats as a bad digit.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

CryptoBuffer CryptoBuffer::FromHex(std::string_view text) {
  CryptoBuffer out;
  const size_t n = text.size();
  // The size is fixed up front as ceil(n / 2), so "abc" gives 2 bytes and "7" gives 1, whether or
  // not the digits are valid.
  out.bytes.assign((n + 1) / 2, 0);
  size_t pos = 0;
  size_t index = 0;
  // With an odd count the first digit becomes byte 0 alone: "abc" gives 0a, then the pair "bc"
  // fills byte 1.
  if (n % 2 == 1) {
    const int v = HexValue(text[0]);
    if (v < 0) out.status = kHexDigit;
    // A bad digit is stored as 0 so the buffer keeps its computed length; only the status records
    // the failure.
    out.bytes[index++] = static_cast<uint8_t>(v < 0 ? 0 : v);
    pos = 1;
  }
  // After the odd digit is taken, the count left is even, and pos + 1 < n keeps both reads of each
  // pair inside the text.
  for (; pos + 1 < n; pos += 2) {
    const int hi = HexValue(text[pos]);
    const int lo = HexValue(text[pos + 1]);
    if (hi < 0 || lo < 0) out.status = kHexDigit;
    out.bytes[index++] = static_cast<uint8_t>(((hi < 0 ? 0 : hi) << 4) | (lo < 0 ? 0 : lo));
  }
  return out;
}

CryptoBuffer CryptoBuffer::Filled(uint32_t n, uint8_t value) {
  CryptoBuffer out;
  out.bytes.assign(n, value);
  return out;
}

void CryptoBuffer::Wipe() {
  if (!bytes.empty()) SecureZero(bytes.data(), bytes.size());
}

CryptoBuffer Concat(const CryptoBuffer& a, const CryptoBuffer& b) {
  CryptoBuffer out;
  out.bytes.reserve(a.bytes.size() + b.bytes.size());
  out.bytes.insert(out.bytes.end(), a.bytes.begin(), a.bytes.end());
  out.bytes.insert(out.bytes.end(), b.bytes.begin(), b.bytes.end());
  return out;
}

bool Differs(const CryptoBuffer& a, const CryptoBuffer& b) { return a.bytes != b.bytes; }

CryptoBuffer Slice(const CryptoBuffer& a, uint32_t first, uint32_t last) {
  CryptoBuffer out;
  // Widening to 64 bits stops last + 1 from wrapping at 0xffffffff. Any first at or beyond last +
  // 1 returns empty; for example first 3 and last 2 give 3 <= 3.
  if (static_cast<uint64_t>(last) + 1 <= first) return out;
  // Here first <= last, so bounding last also keeps first inside the buffer.
  if (last >= a.length()) return out;
  out.bytes.assign(a.bytes.begin() + first, a.bytes.begin() + last + 1);
  return out;
}

CryptoBuffer Xor(const CryptoBuffer& a, const CryptoBuffer& b) {
  CryptoBuffer out;
  if (a.length() != b.length()) {
    out.status = kXorLengthMismatch;
    return out;
  }
  out.bytes.resize(a.bytes.size());
  for (size_t i = 0; i < a.bytes.size(); ++i) out.bytes[i] = a.bytes[i] ^ b.bytes[i];
  return out;
}

void SecureZero(void* data, size_t n) {
  // Returning on zero keeps a null pointer from an empty buffer away from memset.
  if (n == 0) return;
  std::memset(data, 0, n);
  // The empty asm with a memory clobber keeps the store from being elided.
  __asm__ __volatile__("" : : "r"(data) : "memory");
}

}  // namespace orrery
