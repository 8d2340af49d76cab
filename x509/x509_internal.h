// Helpers shared by the X.509 codecs; not for use outside x509/.
//
// Encoders. A certificate re-encodes to about eighty nested items. Building
// each item as its own ByteString and copying it into its parent costs an
// allocation per item and a copy per nesting level, and asking every item
// for its size before writing its header costs a walk of its subtree per
// nesting level. The X.509 encoders therefore work in two passes over the
// value: Plan* records the content size of every constructed item and
// object identifier in an EncodingPlan, in the order the writer meets
// them (and the identifiers' contents, so they are encoded once), and
// returns the whole size; Write* then writes everything through one
// DerWriter of that size (one allocation), taking each header's length
// from the plan. A Plan* and its Write* must visit the same items in the
// same order. The many small pieces (headers, identifiers, short values)
// gather in a BufferedWriter and reach the DerWriter a few hundred bytes
// at a time. The bytes are those of the items' Encode* functions (der/ for
// names, times, integers, bit strings and identifiers): the round-trip
// tests over real certificates hold them to that.
//
// Decoders. TimeStatus checks a time without building it.
#ifndef ORRERY_X509_X509_INTERNAL_H_
#define ORRERY_X509_X509_INTERNAL_H_

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "crypto/big_integer.h"
#include "der/byte_string.h"
#include "der/der_primitives.h"
#include "der/der_writer.h"
#include "der/name.h"
#include "der/object_id.h"
#include "platform/status_codes.h"
#include "der/time_value.h"
#include "x509/algorithm_identifier.h"
#include "x509/extensions.h"
#include "x509/subject_public_key_info.h"
#include "x509/validity.h"

namespace orrery::x509_internal {

// TimeStatus: the status DecodeTime gives for `element`, without building
// the value (which reads the clock and allocates its text): kMalformedDer
// unless the element is 17 0D + 13 characters or 18 0F + 15 characters,
// else the status of ParseTimeText on the characters.
[[nodiscard]] StatusCode TimeStatus(std::span<const uint8_t> element);

// EncodingPlan: content sizes recorded by the Plan* functions, read back in
// the same order by the Write* functions. A certificate needs about a
// hundred slots; they live inside the plan, and only a larger structure
// moves them to the heap. A size is kept in 32 bits: a structure with a
// larger part is larger than any DerWriter takes, and its writer fails
// (kMalformedDer) before any size is read back.
class EncodingPlan {
 public:
  EncodingPlan() = default;
  EncodingPlan(const EncodingPlan&) = delete;
  EncodingPlan& operator=(const EncodingPlan&) = delete;

  // Open reserves the next slot, for an item whose content is planned next.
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

  // AppendBytes: room for `size` bytes prepared while planning (the
  // contents of object identifiers, encoded once); TakeBytes hands them
  // out again, in the same order, while writing.
  [[nodiscard]] uint8_t* AppendBytes(size_t size) {
    if (on_heap_ || bytes_used_ + size > kInlineBytes) {
      if (!on_heap_) {
        heap_bytes_.assign(inline_bytes_, inline_bytes_ + bytes_used_);
        on_heap_ = true;
      }
      heap_bytes_.resize(bytes_used_ + size);
      uint8_t* out = heap_bytes_.data() + bytes_used_;
      bytes_used_ += size;
      return out;
    }
    uint8_t* out = inline_bytes_ + bytes_used_;
    bytes_used_ += size;
    return out;
  }
  [[nodiscard]] std::span<const uint8_t> TakeBytes(size_t size) {
    const uint8_t* base = on_heap_ ? heap_bytes_.data() : inline_bytes_;
    if (size > bytes_used_ - bytes_taken_) size = bytes_used_ - bytes_taken_;
    const std::span<const uint8_t> out(base + bytes_taken_, size);
    bytes_taken_ += size;
    return out;
  }

 private:
  static constexpr size_t kInlineSlots = 192;
  static constexpr size_t kInlineBytes = 1024;

  uint32_t& Slot(size_t index) {
    return index < kInlineSlots ? inline_[index] : overflow_[index - kInlineSlots];
  }

  uint32_t inline_[kInlineSlots];
  std::vector<uint32_t> overflow_;
  size_t count_ = 0;
  size_t next_ = 0;
  uint8_t inline_bytes_[kInlineBytes];
  std::vector<uint8_t> heap_bytes_;
  bool on_heap_ = false;
  size_t bytes_used_ = 0;
  size_t bytes_taken_ = 0;
};

// BufferedWriter: a DerWriter fed through a small buffer. Writes smaller
// than half the buffer are gathered; larger ones go straight through. The
// destructor (or Flush) hands on what is gathered.
class BufferedWriter {
 public:
  explicit BufferedWriter(DerWriter* writer) : writer_(writer) {}
  BufferedWriter(const BufferedWriter&) = delete;
  BufferedWriter& operator=(const BufferedWriter&) = delete;
  ~BufferedWriter() { Flush(); }

  void Byte(uint8_t value) {
    if (used_ == kSize) Flush();
    buffer_[used_++] = value;
  }
  void Bytes(std::span<const uint8_t> bytes) {
    if (bytes.size() > kSize - used_) {
      Flush();
      if (bytes.size() > kSize / 2) {
        writer_->WriteBytes(bytes);
        return;
      }
    }
    if (!bytes.empty()) std::memcpy(buffer_ + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
  }
  // Header: the identifier and the minimal definite length.
  void Header(uint8_t tag, uint64_t content_length) {
    uint8_t* out = Reserve(kMaxHeaderSize);
    size_t size = 0;
    out[size++] = tag;
    if (content_length < 0x80) {
      out[size++] = static_cast<uint8_t>(content_length);
    } else {
      const uint32_t count = LengthOctetCount(content_length) - 1;
      out[size++] = static_cast<uint8_t>(0x80 + count);
      for (uint32_t i = count; i > 0; --i) {
        out[size++] = static_cast<uint8_t>(content_length >> (8 * (i - 1)));
      }
    }
    used_ += size;
  }
  // Reserve: room for `size` (at most half the buffer) bytes at the
  // returned address; Commit(n) then counts the n bytes written there.
  [[nodiscard]] uint8_t* Reserve(size_t size) {
    if (size > kSize - used_) Flush();
    return buffer_ + used_;
  }
  void Commit(size_t size) { used_ += size; }
  void Flush() {
    if (used_ == 0) return;
    writer_->WriteBytes(std::span<const uint8_t>(buffer_, used_));
    used_ = 0;
  }

  static constexpr size_t kSize = 512;
  static constexpr size_t kMaxHeaderSize = 10;

 private:
  DerWriter* writer_;
  uint8_t buffer_[kSize];
  size_t used_ = 0;
};

// OBJECT IDENTIFIER, as EncodeObjectId writes it.
[[nodiscard]] uint64_t PlanObjectId(const ObjectId& oid, EncodingPlan* plan);
void WriteObjectId(const ObjectId& oid, EncodingPlan* plan, BufferedWriter* writer);

// INTEGER of a BigInteger, as EncodeBigInteger writes it.
[[nodiscard]] uint64_t BigIntegerSize(const BigInteger& value);
void WriteBigInteger(const BigInteger& value, BufferedWriter* writer);

// BIT STRING, as EncodeBitString writes it, under identifier `tag` (0x03,
// or the context tag of an IMPLICIT unique identifier).
[[nodiscard]] uint64_t BitStringSize(const BitString& value);
void WriteBitString(const BitString& value, uint8_t tag, BufferedWriter* writer);

// Time, as EncodeTime writes it: nothing at all where EncodeTime gives an
// empty item (no value, an unknown kind, a GeneralizedTime text that is
// not 15 characters).
[[nodiscard]] uint64_t TimeSize(const Time& time);
void WriteTime(const Time& time, BufferedWriter* writer);

// Name, as EncodeName writes it (30 00 without an rdnSequence).
[[nodiscard]] uint64_t PlanName(const Name& name, EncodingPlan* plan);
void WriteName(const Name& name, EncodingPlan* plan, BufferedWriter* writer);

// The X.509 structures, as their Encode* functions write them (each is
// defined beside its decoder).
[[nodiscard]] uint64_t PlanAlgorithmIdentifier(const AlgorithmIdentifier& value,
                                               EncodingPlan* plan);
void WriteAlgorithmIdentifier(const AlgorithmIdentifier& value, EncodingPlan* plan,
                              BufferedWriter* writer);
[[nodiscard]] uint64_t PlanValidity(const Validity& value, EncodingPlan* plan);
void WriteValidity(const Validity& value, EncodingPlan* plan, BufferedWriter* writer);
[[nodiscard]] uint64_t PlanSubjectPublicKeyInfo(const SubjectPublicKeyInfo& value,
                                                EncodingPlan* plan);
void WriteSubjectPublicKeyInfo(const SubjectPublicKeyInfo& value, EncodingPlan* plan,
                               BufferedWriter* writer);
[[nodiscard]] uint64_t PlanExtension(const Extension& value, EncodingPlan* plan);
void WriteExtension(const Extension& value, EncodingPlan* plan, BufferedWriter* writer);
[[nodiscard]] uint64_t PlanExtensions(const Extensions& value, EncodingPlan* plan);
void WriteExtensions(const Extensions& value, EncodingPlan* plan, BufferedWriter* writer);

// Encode: plans `value`, then writes it through one writer of exactly the
// planned size.
template <typename T, typename Plan, typename Write>
[[nodiscard]] ByteString Encode(const T& value, Plan plan_item, Write write_item) {
  EncodingPlan plan;
  DerWriter writer(plan_item(value, &plan));
  {
    BufferedWriter buffered(&writer);
    write_item(value, &plan, &buffered);
  }
  return writer.Finish();
}

}  // namespace orrery::x509_internal

#endif  // ORRERY_X509_X509_INTERNAL_H_
