// Automation values in the tests: VARIANTs in and out as an automation
// caller passes them, UTF-16 text for comparing BSTRs, and the ANSI code
// page of a scope.
#ifndef ORRERY_TESTS_SUPPORT_AUTOMATION_H_
#define ORRERY_TESTS_SUPPORT_AUTOMATION_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/automation.h"

namespace orrery::test_support {

// ArrayBytes: the bytes of a one-dimensional VT_ARRAY|VT_UI1 result indexed
// from 0 (a failed expectation for anything else).
std::vector<uint8_t> ArrayBytes(const platform::VARIANT& value);

// Variant: an owned VARIANT, cleared at the end.
class Variant {
 public:
  Variant() { platform::VariantInit(&value_); }
  ~Variant() { (void)platform::VariantClear(&value_); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;

  // Bytes: a VT_ARRAY|VT_UI1 holding a copy of the bytes.
  static Variant Bytes(std::span<const uint8_t> bytes) {
    Variant v;
    v.value_.vt = platform::VT_ARRAY | platform::VT_UI1;
    v.value_.parray = platform::SafeArrayCreateVector(platform::VT_UI1, 0,
                                                      static_cast<platform::ULONG>(bytes.size()));
    if (!bytes.empty()) std::memcpy(v.value_.parray->pvData, bytes.data(), bytes.size());
    return v;
  }
  static Variant Bytes(std::string_view text) {
    return Bytes({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
  }
  // Text: a VT_BSTR of the UTF-16 units.
  static Variant Text(std::u16string_view text) {
    Variant v;
    v.value_.vt = platform::VT_BSTR;
    v.value_.bstrVal =
        platform::SysAllocStringLen(text.data(), static_cast<platform::UINT>(text.size()));
    return v;
  }
  // Double: a VT_R8, a type no input accepts.
  static Variant Double(double number) {
    Variant v;
    v.value_.vt = platform::VT_R8;
    v.value_.dblVal = number;
    return v;
  }

  Variant(Variant&& other) noexcept : value_(other.value_) { platform::VariantInit(&other.value_); }

  // ByReference: a VT_BYREF|VT_VARIANT pointing at this value, as script
  // hosts pass their arguments.
  platform::VARIANT ByReference() {
    platform::VARIANT reference;
    platform::VariantInit(&reference);
    reference.vt = platform::VT_BYREF | platform::VT_VARIANT;
    reference.pvarVal = &value_;
    return reference;
  }

  platform::VARIANT& get() { return value_; }
  platform::VARIANT* out() { return &value_; }
  operator const platform::VARIANT&() const { return value_; }  // NOLINT: passed by value

  // AsBytes: ArrayBytes of the value.
  std::vector<uint8_t> AsBytes() const;
  // AsText: the units of a VT_BSTR result; a null BSTR fails the
  // expectation (results are never null).
  std::u16string AsText() const {
    EXPECT_EQ(value_.vt, platform::VT_BSTR);
    if (value_.vt != platform::VT_BSTR) return {};
    EXPECT_NE(value_.bstrVal, nullptr);
    if (value_.bstrVal == nullptr) return {};
    return std::u16string(value_.bstrVal, platform::SysStringLen(value_.bstrVal));
  }

 private:
  platform::VARIANT value_;
};

// Utf16: the UTF-16 of ASCII or UTF-8 text, for comparing BSTRs.
std::u16string Utf16(std::string_view utf8);

// AnsiCodePage: sets ORRERY_ACP for the scope and restores it afterwards.
class AnsiCodePage {
 public:
  explicit AnsiCodePage(const char* code_set);
  ~AnsiCodePage();
  AnsiCodePage(const AnsiCodePage&) = delete;
  AnsiCodePage& operator=(const AnsiCodePage&) = delete;

 private:
  std::optional<std::string> saved_;
};

}  // namespace orrery::test_support

#endif  // ORRERY_TESTS_SUPPORT_AUTOMATION_H_
