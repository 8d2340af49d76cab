// DerReader: the one bounds-checked cursor through which all DER is read.
//
// A reader is a span and an offset. Every byte it hands out passes through
// its single private Take(n), which holds the only bounds comparison
// (`n > size - offset`, in size_t, so it cannot wrap). The element and
// header readers work on a copy of the cursor and move the real offset only
// when the whole element or header is present, so a failed read leaves the
// reader where it was and a successful one always moves forward.
//
// The reader hands out views (spans) into the caller's input and never
// copies; structure decoders that walk large inputs use it (or the *View
// primitives of der_primitives.h) to stay copy-free until they keep a value.
//
// Every leniency of the system lives here, each a named mode or its own
// commented branch: the indefinite length octet 0x80 reads as length zero;
// (in ReadElement only) an element starting 0x05 is taken as two bytes
// without reading its length; and the ways a decoder takes the content of
// the item it is given are the ContentRule modes. None of them ever reads
// past the input.
#ifndef ORRERY_DER_DER_READER_H_
#define ORRERY_DER_DER_READER_H_

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/status_codes.h"

namespace orrery {

// DerView: a status and a view into the input (empty on failure).
struct DerView {
  StatusCode status = 0;
  std::span<const uint8_t> bytes;
};

// DerHeader: the identifier and length octets of an item.
struct DerHeader {
  StatusCode status = 0;
  uint8_t tag = 0;             // the identifier octet
  uint32_t contentLength = 0;  // declared content length
  uint32_t lengthBytes = 0;    // long-form length octets (0: short form, 0x80)
  uint32_t headerSize = 0;     // 2 + lengthBytes
};

// DerElement: one element as read by DerReader::ReadElement.
struct DerElement {
  StatusCode status = 0;
  uint8_t tag = 0;
  std::span<const uint8_t> element;  // identifier, length octets, content
  std::span<const uint8_t> content;  // the declared content
};

// How a header reader treats a long-form length with more than four octets.
enum class LongLengths {
  // More than four length octets is malformed (element walks).
  kAtMostFour,
  // Any number of length octets; only the last four count (the rule for
  // reading an item's own length, kept for compatibility).
  kLastFourCount,
};

// How a decoder takes the content of the one item it is given (the header
// at the cursor and what follows it). Elements inside a constructed value
// are always read the one way of ReadElement; only the item a decoder is
// handed, which may come with bytes after it, is read by one of these.
enum class ContentRule {
  // The declared content, which must all be there; bytes after it are not
  // taken. Any number of length octets (only the last four count). The
  // primitive values: OCTET STRING, OBJECT IDENTIFIER, BIT STRING, INTEGER.
  kDeclared,
  // Leniency of the structure decoders and of EXPLICIT tags: the declared
  // length is not compared with what is there, and the content is every
  // byte after the header. Bytes after the item thus become part of its
  // content and are walked as further elements. Any number of length
  // octets (only the last four count).
  kToEnd,
  // Leniency of names: as kToEnd, the content runs to the end of the given
  // bytes, but the declared length must lie inside them and the long form
  // has at most four octets (the header is read as an element's is).
  kToEndDeclaredInside,
  // Leniency of 32-bit integers: the octet after the identifier is the
  // content length whatever its value (0x80 and above included, so a
  // long-form INTEGER does not read as its value); that many content
  // octets must be there.
  kLengthOctetOnly,
};

class DerReader {
 public:
  DerReader() = default;
  // A reader at `offset`; an offset beyond the input puts it at the end.
  explicit DerReader(std::span<const uint8_t> input, size_t offset = 0)
      : input_(input), offset_(offset < input.size() ? offset : input.size()) {}

  size_t offset() const { return offset_; }
  size_t remaining() const { return input_.size() - offset_; }
  bool AtEnd() const { return offset_ == input_.size(); }
  std::span<const uint8_t> input() const { return input_; }

  // Primitive reads: false (reader unmoved) when the bytes are not there.
  [[nodiscard]] bool ReadByte(uint8_t* out) {
    std::span<const uint8_t> taken;
    if (!Take(1, &taken)) return false;
    *out = taken[0];
    return true;
  }
  [[nodiscard]] bool PeekByte(uint8_t* out) const {
    DerReader probe = *this;
    return probe.ReadByte(out);
  }
  [[nodiscard]] bool ReadBytes(size_t n, std::span<const uint8_t>* out) { return Take(n, out); }
  [[nodiscard]] bool Skip(size_t n) {
    std::span<const uint8_t> skipped;
    return Take(n, &skipped);
  }
  // ReadRest: every remaining byte; cannot fail.
  std::span<const uint8_t> ReadRest() {
    std::span<const uint8_t> rest;
    (void)Take(remaining(), &rest);  // taking exactly what remains always fits
    return rest;
  }

  // ReadHeader: the identifier octet and the length octets at the cursor.
  // kMalformedDer when they are not all present, or (kAtMostFour) when the
  // long form has more than four octets. The content is not checked: the
  // cursor stops at the start of the content.
  [[nodiscard]] DerHeader ReadHeader(LongLengths rule);

  // ReadElement: the whole element at the cursor (header and declared
  // content), as a walk of a constructed value reads it. kMalformedDer when
  // the cursor is at the end, the header is malformed (as ReadHeader with
  // kAtMostFour) or the declared content runs past the input. An element
  // whose identifier is 0x05 (NULL) is taken as exactly two bytes; its
  // length octet is not read.
  //
  // Inline for the forms nearly every element takes (an identifier other
  // than NULL's, a short length or one or two length octets): the walk of
  // a revocation list reads millions of them. A failure, or any other
  // form, goes to ReadElementSlowly, which reads every form.
  [[nodiscard]] DerElement ReadElement() {
    DerReader probe = *this;
    std::span<const uint8_t> header;
    if (probe.Take(2, &header) && header[0] != 0x05) {
      size_t length = header[1];
      bool read = length < 0x80;
      if (length == 0x81 || length == 0x82) {
        std::span<const uint8_t> octets;
        read = probe.Take(length - 0x80, &octets);
        if (read) length = octets.size() == 1 ? octets[0] : size_t{octets[0]} << 8 | octets[1];
      }
      DerElement element;
      if (read && probe.Take(length, &element.content)) {
        element.tag = header[0];
        element.element = input_.subspan(offset_, probe.offset_ - offset_);
        *this = probe;
        return element;
      }
    }
    return ReadElementSlowly();
  }

  // ReadContent: the content of the item at the cursor, taken by `rule`;
  // the cursor moves past what was taken. The identifier must be `tag`;
  // ReadAnyContent accepts any identifier (how an EXPLICIT tag comes off
  // and how integers, whose identifier is not tested, are read).
  // kMalformedDer (empty view, reader unmoved) for another identifier, a
  // header that is not all there, or a content the rule needs but does not
  // find.
  [[nodiscard]] DerView ReadContent(uint8_t tag, ContentRule rule) {
    return ReadContent(true, tag, rule);
  }
  [[nodiscard]] DerView ReadAnyContent(ContentRule rule) { return ReadContent(false, 0, rule); }

 private:
  // Take: the only bounds check (inline: it is the innermost step of
  // every read). Hands out the next n bytes and moves past
  // them, or returns false and does not move.
  [[nodiscard]] bool Take(size_t n, std::span<const uint8_t>* out) {
    // offset_ never exceeds the size, so the subtraction cannot wrap.
    if (n > input_.size() - offset_) return false;
    *out = input_.subspan(offset_, n);
    offset_ += n;
    return true;
  }

  // ReadElementSlowly: ReadElement for every form.
  [[nodiscard]] DerElement ReadElementSlowly();

  // Inline: at every call site the rule and the identifier test are
  // constants, and the branches for the other rules fold away.
  [[nodiscard]] DerView ReadContent(bool test_tag, uint8_t tag, ContentRule rule) {
    const DerView failed{kMalformedDer, {}};
    DerReader probe = *this;
    DerView content;
    if (rule == ContentRule::kLengthOctetOnly) {
      uint8_t identifier = 0;
      uint8_t length = 0;
      if (!probe.ReadByte(&identifier) || (test_tag && identifier != tag) ||
          !probe.ReadByte(&length) || !probe.Take(length, &content.bytes)) {
        return failed;
      }
      *this = probe;
      return content;
    }
    const DerHeader header =
        probe.ReadHeader(rule == ContentRule::kToEndDeclaredInside ? LongLengths::kAtMostFour
                                                                   : LongLengths::kLastFourCount);
    if (header.status != 0 || (test_tag && header.tag != tag)) return failed;
    if (rule == ContentRule::kDeclared) {
      if (!probe.Take(header.contentLength, &content.bytes)) return failed;
    } else {
      if (rule == ContentRule::kToEndDeclaredInside && header.contentLength > probe.remaining()) {
        return failed;
      }
      content.bytes = probe.ReadRest();
    }
    *this = probe;
    return content;
  }

  std::span<const uint8_t> input_;
  size_t offset_ = 0;
};

}  // namespace orrery

#endif  // ORRERY_DER_DER_READER_H_
