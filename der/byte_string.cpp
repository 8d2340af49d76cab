/*
 * Implements ByteString's constructors, copying, hex parsing, concatenation, sub-ranges and
 * comparison over a byte vector paired with a status. Copies, moves and concatenations that would
 * exceed a 32-bit length leave the bytes empty and set kMalformedDer, as do copies and
 * concatenations that cannot allocate. The copy constructor and assignment go through Assign, so
 * copies keep the same limit.
 */
#include "der/byte_string.h"

#include <limits>
#include <new>

#include "der/sequence_of.h"

namespace orrery {
namespace {

// Assign copies `source` into `out`, or marks `out` failed when the copy
// cannot be allocated or would not fit a 32-bit length.
void Assign(std::span<const uint8_t> source, ByteString* out) {
  if (source.size() > std::numeric_limits<uint32_t>::max()) {
    out->bytes.clear();
    out->status = kMalformedDer;
    return;
  }
  try {
    out->bytes.assign(source.begin(), source.end());
  } catch (const std::bad_alloc&) {
    out->bytes = std::vector<uint8_t>();
    out->status = kMalformedDer;
  }
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

ByteString::ByteString(const uint8_t* data, uint32_t length) {
  // A null pointer or a zero length gives an empty string and leaves the status unchanged.
  if (length != 0 && data != nullptr) Assign({data, length}, this);
}

ByteString::ByteString(std::span<const uint8_t> data) { Assign(data, this); }

ByteString::ByteString(std::vector<uint8_t>&& data) {
  if (data.size() > std::numeric_limits<uint32_t>::max()) {
    status = kMalformedDer;
    return;
  }
  bytes = std::move(data);
}

ByteString::ByteString(const ByteString& other) : status(other.status) {
  Assign(other.bytes, this);
}

ByteString& ByteString::operator=(const ByteString& other) {
  // The self check is needed: without it, Assign would fill the vector from its own iterators,
  // which vector::assign does not allow.
  if (this == &other) return *this;
  status = other.status;
  Assign(other.bytes, this);
  return *this;
}

ByteString ByteString::FromHex(std::string_view hex) {
  ByteString out;
  std::vector<uint8_t> bytes;
  bytes.reserve(hex.size() / 2);
  int high = -1;
  for (char c : hex) {
    // Separators may only fall between whole bytes: "0A 1B" parses, while "0 A" fails at the space
    // and an odd digit count fails at the end.
    if (c == ' ' || c == '\n' || c == '\t' || c == ':') {
      if (high >= 0) {
        out.status = kMalformedDer;
        return out;
      }
      continue;
    }
    const int digit = HexDigit(c);
    if (digit < 0) {
      out.status = kMalformedDer;
      return out;
    }
    if (high < 0) {
      high = digit;
    } else {
      bytes.push_back(static_cast<uint8_t>(high << 4 | digit));
      high = -1;
    }
  }
  if (high >= 0) {
    out.status = kMalformedDer;
    return out;
  }
  out.bytes = std::move(bytes);
  return out;
}

ByteString ByteString::Concat(const ByteString& other) const {
  ByteString out;
  // The sum is taken in 64 bits so that two lengths near the 32-bit limit cannot wrap to a small
  // total.
  const uint64_t total = static_cast<uint64_t>(bytes.size()) + other.bytes.size();
  if (total > std::numeric_limits<uint32_t>::max()) {
    out.status = kMalformedDer;
    return out;
  }
  try {
    out.bytes.reserve(total);
    out.bytes.insert(out.bytes.end(), bytes.begin(), bytes.end());
    out.bytes.insert(out.bytes.end(), other.bytes.begin(), other.bytes.end());
  } catch (const std::bad_alloc&) {
    out.bytes = std::vector<uint8_t>();
    out.status = kMalformedDer;
  }
  return out;
}

ByteString ByteString::SubRange(uint32_t first, uint32_t last) const {
  ByteString out;
  // The caller is meant to keep first <= last + 1 and last < length; a
  // request outside that gives nothing rather than bytes from outside.
  if (static_cast<uint64_t>(last) + 1 <= first || last >= bytes.size()) return out;
  Assign(std::span<const uint8_t>(bytes).subspan(first, last - first + 1), &out);
  return out;
}

// Only the bytes are compared; the status of either string plays no part.
bool ByteString::Equals(const ByteString& other) const { return bytes == other.bytes; }

bool ByteString::GreaterThan(const ByteString& other) const {
  return CompareSetMembers(bytes, other.bytes) > 0;
}

}  // namespace orrery
