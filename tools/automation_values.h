// The tool's side of the automation interface: owned VARIANTs, the byte
// arrays and texts that go in and come out, and status texts for people.
#ifndef ORRERY_TOOLS_AUTOMATION_VALUES_H_
#define ORRERY_TOOLS_AUTOMATION_VALUES_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/automation.h"

namespace orrery::tools {

// ScopedVariant owns one VARIANT: VT_EMPTY when made, cleared when
// destroyed.
class ScopedVariant {
 public:
  ScopedVariant() { platform::VariantInit(&value_); }
  ~ScopedVariant() { (void)platform::VariantClear(&value_); }
  ScopedVariant(const ScopedVariant&) = delete;
  ScopedVariant& operator=(const ScopedVariant&) = delete;
  ScopedVariant(ScopedVariant&& other) noexcept : value_(other.value_) {
    platform::VariantInit(&other.value_);
  }
  ScopedVariant& operator=(ScopedVariant&& other) noexcept {
    if (this != &other) {
      (void)platform::VariantClear(&value_);
      value_ = other.value_;
      platform::VariantInit(&other.value_);
    }
    return *this;
  }

  platform::VARIANT* get() { return &value_; }
  const platform::VARIANT& operator*() const { return value_; }
  platform::VARIANT* operator->() { return &value_; }
  const platform::VARIANT* operator->() const { return &value_; }
  // Passed by value to an [in] parameter; the callee neither changes nor
  // releases it, and this object still owns what it holds.
  platform::VARIANT in() const { return value_; }

  // Wipe zeroes the bytes of a byte array before clearing: for a private
  // key that should not linger in freed memory.
  void Wipe();

 private:
  platform::VARIANT value_;
};

// ByteArray makes a VT_ARRAY|VT_UI1 VARIANT holding a copy of `bytes`.
// Throws std::bad_alloc when the array cannot be made.
ScopedVariant ByteArray(std::span<const uint8_t> bytes);

// Bstr makes a VT_BSTR VARIANT of UTF-8 `text`. Throws std::bad_alloc.
ScopedVariant Bstr(std::string_view text);

// BytesOf gives the bytes of a VT_ARRAY|VT_UI1 VARIANT, nullopt for any
// other type.
std::optional<std::vector<uint8_t>> BytesOf(const platform::VARIANT& value);

// TextOf gives a VT_BSTR VARIANT's text as UTF-8, nullopt for any other
// type.
std::optional<std::string> TextOf(const platform::VARIANT& value);

// Utf16ToUtf8 / Utf8ToUtf16 convert with the code-page functions (CP_UTF8).
// Unpaired surrogates and invalid bytes become U+FFFD.
std::string Utf16ToUtf8(const char16_t* text, size_t length);
std::u16string Utf8ToUtf16(std::string_view text);

// StatusHex writes a status or HRESULT as "0x%08x".
std::string StatusHex(uint32_t code);

// StatusMeaning gives the meaning of a status code, or of an HRESULT that
// the platform returns; a Win32 error inside an HRESULT (0x8007xxxx) by its
// name ("ERROR_DISK_FULL: ..."), or as "Win32 error N"; "unknown status"
// otherwise.
std::string StatusMeaning(uint32_t code);

// StatusLine writes "0x800000fa: the signature does not verify".
std::string StatusLine(uint32_t code);

// Printable escapes control characters (C0, DEL, C1) in UTF-8 text as
// \xNN or \u{NNNN}, so that a field stays on its own line and cannot drive
// the terminal.
std::string Printable(std::string_view utf8);

}  // namespace orrery::tools

#endif  // ORRERY_TOOLS_AUTOMATION_VALUES_H_
