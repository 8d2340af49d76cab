/*
 * Tests the DER text-string decoders, the DirectoryString choice, the UTF-8 to UCS-2 and UCS-2 to
 * Big5 conversions, and the value operations that TextString and WideTextString share. Most tests
 * are tables: each row gives input as hex with the expected status and output, and the row runs
 * under SCOPED_TRACE so a failure names it. Bytes, Hex and the local WideHex turn these hex
 * strings into bytes and back. CheckOperations is a template run once on each text type.
 */
#include "der/text_string.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/big5_table.h"
#include "tests/support/der.h"
#include "tests/support/pem.h"
#include "tests/support/vector_files.h"

namespace orrery {
namespace {

using test_support::Bytes;
using test_support::Hex;

// Formats 16-bit units as uppercase four-digit hex separated by single spaces, so {0x41, 0x4E2D}
// gives "0041 4E2D" and no units give "". The eight-byte buffer holds the longest piece, " FFFF",
// and its terminator.
std::string WideHex(const WideTextString& text) {
  std::string out;
  char unit[8];
  for (uint16_t u : text.units) {
    std::snprintf(unit, sizeof(unit), out.empty() ? "%04X" : " %04X", u);
    out += unit;
  }
  return out;
}

// ----------------------------------------------------------------- Decoders

TEST(TextStringTest, StringDecoders) {
  using Decoder = TextString (*)(std::span<const uint8_t>);
  struct Row {
    const char* name;
    Decoder decode;
    const char* item;
    StatusCode status;
    const char* text;
  };
  // In these rows a length octet of 80 yields empty content with status 0, bytes after the
  // declared content are ignored, and a declared length that runs past the item fails. In the
  // long-form row, 81 01 means one length byte follows, giving one content byte.
  const Row rows[] = {
      {"printable", DecodePrintableString, "13 03 41 42 43", 0, "41 42 43"},
      {"printable given a UTF8String", DecodePrintableString, "0C 03 41 42 43", kMalformedDer, ""},
      {"utf8 kept unconverted", DecodeUTF8String, "0C 02 C3 A9", 0, "C3 A9"},
      {"teletex", DecodeTeletexString, "14 01 41", 0, "41"},
      {"ia5", DecodeIA5String, "16 02 61 40", 0, "61 40"},
      {"ia5 given a printable", DecodeIA5String, "13 01 41", kMalformedDer, ""},
      {"no character-set rule", DecodePrintableString, "13 02 00 FF", 0, "00 FF"},
      {"empty content", DecodePrintableString, "13 00", 0, ""},
      {"indefinite octet reads as empty", DecodePrintableString, "13 80 41", 0, ""},
      {"long form", DecodePrintableString, "13 81 01 41", 0, "41"},
      {"bytes after the content ignored", DecodePrintableString, "13 01 41 42", 0, "41"},
      {"content runs past the item", DecodePrintableString, "13 05 41 42", kMalformedDer, ""},
      {"long length past the item", DecodeUTF8String, "0C 84 FF FF FF FF 41", kMalformedDer, ""},
      {"length octets cut", DecodePrintableString, "13 82 01", kMalformedDer, ""},
      {"identifier only", DecodeTeletexString, "14", kMalformedDer, ""},
      {"empty item", DecodePrintableString, "", kMalformedDer, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Exactly the item's bytes, so ASan sees any read past them.
    const std::vector<uint8_t> item = Bytes(row.item);
    // The decoder sees only the vector's bytes, so any read beyond the item falls outside the
    // allocation.
    const TextString text = row.decode(item);
    EXPECT_EQ(text.status, row.status);
    EXPECT_EQ(Hex(text.span()), row.text);
  }
}

// The rows pair content bytes into big-endian units, so "00 41" gives 0041. An odd final byte is
// dropped, and a single byte gives no units with status 0.
TEST(TextStringTest, DecodeBMPString) {
  struct Row {
    const char* name;
    const char* item;
    StatusCode status;
    const char* units;
  };
  const Row rows[] = {
      {"two units", "1E 04 00 41 4E 2D", 0, "0041 4E2D"},
      {"odd last byte dropped", "1E 03 00 41 42", 0, "0041"},
      {"single byte", "1E 01 41", 0, ""},
      {"wrong identifier", "0C 02 00 41", kMalformedDer, ""},
      {"content runs past the item", "1E 04 00 41", kMalformedDer, ""},
      {"empty item", "", kMalformedDer, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<uint8_t> item = Bytes(row.item);
    const WideTextString text = DecodeBMPString(item);
    EXPECT_EQ(text.status, row.status);
    EXPECT_EQ(WideHex(text), row.units);
  }
}

TEST(TextStringTest, DecodeDirectoryString) {
  struct Row {
    const char* name;
    const char* item;
    StatusCode status;
    uint32_t kind;
    const char* value;  // hex of the 8-bit or 16-bit units; nullptr: no value
  };
  // Every row whose decode fails still expects kind 1. IA5String fails with kDirectoryStringTag,
  // just as UniversalString does.
  const Row rows[] = {
      {"teletex", "14 01 41", 0, DirectoryString::kTeletexString, "41"},
      {"printable", "13 02 41 42", 0, DirectoryString::kPrintableString, "41 42"},
      {"utf8", "0C 02 C3 A9", 0, DirectoryString::kUtf8String, "C3 A9"},
      {"bmp", "1E 02 4E 2D", 0, DirectoryString::kBmpString, "4E2D"},
      {"universal is not decoded", "1C 04 00 00 00 41", kDirectoryStringTag, 1, nullptr},
      {"ia5 is not a DirectoryString", "16 01 41", kDirectoryStringTag, 1, nullptr},
      {"truncated utf8", "0C 05 41", kMalformedDer, 1, nullptr},
      {"truncated bmp", "1E 81", kMalformedDer, 1, nullptr},
      {"empty item", "", kMalformedDer, 1, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<uint8_t> item = Bytes(row.item);
    const DirectoryString decoded = DecodeDirectoryString(item);
    EXPECT_EQ(decoded.status, row.status);
    EXPECT_EQ(decoded.kind, row.kind);
    // An ASSERT here ends the whole test, not just this row, so the code never dereferences a
    // value that is absent.
    ASSERT_EQ(decoded.hasValue(), row.value != nullptr);
    if (row.value == nullptr) continue;
    // A BMP value is reached only through wideText(), and every other kind only through text().
    if (decoded.kind == DirectoryString::kBmpString) {
      ASSERT_NE(decoded.wideText(), nullptr);
      EXPECT_EQ(WideHex(*decoded.wideText()), row.value);
    } else {
      ASSERT_NE(decoded.text(), nullptr);
      EXPECT_EQ(Hex(decoded.text()->span()), row.value);
    }
  }
}

TEST(TextStringTest, DirectoryStringCopiesAreDeepAndSettersTakeTheStatus) {
  DirectoryString source = DecodeDirectoryString(ByteString::FromHex("1E 02 4E 2D"));
  // The copy must own its units: changing the source afterwards leaves the copy's BMP text as
  // 4E2D.
  DirectoryString copy = source;
  source.SetPrintableString(TextString("x"));
  ASSERT_NE(copy.wideText(), nullptr);
  EXPECT_EQ(copy.kind, DirectoryString::kBmpString);
  EXPECT_EQ(WideHex(*copy.wideText()), "4E2D");

  // The copy holds a BMP value and the source a printable one, so this assignment must drop the
  // wide text and take narrow text.
  copy = source;  // assignment across kinds
  EXPECT_EQ(copy.kind, DirectoryString::kPrintableString);
  EXPECT_EQ(copy.wideText(), nullptr);
  ASSERT_NE(copy.text(), nullptr);
  EXPECT_EQ(copy.text()->view(), "x");

  // A setter takes the given text's status as well as its kind, so kMalformedDer carries over into
  // the DirectoryString.
  TextString failed;
  failed.status = kMalformedDer;
  copy.SetUtf8String(failed);
  EXPECT_EQ(copy.status, kMalformedDer);
  EXPECT_EQ(copy.kind, DirectoryString::kUtf8String);

  // A UniversalString is held apart from the narrow text, so text() is null after this setter.
  copy.SetUniversalString(ByteString::FromHex("00 00 00 41"));
  EXPECT_EQ(copy.kind, DirectoryString::kUniversalString);
  ASSERT_NE(copy.universal(), nullptr);
  EXPECT_EQ(copy.text(), nullptr);
}

// -------------------------------------------------------------- Conversions

TEST(TextStringTest, Utf8ToUcs2) {
  struct Row {
    const char* name;
    const char* utf8;
    StatusCode status;
    const char* units;
  };
  // Worked rows: "C3 41" gives ((C3 & 1F) << 6) | (41 & 3F), which is 00C1. F0 9F 98 80 is 1F600;
  // subtracting 10000 gives F600, which splits into D800 + 3D and DC00 + 200.
  const Row rows[] = {
      {"ascii", "41", 0, "0041"},
      {"two bytes", "C3 A9", 0, "00E9"},
      {"two bytes cyrillic", "D0 96", 0, "0416"},
      {"three bytes", "E4 B8 AD", 0, "4E2D"},
      {"four bytes: surrogate pair", "F0 9F 98 80", 0, "D83D DE00"},
      {"mixed", "41 E4 B8 AD 42", 0, "0041 4E2D 0042"},
      {"empty", "", 0, ""},
      // Continuation bytes are not checked and overlong forms pass.
      {"unchecked continuation", "C3 41", 0, "00C1"},
      {"overlong NUL", "C0 80", 0, "0000"},
      {"starts with 80", "80 41", kUtf8Invalid, ""},
      {"starts with BF", "BF", kUtf8Invalid, ""},
      {"stray continuation later", "41 A9", kUtf8Invalid, ""},
      // A sequence cut off by the end of the text is refused, not read on.
      {"two-byte lead at the end", "41 C3", kUtf8Invalid, ""},
      {"three-byte sequence cut", "E4 B8", kUtf8Invalid, ""},
      {"four-byte sequence cut", "F0 9F 98", kUtf8Invalid, ""},
      {"lead FF cut", "FF", kUtf8Invalid, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<uint8_t> utf8 = Bytes(row.utf8);
    const WideTextString wide = Utf8ToUcs2(std::span<const uint8_t>(utf8));
    EXPECT_EQ(wide.status, row.status);
    EXPECT_EQ(WideHex(wide), row.units);
  }
}

TEST(TextStringTest, Ucs2ToBig5) {
  // Asserted first, because calling back() on an empty table would be undefined.
  ASSERT_FALSE(platform::Big5TableUnits().empty());
  // The last table entry checks that a lookup reaches the table's end. Its code is written high
  // byte first.
  const uint16_t last_unit = platform::Big5TableUnits().back();
  const uint16_t last_code = platform::Big5TableCodes().back();
  struct Row {
    const char* name;
    std::vector<uint16_t> units;
    std::vector<uint8_t> big5;
  };
  // clang-format off
  const Row rows[] = {
      {"ascii", {0x0041}, {0x41}},
      {"latin-1 is one byte", {0x00E9}, {0xE9}},
      {"mapped", {0x4E2D, 0x6587}, {0xA4, 0xA4, 0xA4, 0xE5}},
      {"last table entry", {last_unit}, {static_cast<uint8_t>(last_code >> 8),
                                         static_cast<uint8_t>(last_code)}},
      {"unmapped becomes 00 00", {0x0041, 0x0100, 0x0042}, {0x41, 0x00, 0x00, 0x42}},
      {"above the table", {0xFFFF}, {0x00, 0x00}},
      {"empty", {}, {}},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const TextString big5 = Ucs2ToBig5(WideTextString(std::span<const uint16_t>(row.units)));
    EXPECT_EQ(big5.status, 0u);
    EXPECT_EQ(big5.units, row.big5);
  }
}

// The result is 140000 bytes, which no 16-bit count can hold, so the test checks that lengths are
// not truncated.
TEST(TextStringTest, Ucs2ToBig5BeyondSixteenBitLengths) {
  // More units than a 16-bit count holds, each needing two bytes.
  const std::vector<uint16_t> units(70000, 0x4E2D);
  const TextString big5 = Ucs2ToBig5(std::span<const uint16_t>(units));
  EXPECT_EQ(big5.status, 0u);
  ASSERT_EQ(big5.length(), 140000u);
  EXPECT_EQ(big5.units.front(), 0xA4);
  EXPECT_EQ(big5.units.back(), 0xA4);
}

// ------------------------------------------------------ Value operations

// The two text types share their operations; each check runs on both.
template <typename Text>
void CheckOperations(const Text& ab, const Text& abc) {
  // Xor needs equal lengths. For two units against three, the rows expect an empty result with
  // kXorLengthMismatch.
  const Text xor_mismatch = ab.Xor(abc);
  EXPECT_EQ(xor_mismatch.status, kXorLengthMismatch);
  EXPECT_EQ(xor_mismatch.length(), 0u);

  const Text zeros = abc.Xor(abc);
  EXPECT_EQ(zeros.status, 0u);
  ASSERT_EQ(zeros.length(), abc.length());
  for (auto unit : zeros.units) EXPECT_EQ(unit, 0);

  // SubRange takes first and last indices, both inclusive: (0, 1) gives the two units of ab, (2,
  // 1) gives nothing, and (0, 3) asks for index 3 of a three-unit text, which also gives nothing.
  EXPECT_EQ(abc.SubRange(2, 1).length(), 0u);
  EXPECT_EQ(abc.SubRange(0, 3).length(), 0u) << "a range past the end reads nothing";
  EXPECT_TRUE(abc.SubRange(0, 1).Equals(ab));

  // Equality compares units only, so a value marked kMalformedDer still equals abc.
  Text marked = abc;
  marked.status = kMalformedDer;
  EXPECT_TRUE(marked == abc) << "status is not compared";
  EXPECT_FALSE(ab == abc);

  // The result starts with status 0 even though one operand carries kMalformedDer.
  const Text joined = marked.Concat(ab);
  EXPECT_EQ(joined.status, 0u) << "computed values start at 0";
  EXPECT_EQ(joined.length(), 5u);

  // Assignment copies the status along with the units, unlike ==.
  Text assigned = ab;
  assigned = marked;
  EXPECT_EQ(assigned.status, kMalformedDer);
  EXPECT_TRUE(assigned.Equals(abc));
  const Text& same = assigned;
  // This assigns the object to itself through a reference. The units must still be intact
  // afterwards.
  assigned = same;  // self-assignment keeps the value
  EXPECT_TRUE(assigned.Equals(abc));
}

TEST(TextStringTest, ValueOperations) {
  CheckOperations(TextString("AB"), TextString("ABC"));
  // Both units stay below 0x100 in neither case, so a wide text must keep all 16 bits of each unit
  // to compare equal.
  const uint16_t ab[] = {0x41, 0x4E2D};
  const uint16_t abc[] = {0x41, 0x4E2D, 0xFFFF};
  CheckOperations(WideTextString(ab, 2), WideTextString(abc, 3));
}

TEST(TextStringTest, DumpWritesHexUnits) {
  ::testing::internal::CaptureStdout();
  TextString("A\x01").Dump();
  const uint16_t wide[] = {0x41, 0x4E2D};
  const std::unique_ptr<WideTextString> held = std::make_unique<WideTextString>(wide, 2);
  held->Dump();
  // Dump writes narrow units as two lowercase hex digits and wide units as four, each followed by
  // a space, and ends each call with a newline. This differs from WideHex, which uses uppercase.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "41 01 \n0041 4e2d \n");
}

}  // namespace
}  // namespace orrery
