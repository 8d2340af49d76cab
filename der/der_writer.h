// The DER encoder: one writer, one plan, and the two passes every encoder
// is written as.
//
// Every type the system encodes has two functions, found by overloading:
//
//   uint64_t EncodedSize(const T& value, EncodingPlan* plan);
//   void Write(const T& value, EncodingPlan* plan, DerWriter* writer);
//
// EncodedSize gives the exact size of the value's encoding and records in
// the plan the content size of every constructed item it meets; Write
// then puts the bytes down, taking each header's length from the plan
// instead of walking the item's subtree again. A type's Write must meet
// its constructed items in the order its EncodedSize did: both follow the
// grammar, field by field, and a structure's two functions sit side by
// side so that they read alike. Primitive items (identifiers, integers,
// bit strings, times) work their size out again while writing and leave
// the plan alone, so a plan read out of order can give a wrong length but
// never a write past the buffer; so do the small constructed items whose
// content sizes cost less to add up again than a slot costs (a name's
// pairs and sets of pairs, algorithm identifiers, extensions). Such an
// item is written whole: WriteInPlace reserves room for the size just
// worked out, and PutHeader and PutBytes fill it without a bounds check
// per piece. EncodeDer runs the two passes through one writer of exactly
// the planned size (one allocation), and each public Encode* function is
// that call; an enclosing structure calls its parts' EncodedSize and Write
// instead, so a certificate's eighty-odd items go into one buffer without
// a ByteString per item.
//
// Writing never fails except for allocation (or a size beyond 2^32 - 1):
// the writer then drops its writes and Finish gives an empty ByteString
// with status kMalformedDer, the ByteString allocation-failure rule. Debug
// builds assert that exactly the announced number of bytes was written and
// every planned size was read back.
//
// EncodeItem covers the simple case of one item of a tag around content
// pieces, e.g. EncodeItem(0x30, {version, serial, signature}).
#ifndef ORRERY_DER_DER_WRITER_H_
#define ORRERY_DER_DER_WRITER_H_

#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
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
  return 1 + static_cast<uint32_t>(std::bit_width(content_length) + 7) / 8;
}

// HeaderSize: the identifier octet and the length octets.
constexpr uint64_t HeaderSize(uint64_t content_length) {
  return 1 + LengthOctetCount(content_length);
}

// ItemSize: the total size of an item (one identifier octet) whose content
// is `content_length` bytes.
constexpr uint64_t ItemSize(uint64_t content_length) {
  return HeaderSize(content_length) + content_length;
}

// PutHeader / PutBytes: the writer's two byte-level steps, at a position
// in room already reserved (DerWriter::WriteInPlace), so that a small item
// written whole takes one bounds check instead of one per piece. Each
// gives the position after what it wrote.
inline uint8_t* PutHeader(uint8_t* out, uint8_t tag, uint64_t content_length) {
  out[0] = tag;
  if (content_length < 0x80) {
    out[1] = static_cast<uint8_t>(content_length);
    return out + 2;
  }
  const uint32_t count = LengthOctetCount(content_length) - 1;
  out[1] = static_cast<uint8_t>(0x80 + count);
  for (uint32_t i = 0; i < count; ++i) {
    out[2 + i] = static_cast<uint8_t>(content_length >> (8 * (count - 1 - i)));
  }
  return out + 2 + count;
}

inline uint8_t* PutBytes(uint8_t* out, std::span<const uint8_t> bytes) {
  const size_t size = bytes.size();
  const uint8_t* from = bytes.data();
  // Most pieces (identifiers, attribute values, key identifiers) are under
  // 33 bytes: two overlapping fixed-size copies beat a call to memcpy.
  if (size >= 16) {
    if (size > 32) {
      std::memcpy(out, from, size);
    } else {
      std::memcpy(out, from, 16);
      std::memcpy(out + size - 16, from + size - 16, 16);
    }
  } else if (size >= 8) {
    std::memcpy(out, from, 8);
    std::memcpy(out + size - 8, from + size - 8, 8);
  } else if (size >= 4) {
    std::memcpy(out, from, 4);
    std::memcpy(out + size - 4, from + size - 4, 4);
  } else if (size >= 2) {
    std::memcpy(out, from, 2);
    std::memcpy(out + size - 2, from + size - 2, 2);
  } else if (size == 1) {
    out[0] = from[0];
  }
  return out + size;
}

// DerPiece: a view of bytes to write, made implicitly from whatever holds
// them so that EncodeItem can take a braced list. A piece only borrows:
// it must not outlive what it was made from (a temporary in the same
// full-expression is fine).
class DerPiece {
 public:
  DerPiece(const ByteString& value) : bytes_(value.span()) {}     // NOLINT
  DerPiece(const CryptoBuffer& value) : bytes_(value.span()) {}   // NOLINT
  DerPiece(std::span<const uint8_t> bytes) : bytes_(bytes) {}     // NOLINT
  DerPiece(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}  // NOLINT
  std::span<const uint8_t> bytes() const { return bytes_; }
  size_t size() const { return bytes_.size(); }

 private:
  std::span<const uint8_t> bytes_;
};

// EncodingPlan: the content sizes recorded by the size pass, read back in
// the same order by the write pass. A certificate needs a handful of
// slots (its structures and lists; the small items written whole take
// none); they live inside the plan, and only a larger structure moves
// them to the heap. A size is kept in 32 bits: a structure with a larger part
// is larger than any DerWriter takes, and its writer fails (kMalformedDer)
// before any size is read back.
class EncodingPlan {
 public:
  EncodingPlan() = default;
  EncodingPlan(const EncodingPlan&) = delete;
  EncodingPlan& operator=(const EncodingPlan&) = delete;

  // Open reserves the next slot, for an item whose content is sized next.
  [[nodiscard]] size_t Open() {
    if (count_ < kInlineSlots) return count_++;
    if (overflow_.empty()) overflow_.reserve(kInlineSlots);
    overflow_.push_back(0);
    return count_++;
  }
  // Close records the content length in the slot and gives the item's
  // whole size.
  uint64_t Close(size_t slot, uint64_t content_length) {
    Slot(slot) = static_cast<uint32_t>(content_length);
    return ItemSize(content_length);
  }
  // Next: the content length of the next slot. Peek: the same without
  // moving on (for an explicit tag around the item that comes next).
  [[nodiscard]] uint64_t Next() { return next_ < count_ ? Slot(next_++) : 0; }
  [[nodiscard]] uint64_t Peek() { return next_ < count_ ? Slot(next_) : 0; }

  // Consumed: every slot was read back.
  [[nodiscard]] bool Consumed() const { return next_ == count_; }

 private:
  static constexpr size_t kInlineSlots = 192;

  uint32_t& Slot(size_t index) {
    return index < kInlineSlots ? inline_[index] : overflow_[index - kInlineSlots];
  }

  uint32_t inline_[kInlineSlots];
  std::vector<uint32_t> overflow_;
  size_t count_ = 0;
  size_t next_ = 0;
};

// DerWriter: the one writer. Its buffer is allocated once, at the exact
// size announced, and every write goes straight into it.
class DerWriter {
 public:
  // A writer of exactly `size` bytes, allocated here once.
  explicit DerWriter(uint64_t size);

  DerWriter(const DerWriter&) = delete;
  DerWriter& operator=(const DerWriter&) = delete;

  // The writes below copy at_ into a local and store it back after the
  // bytes: a store through a uint8_t pointer may alias any object, so
  // writing through at_ itself would make the compiler reload at_ and end_
  // after every byte, and the next write may reuse the value just stored.
  void WriteByte(uint8_t value) {
    uint8_t* const at = at_;
    if (at == end_) return Overrun();
    *at = value;
    at_ = at + 1;
  }
  void WriteBytes(std::span<const uint8_t> bytes) {
    uint8_t* const at = at_;
    if (bytes.size() > static_cast<size_t>(end_ - at)) return Overrun();
    at_ = PutBytes(at, bytes);
  }
  // WriteHeader: the identifier octet and the minimal definite length.
  void WriteHeader(uint8_t tag, uint64_t content_length) {
    uint8_t* const at = at_;
    if (HeaderSize(content_length) > static_cast<size_t>(end_ - at)) return Overrun();
    at_ = PutHeader(at, tag, content_length);
  }
  // WriteInPlace: `size` bytes that fill(uint8_t* out) writes at `out`,
  // giving the position after them: content made a byte at a time
  // (identifiers, integers), or a small item written whole with PutHeader
  // and PutBytes. fill is not called when they do not fit, and must write
  // exactly `size` bytes, which `size` therefore has to be worked out from
  // the value being written rather than read from a plan.
  // The size is compared in 64 bits, so that no size is cut short where
  // size_t is 32.
  template <typename Fill>
  void WriteInPlace(uint64_t size, Fill fill) {
    uint8_t* const at = at_;
    if (size > static_cast<uint64_t>(end_ - at)) return Overrun();
    [[maybe_unused]] uint8_t* const written_to = fill(at);
    assert(written_to == at + size && "a fill wrote other than its announced size");
    at_ = at + size;
  }
  // WriteItem: a whole item of `tag` around the pieces (see EncodeItem).
  void WriteItem(uint8_t tag, std::initializer_list<DerPiece> pieces) {
    uint64_t content_length = 0;
    for (const DerPiece& piece : pieces) content_length += piece.size();
    WriteHeader(tag, content_length);
    for (const DerPiece& piece : pieces) WriteBytes(piece.bytes());
  }

  // Finish: the bytes written, moved out; kMalformedDer and no bytes when
  // the allocation failed. The writer is empty afterwards.
  [[nodiscard]] ByteString Finish();

 private:
  // Overrun: a write that does not fit. After a failed allocation that is
  // expected (nothing fits); otherwise an encoder announced a wrong size.
  // Either way the writer fails and drops every later write.
  void Overrun() {
    assert(failed_ && "an encoder wrote more than it announced");
    failed_ = true;
    at_ = end_;
  }

  std::vector<uint8_t> out_;
  uint8_t* at_ = nullptr;
  uint8_t* end_ = nullptr;
  bool failed_ = false;
};

// EncodeDer: the encoding of `value` by its EncodedSize and Write, through
// one writer of exactly the planned size.
template <typename T>
[[nodiscard]] ByteString EncodeDer(const T& value) {
  EncodingPlan plan;
  DerWriter writer(EncodedSize(value, &plan));
  Write(value, &plan, &writer);
  assert(plan.Consumed() && "a Write read back a different plan than its EncodedSize made");
  return writer.Finish();
}

// EncodeItem: an item of identifier `tag` whose content is the pieces in
// order, with the minimal definite length.
[[nodiscard]] ByteString EncodeItem(uint8_t tag, std::initializer_list<DerPiece> pieces);
[[nodiscard]] ByteString EncodeItem(uint8_t tag, std::span<const DerPiece> pieces);
// EncodeItemOf: an item of `tag` whose content is the items in order (a
// SEQUENCE OF or SET OF whose members are already encoded and ordered).
[[nodiscard]] ByteString EncodeItemOf(uint8_t tag, std::span<const ByteString> items);

}  // namespace orrery

#endif  // ORRERY_DER_DER_WRITER_H_
