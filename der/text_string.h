// Text values of the DER layer, the string decoders, DirectoryString, and
// the conversions used for display: UTF-8 to UCS-2 and UCS-2 to Big5.
//
// TextString holds 8-bit units and WideTextString 16-bit units; otherwise
// they are the same value type. Both are polymorphic because choice values
// (DirectoryString, general names) hold them behind one interface; the
// virtual operations keep their historical slot order (Equals, ==, Concat,
// Xor, assignment, SubRange, Dump, destructor).
//
// No character-set rule of any string type is enforced: decoding keeps the
// content bytes unchanged, and conversion happens only on the way to
// display.
#ifndef ORRERY_DER_TEXT_STRING_H_
#define ORRERY_DER_TEXT_STRING_H_

#include <cstdint>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "der/byte_string.h"
#include "platform/status_codes.h"

namespace orrery {

// TextString: a text of 8-bit units with a status word. Copies are deep and
// carry `status`; values computed from others (Concat, Xor, SubRange) start
// at 0. `length()` is always `units.size()`.
class TextString {
 public:
  TextString() = default;
  TextString(const uint8_t* data, uint32_t length);
  explicit TextString(std::span<const uint8_t> data);
  explicit TextString(std::vector<uint8_t>&& data) : units(std::move(data)) {}
  explicit TextString(std::string_view text);

  TextString(const TextString& other) = default;
  TextString(TextString&& other) noexcept = default;
  TextString& operator=(TextString&& other) noexcept = default;

  // Equals: same length and units; status is not compared.
  [[nodiscard]] virtual bool Equals(const TextString& other) const;
  [[nodiscard]] virtual bool operator==(const TextString& other) const;
  // Concat: this value's units followed by other's, status 0.
  [[nodiscard]] virtual TextString Concat(const TextString& other) const;
  // Xor: unit-wise exclusive or, status 0; kXorLengthMismatch and an empty
  // value when the lengths differ.
  [[nodiscard]] virtual TextString Xor(const TextString& other) const;
  // Assignment takes the status and a copy of the units.
  virtual TextString& operator=(const TextString& other);
  // SubRange: units first..last inclusive, status 0; empty when last is
  // below first or when the range does not lie inside the value.
  [[nodiscard]] virtual TextString SubRange(uint32_t first, uint32_t last) const;
  // Dump: each unit as "%02x " on standard output, then a newline.
  virtual void Dump() const;
  virtual ~TextString() = default;

  uint32_t length() const { return static_cast<uint32_t>(units.size()); }
  std::span<const uint8_t> span() const { return units; }
  std::string_view view() const {
    return {reinterpret_cast<const char*>(units.data()), units.size()};
  }

  StatusCode status = 0;
  std::vector<uint8_t> units;
};

// WideTextString: a text of 16-bit code units; the same contract as
// TextString (Dump writes "%04x ").
class WideTextString {
 public:
  WideTextString() = default;
  WideTextString(const uint16_t* data, uint32_t length);
  explicit WideTextString(std::span<const uint16_t> data);
  explicit WideTextString(std::vector<uint16_t>&& data) : units(std::move(data)) {}

  WideTextString(const WideTextString& other) = default;
  WideTextString(WideTextString&& other) noexcept = default;
  WideTextString& operator=(WideTextString&& other) noexcept = default;

  [[nodiscard]] virtual bool Equals(const WideTextString& other) const;
  [[nodiscard]] virtual bool operator==(const WideTextString& other) const;
  [[nodiscard]] virtual WideTextString Concat(const WideTextString& other) const;
  [[nodiscard]] virtual WideTextString Xor(const WideTextString& other) const;
  virtual WideTextString& operator=(const WideTextString& other);
  [[nodiscard]] virtual WideTextString SubRange(uint32_t first, uint32_t last) const;
  virtual void Dump() const;
  virtual ~WideTextString() = default;

  uint32_t length() const { return static_cast<uint32_t>(units.size()); }
  std::span<const uint16_t> span() const { return units; }

  StatusCode status = 0;
  std::vector<uint16_t> units;
};

// ------------------------------------------------------------- Decoders
//
// Each takes one DER item. kMalformedDer and an empty text for: an empty
// item, another identifier octet, a truncated header, or a declared
// content that runs past the item. Bytes after the declared content are
// ignored.

// Identifier octets of the string types.
inline constexpr uint8_t kTagUtf8String = 0x0C;
inline constexpr uint8_t kTagPrintableString = 0x13;
inline constexpr uint8_t kTagTeletexString = 0x14;
inline constexpr uint8_t kTagIa5String = 0x16;
inline constexpr uint8_t kTagUniversalString = 0x1C;
inline constexpr uint8_t kTagBmpString = 0x1E;

[[nodiscard]] TextString DecodeTeletexString(std::span<const uint8_t> item);
[[nodiscard]] TextString DecodePrintableString(std::span<const uint8_t> item);
[[nodiscard]] TextString DecodeIA5String(std::span<const uint8_t> item);
// DecodeUTF8String: the UTF-8 bytes as they are (not converted).
[[nodiscard]] TextString DecodeUTF8String(std::span<const uint8_t> item);
// DecodeBMPString: the content as big-endian 16-bit units; an odd last
// byte is dropped.
[[nodiscard]] WideTextString DecodeBMPString(std::span<const uint8_t> item);

// --------------------------------------------------------- DirectoryString

// DirectoryString: the X.520 choice of string types. `kind` names the
// alternative that `value` holds:
//   0 teletexString   (0x14)  TextString
//   1 printableString (0x13)  TextString
//   2 universalString (0x1C)  ByteString (never produced by decoding)
//   3 utf8String      (0x0C)  TextString of the UTF-8 bytes
//   4 bmpString       (0x1E)  WideTextString
// A new value has status 0, kind 1 and no value. Copies are deep.
class DirectoryString {
 public:
  static constexpr uint32_t kTeletexString = 0;
  static constexpr uint32_t kPrintableString = 1;
  static constexpr uint32_t kUniversalString = 2;
  static constexpr uint32_t kUtf8String = 3;
  static constexpr uint32_t kBmpString = 4;

  using Value = std::variant<std::monostate, TextString, ByteString, WideTextString>;

  // The setters replace the value and take the text's status.
  void SetTeletexString(TextString text) { SetText(kTeletexString, std::move(text)); }
  void SetPrintableString(TextString text) { SetText(kPrintableString, std::move(text)); }
  void SetUtf8String(TextString text) { SetText(kUtf8String, std::move(text)); }
  void SetBmpString(WideTextString text);
  void SetUniversalString(ByteString bytes);

  bool hasValue() const { return !std::holds_alternative<std::monostate>(value); }
  // The value of kinds 0, 1 and 3; nullptr for the others or none.
  const TextString* text() const { return std::get_if<TextString>(&value); }
  // The value of kind 4; nullptr otherwise.
  const WideTextString* wideText() const { return std::get_if<WideTextString>(&value); }
  // The value of kind 2; nullptr otherwise.
  const ByteString* universal() const { return std::get_if<ByteString>(&value); }

  StatusCode status = 0;
  uint32_t kind = kPrintableString;
  Value value;

 private:
  void SetText(uint32_t new_kind, TextString text);
};

// DecodeDirectoryString: by the identifier octet, UTF8String, PrintableString,
// TeletexString or BMPString. Status: kDirectoryStringTag (kind 1, no value)
// for any other identifier, UniversalString included; the string decoder's
// status (kind 1, no value) when it fails; kMalformedDer for an empty item.
[[nodiscard]] DirectoryString DecodeDirectoryString(std::span<const uint8_t> item);

// ------------------------------------------------------------ Conversions

// Utf8ToUcs2: UTF-16 code units of UTF-8 bytes. Lead bytes 0xC0-0xDF start
// two-byte sequences, 0xE0-0xEF three-byte, 0xF0-0xFF four-byte (written as
// a surrogate pair). Continuation bytes are taken without checking their
// top bits, and overlong forms and encoded surrogates are not rejected
// (the unit arithmetic is 16-bit and wraps for code points a four-byte
// sequence cannot properly hold). kUtf8Invalid and an empty result when a
// character starts with 0x80-0xBF, or when a sequence is cut off by the
// end of the text.
[[nodiscard]] WideTextString Utf8ToUcs2(const TextString& text);
[[nodiscard]] WideTextString Utf8ToUcs2(std::span<const uint8_t> text);

// Ucs2ToBig5: a unit below 0x100 becomes one byte equal to it; any other
// becomes the two bytes of its Big5 code (lead byte first), or 00 00 when
// the Big5 table lacks it, so a reader of NUL-terminated text sees the
// text end at the first unmapped character. Does not fail for any input
// length (status kMalformedDer only if the result would exceed 2^32 - 1
// bytes).
[[nodiscard]] TextString Ucs2ToBig5(const WideTextString& text);
[[nodiscard]] TextString Ucs2ToBig5(std::span<const uint16_t> text);

}  // namespace orrery

#endif  // ORRERY_DER_TEXT_STRING_H_
