/*
 * Table-driven checks of the display texts: serial numbers as hex, space collapsing, one attribute
 * value by its string tag, and whole names, both from hand-built DER and from certificate
 * fixtures. Each table row runs under SCOPED_TRACE with its name or file, so a failure names its
 * row. Rendered texts hold raw Big5 bytes, so most of them are compared as hex through HexOf
 * rather than as strings.
 */
#include "certsvc/text_rendering.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "der/name.h"
#include "platform/status_codes.h"
#include "tests/support/der.h"
#include "tests/support/pem.h"
#include "tests/support/vector_files.h"
#include "x509/certificate.h"

namespace orrery {
namespace {

using test_support::Bytes;
using test_support::Fixture;
using test_support::Hex;

// HexOf reads the text's chars as bytes, so rendered output can be compared with Hex(Bytes(...))
// of the expected bytes, high bytes included.
std::string HexOf(const std::string& text) {
  return Hex(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// Each serial goes through BigInteger::FromBytes, so the rows check the minimal image as well as
// the hex: "00 00 00 01" loses its three zero bytes and gives "01", and an empty byte string still
// gives "00".
TEST(SerialToHexTextTest, MinimalUpperCaseHex) {
  struct Row {
    const char* name;
    const char* serial_hex;
    const char* text;
  };
  const Row rows[] = {
      {"sign byte dropped", "00 8F 01", "8F01"},
      {"zero", "00", "00"},
      {"no content", "", "00"},
      {"redundant zeros", "00 00 00 01", "01"},
      {"low digit kept as a pair", "0F", "0F"},
      {"upper case", "AB CD EF", "ABCDEF"},
      {"twenty bytes", "5F 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13",
       "5F0102030405060708090A0B0C0D0E0F10111213"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(SerialToHexText(BigInteger::FromBytes(Bytes(row.serial_hex))), row.text);
  }
  // A serial longer than the 63 bytes a 128-byte text could hold comes out
  // whole.
  std::string expected;
  // 300 bytes of A5 must give 600 digits, showing that no fixed-size buffer limits a long serial.
  for (int i = 0; i < 300; ++i) expected += "A5";
  EXPECT_EQ(SerialToHexText(BigInteger::FromBytes(std::vector<uint8_t>(300, 0xA5))), expected);
}

// Inputs and outputs are std::strings built with explicit lengths, so their zero bytes survive
// construction. Only 0x20 counts as a space: tab and newline stay where they are.
TEST(CollapseSpacesTest, NormalisesSpacesOnly) {
  struct Row {
    const char* name;
    std::string input;
    std::string output;
  };
  const Row rows[] = {
      {"leading, inner and trailing", "  Alice   Chen ", "Alice Chen"},
      {"single words", "Alice", "Alice"},
      {"only spaces", "    ", ""},
      {"empty", "", ""},
      {"other blanks pass", "a\t  b\n", "a\t b\n"},
      // A zero byte is a character like any other here; it ends the value
      // only when the value is appended to the name.
      {"zero byte between spaces", std::string("Ann \0  Bo ", 10), std::string("Ann \0 Bo", 8)},
      {"zero byte first", std::string("  \0Ann", 6), std::string("\0Ann", 4)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(
        CollapseSpaces({reinterpret_cast<const uint8_t*>(row.input.data()), row.input.size()}),
        row.output);
  }
}

// Each row starts from the text "X=" and passes "CN=" as the label. 43 4E 3D is "CN=" and 2C is
// ",", so a row whose appended_hex is empty expects nothing added at all.
TEST(AppendAttributeTextTest, ByStringType) {
  struct Row {
    const char* name;
    const char* value_hex;
    StatusCode status;
    const char* appended_hex;  // after "X=" already in the text
  };
  // clang-format off
  const Row rows[] = {
      {"PrintableString", "13 05 41 6C 69 63 65", 0, "43 4E 3D 41 6C 69 63 65 2C"},
      {"PrintableString spaces collapsed", "13 08 20 41 20 20 42 20 20 20", 0,
       "43 4E 3D 41 20 42 2C"},
      // Collapsed first, then cut at the zero byte: the space before it stays.
      {"PrintableString zero byte after a space", "13 07 41 42 20 00 20 43 44", 0,
       "43 4E 3D 41 42 20 2C"},
      {"PrintableString zero byte after a run of spaces", "13 05 41 20 20 20 00", 0,
       "43 4E 3D 41 20 2C"},
      {"UTF8String to Big5 (臺北市)", "0C 09 E8 87 BA E5 8C 97 E5 B8 82", 0,
       "43 4E 3D BB 4F A5 5F A5 AB 2C"},
      {"UTF8String ASCII", "0C 02 41 42", 0, "43 4E 3D 41 42 2C"},
      {"UTF8String zero byte ends the value", "0C 03 41 00 42", 0, "43 4E 3D 41 2C"},
      {"UTF8String unmapped character ends the value", "0C 04 41 C4 80 42", 0,
       "43 4E 3D 41 2C"},
      {"UTF8String continuation byte first", "0C 02 80 41", kUtf8Invalid, ""},
      {"UTF8String cut sequence", "0C 02 41 E8", kUtf8Invalid, ""},
      {"BMPString to Big5 (東京)", "1E 04 67 71 4E AC", 0, "43 4E 3D AA 46 A8 CA 2C"},
      {"BMPString odd last byte dropped", "1E 03 00 41 00", 0, "43 4E 3D 41 2C"},
      {"BMPString private-use character", "1E 04 F6 B1 00 41", 0, "43 4E 3D C6 A1 41 2C"},
      {"UTF8String private-use character", "0C 04 EF A1 88 41", 0, "43 4E 3D C8 FE 41 2C"},
      {"TeletexString bytes as they are", "14 06 5A FC 72 69 63 68", 0,
       "43 4E 3D 5A FC 72 69 63 68 2C"},
      {"empty value keeps label", "13 00", 0, "43 4E 3D 2C"},
      {"separators inside copied", "13 03 61 2C 3D", 0, "43 4E 3D 61 2C 3D 2C"},
      {"IA5String not shown", "16 03 61 40 62", 0, ""},
      {"UniversalString not shown", "1C 04 00 00 00 41", 0, ""},
      {"empty element", "", 0, ""},
      {"truncated PrintableString", "13 05 41", kMalformedDer, ""},
      {"truncated header", "13", kMalformedDer, ""},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The "X=" prefix shows that the function appends after existing text and never resets it.
    std::string text = "X=";
    EXPECT_EQ(AppendAttributeText(Bytes(row.value_hex), "CN=", &text), row.status);
    // Only the part after the two-byte prefix is compared. This includes failure rows, where it
    // must stay empty.
    EXPECT_EQ(HexOf(text.substr(2)), Hex(Bytes(row.appended_hex)));
    // The prefix must be intact even when decoding failed.
    EXPECT_EQ(text.substr(0, 2), "X=");
  }
}

// The DER is decoded with DecodeName and must succeed, so the rows test only rendering. An
// unlabelled attribute such as title drops out together with its comma.
TEST(NameToTextTest, HandBuiltNames) {
  struct Row {
    const char* name;
    const char* der;
    const char* text;
  };
  const Row rows[] = {
      {"empty name", "30 00", ""},
      {"only an unlabelled type (title)", "30 0D 31 0B 30 09 06 03 55 04 0C 13 02 44 72", ""},
      {"unlabelled type and its separator left out",
       "30 1A 31 0B 30 09 06 03 55 04 06 13 02 54 57 31 0B 30 09 06 03 55 04 0C 13 02 44 72",
       "C=TW"},
      {"two members of one RDN in stored order",
       "30 1A 31 18 30 09 06 03 55 04 0B 13 02 53 61 30 0B 06 03 55 04 03 13 04 42 6F 62 20",
       "OU=Sa,CN=Bob"},
      {"invalid UTF-8 left out with its label",
       "30 24 31 0B 30 09 06 03 55 04 06 13 02 54 57 31 0A 30 08 06 03 55 04 0A 0C 01 FF 31 09 30 "
       "07 06 03 55 04 03 13 00",
       "C=TW,CN="},
      {"emailAddress as PrintableString",
       "30 16 31 14 30 12 06 09 2A 86 48 86 F7 0D 01 09 01 13 05 61 40 62 2E 63", "E=a@b.c"},
      {"emailAddress as IA5String",
       "30 16 31 14 30 12 06 09 2A 86 48 86 F7 0D 01 09 01 16 05 61 40 62 2E 63", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Name name = DecodeName(Bytes(row.der));
    ASSERT_EQ(name.status, 0u);
    EXPECT_EQ(NameToText(name), row.text);
  }
  // A default Name has no rdnSequence, which takes the early return and gives "".
  EXPECT_EQ(NameToText(Name{}), "");
}

// The names of the fixtures against the renderer model of the fixture
// script (a separate implementation of the same rules).
TEST(NameToTextTest, FixtureNames) {
  // subject_hex holds the expected subject bytes, Big5 runs included. Every fixture shares one
  // plain-ASCII issuer.
  struct Row {
    const char* file;
    const char* subject_hex;
  };
  const Row rows[] = {
      // C=TW,O=範例股份有限公司,OU=東京,L=Zürich (Teletex),S=...,ST=...,E=...,CN=Alice Chen
      {"names_mixed_types.der",
       "433D54572C4F3DBD64A8D2AAD1A5F7A6B3ADADA4BDA5712C4F553DAA46A8CA2C4C3D5AFC726963682C533D4131"
       "32333435363738392C53543D54616970656920436974792C453D616C6963652E6368656E406578616D706C652E"
       "6F72672C434E3D416C696365204368656E"},
      // C=TW,L=臺北市,O=範例科技股份有限公司,OU=資訊安全部,CN=範例科技股份有限公司,S=12345675
      {"national_org.der",
       "433D54572C4C3DBB4FA55FA5AB2C4F3DBD64A8D2ACECA7DEAAD1A5F7A6B3ADADA4BDA5712C4F553DB8EAB054A6"
       "77A5FEB3A12C434E3DBD64A8D2ACECA7DEAAD1A5F7A6B3ADADA4BDA5712C533D3132333435363735"},
      // Members of an RDN in DER order, whatever the order they were written in.
      {"nonder_rdn_unsorted.der",
       "433D54572C4F3D4F7272657279205465737420504B492C4F553D53616C65732C434E3D426F62204C696E"},
  };
  // The subject is compared in hex because it may hold Big5 bytes. The issuer is compared as text.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    const Certificate certificate = DecodeCertificate(Fixture(row.file));
    ASSERT_EQ(certificate.status, 0u);
    // The fixture must decode with status 0 before its names are rendered.
    EXPECT_EQ(HexOf(NameToText(certificate.tbsCertificate.subject)), Hex(Bytes(row.subject_hex)));
    EXPECT_EQ(NameToText(certificate.tbsCertificate.issuer),
              "C=TW,O=Orrery Test PKI,CN=Orrery Test Root CA 1");
  }
}

// The subject has an O value containing a comma, 18 OU values numbered 00 to 17, and a CN. It
// renders to 1254 bytes, which checks that long names are returned whole and that commas inside
// values are not escaped.
TEST(NameToTextTest, LongNameComesOutWhole) {
  const Certificate certificate = DecodeCertificate(Fixture("national_org_long.der"));
  ASSERT_EQ(certificate.status, 0u);
  std::string expected = "C=TW,O=Orrery Long Distinguished Name Test Organisation, Taipei Office,";
  // i below 10 gets a leading "0", so every division number has two digits, as in the fixture.
  for (int i = 0; i < 18; ++i) {
    expected += "OU=Division " + std::string(i < 10 ? "0" : "") + std::to_string(i) +
                " of the Orrery Long Distinguished Name Test Org,";
  }
  expected += "CN=Orrery Long Distinguished Name Subject With A Twenty Byte Serial";
  const std::string text = NameToText(certificate.tbsCertificate.subject);
  // The size is checked separately, so a length mismatch is reported plainly before the full text
  // comparison.
  EXPECT_EQ(text.size(), 1254u);
  EXPECT_EQ(text, expected);
}

}  // namespace
}  // namespace orrery
