/*
 * Tests the DER primitives: length framing, walking elements, reading constructed content,
 * explicit and implicit tagging, and encoding and decoding INTEGER, BOOLEAN, OCTET STRING, OBJECT
 * IDENTIFIER and BIT STRING, plus conversions between the two buffer types. Most tests are tables
 * of rows run under SCOPED_TRACE, so a failure names its row. The Walk helper visits every element
 * of real certificates, descending into constructed ones, and checks that each decoder round-trips
 * real data. The last tests feed in truncated prefixes and hostile items, so that a sanitizer
 * build can catch any read outside the item.
 */
#include "der/der_primitives.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "der/der_writer.h"
#include "der/oid_constants.h"
#include "tests/support/der.h"
#include "tests/support/pem.h"
#include "tests/support/vector_files.h"

namespace orrery {
namespace {

using test_support::Bytes;
using test_support::Hex;

// Shorthand that builds a ByteString from spaced hex text, so rows can give items as readable byte
// lists.
ByteString Item(const char* hex) { return ByteString::FromHex(hex); }

// ---------------------------------------------------------------- Framing

TEST(DerPrimitivesTest, EncodeLength) {
  // The expected text holds only the value bytes of the long form. An empty string means
  // EncodeLength writes nothing, which is the case for the short-form lengths 0 and 127.
  struct Row {
    uint32_t length;
    const char* long_form_bytes;
  };
  const Row rows[] = {{0, ""},
                      {127, ""},
                      {128, "80"},
                      {255, "FF"},
                      {256, "01 00"},
                      {65535, "FF FF"},
                      {65536, "01 00 00"},
                      {16777216, "01 00 00 00"},
                      {0xFFFFFFFF, "FF FF FF FF"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.length);
    // Four bytes are enough for any 32-bit length; 0xFFFFFFFF needs all four.
    uint8_t out[4] = {};
    const uint32_t n = EncodeLength(row.length, out);
    // Only the first n bytes are compared, so the return value must be the count of bytes written:
    // 256 gives n = 2 and "01 00".
    EXPECT_EQ(Hex(std::span<const uint8_t>(out, n)), row.long_form_bytes);
  }
}

TEST(DerPrimitivesTest, ReadLength) {
  // lengthBytes is the count of long-form length bytes after the 0x8n byte; it is 0 for the short
  // and indefinite forms.
  struct Row {
    const char* name;
    const char* item;
    StatusCode status;
    uint32_t content_length;
    uint32_t length_bytes;
  };
  // ReadLength reads the header only and trusts it. With "04 85 FF 00 00 01 00", five length bytes
  // are declared and only the last four form the value, so 0x00000100 = 256, with lengthBytes 5.
  // NextElement, tested below, rejects five length bytes.
  const Row rows[] = {
      {"short", "04 05", 0, 5, 0},
      {"indefinite", "30 80", 0, 0, 0},
      {"long", "04 82 01 00", 0, 256, 2},
      // The content is not compared with the declared length.
      {"content missing", "04 84 01 00 00 00", 0, 16777216, 4},
      {"five length bytes: the last four count", "04 85 FF 00 00 01 00", 0, 256, 5},
      {"length bytes missing", "04 83 01 00", kMalformedDer, 0, 0},
      {"one byte", "04", kMalformedDer, 0, 0},
      {"empty", "", kMalformedDer, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // ReadLength is given the whole item, starting at its identifier byte.
    const DerLength length = ReadLength(Item(row.item));
    EXPECT_EQ(length.status, row.status);
    EXPECT_EQ(length.contentLength, row.content_length);
    EXPECT_EQ(length.lengthBytes, row.length_bytes);
  }
}

// NULL "05 00" is two bytes, so the offset moves to 2. "02 01 07" then moves it to 5, which is the
// content's size, and the walk stops there.
TEST(DerPrimitivesTest, NextElementWalk) {
  const ByteString content = Item("05 00 02 01 07");
  uint32_t offset = 0;
  ByteString first = NextElement(content, &offset);
  EXPECT_EQ(first.status, 0u);
  EXPECT_EQ(Hex(first), "05 00");
  EXPECT_EQ(offset, 2u);
  ByteString second = NextElement(content, &offset);
  EXPECT_EQ(Hex(second), "02 01 07");
  EXPECT_EQ(offset, 5u);
  // Past the end there is no element.
  EXPECT_EQ(NextElement(content, &offset).status, kMalformedDer);
  // A failed call leaves the offset where it was, so a caller can report the failure position.
  EXPECT_EQ(offset, 5u);
  // With a null offset pointer the view variant reports kMalformedDer.
  EXPECT_EQ(NextElementView(content.span(), nullptr).status, kMalformedDer);
}

TEST(DerPrimitivesTest, NextElement) {
  // On failure the element is empty and the offset is the one passed in. The rows check the
  // header, the length range and the container bounds.
  struct Row {
    const char* name;
    const char* content;
    uint32_t offset;
    StatusCode status;
    const char* element;
    uint32_t offset_after;
  };
  // "30 84 FF FF FF FA" declares 0xFFFFFFFA bytes; adding the 6-byte header wraps to 0 in 32 bits,
  // and the row expects that to be rejected. "runs past its container" starts at offset 3, where
  // "30 05" claims five bytes but only two remain.
  const Row rows[] = {
      {"indefinite length is two bytes", "30 80 02 01 05", 0, 0, "30 80", 2},
      {"at an offset", "FF 02 01 05", 1, 0, "02 01 05", 4},
      {"five length bytes", "30 85 00 00 00 00 01 00", 0, kMalformedDer, "", 0},
      {"30 85 alone", "30 85", 0, kMalformedDer, "", 0},
      {"wraps to zero length in 32 bits", "30 84 FF FF FF FA", 0, kMalformedDer, "", 0},
      {"runs past its container", "02 01 05 30 05 02 01", 3, kMalformedDer, "", 3},
      {"shorter than its header", "04 82 01", 0, kMalformedDer, "", 0},
      {"one byte left", "02 01 05 30", 3, kMalformedDer, "", 3},
      // A NULL is taken as two bytes, but both must be there.
      {"NULL as the last byte", "02 01 05 05", 3, kMalformedDer, "", 3},
      {"offset at the end", "02 01 05", 3, kMalformedDer, "", 3},
      {"offset beyond the end", "02 01 05", 0xFFFFFFFF, kMalformedDer, "", 0xFFFFFFFF},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    uint32_t offset = row.offset;
    // The offset is both input and output: it is read as the start and advanced only on success.
    const ByteString element = NextElement(Item(row.content), &offset);
    EXPECT_EQ(element.status, row.status);
    EXPECT_EQ(Hex(element), row.element);
    EXPECT_EQ(offset, row.offset_after);
  }
}

TEST(DerPrimitivesTest, ConstructedContent) {
  using Content = ByteString (*)(const ByteString&);
  struct Row {
    const char* name;
    Content function;
    const char* item;
    StatusCode status;
    const char* content;
  };
  // The content helpers check the identifier but not the declared length. Content is everything
  // after the header, so "30 05 02 01" yields "02 01" and trailing bytes are kept. Indefinite form
  // also yields the rest of the item. SetContent wants 0x31, SequenceContent wants 0x30, and
  // ItemContent takes any identifier.
  const Row rows[] = {
      {"sequence", &SequenceContent, "30 03 02 01 05", 0, "02 01 05"},
      // The declared length is not compared: what follows is content too.
      {"sequence with trailing bytes", &SequenceContent, "30 03 02 01 05 FF FF", 0,
       "02 01 05 FF FF"},
      {"sequence shorter than declared", &SequenceContent, "30 05 02 01", 0, "02 01"},
      {"set given to sequence", &SequenceContent, "31 03 02 01 05", kMalformedDer, ""},
      {"long-form sequence", &SequenceContent, "30 81 03 02 01 05", 0, "02 01 05"},
      {"indefinite sequence", &SequenceContent, "30 80 02 01 05", 0, "02 01 05"},
      {"empty sequence", &SequenceContent, "30 00", 0, ""},
      {"sequence cut in its header", &SequenceContent, "30 82 00", kMalformedDer, ""},
      {"sequence of one byte", &SequenceContent, "30", kMalformedDer, ""},
      {"nothing", &SequenceContent, "", kMalformedDer, ""},
      {"set", &SetContent, "31 03 02 01 05", 0, "02 01 05"},
      {"sequence given to set", &SetContent, "30 03 02 01 05", kMalformedDer, ""},
      {"explicit tag", &ItemContent, "A0 03 02 01 02", 0, "02 01 02"},
      {"any identifier", &ItemContent, "04 02 AA BB", 0, "AA BB"},
      {"item cut in its header", &ItemContent, "A0 81", kMalformedDer, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Called through the pointer, with the item built fresh for each row.
    const ByteString content = row.function(Item(row.item));
    EXPECT_EQ(content.status, row.status);
    EXPECT_EQ(Hex(content), row.content);
  }
}

TEST(DerPrimitivesTest, Tagging) {
  // The expected identifier A0 is 0x80 | 0x20 | 0, and A3 in the next line is 0x80 | 0x20 | 3. So
  // the arguments are class (2 is context-specific), constructed flag, and tag number.
  EXPECT_EQ(Hex(WrapExplicit(kClassContextSpecific, 1, 0, Item("02 01 02"))), "A0 03 02 01 02");
  EXPECT_EQ(Hex(WrapExplicit(2, 1, 3, Item("30 00"))), "A3 02 30 00");
  // The content is 300 raw bytes, not an encoded element; WrapExplicit wraps whatever it is given.
  const ByteString big(std::vector<uint8_t>(300, 0x01));
  const ByteString wrapped = WrapExplicit(2, 1, 1, big);
  // 300 = 0x012C needs the two-byte long form, giving 1 + 1 + 2 + 300 = 304 bytes. The expected
  // text has four bytes, so SubRange's second argument acts as an inclusive end here.
  EXPECT_EQ(Hex(wrapped.SubRange(0, 3)), "A1 82 01 2C");
  EXPECT_EQ(wrapped.length(), 304u);

  // RetagImplicit swaps only the identifier byte and keeps the length and content: 03 becomes 0x80
  // | 1 = 81, and with universal class, constructed and 17 it becomes 0x31.
  EXPECT_EQ(Hex(RetagImplicit(2, 0, 1, Item("03 02 00 AB"))), "81 02 00 AB");
  EXPECT_EQ(Hex(RetagImplicit(kClassUniversal, 1, 17, Item("A0 00"))), "31 00");
  // With no identifier to replace, the result is empty and marked malformed.
  const ByteString nothing = RetagImplicit(2, 0, 1, ByteString());
  EXPECT_EQ(nothing.status, kMalformedDer);
  EXPECT_TRUE(nothing.empty());
}

// --------------------------------------------------------------- INTEGER

TEST(DerPrimitivesTest, EncodeInteger32) {
  // The value is unsigned, so a leading 00 is added whenever the top bit of the first content byte
  // would be set. 128 becomes "00 80", and 0x80000000 needs five content bytes.
  struct Row {
    uint32_t value;
    const char* item;
  };
  // clang-format off
  const Row rows[] = {
      {0, "02 01 00"},          {127, "02 01 7F"},
      {128, "02 02 00 80"},     {256, "02 02 01 00"},
      {0x7FFFFFFF, "02 04 7F FF FF FF"}, {0x00800000, "02 04 00 80 00 00"},
      {0x80000000, "02 05 00 80 00 00 00"}, {0xFFFFFFFF, "02 05 00 FF FF FF FF"},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value);
    EXPECT_EQ(Hex(EncodeInteger32(row.value)), row.item);
  }
}

// Signed values use minimal two's complement: -129 needs "FF 7F" because "7F" alone would read as
// +127. Each row also checks that decoding gives the value back.
TEST(DerPrimitivesTest, EncodeSignedInteger32) {
  struct Row {
    int32_t value;
    const char* item;
  };
  // clang-format off
  const Row rows[] = {
      {0, "02 01 00"},        {2, "02 01 02"},          {-1, "02 01 FF"},
      {-128, "02 01 80"},     {-129, "02 02 FF 7F"},    {128, "02 02 00 80"},
      {127, "02 01 7F"},      {-32768, "02 02 80 00"},  {-32769, "02 03 FF 7F FF"},
      {INT32_MAX, "02 04 7F FF FF FF"}, {INT32_MIN, "02 04 80 00 00 00"},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value);
    const ByteString item = EncodeSignedInteger32(row.value);
    EXPECT_EQ(Hex(item), row.item);
    // The status starts non-zero, so the check after it proves DecodeInteger32 writes 0 on
    // success.
    StatusCode status = 1;
    EXPECT_EQ(DecodeInteger32(item, &status), row.value);
    EXPECT_EQ(status, 0u);
  }
}

TEST(DerPrimitivesTest, DecodeInteger32) {
  struct Row {
    const char* name;
    const char* item;
    StatusCode status;
    int32_t value;
  };
  // DecodeInteger32 takes the second byte as a short-form length and does not check the
  // identifier. With more than four content bytes only the last four count: "01 80 00 00 01" gives
  // 0x80000001 = INT32_MIN + 1, and "00 FF FF FF FF" gives -1.
  const Row rows[] = {
      {"-1", "02 01 FF", 0, -1},
      {"128", "02 02 00 80", 0, 128},
      {"-128", "02 01 80", 0, -128},
      {"identifier not tested", "0A 01 03", 0, 3},
      {"five bytes: the last four count", "02 05 01 80 00 00 01", 0, INT32_MIN + 1},
      {"unsigned 2^32 - 1", "02 05 00 FF FF FF FF", 0, -1},
      {"bytes after the content", "02 01 05 FF", 0, 5},
      {"empty content", "02 00", kMalformedDer, 0},
      {"content past the item", "02 02 01", kMalformedDer, 0},
      // The second byte is the length whatever it says.
      {"long form read as short", "02 81 01 05", kMalformedDer, 0},
      {"one byte", "02", kMalformedDer, 0},
      {"nothing", "", kMalformedDer, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    StatusCode status = 1;
    EXPECT_EQ(DecodeInteger32(Item(row.item), &status), row.value);
    EXPECT_EQ(status, row.status);
    // Without a status pointer the same value comes back, including 0 for the failing rows.
    EXPECT_EQ(DecodeInteger32(Item(row.item)), row.value);  // status optional
  }
}

// Builds -x as 0 - x, because the rows give each magnitude as big-endian bytes plus a sign flag.
BigInteger Negate(const BigInteger& x) { return Subtract(BigInteger(), x); }

TEST(DerPrimitivesTest, EncodeBigInteger) {
  struct Row {
    const char* name;
    const char* magnitude;  // big-endian hex
    bool negative;
    const char* item;
  };
  // Negative values are encoded in minimal two's complement. -2^32 is FF 00 00 00 00. -(2^32 + 1)
  // is FE FF FF FF FF. -2^31 fits in four bytes as 80 00 00 00, while +2^31 needs a leading 00.
  const Row rows[] = {
      {"zero", "00", false, "02 01 00"},
      {"127", "7F", false, "02 01 7F"},
      {"128", "80", false, "02 02 00 80"},
      {"65537", "01 00 01", false, "02 03 01 00 01"},
      {"2^32", "01 00 00 00 00", false, "02 05 01 00 00 00 00"},
      {"2^31", "80 00 00 00", false, "02 05 00 80 00 00 00"},
      {"-1", "01", true, "02 01 FF"},
      {"-128", "80", true, "02 01 80"},
      {"-129", "81", true, "02 02 FF 7F"},
      {"-2^32", "01 00 00 00 00", true, "02 05 FF 00 00 00 00"},
      {"-(2^32 + 1)", "01 00 00 00 01", true, "02 05 FE FF FF FF FF"},
      {"65535", "FF FF", false, "02 03 00 FF FF"},
      {"-2^31", "80 00 00 00", true, "02 04 80 00 00 00"},
      // Redundant top limbs (FromBytes leaves them) change nothing.
      {"redundant limb", "00 00 00 00 00 00 00 80", false, "02 02 00 80"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const BigInteger magnitude = BigInteger::FromBytes(Bytes(row.magnitude));
    const BigInteger x = row.negative ? Negate(magnitude) : magnitude;
    EXPECT_EQ(Hex(EncodeBigInteger(x)), row.item);
  }
  EXPECT_EQ(Hex(EncodeBigInteger(BigInteger())), "02 01 00");
  // -129 held with two redundant limbs of all ones.
  BigInteger redundant_negative;
  // limbs[0] is -129 in 32-bit two's complement, and the upper limbs only sign-extend it. The
  // encoder must drop them to reach the two bytes FF 7F.
  redundant_negative.limbCount = 3;
  redundant_negative.limbs[0] = 0xFFFFFF7F;
  redundant_negative.limbs[1] = 0xFFFFFFFF;
  redundant_negative.limbs[2] = 0xFFFFFFFF;
  redundant_negative.sign = 1;
  EXPECT_EQ(Hex(EncodeBigInteger(redundant_negative)), "02 02 FF 7F");
  // 320 octets with the top bit set: a sign byte and a two-octet length.
  const std::vector<uint8_t> wide(320, 0xC3);
  const ByteString item = EncodeBigInteger(BigInteger::FromBytes(wide));
  ASSERT_EQ(item.length(), 4u + 1u + 320u);
  EXPECT_EQ(Hex(item.SubRange(0, 4)), "02 82 01 41 00");
  // After the 4-byte header and the sign byte, the content is the source bytes unchanged.
  EXPECT_EQ(std::vector<uint8_t>(item.bytes.begin() + 5, item.bytes.end()), wide);
}

TEST(DerPrimitivesTest, DecodeBigInteger) {
  struct Row {
    const char* name;
    std::string item;
    StatusCode status;
    const char* minimal_bytes;
  };
  // The content a BigInteger holds is 4 MaxLimbs bytes (320 by default);
  // one byte more is too many even when it is a leading zero.
  const std::vector<uint8_t> most(4 * MaxLimbs, 0x7F);
  std::vector<uint8_t> one_more = most;
  one_more.insert(one_more.begin(), 0x00);
  const Row rows[] = {
      {"65537", "02 03 01 00 01", 0, "01 00 01"},
      {"top bit set reads as positive", "02 01 80", 0, "80"},
      {"identifier not tested", "04 01 05", 0, "05"},
      {"empty content is zero", "02 00", 0, "00"},
      {"4 MaxLimbs content bytes", Hex(test_support::Tlv(0x02, most)), 0, nullptr},
      {"4 MaxLimbs + 1 content bytes", Hex(test_support::Tlv(0x02, one_more)), kIntegerTooLarge,
       "00"},
      {"content past the item", "02 03 01 00", kMalformedDer, "00"},
      {"header cut", "02 82 01", kMalformedDer, "00"},
      {"nothing", "", kMalformedDer, "00"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const BigInteger x = DecodeBigInteger(ByteString::FromHex(row.item));
    EXPECT_EQ(x.status, row.status);
    // The sign is 0 in every row, failures included, because nothing read here is treated as
    // negative.
    EXPECT_EQ(x.sign, 0u);
    if (row.minimal_bytes != nullptr) {
      EXPECT_EQ(Hex(x.ToMinimalBytes().span()), row.minimal_bytes);
    } else {
      EXPECT_EQ(Hex(x.ToMinimalBytes().span()), Hex(std::span<const uint8_t>(most)));
    }
  }
}

// --------------------------------------------------------------- BOOLEAN

TEST(DerPrimitivesTest, Boolean) {
  // true encodes as FF.
  EXPECT_EQ(Hex(EncodeBoolean(true)), "01 01 FF");
  EXPECT_EQ(Hex(EncodeBoolean(false)), "01 01 00");
  struct Row {
    const char* name;
    const char* item;
    StatusCode status;
    bool value;
  };
  // Decoding reads the third byte of the item whatever the identifier and length say, and any
  // non-zero byte is true. "04 00 01" is therefore true, and "01 01" fails only because that byte
  // is missing.
  const Row rows[] = {
      {"01 is true", "01 01 01", 0, true},
      {"FF is true", "01 01 FF", 0, true},
      {"00 is false", "01 01 00", 0, false},
      {"identifier and length not tested", "04 00 01", 0, true},
      {"no content byte", "01 01", kMalformedDer, false},
      {"nothing", "", kMalformedDer, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    StatusCode status = 1;
    EXPECT_EQ(DecodeBoolean(Item(row.item), &status), row.value);
    EXPECT_EQ(status, row.status);
  }
}

// ---------------------------------------------------------- OCTET STRING

TEST(DerPrimitivesTest, EncodeOctetString) {
  // 200 = 0xC8 is over 127, so the length takes the form 81 C8 and the item is 203 bytes.
  EXPECT_EQ(Hex(EncodeOctetString(CryptoBuffer())), "04 00");
  const std::vector<uint8_t> content(200, 0x5A);
  const ByteString item = EncodeOctetString(content);
  EXPECT_EQ(item.length(), 203u);
  EXPECT_EQ(Hex(item.SubRange(0, 3)), "04 81 C8 5A");
}

TEST(DerPrimitivesTest, DecodeOctetString) {
  struct Row {
    const char* name;
    const char* item;
    StatusCode status;
    const char* content;
  };
  // DecodeOctetString wants identifier 04 and reads exactly the declared length, ignoring trailing
  // bytes. Indefinite form reads as empty content. A length beyond the item, including 0xFFFFFFFF,
  // is malformed.
  const Row rows[] = {
      {"content", "04 02 AA BB", 0, "AA BB"},
      {"empty", "04 00", 0, ""},
      {"bytes after the content", "04 01 AA BB", 0, "AA"},
      {"indefinite reads as empty", "04 80 AA", 0, ""},
      {"wrong identifier", "03 02 AA BB", kMalformedDer, ""},
      {"content past the item", "04 03 AA BB", kMalformedDer, ""},
      {"huge length", "04 84 FF FF FF FF AA", kMalformedDer, ""},
      {"header cut", "04 82 01", kMalformedDer, ""},
      {"nothing", "", kMalformedDer, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const CryptoBuffer content = DecodeOctetString(Item(row.item));
    EXPECT_EQ(content.status, row.status);
    EXPECT_EQ(Hex(content.span()), row.content);
  }
}

// ----------------------------------------------------- OBJECT IDENTIFIER

TEST(DerPrimitivesTest, EncodeObjectId) {
  struct Row {
    const char* name;
    std::vector<uint32_t> arcs;
    const char* item;
  };
  // The first two arcs are joined as 40 * a + b and every subidentifier is written in base-128
  // groups with the high bit on all but the last. For 2.999, 80 + 999 = 1079 = 8 * 128 + 55, which
  // gives 88 37. For 2.100, 180 = 1 * 128 + 52, which gives 81 34.
  const Row rows[] = {
      {"rsadsi", {1, 2, 840, 113549}, "06 06 2A 86 48 86 F7 0D"},
      {"keyUsage", {2, 5, 29, 15}, "06 03 55 1D 0F"},
      {"2.100.3", {2, 100, 3}, "06 03 81 34 03"},
      {"2.999.3", {2, 999, 3}, "06 03 88 37 03"},
      {"arc 16384", {1, 2, 16384}, "06 04 2A 81 80 00"},
      {"arc 0", {0, 0, 0}, "06 02 00 00"},
      {"largest arc", {1, 2, 0xFFFFFFFF}, "06 06 2A 8F FF FF FF 7F"},
      // 80 + 2^32 - 1 does not fit 32 bits; it is written whole.
      {"largest second arc under 2", {2, 0xFFFFFFFF}, "06 05 90 80 80 80 4F"},
      {"no arcs", {}, "06 00"},
      {"one arc", {2}, "06 01 50"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ObjectId oid;
    // Arcs are assigned directly, so the encoder must accept lists with no arcs, one arc, or arcs
    // out of the usual ranges.
    oid.arcs = row.arcs;  // unvalidated, as decoders produce them
    EXPECT_EQ(Hex(EncodeObjectId(oid)), row.item);
  }
}

TEST(DerPrimitivesTest, DecodeObjectId) {
  struct Row {
    const char* name;
    const char* item;
    StatusCode status;
    std::vector<uint32_t> arcs;
  };
  // The first subidentifier splits at 40 and 80: 79 gives 1.39, and 80 gives 2.0. Groups with a
  // redundant 0x80 lead are accepted. A last byte with its high bit set is unterminated and
  // rejected, and so is any identifier other than 06.
  const Row rows[] = {
      {"2.999.3", "06 03 88 37 03", 0, {2, 999, 3}},
      {"rsadsi", "06 06 2A 86 48 86 F7 0D", 0, {1, 2, 840, 113549}},
      {"first subidentifier 79", "06 01 4F", 0, {1, 39}},
      {"first subidentifier 80", "06 01 50", 0, {2, 0}},
      {"no arcs", "06 00", 0, {}},
      {"NULL", "05 00", kMalformedDer, {}},
      {"non-minimal groups are read", "06 03 2A 80 05", 0, {1, 2, 5}},
      {"largest arc", "06 06 2A 8F FF FF FF 7F", 0, {1, 2, 0xFFFFFFFF}},
      {"bytes after the content", "06 01 2A 00", 0, {1, 2}},
      {"unterminated subidentifier", "06 02 2A 86", kMalformedDer, {}},
      {"unterminated first", "06 01 81", kMalformedDer, {}},
      {"content past the item", "06 04 2A 86 48", kMalformedDer, {}},
      {"header cut", "06 81", kMalformedDer, {}},
      {"nothing", "", kMalformedDer, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ObjectId oid = DecodeObjectId(Item(row.item));
    EXPECT_EQ(oid.status, row.status);
    EXPECT_EQ(oid.arcs, row.arcs);
    // No row here has an arc of 2^32 or more.
    EXPECT_FALSE(oid.has_oversized_arc());
  }
}

// An identifier encodes as its arcs say: a decoded one in shortest form
// whatever groups it was read from, and after any change to its arcs.
TEST(DerPrimitivesTest, ObjectIdEncodesItsCurrentArcs) {
  // Each row changes the decoded arcs through a different ObjectIdArcs path: index, data(),
  // begin(), back(), push_back, pop_back, clear or assignment. Whatever the path, the encoding
  // must follow the new arcs and not the bytes first read.
  struct Row {
    const char* name;
    const char* item;
    std::function<void(ObjectIdArcs&)> change;
    const char* encoded;
  };
  // A change that leaves the arcs alone, so the row tests the as-read encoding only.
  const auto none = [](ObjectIdArcs&) {};
  // 1.3.6.1.4.1.311.60.2.1.3.100000.100000: content longer than is kept
  // beside the arcs.
  const char* const long_oid = "06 11 2B 06 01 04 01 82 37 3C 02 01 03 86 8D 20 86 8D 20";
  const Row rows[] = {
      {"as read", "06 06 2A 86 48 86 F7 0D", none, "06 06 2A 86 48 86 F7 0D"},
      {"non-minimal groups", "06 03 2A 80 05", none, "06 02 2A 05"},
      {"non-minimal first subidentifier", "06 02 80 2A", none, "06 01 2A"},
      {"long content", long_oid, none, long_oid},
      {"arc set by index", "06 06 2A 86 48 86 F7 0D", [](ObjectIdArcs& a) { a[3] = 1; },
       "06 04 2A 86 48 01"},
      {"arc set through data", "06 03 55 04 03", [](ObjectIdArcs& a) { a.data()[3] = 10; },
       "06 03 55 04 0A"},
      {"arc set through begin", "06 03 55 04 03", [](ObjectIdArcs& a) { *(a.begin() + 3) = 6; },
       "06 03 55 04 06"},
      {"arc set through back", "06 03 55 04 03", [](ObjectIdArcs& a) { a.back() = 7; },
       "06 03 55 04 07"},
      {"arc appended", "06 02 55 04", [](ObjectIdArcs& a) { a.push_back(3); }, "06 03 55 04 03"},
      {"arc dropped", "06 03 55 04 03", [](ObjectIdArcs& a) { a.pop_back(); }, "06 02 55 04"},
      {"arcs cleared", "06 03 55 04 03", [](ObjectIdArcs& a) { a.clear(); }, "06 00"},
      {"arcs assigned", "06 03 55 04 03",
       [](ObjectIdArcs& a) {
         a = {1, 2, 840, 113549};
       },
       "06 06 2A 86 48 86 F7 0D"},
      {"long arcs changed", long_oid, [](ObjectIdArcs& a) { a[12] = 1; },
       "06 0F 2B 06 01 04 01 82 37 3C 02 01 03 86 8D 20 01"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ObjectId oid = DecodeObjectId(Item(row.item));
    ASSERT_EQ(oid.status, 0u);
    // The change is applied in place to the decoded identifier's own arcs.
    row.change(oid.arcs);
    EXPECT_EQ(Hex(EncodeObjectId(oid)), row.encoded);
    // A copy, a moved value and one built from the arcs encode the same.
    const ObjectId copy = oid;
    EXPECT_EQ(Hex(EncodeObjectId(copy)), row.encoded);
    ObjectId moved = std::move(oid);
    EXPECT_EQ(Hex(EncodeObjectId(moved)), row.encoded);
    ObjectId rebuilt;
    rebuilt.arcs = std::vector<uint32_t>(copy.arcs.begin(), copy.arcs.end());
    EXPECT_EQ(Hex(EncodeObjectId(rebuilt)), row.encoded);
  }
}

// Arcs of 2^32 and more decode with status 0: the arcs hold them cut to 32
// bits, the identifier keeps its content, prints and re-encodes whole, and
// equals no identifier whose arcs all fit.
TEST(DerPrimitivesTest, DecodeObjectIdWithOversizedArcs) {
  struct Row {
    const char* name;
    const char* item;
    std::vector<uint32_t> arcs;  // as held, cut to 32 bits
    const char* dotted;
    ObjectId lookalike;  // what the cut arcs spell
  };
  // clang-format off
  const Row rows[] = {
      {"2.5.29.(2^32 + 19)", "06 07 55 1D 90 80 80 80 13", {2, 5, 29, 19}, "2.5.29.4294967315",
       oid::id_ce_basicConstraints()},
      {"UUID arc under 2.25",
       "06 14 69 83 F0 9D A7 EB CF DE E0 C7 A1 A7 B2 C0 94 8C C8 F9 D7 76",
       {2, 25, 3374214134},
       "2.25.329800735698586629295641978511506172918",
       ObjectId{2, 25, 3374214134}},
      {"second arc under 2 beyond 32 bits", "06 06 90 80 80 80 50 03", {2, 0, 3},
       "2.4294967296.3", ObjectId{2, 0, 3}},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ByteString item = Item(row.item);
    const ObjectId oid = DecodeObjectId(item);
    // Oversized arcs are not a decode failure: the status is 0 and the identifier carries a mark
    // instead.
    EXPECT_EQ(oid.status, 0u);
    EXPECT_EQ(oid.arcs, row.arcs);
    EXPECT_TRUE(oid.has_oversized_arc());
    // The dotted text and the re-encoding come from the kept content, so they show the full arc
    // value rather than the cut one.
    EXPECT_EQ(FormatDottedOid(oid), row.dotted);
    EXPECT_EQ(Hex(EncodeObjectId(oid)), Hex(item));
    // Equality must tell the marked identifier apart from the lookalike in both directions, yet
    // still match a second decode of the same bytes.
    EXPECT_FALSE(oid.Equals(row.lookalike));
    EXPECT_FALSE(row.lookalike.Equals(oid));
    EXPECT_TRUE(oid.Equals(DecodeObjectId(item)));
    // A copy keeps the mark; so does a child, which encodes the new arc
    // after the content.
    const ObjectId copy = oid;
    EXPECT_TRUE(copy.Equals(oid));
    // The child constructor appends one arc. A child of a marked identifier keeps the mark and
    // prints its parent's full dotted text followed by ".200".
    const ObjectId child(oid, 200);
    EXPECT_FALSE(child.Equals(ObjectId(row.lookalike, 200)));
    EXPECT_EQ(FormatDottedOid(child), std::string(row.dotted) + ".200");
  }
}

// An arc is turned into decimal up to kLongestDottedArc octets; past that
// the identifier prints as "" (the conversion's cost grows with the square
// of the arc's length), however long the arc.
TEST(DerPrimitivesTest, FormatDottedOidBoundsArcLength) {
  // 1.2 then the arc 2^(7 * (octets - 1)): 0x81, octets - 2 times 0x80, 0x00.
  auto content = [](size_t octets) {
    std::vector<uint8_t> bytes = {0x2A, 0x81};
    bytes.insert(bytes.end(), octets - 2, 0x80);
    bytes.push_back(0x00);
    return bytes;
  };
  const std::vector<uint8_t> longest = content(kLongestDottedArc);
  // DottedOidText takes bare content with no identifier or length, and returns no value when an
  // arc is too long.
  const std::optional<std::string> text = DottedOidText(longest);
  ASSERT_TRUE(text.has_value());
  // 2^889 has 268 decimal digits and ends in ...2 (2^889 mod 10: 889 = 1 mod 4).
  EXPECT_EQ(text->substr(0, 4), "1.2.");
  EXPECT_EQ(text->size(), 4u + 268u);
  EXPECT_EQ(text->back(), '2');
  const ObjectId printed = DecodeObjectId(test_support::Tlv(0x06, longest));
  // Decoding and then formatting must give the same text as converting the raw content directly.
  EXPECT_EQ(FormatDottedOid(printed), *text);

  // Both one octet over the limit and a 1 MiB arc must fail the conversion quickly. Decoding still
  // succeeds, and formatting the result gives "".
  for (const size_t octets : {kLongestDottedArc + 1, size_t{1} << 20}) {
    const std::vector<uint8_t> too_long = content(octets);
    EXPECT_FALSE(DottedOidText(too_long).has_value()) << octets;
    const ObjectId oid = DecodeObjectId(test_support::Tlv(0x06, too_long));
    ASSERT_EQ(oid.status, 0u) << octets;
    EXPECT_EQ(FormatDottedOid(oid), "") << octets;
  }
}

// ------------------------------------------------------------ BIT STRING

TEST(DerPrimitivesTest, BitStringConstruction) {
  const std::vector<uint8_t> ffff = Bytes("FF FF");
  // The constructor keeps only the first bitCount bits and zeroes the rest of the last byte. FF FF
  // with 12 bits becomes FF F0 with 4 unused bits, and with 9 bits it becomes FF 80.
  const BitString twelve(ffff, 12);
  EXPECT_EQ(twelve.status, 0u);
  EXPECT_EQ(Hex(twelve.bytes), "FF F0");
  EXPECT_EQ(twelve.unusedBits, 4);
  EXPECT_EQ(twelve.bitCount, 12u);
  EXPECT_EQ(Hex(EncodeBitString(twelve)), "03 03 04 FF F0");

  EXPECT_EQ(Hex(BitString(ffff, 9).bytes), "FF 80");
  EXPECT_EQ(BitString(ffff, 16).unusedBits, 0);
  // Zero bits encode as the unused-bits byte 00 alone.
  EXPECT_EQ(Hex(EncodeBitString(BitString(ffff, 0))), "03 01 00");
  // Fewer bytes than the bit count needs: nothing is read beyond them.
  const BitString short_source(ffff, 17);
  EXPECT_EQ(short_source.status, kMalformedDer);
  EXPECT_TRUE(short_source.bytes.empty());
  // A bit count of 0xFFFFFFFF needs far more bytes than the source has, and it is rejected like
  // the 17-bit case.
  EXPECT_EQ(BitString(ffff, 0xFFFFFFFF).status, kMalformedDer);
}

TEST(DerPrimitivesTest, EncodeBitStringOfAHandBuiltValue) {
  BitString value;
  value.bitCount = 24;
  value.bytes = Bytes("AB");  // shorter than its bit count says
  // The encoder pads to the bit count: 24 bits need 3 bytes, so AB is followed by two zero bytes
  // and the unused-bits byte is 00.
  EXPECT_EQ(Hex(EncodeBitString(value)), "03 04 00 AB 00 00");
}

TEST(DerPrimitivesTest, DecodeBitString) {
  struct Row {
    const char* name;
    const char* item;
    StatusCode status;
    uint32_t bit_count;
    uint8_t unused_bits;
    const char* bytes;
  };
  // The first content byte gives the unused bits, from 0 to 7, and bitCount is 8 * (content bytes
  // - 1) - unused. So "03 02 04 FF" holds 4 bits. Decoding leaves the unused bits as they came; it
  // does not clear them to zero.
  const Row rows[] = {
      {"twelve bits", "03 03 04 FF F0", 0, 12, 4, "FF F0"},
      {"unused bits kept as they came", "03 02 04 FF", 0, 4, 4, "FF"},
      {"no bits", "03 01 00", 0, 0, 0, ""},
      {"bytes after the content", "03 02 00 AA BB", 0, 8, 0, "AA"},
      {"wrong identifier", "04 03 04 FF F0", kMalformedDer, 0, 0, ""},
      {"empty content", "03 00", kMalformedDer, 0, 0, ""},
      {"empty content by indefinite length", "03 80 00 AA", kMalformedDer, 0, 0, ""},
      {"unused bits above 7", "03 02 08 FF", kMalformedDer, 0, 0, ""},
      {"unused bits without a byte", "03 01 03", kMalformedDer, 0, 0, ""},
      {"content past the item", "03 04 00 FF", kMalformedDer, 0, 0, ""},
      {"header cut", "03 83 00 01", kMalformedDer, 0, 0, ""},
      {"nothing", "", kMalformedDer, 0, 0, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const BitString value = DecodeBitString(Item(row.item));
    EXPECT_EQ(value.status, row.status);
    EXPECT_EQ(value.bitCount, row.bit_count);
    EXPECT_EQ(value.unusedBits, row.unused_bits);
    EXPECT_EQ(Hex(value.bytes), row.bytes);
  }
}

// ------------------------------------------------------------ Conversion

TEST(DerPrimitivesTest, Conversions) {
  // A ByteString with bytes keeps its failure status when converted to a CryptoBuffer.
  ByteString failed_bytes = Item("01 02");
  failed_bytes.status = kMalformedDer;
  const CryptoBuffer buffer = ToCryptoBuffer(failed_bytes);
  EXPECT_EQ(buffer.status, kMalformedDer);
  EXPECT_EQ(Hex(buffer.span()), "01 02");
  ByteString failed_empty;
  failed_empty.status = kMalformedDer;
  // An empty failed ByteString converts with status 0: the status is carried only when there are
  // bytes.
  EXPECT_EQ(ToCryptoBuffer(failed_empty).status, 0u);  // status not carried

  // The other direction follows the same rule: a failed hex parse with one byte held keeps
  // kHexDigit, while an empty failed buffer converts to status 0.
  CryptoBuffer hex_failed = CryptoBuffer::FromHex("0g");
  const ByteString back = ToByteString(hex_failed);
  EXPECT_EQ(back.status, kHexDigit);
  EXPECT_EQ(back.length(), 1u);
  CryptoBuffer empty_failed;
  empty_failed.status = kXorLengthMismatch;
  const ByteString none = ToByteString(empty_failed);
  EXPECT_EQ(none.status, 0u);
  EXPECT_TRUE(none.empty());
}

// ------------------------------------------------ Real data and hostile data

// Applies every decoder to every element of `content`, descending into
// constructed elements, and calls `check` on each element that decodes.
// Returns the first status of the walk itself (0 when every element was
// whole).
StatusCode Walk(std::span<const uint8_t> content, int depth,
                const std::function<void(std::span<const uint8_t>)>& check) {
  // The offset is advanced by NextElementView, so the loop ends when the last element reaches the
  // end of the content, or at the first framing failure.
  for (uint32_t offset = 0; offset < content.size();) {
    const DerView element = NextElementView(content, &offset);
    if (element.status != 0) return element.status;
    check(element.bytes);
    // A successful element holds at least its identifier and length, so reading its first byte
    // stays in bounds.
    const uint8_t tag = element.bytes[0];
    // Bit 0x20 marks a constructed element. Past depth 32, constructed elements are still checked
    // but not entered, which bounds the recursion on hostile nesting.
    if ((tag & 0x20) != 0 && depth < 32) {
      const DerView inner = ItemContentView(element.bytes);
      if (inner.status != 0) return inner.status;
      const StatusCode status = Walk(inner.bytes, depth + 1, check);
      if (status != 0) return status;
    }
  }
  return 0;
}

TEST(DerPrimitivesTest, RealCertificatesRoundTripThroughEveryDecoder) {
  const auto certificates = test_support::RealCertificates();
  ASSERT_GT(certificates.size(), 100u);
  // Indexed directly by the identifier byte of the universal types counted. OBJECT IDENTIFIER's 6
  // is the largest, so seven slots suffice.
  size_t counts[7] = {};  // by tag
  size_t sequences = 0;
  size_t big_integers = 0;
  for (const auto& certificate : certificates) {
    const StatusCode status = Walk(certificate, 0, [&](std::span<const uint8_t> element) {
      const ByteString item(element);
      switch (element[0]) {
        case kTagBoolean:
          EXPECT_EQ(Hex(EncodeBoolean(DecodeBoolean(item))), Hex(item));
          ++counts[kTagBoolean];
          break;
        case kTagInteger:
          // Non-negative integers (serial numbers, moduli, exponents) come
          // back byte for byte; negative ones read as positive by design.
          if (const DerView content = ItemContentView(element);
              !content.bytes.empty() && (content.bytes[0] & 0x80) == 0) {
            EXPECT_EQ(Hex(EncodeBigInteger(DecodeBigInteger(item))), Hex(item));
            ++big_integers;
          }
          // At most 6 bytes means at most 4 content bytes, which DecodeInteger32 reads whole, so
          // re-encoding the value must reproduce the item.
          if (item.length() <= 6) {
            StatusCode decoded = 1;
            const int32_t value = DecodeInteger32(item, &decoded);
            EXPECT_EQ(decoded, 0u);
            EXPECT_EQ(Hex(EncodeSignedInteger32(value)), Hex(item));
            ++counts[kTagInteger];
          }
          break;
        case kTagBitString: {
          const BitString value = DecodeBitString(item);
          EXPECT_EQ(value.status, 0u);
          EXPECT_EQ(Hex(EncodeBitString(value)), Hex(item));
          ++counts[kTagBitString];
          break;
        }
        case kTagOctetString:
          EXPECT_EQ(Hex(EncodeOctetString(DecodeOctetString(item))), Hex(item));
          ++counts[kTagOctetString];
          break;
        case kTagObjectId: {
          const ObjectId oid = DecodeObjectId(item);
          EXPECT_EQ(oid.status, 0u);
          EXPECT_EQ(Hex(EncodeObjectId(oid)), Hex(item)) << FormatDottedOid(oid);
          ++counts[kTagObjectId];
          break;
        }
        case kTagSequence:
          // Rebuilding a SEQUENCE from its content must reproduce the same header, length form
          // included.
          EXPECT_EQ(Hex(EncodeItem(kTagSequence, {SequenceContent(item)})), Hex(item));
          ++sequences;
          break;
        default: break;
      }
    });
    // Each certificate must walk to its end without a framing failure.
    EXPECT_EQ(status, 0u);
  }
  // Each counted type must occur at least once, so the round-trip checks above are not vacuous.
  for (uint8_t tag : {kTagBoolean, kTagInteger, kTagBitString, kTagOctetString, kTagObjectId}) {
    EXPECT_GT(counts[tag], 0u) << int{tag};
  }
  EXPECT_GT(sequences, 0u);
  EXPECT_GT(big_integers, 0u);
}

// Each prefix of a certificate, in a buffer of exactly its size (so the
// address sanitizer sees any read past it), decodes without reading
// outside it; the walk fails wherever the cut splits an element, and the
// lenient SEQUENCE content succeeds exactly when the cut falls between two
// of the certificate's top-level parts.
TEST(DerPrimitivesTest, EveryPrefixOfACertificate) {
  const auto certificates = test_support::RealCertificates();
  ASSERT_GE(certificates.size(), 3u);
  for (size_t which = 0; which < 3; ++which) {
    const std::vector<uint8_t>& full = certificates[which];
    SCOPED_TRACE(which);
    // Where the top-level parts (tbsCertificate, algorithm, signature) end.
    std::vector<size_t> boundaries;
    // The lenient SEQUENCE content of the whole certificate gives the header size and then,
    // element by element, the offsets where its top-level parts end.
    const DerView content = SequenceContentView(full);
    ASSERT_EQ(content.status, 0u);
    const size_t header_size = full.size() - content.bytes.size();
    boundaries.push_back(header_size);
    for (uint32_t offset = 0; offset < content.bytes.size();) {
      ASSERT_EQ(NextElementView(content.bytes, &offset).status, 0u);
      boundaries.push_back(header_size + offset);
    }
    // The last part must end exactly at the end of the certificate, or the boundary list would be
    // wrong.
    ASSERT_EQ(boundaries.back(), full.size());

    for (size_t size = 0; size <= full.size(); ++size) {
      // The prefix is copied into its own vector and trimmed, so memory ends as close to the cut
      // as the vector allows.
      std::vector<uint8_t> prefix(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(size));
      prefix.shrink_to_fit();
      const bool whole = size == full.size();
      const auto ignore = [](std::span<const uint8_t>) {};
      const StatusCode walked = Walk(prefix, 0, ignore);
      // Walk succeeds only on the whole certificate and on the empty prefix, where the loop runs
      // no steps. Every other cut splits the outer SEQUENCE.
      ASSERT_EQ(walked == 0, whole || size == 0) << size;

      const DerView cut_content = SequenceContentView(prefix);
      StatusCode parts = cut_content.status;
      // The lenient content read, followed by walking its elements, fails as soon as one top-level
      // part is cut. For size 0 the content read itself fails, and 0 is not a boundary.
      for (uint32_t offset = 0; parts == 0 && offset < cut_content.bytes.size();) {
        parts = NextElementView(cut_content.bytes, &offset).status;
      }
      const bool at_boundary =
          std::find(boundaries.begin(), boundaries.end(), size) != boundaries.end();
      ASSERT_EQ(parts == 0, at_boundary) << size;
    }
  }
}

// Hostile items for every decoder: none may read outside the item; the
// address sanitizer build catches any that does.
TEST(DerPrimitivesTest, HostileItemsAreRejectedWithinBounds) {
  struct Row {
    const char* name;
    const char* item;
    // When true, NextElementView must accept the item and move the offset to its end. When false,
    // it must fail and leave the offset at 0.
    bool framing_whole;  // the element itself fits; only its content is bad
  };
  const Row rows[] = {
      {"wrapping length", "30 84 FF FF FF FA", false},
      {"largest length", "04 84 FF FF FF FF", false},
      {"length past the end", "03 05 00 FF", false},
      {"header cut", "02 83 01 00", false},
      {"identifier only", "06", false},
      {"127 length bytes", "30 FF 01", false},
      {"unterminated subidentifier", "06 03 2A 86 86", true},
      {"bit string without content", "03 00", true},
      {"bit string with unused bits only", "03 01 07", true},
      {"integer without content", "02 00", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<uint8_t> bytes = Bytes(row.item);
    std::vector<uint8_t> exact(bytes.begin(), bytes.end());
    exact.shrink_to_fit();
    const std::span<const uint8_t> item(exact);
    uint32_t offset = 0;
    EXPECT_EQ(NextElementView(item, &offset).status == 0, row.framing_whole);
    EXPECT_EQ(offset, row.framing_whole ? item.size() : 0u);
    // The status starts at 0, so EXPECT_NE proves that DecodeInteger32 set it on an INTEGER row.
    StatusCode status = 0;
    (void)DecodeInteger32(item, &status);
    if (item[0] == kTagInteger) {
      EXPECT_NE(status, 0u);
    }
    (void)DecodeBoolean(item, &status);
    if (item[0] == kTagOctetString) {
      // The type-specific decoders are asserted to fail only on items with their own identifier,
      // since other identifiers are rejected anyway.
      EXPECT_NE(DecodeOctetString(item).status, 0u);
    }
    if (item[0] == kTagObjectId) {
      EXPECT_NE(DecodeObjectId(item).status, 0u);
    }
    if (item[0] == kTagBitString) {
      EXPECT_NE(DecodeBitString(item).status, 0u);
    }
    (void)SequenceContentView(item);
    (void)ItemContentView(item);
    (void)ReadLength(item);
  }
}

}  // namespace
}  // namespace orrery
