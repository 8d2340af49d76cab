#include "der/der_writer.h"

#include <cassert>
#include <cstring>
#include <limits>
#include <new>

namespace orrery {

DerWriter::DerWriter(uint64_t size) {
  if (size > std::numeric_limits<uint32_t>::max()) {
    failed_ = true;
    return;
  }
  try {
    out_.resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    failed_ = true;
  }
}

void DerWriter::WriteByte(uint8_t value) {
  if (failed_) return;
  assert(written_ < out_.size());
  if (written_ >= out_.size()) {
    failed_ = true;
    return;
  }
  out_[written_++] = value;
}

void DerWriter::WriteBytes(std::span<const uint8_t> bytes) {
  if (failed_ || bytes.empty()) return;
  assert(bytes.size() <= out_.size() - written_);
  if (bytes.size() > out_.size() - written_) {
    failed_ = true;
    return;
  }
  std::memcpy(out_.data() + written_, bytes.data(), bytes.size());
  written_ += bytes.size();
}

void DerWriter::WriteHeader(uint8_t tag, uint64_t content_length) {
  WriteByte(tag);
  if (content_length < 0x80) {
    WriteByte(static_cast<uint8_t>(content_length));
    return;
  }
  const uint32_t count = LengthOctetCount(content_length) - 1;
  WriteByte(static_cast<uint8_t>(0x80 + count));
  for (uint32_t i = count; i > 0; --i) {
    WriteByte(static_cast<uint8_t>(content_length >> (8 * (i - 1))));
  }
}

void DerWriter::WriteItem(uint8_t tag, std::initializer_list<DerPiece> pieces) {
  uint64_t content_length = 0;
  for (const DerPiece& piece : pieces) content_length += piece.size();
  WriteHeader(tag, content_length);
  for (const DerPiece& piece : pieces) WriteBytes(piece.bytes());
}

ByteString DerWriter::Finish() {
  if (failed_) {
    out_ = std::vector<uint8_t>();
    ByteString failed;
    failed.status = kMalformedDer;
    return failed;
  }
  // Every encoder announces its exact size; writing less is a sizing bug.
  assert(written_ == out_.size());
  out_.resize(written_);
  written_ = 0;
  return ByteString(std::move(out_));
}

ByteString EncodeItem(uint8_t tag, std::span<const DerPiece> pieces) {
  uint64_t content_length = 0;
  for (const DerPiece& piece : pieces) content_length += piece.size();
  DerWriter writer(ItemSize(content_length));
  writer.WriteHeader(tag, content_length);
  for (const DerPiece& piece : pieces) writer.WriteBytes(piece.bytes());
  return writer.Finish();
}

ByteString EncodeItem(uint8_t tag, std::initializer_list<DerPiece> pieces) {
  return EncodeItem(tag, std::span<const DerPiece>(pieces.begin(), pieces.size()));
}

ByteString EncodeItemOf(uint8_t tag, std::span<const ByteString> items) {
  uint64_t content_length = 0;
  for (const ByteString& item : items) content_length += item.length();
  DerWriter writer(ItemSize(content_length));
  writer.WriteHeader(tag, content_length);
  for (const ByteString& item : items) writer.WriteBytes(item.span());
  return writer.Finish();
}

}  // namespace orrery
