/*
 * Tests the code-page conversions against the ANSI code page chosen through ORRERY_ACP. It covers
 * Big5 decoding and encoding with U+FFFD and "?" substitution, a round trip over the BMP, the
 * counting and error conventions, UTF-8 surrogates, switching code sets, path conversion and
 * concurrent use. The fixture resets the variable and reloads the code page around every test, so
 * a test that switches code sets leaves no trace for the next.
 */
#include "platform/code_page.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orrery::platform {
namespace {

// Reads pairs of hex digits; a trailing odd digit is dropped, so "61f" gives "a".
std::string Unhex(std::string_view hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

// Writes two lowercase digits per byte, reading each byte as unsigned so 0xa4 gives "a4" and not a
// sign-extended value.
std::string Hex(std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const char byte : bytes) {
    const auto c = static_cast<unsigned char>(byte);
    hex.push_back(kDigits[c >> 4]);
    hex.push_back(kDigits[c & 15]);
  }
  return hex;
}

int32_t LastError() { return static_cast<int32_t>(GetLastError()); }

// ToWide and ToBytes convert through the counting call first, as callers do.
std::u16string ToWide(std::string_view bytes, UINT code_page = CP_ACP, DWORD flags = 0) {
  const int32_t size = static_cast<int32_t>(bytes.size());
  // The first call passes a null buffer and size 0 to get the count; the second must write exactly
  // that many units into a buffer of that size.
  const int32_t needed = MultiByteToWideChar(code_page, flags, bytes.data(), size, nullptr, 0);
  std::u16string units(static_cast<size_t>(needed), u'\0');
  EXPECT_EQ(MultiByteToWideChar(code_page, flags, bytes.data(), size, units.data(), needed),
            needed);
  return units;
}

std::string ToBytes(std::u16string_view units, UINT code_page = CP_ACP,
                    bool* used_default = nullptr) {
  const int32_t size = static_cast<int32_t>(units.size());
  BOOL used = 0;
  // CP_UTF8 with a non-null lpUsedDefaultChar fails with ERROR_INVALID_PARAMETER, so the flag
  // pointer is withheld there.
  BOOL* used_pointer = code_page == CP_UTF8 ? nullptr : &used;
  const int32_t needed =
      WideCharToMultiByte(code_page, 0, units.data(), size, nullptr, 0, nullptr, used_pointer);
  std::string bytes(static_cast<size_t>(needed), '\0');
  EXPECT_EQ(WideCharToMultiByte(code_page, 0, units.data(), size, bytes.data(), needed, nullptr,
                                used_pointer),
            needed);
  if (used_default != nullptr) {
    *used_default = used != 0;
  }
  return bytes;
}

// Each test starts from the default code page and leaves ORRERY_ACP as it
// found it.
class CodePageTest : public testing::Test {
 protected:
  // Saves any existing ORRERY_ACP for TearDown, then runs the test under the default CP950.
  void SetUp() override {
    if (const char* value = std::getenv("ORRERY_ACP")) {
      saved_ = value;
    }
    UseCodePage(nullptr);
  }
  void TearDown() override { UseCodePage(saved_ ? saved_->c_str() : nullptr); }

  // The code page is read once and cached, so without ReloadAnsiCodePage the setenv or unsetenv
  // would have no effect.
  static void UseCodePage(const char* name) {
    if (name == nullptr) {
      unsetenv("ORRERY_ACP");
    } else {
      setenv("ORRERY_ACP", name, 1);
    }
    ReloadAnsiCodePage();
  }

 private:
  std::optional<std::string> saved_;
};

TEST_F(CodePageTest, Big5ToWide) {
  struct Row {
    const char* name;
    const char* bytes_hex;
    std::u16string units;
  };
  // The last three rows show the substitution rules: 0xff starts no character, a lead byte
  // followed by '0' loses only itself, and a lead byte at the end becomes U+FFFD.
  const Row rows[] = {
      {"ascii", "616263", u"abc"},
      {"two characters", "a4a4a4e5", u"中文"},
      {"fullwidth letter", "a2cf", u"Ａ"},
      {"euro sign", "a3e1", u"€"},
      {"embedded zero byte", "610062", std::u16string(u"a\0b", 3)},
      {"byte that starts nothing", "ff41", u"\uFFFDA"},
      {"lead byte with a bad trail byte", "a430", u"\uFFFD0"},
      {"lead byte cut off at the end", "41a4", u"A\uFFFD"},
  };
  // SCOPED_TRACE names the failing row in the test output.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ToWide(Unhex(row.bytes_hex)), row.units);
  }
}

TEST_F(CodePageTest, WideToBig5) {
  struct Row {
    const char* name;
    std::u16string units;
    const char* bytes_hex;
    bool used_default;
  };
  // clang-format off
  const Row rows[] = {
      {"two characters", u"中文", "a4a4a4e5", false},
      {"ascii", u"Lodestar", "4c6f646573746172", false},
      {"character Big5 lacks", u"A\u00e9B", "413f42", true},
      {"unpaired surrogate", u"\xD800" u"A", "3f41", true},
      {"character outside the BMP", u"\U00020000", "3f", true},
      {"embedded NUL", std::u16string(u"a\0b", 3), "610062", false},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    bool used_default = false;
    // ToBytes reports whether either conversion call substituted the default character.
    EXPECT_EQ(Hex(ToBytes(row.units, CP_ACP, &used_default)), row.bytes_hex);
    EXPECT_EQ(used_default, row.used_default);
  }
  // A caller-supplied default character replaces "?": é, absent from Big5, becomes the single byte
  // '*'.
  char out[4] = {};
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\u00e9", 1, out, sizeof out, "*", nullptr), 1);
  EXPECT_EQ(out[0], '*');
}

// Every character that the code page writes in two bytes reads back as the
// same character: Big5 produced for display survives the trip.
TEST_F(CodePageTest, Big5RoundTripsEveryDoubleByteCharacter) {
  // The lower bound guards against a loop that passes without checking anything, for instance when
  // every character falls back to "?".
  int double_byte = 0;
  for (uint32_t code = 0x100; code <= 0xFFFF; ++code) {
    // Lone surrogates are skipped; they encode to "?" and would be filtered out anyway.
    if (code >= 0xD800 && code <= 0xDFFF) {
      continue;
    }
    const char16_t unit = static_cast<char16_t>(code);
    char bytes[4];
    BOOL used = 0;
    const int32_t size =
        WideCharToMultiByte(CP_ACP, 0, &unit, 1, bytes, sizeof bytes, nullptr, &used);
    // Single-byte characters and characters that fell back to the default character are not part
    // of the round trip.
    if (used != 0 || size != 2) {
      continue;
    }
    ++double_byte;
    char16_t back[2] = {};
    // back has room for two units, so a result of 1 shows the pair decodes to exactly one unit.
    ASSERT_EQ(MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, bytes, 2, back, 2), 1) << code;
    ASSERT_EQ(back[0], unit) << code;
  }
  EXPECT_GT(double_byte, 13000);
}

TEST_F(CodePageTest, CountingTerminatorsAndErrors) {
  // -1 counts and converts the NUL.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "\xa4\xa4\xa4\xe5", -1, nullptr, 0), 3);
  // Big5 writes two bytes per character: 2 × 2 + NUL = 5, while the decoding above gives 2 units +
  // NUL = 3.
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"中文", -1, nullptr, 0, nullptr, nullptr), 5);

  char16_t small[1];
  // "abc" needs three units but the buffer holds one; the next call needs four bytes and gets
  // three.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", 3, small, 1), 0);
  EXPECT_EQ(LastError(), ERROR_INSUFFICIENT_BUFFER);
  char narrow[3];
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"中文", 2, narrow, 3, nullptr, nullptr), 0);
  EXPECT_EQ(LastError(), ERROR_INSUFFICIENT_BUFFER);

  // An empty text is an empty text, not a failure.
  SetLastError(ERROR_INVALID_PARAMETER);
  // The last error is preset to nonzero so the check proves the empty call clears it to 0.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, "", 0, nullptr, 0), 0);
  EXPECT_EQ(LastError(), 0);
  SetLastError(ERROR_INVALID_PARAMETER);
  // A null input is accepted when its size is 0.
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, nullptr, 0, nullptr, 0, nullptr, nullptr), 0);
  EXPECT_EQ(LastError(), 0);

  char16_t wide[8];
  char buffer[8];
  BOOL used = 0;
  struct Row {
    const char* name;
    std::function<int32_t()> call;
    int32_t error;
  };
  // clang-format off
  const Row rows[] = {
      {"null input", [&] { return MultiByteToWideChar(CP_ACP, 0, nullptr, 3, wide, 8); },
       ERROR_INVALID_PARAMETER},
      {"size below -1", [&] { return MultiByteToWideChar(CP_ACP, 0, "a", -2, wide, 8); },
       ERROR_INVALID_PARAMETER},
      {"null output with room", [&] { return MultiByteToWideChar(CP_ACP, 0, "a", 1, nullptr, 8); },
       ERROR_INVALID_PARAMETER},
      {"unknown flag", [&] { return MultiByteToWideChar(CP_ACP, 0x100, "a", 1, wide, 8); },
       ERROR_INVALID_FLAGS},
      {"unknown code page", [&] { return MultiByteToWideChar(12345, 0, "a", 1, wide, 8); },
       ERROR_INVALID_PARAMETER},
      {"strict decoding",
       [&] { return MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, "\xff", 1, wide, 8); },
       ERROR_NO_UNICODE_TRANSLATION},
      {"UTF-8 with a default-character flag",
       [&] { return WideCharToMultiByte(CP_UTF8, 0, u"a", 1, buffer, 8, nullptr, &used); },
       ERROR_INVALID_PARAMETER},
      {"UTF-8 with a flag",
       [&] {
         // Only flags are at fault here, so UTF-8 reports ERROR_INVALID_FLAGS rather than
         // ERROR_INVALID_PARAMETER.
         return WideCharToMultiByte(CP_UTF8, WC_NO_BEST_FIT_CHARS, u"a", 1, buffer, 8, nullptr,
                                    nullptr);
       },
       ERROR_INVALID_FLAGS},
      {"strict UTF-8 encoding",
       [&] {
         // A lone low surrogate cannot be encoded, and strict mode turns the U+FFFD fallback into
         // a failure.
         return WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, u"\xDC00", 1, buffer, 8,
                                    nullptr, nullptr);
       },
       ERROR_NO_UNICODE_TRANSLATION},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Resetting first keeps an error left by an earlier row from satisfying the expectation.
    SetLastError(0);
    EXPECT_EQ(row.call(), 0);
    EXPECT_EQ(LastError(), row.error);
  }
}

TEST_F(CodePageTest, Utf8AndUnpairedSurrogates) {
  EXPECT_EQ(ToWide(Unhex("e4b8ade69687"), CP_UTF8), u"中文");
  // A stray 0xff and a three-byte sequence cut off after two bytes each decode to a single U+FFFD.
  EXPECT_EQ(ToWide(Unhex("61ff62"), CP_UTF8), u"a\uFFFDb");
  EXPECT_EQ(ToWide(Unhex("61e4b8"), CP_UTF8), u"a\uFFFD");
  // A surrogate pair encodes as one four-byte sequence, and a lone high surrogate becomes the
  // three bytes of U+FFFD.
  EXPECT_EQ(Hex(ToBytes(u"\U0001F600", CP_UTF8)), "f09f9880");
  EXPECT_EQ(Hex(ToBytes(u"a\xD800"
                        u"b",
                        CP_UTF8)),
            "61efbfbd62");
}

TEST_F(CodePageTest, EnvironmentChoosesTheAnsiCodePage) {
  EXPECT_EQ(GetACP(), 950u);
  EXPECT_EQ(AnsiCodeSet(), "CP950");

  UseCodePage("UTF-8");
  EXPECT_EQ(GetACP(), CP_UTF8);
  EXPECT_EQ(ToWide(Unhex("e4b8ade69687")), u"中文");
  EXPECT_EQ(Hex(ToBytes(u"中文")), "e4b8ade69687");
  // Under a UTF-8 ANSI code page a lone surrogate becomes U+FFFD, not "?".
  EXPECT_EQ(Hex(ToBytes(u"\xDC00")), "efbfbd");

  UseCodePage("CP1252");
  EXPECT_EQ(GetACP(), 1252u);
  // In CP1252, 0x80 is the euro sign and 0xe9 is é; 中 is missing, so it becomes "?" and sets the
  // flag.
  EXPECT_EQ(ToWide(Unhex("80e9")), u"€é");
  bool used_default = false;
  EXPECT_EQ(Hex(ToBytes(u"é中", CP_ACP, &used_default)), "e93f");
  EXPECT_TRUE(used_default);

  // An unknown code set has no number, and conversions through CP_ACP then fail with
  // ERROR_INVALID_PARAMETER.
  UseCodePage("NO-SUCH-CODE-SET");
  EXPECT_EQ(GetACP(), 0u);
  char16_t wide[4];
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "a", 1, wide, 4), 0);
  EXPECT_EQ(LastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(CodePageTest, AnsiPathsReachTheFileSystemAsUtf8) {
  // The Big5 bytes of 中文 in the path become their UTF-8 bytes, while the ASCII around them passes
  // unchanged.
  EXPECT_EQ(Hex(AnsiPathToFileSystem(Unhex("2f746d702fa4a4a4e52e636572").c_str())),
            "2f746d702fe4b8ade696872e636572");
  EXPECT_EQ(AnsiPathToFileSystem(nullptr), "");
  EXPECT_EQ(AnsiPathToFileSystem(""), "");
  // Under a UTF-8 code page the bytes pass unchanged, even invalid ones.
  UseCodePage("UTF-8");
  // 0xff is invalid UTF-8 yet is passed through rather than replaced.
  EXPECT_EQ(Hex(AnsiPathToFileSystem(Unhex("612fff").c_str())), "612fff");
}

TEST_F(CodePageTest, ThreadsConvertIndependently) {
  std::vector<std::thread> threads;
  threads.reserve(4);
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    // Each thread writes only its own slot of failures, so the counters need no lock; the joins
    // below finish all writes before the comparison.
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < 200; ++i) {
        if (ToWide("\xa4\xa4\xa4\xe5") != u"中文" || ToBytes(u"中文") != "\xa4\xa4\xa4\xe5") {
          ++failures[static_cast<size_t>(t)];
        }
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace orrery::platform
