// DerWriter: the one writer behind every DER encoder.
//
// An encoder works out the exact size of what it will write (ItemSize and
// LengthOctetCount make that arithmetic), constructs a writer of that size
// (one allocation), writes, and takes the bytes with Finish, which moves
// them into a ByteString without copying. Debug builds assert that exactly
// the announced number of bytes was written.
//
// Most encoders need only EncodeItem: one item of a tag around content
// pieces, e.g. EncodeItem(0x30, {version, serial, signature}).
//
// Writing never fails except for allocation (or a size beyond 2^32 - 1):
// the writer then drops its writes and Finish gives an empty ByteString
// with status kMalformedDer, the ByteString allocation-failure rule.
#ifndef ORRERY_DER_DER_WRITER_H_
#define ORRERY_DER_DER_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "crypto/crypto_buffer.h"
#include "der/byte_string.h"

namespace orrery {

// LengthOctetCount: how many octets the minimal definite length of
// `content_length` takes (1 for the short form, 2 to 5 for the long form;
// 9 above 2^32 - 1, a size no writer accepts).
constexpr uint32_t LengthOctetCount(uint64_t content_length) {
  if (content_length < 0x80) return 1;
  uint32_t n = 0;
  for (uint64_t v = content_length; v != 0; v >>= 8) ++n;
  return 1 + n;
}

// ItemSize: the total size of an item (one identifier octet) whose content
// is `content_length` bytes.
constexpr uint64_t ItemSize(uint64_t content_length) {
  return 1 + LengthOctetCount(content_length) + content_length;
}

// DerPiece: a view of bytes to write, made implicitly from whatever holds
// them so that EncodeItem can take a braced list. A piece only borrows:
// it must not outlive what it was made from (a temporary in the same
// full-expression is fine).
class DerPiece {
 public:
  DerPiece(const ByteString& value) : bytes_(value.span()) {}    // NOLINT
  DerPiece(const CryptoBuffer& value) : bytes_(value.span()) {}  // NOLINT
  DerPiece(std::span<const uint8_t> bytes) : bytes_(bytes) {}     // NOLINT
  DerPiece(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}  // NOLINT
  std::span<const uint8_t> bytes() const { return bytes_; }
  size_t size() const { return bytes_.size(); }

 private:
  std::span<const uint8_t> bytes_;
};

class DerWriter {
 public:
  // A writer of exactly `size` bytes, allocated here once.
  explicit DerWriter(uint64_t size);

  DerWriter(const DerWriter&) = delete;
  DerWriter& operator=(const DerWriter&) = delete;

  void WriteByte(uint8_t value);
  void WriteBytes(std::span<const uint8_t> bytes);
  // WriteHeader: the identifier octet and the minimal definite length.
  void WriteHeader(uint8_t tag, uint64_t content_length);
  // WriteItem: a whole item of `tag` around the pieces (see EncodeItem).
  void WriteItem(uint8_t tag, std::initializer_list<DerPiece> pieces);

  // Finish: the bytes written, moved out; kMalformedDer and no bytes when
  // the allocation failed. The writer is empty afterwards.
  [[nodiscard]] ByteString Finish();

 private:
  std::vector<uint8_t> out_;
  size_t written_ = 0;
  bool failed_ = false;
};

// EncodeItem: an item of identifier `tag` whose content is the pieces in
// order, with the minimal definite length.
[[nodiscard]] ByteString EncodeItem(uint8_t tag, std::initializer_list<DerPiece> pieces);
[[nodiscard]] ByteString EncodeItem(uint8_t tag, std::span<const DerPiece> pieces);
// EncodeItemOf: an item of `tag` whose content is the items in order (a
// SEQUENCE OF or SET OF whose members are already encoded and ordered).
[[nodiscard]] ByteString EncodeItemOf(uint8_t tag, std::span<const ByteString> items);

}  // namespace orrery

#endif  // ORRERY_DER_DER_WRITER_H_
