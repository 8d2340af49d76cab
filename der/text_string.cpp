#include "der/text_string.h"

#include <cstdio>
#include <limits>

#include "der/der_reader.h"
#include "platform/big5_table.h"

namespace orrery {
namespace {

// The shared bodies of the TextString and WideTextString operations, which
// differ only in the unit type.
template <typename Text>
bool SameUnits(const Text& a, const Text& b) {
  return a.units == b.units;
}

template <typename Text>
Text Joined(const Text& a, const Text& b) {
  Text out;
  out.units.reserve(a.units.size() + b.units.size());
  out.units.insert(out.units.end(), a.units.begin(), a.units.end());
  out.units.insert(out.units.end(), b.units.begin(), b.units.end());
  return out;
}

template <typename Text>
Text ExclusiveOr(const Text& a, const Text& b) {
  Text out;
  if (a.units.size() != b.units.size()) {
    out.status = kXorLengthMismatch;
    return out;
  }
  out.units.resize(a.units.size());
  for (size_t i = 0; i < a.units.size(); ++i) {
    out.units[i] = static_cast<typename decltype(out.units)::value_type>(a.units[i] ^ b.units[i]);
  }
  return out;
}

template <typename Text>
Text Range(const Text& text, uint32_t first, uint32_t last) {
  Text out;
  // Callers are meant to keep last inside the text; one that does not gets
  // an empty value instead of a read past it.
  if (last < first || last >= text.units.size()) return out;
  out.units.assign(text.units.begin() + first, text.units.begin() + last + 1);
  return out;
}

// The declared content of an item of identifier `tag`: kMalformedDer for
// an empty item, another identifier, a truncated header or content that
// runs past the item. Bytes after the content are not read.
DerView StringContent(std::span<const uint8_t> item, uint8_t tag) {
  return DerReader(item).ReadContent(tag, ContentRule::kDeclared);
}

TextString DecodeTextOf(std::span<const uint8_t> item, uint8_t tag) {
  const DerView content = StringContent(item, tag);
  TextString out(content.bytes);
  out.status = content.status;
  return out;
}

}  // namespace

// ------------------------------------------------------------- TextString

TextString::TextString(const uint8_t* data, uint32_t length) {
  if (data != nullptr && length != 0) units.assign(data, data + length);
}

TextString::TextString(std::span<const uint8_t> data) : units(data.begin(), data.end()) {}
TextString::TextString(std::string_view text) : units(text.begin(), text.end()) {}

bool TextString::Equals(const TextString& other) const { return SameUnits(*this, other); }
bool TextString::operator==(const TextString& other) const { return Equals(other); }
TextString TextString::Concat(const TextString& other) const { return Joined(*this, other); }
TextString TextString::Xor(const TextString& other) const { return ExclusiveOr(*this, other); }

TextString& TextString::operator=(const TextString& other) {
  if (this != &other) {
    status = other.status;
    units = other.units;
  }
  return *this;
}

TextString TextString::SubRange(uint32_t first, uint32_t last) const {
  return Range(*this, first, last);
}

void TextString::Dump() const {
  for (uint8_t unit : units) std::printf("%02x ", unit);
  std::printf("\n");
}

// --------------------------------------------------------- WideTextString

WideTextString::WideTextString(const uint16_t* data, uint32_t length) {
  if (data != nullptr && length != 0) units.assign(data, data + length);
}

WideTextString::WideTextString(std::span<const uint16_t> data) : units(data.begin(), data.end()) {}

bool WideTextString::Equals(const WideTextString& other) const { return SameUnits(*this, other); }
bool WideTextString::operator==(const WideTextString& other) const { return Equals(other); }
WideTextString WideTextString::Concat(const WideTextString& other) const {
  return Joined(*this, other);
}

WideTextString WideTextString::Xor(const WideTextString& other) const {
  return ExclusiveOr(*this, other);
}

WideTextString& WideTextString::operator=(const WideTextString& other) {
  if (this != &other) {
    status = other.status;
    units = other.units;
  }
  return *this;
}

WideTextString WideTextString::SubRange(uint32_t first, uint32_t last) const {
  return Range(*this, first, last);
}

void WideTextString::Dump() const {
  for (uint16_t unit : units) std::printf("%04x ", static_cast<unsigned>(unit));
  std::printf("\n");
}

// ---------------------------------------------------------------- Decoders

TextString DecodeTeletexString(std::span<const uint8_t> item) {
  return DecodeTextOf(item, kTagTeletexString);
}

TextString DecodePrintableString(std::span<const uint8_t> item) {
  return DecodeTextOf(item, kTagPrintableString);
}

TextString DecodeIA5String(std::span<const uint8_t> item) {
  return DecodeTextOf(item, kTagIa5String);
}

TextString DecodeUTF8String(std::span<const uint8_t> item) {
  return DecodeTextOf(item, kTagUtf8String);
}

WideTextString DecodeBMPString(std::span<const uint8_t> item) {
  const DerView content = StringContent(item, kTagBmpString);
  WideTextString out;
  out.status = content.status;
  // An odd last byte is dropped: it is half a unit.
  const size_t count = content.bytes.size() / 2;
  out.units.resize(count);
  for (size_t i = 0; i < count; ++i) {
    out.units[i] = static_cast<uint16_t>(content.bytes[2 * i] << 8 | content.bytes[2 * i + 1]);
  }
  return out;
}

// --------------------------------------------------------- DirectoryString

void DirectoryString::SetText(uint32_t new_kind, TextString text) {
  status = text.status;
  kind = new_kind;
  value = std::move(text);
}

void DirectoryString::SetBmpString(WideTextString text) {
  status = text.status;
  kind = kBmpString;
  value = std::move(text);
}

void DirectoryString::SetUniversalString(ByteString bytes) {
  status = bytes.status;
  kind = kUniversalString;
  value = std::move(bytes);
}

DirectoryString DecodeDirectoryString(std::span<const uint8_t> item) {
  DirectoryString out;
  if (item.empty()) {
    out.status = kMalformedDer;
    return out;
  }
  // DirectoryString ::= CHOICE { teletexString, printableString,
  //     universalString, utf8String, bmpString }
  switch (item[0]) {
    case kTagUtf8String:
    case kTagPrintableString:
    case kTagTeletexString: {
      TextString text = DecodeTextOf(item, item[0]);
      if (text.status != 0) {
        out.status = text.status;
        return out;
      }
      if (item[0] == kTagUtf8String) {
        out.SetUtf8String(std::move(text));
      } else if (item[0] == kTagPrintableString) {
        out.SetPrintableString(std::move(text));
      } else {
        out.SetTeletexString(std::move(text));
      }
      return out;
    }
    case kTagBmpString: {
      WideTextString text = DecodeBMPString(item);
      if (text.status != 0) {
        out.status = text.status;
        return out;
      }
      out.SetBmpString(std::move(text));
      return out;
    }
    default:
      // UniversalString included: the system never decodes it.
      out.status = kDirectoryStringTag;
      return out;
  }
}

// ------------------------------------------------------------- Conversions

namespace {

// Bytes a UTF-8 sequence takes, by its lead byte; 0 for a byte that cannot
// start one. 0xF8-0xFF are read as four-byte leads, as 0xF0-0xF7 are.
inline uint32_t SequenceLength(uint8_t lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xC0) return 0;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

}  // namespace

WideTextString Utf8ToUcs2(std::span<const uint8_t> text) {
  WideTextString out;
  // First pass: check every lead byte, and that its sequence is complete,
  // and count the units.
  size_t units = 0;
  for (size_t at = 0; at < text.size();) {
    const uint32_t length = SequenceLength(text[at]);
    if (length == 0 || length > text.size() - at) {
      out.status = kUtf8Invalid;
      return out;
    }
    units += length == 4 ? 2 : 1;
    at += length;
  }
  out.units.resize(units);
  // Second pass: the units. Continuation bytes are taken without looking
  // at their top bits, and overlong forms are not rejected; the arithmetic
  // is unsigned and the unit keeps the low 16 bits.
  size_t written = 0;
  for (size_t at = 0; at < text.size();) {
    const uint32_t b0 = text[at];
    switch (SequenceLength(text[at])) {
      case 1:
        out.units[written++] = static_cast<uint16_t>(b0);
        at += 1;
        break;
      case 2:
        out.units[written++] = static_cast<uint16_t>((b0 & 0x1F) << 6 | (text[at + 1] & 0x3Fu));
        at += 2;
        break;
      case 3:
        out.units[written++] = static_cast<uint16_t>(
            (b0 & 0x0F) << 12 | (text[at + 1] & 0x3Fu) << 6 | (text[at + 2] & 0x3Fu));
        at += 3;
        break;
      default: {
        const uint32_t code_point = (b0 & 0x07) << 18 | (text[at + 1] & 0x3Fu) << 12 |
                                    (text[at + 2] & 0x3Fu) << 6 | (text[at + 3] & 0x3Fu);
        out.units[written++] = static_cast<uint16_t>(0xD800 + ((code_point - 0x10000) >> 10));
        out.units[written++] = static_cast<uint16_t>(0xDC00 + (code_point & 0x3FF));
        at += 4;
        break;
      }
    }
  }
  return out;
}

WideTextString Utf8ToUcs2(const TextString& text) { return Utf8ToUcs2(text.span()); }

TextString Ucs2ToBig5(std::span<const uint16_t> text) {
  TextString out;
  size_t size = 0;
  for (uint16_t unit : text) size += unit < 0x100 ? 1 : 2;
  if (size > std::numeric_limits<uint32_t>::max()) {
    out.status = kMalformedDer;
    return out;
  }
  out.units.resize(size);
  size_t written = 0;
  for (uint16_t unit : text) {
    if (unit < 0x100) {
      out.units[written++] = static_cast<uint8_t>(unit);
      continue;
    }
    // Unmapped characters become 00 00, which ends the text for a reader
    // of NUL-terminated strings.
    const uint16_t code = platform::LookupBig5(unit);
    out.units[written++] = static_cast<uint8_t>(code >> 8);
    out.units[written++] = static_cast<uint8_t>(code);
  }
  return out;
}

TextString Ucs2ToBig5(const WideTextString& text) { return Ucs2ToBig5(text.span()); }

}  // namespace orrery
