/*
 * Test helpers for automation values: reading the bytes of a VT_ARRAY|VT_UI1 VARIANT, turning
 * UTF-8 into UTF-16 for comparing BSTRs, and a scope that sets ORRERY_ACP, reloads the platform's
 * ANSI code page and restores both on exit.
 */
#include "tests/support/automation.h"

#include <stdlib.h>

#include <cstdlib>

#include "platform/code_page.h"

namespace orrery::test_support {

std::vector<uint8_t> ArrayBytes(const platform::VARIANT& value) {
  EXPECT_EQ(value.vt, platform::VT_ARRAY | platform::VT_UI1);
  // After a failed expectation it returns empty, instead of reading a null or non-byte array.
  if (value.vt != (platform::VT_ARRAY | platform::VT_UI1) || value.parray == nullptr) return {};
  EXPECT_EQ(value.parray->cDims, 1);
  EXPECT_EQ(value.parray->rgsabound[0].lLbound, 0);
  const auto* data = static_cast<const uint8_t*>(value.parray->pvData);
  return std::vector<uint8_t>(data, data + value.parray->rgsabound[0].cElements);
}

std::vector<uint8_t> Variant::AsBytes() const { return ArrayBytes(value_); }

std::u16string Utf16(std::string_view utf8) {
  std::u16string out;
  for (size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<uint8_t>(utf8[i]);
    uint32_t c = b;
    size_t n = 1;
    // The lead byte gives the sequence length; each continuation byte adds 6 bits, e.g. C3 A9
    // gives 0x03, then 0x03 << 6 | 0x29 = 0xE9.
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
    // Code points above 0xFFFF split into a surrogate pair, e.g. 0x1F600 gives 0xF600, then 0xD83D
    // and 0xDE00.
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

AnsiCodePage::AnsiCodePage(const char* code_set) {
  // The earlier value is kept so the destructor can restore it, or unset the variable if there was
  // none.
  if (const char* value = std::getenv("ORRERY_ACP")) saved_ = value;
  setenv("ORRERY_ACP", code_set, 1);
  platform::ReloadAnsiCodePage();
}

AnsiCodePage::~AnsiCodePage() {
  if (saved_) {
    setenv("ORRERY_ACP", saved_->c_str(), 1);
  } else {
    unsetenv("ORRERY_ACP");
  }
  platform::ReloadAnsiCodePage();
}

}  // namespace orrery::test_support
