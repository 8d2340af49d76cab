// Test helpers for driving the tool object as an automation caller does:
// VARIANTs in, VARIANTs and statuses out.
#ifndef ORRERY_COMPONENT_OPERATIONS_TEST_SUPPORT_H_
#define ORRERY_COMPONENT_OPERATIONS_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "component/tool_object.h"
#include "platform/automation.h"
#include "platform/code_page.h"

namespace orrery::test_support {

// Lodestar: one tool object, created as the class factory creates it and
// released at the end.
class Lodestar {
 public:
  Lodestar() {
    void* object = nullptr;
    EXPECT_EQ(CLodestar::Create(IID_ILodestar, &object), platform::S_OK);
    tool_ = static_cast<ILodestar*>(object);
  }
  ~Lodestar() {
    if (tool_ != nullptr) tool_->Release();
  }
  Lodestar(const Lodestar&) = delete;
  Lodestar& operator=(const Lodestar&) = delete;

  ILodestar* operator->() const { return tool_; }

 private:
  ILodestar* tool_ = nullptr;
};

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

  // AsBytes: the bytes of a VT_ARRAY|VT_UI1 result (a failed expectation
  // for any other type).
  std::vector<uint8_t> AsBytes() const {
    EXPECT_EQ(value_.vt, platform::VT_ARRAY | platform::VT_UI1);
    if (value_.vt != (platform::VT_ARRAY | platform::VT_UI1) || value_.parray == nullptr) {
      return {};
    }
    const auto* data = static_cast<const uint8_t*>(value_.parray->pvData);
    return std::vector<uint8_t>(data, data + value_.parray->rgsabound[0].cElements);
  }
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
inline std::u16string Utf16(std::string_view utf8) {
  std::u16string out;
  for (size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<uint8_t>(utf8[i]);
    uint32_t c = b;
    size_t n = 1;
    if (b >= 0xF0) {
      c = b & 0x07;
      n = 4;
    } else if (b >= 0xE0) {
      c = b & 0x0F;
      n = 3;
    } else if (b >= 0xC0) {
      c = b & 0x1F;
      n = 2;
    }
    for (size_t k = 1; k < n && i + k < utf8.size(); ++k) {
      c = c << 6 | (static_cast<uint8_t>(utf8[i + k]) & 0x3F);
    }
    i += n;
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

// AnsiCodePage: sets ORRERY_ACP for the scope and restores it afterwards.
class AnsiCodePage {
 public:
  explicit AnsiCodePage(const char* code_set) {
    if (const char* value = std::getenv("ORRERY_ACP")) saved_ = value;
    setenv("ORRERY_ACP", code_set, 1);
    platform::ReloadAnsiCodePage();
  }
  ~AnsiCodePage() {
    if (saved_) {
      setenv("ORRERY_ACP", saved_->c_str(), 1);
    } else {
      unsetenv("ORRERY_ACP");
    }
    platform::ReloadAnsiCodePage();
  }
  AnsiCodePage(const AnsiCodePage&) = delete;
  AnsiCodePage& operator=(const AnsiCodePage&) = delete;

 private:
  std::optional<std::string> saved_;
};

// CommandOutput: what a shell command prints on standard output (tests use
// openssl and the fixture script's renderer as oracles).
inline std::string CommandOutput(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
  pclose(pipe);
  return output;
}

}  // namespace orrery::test_support

#endif  // ORRERY_COMPONENT_OPERATIONS_TEST_SUPPORT_H_
