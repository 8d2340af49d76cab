#include "der/der_writer.h"

#include <limits>
#include <new>

namespace orrery {

DerWriter::DerWriter(uint64_t size) {
  if (size > std::numeric_limits<uint32_t>::max()) {
    failed_ = true;
    return;
  }
  try {
    // A vector made at its size is allocated and zeroed in one step; a
    // resize of an empty one goes through the general path that grows
    // and moves existing elements.
    out_ = std::vector<uint8_t>(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    failed_ = true;
    return;
  }
  at_ = out_.data();
  end_ = at_ + out_.size();
}

ByteString DerWriter::Finish() {
  if (failed_) {
    out_ = std::vector<uint8_t>();
    at_ = end_ = nullptr;
    ByteString failed;
    failed.status = kMalformedDer;
    return failed;
  }
  // Every encoder announces its exact size; writing less is a sizing bug.
  assert(at_ == end_ && "an encoder wrote less than it announced");
  const size_t written = static_cast<size_t>(at_ - out_.data());
  out_.resize(written);
  at_ = end_ = nullptr;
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
