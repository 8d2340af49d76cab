/*
 * Tests the ByteString value type with gtest: construction from a pointer and length, deep copies
 * that carry status, FromHex parsing, Concat and SubRange starting at status 0, and equality and
 * ordering. Most tests are table-driven: each Row names a case, and SCOPED_TRACE tags any failing
 * expectation with that name. Expected bytes are written as the text Hex gives for a value,
 * upper-case pairs separated by spaces, so "a0ff" is expected as "A0 FF".
 */
#include "der/byte_string.h"

#include <gtest/gtest.h>

#include "tests/support/der.h"
#include "tests/support/pem.h"
#include "tests/support/vector_files.h"

namespace orrery {
namespace {

using test_support::Hex;

TEST(ByteStringTest, ConstructionFromBytes) {
  const uint8_t data[] = {0x30, 0x00};
  const ByteString none(data, 0);
  EXPECT_EQ(none.status, 0u);
  EXPECT_EQ(none.length(), 0u);
  EXPECT_EQ(none.bytes.capacity(), 0u);  // no buffer for an empty value
  EXPECT_TRUE(none.Equals(ByteString()));
  // A null pointer with a non-zero length gives no bytes; only emptiness is checked here, not the
  // status.
  EXPECT_TRUE(ByteString(nullptr, 5).empty());

  const ByteString two(data, 2);
  EXPECT_EQ(Hex(two), "30 00");
  EXPECT_EQ(two.length(), 2u);
}

TEST(ByteStringTest, CopiesAreDeepAndCarryStatus) {
  ByteString failed = ByteString::FromHex("01 02");
  failed.status = kMalformedDer;
  ByteString copy(failed);
  EXPECT_EQ(copy.status, kMalformedDer);
  // Writing through the copy and then reading the original shows the copy has its own buffer.
  copy.bytes[0] = 0xFF;
  EXPECT_EQ(Hex(failed), "01 02");

  ByteString assigned = ByteString::FromHex("AA BB CC");
  assigned = failed;
  EXPECT_EQ(assigned.status, kMalformedDer);
  EXPECT_EQ(Hex(assigned), "01 02");
  // Assigning a value to itself through a reference must leave its bytes intact.
  const ByteString& self = assigned;
  assigned = self;
  EXPECT_EQ(Hex(assigned), "01 02");
}

TEST(ByteStringTest, FromHex) {
  struct Row {
    const char* name;
    const char* text;
    StatusCode status;
    const char* bytes;
  };
  // Whitespace may only fall between whole pairs, so "3 0" fails like an odd digit count; every
  // failure leaves no bytes.
  const Row rows[] = {
      {"empty", "", 0, ""},
      {"spaced", "30 03 02 01 05", 0, "30 03 02 01 05"},
      {"packed lower case", "a0ff", 0, "A0 FF"},
      {"odd digit count", "30 0", kMalformedDer, ""},
      {"split byte", "3 0", kMalformedDer, ""},
      {"not hex", "3g", kMalformedDer, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ByteString value = ByteString::FromHex(row.text);
    EXPECT_EQ(value.status, row.status);
    EXPECT_EQ(Hex(value), row.bytes);
  }
}

TEST(ByteStringTest, ConcatStartsAtStatusZero) {
  ByteString empty;
  empty.status = kMalformedDer;
  ByteString ab = ByteString::FromHex("61 62");
  // Neither operand's status reaches the result, not even the failed empty one's.
  ab.status = kTimeText;
  const ByteString joined = empty.Concat(ab);
  EXPECT_EQ(joined.status, 0u);
  EXPECT_EQ(Hex(joined), "61 62");
  EXPECT_EQ(Hex(ab.Concat(ab)), "61 62 61 62");
  EXPECT_TRUE(ByteString().Concat(ByteString()).empty());
}

TEST(ByteStringTest, SubRange) {
  const ByteString value = ByteString::FromHex("00 11 22 33 44");
  struct Row {
    const char* name;
    uint32_t first;
    uint32_t last;
    const char* bytes;
  };
  // For this 5-byte value, (5, 4) is the empty range just past the end, while (2, 5) gives nothing
  // rather than the three bytes that do exist. The two huge rows test bounds at 2^32 - 1.
  const Row rows[] = {
      {"whole value", 0, 4, "00 11 22 33 44"},
      {"middle", 1, 3, "11 22 33"},
      {"single byte", 4, 4, "44"},
      {"last = first - 1 is empty", 3, 2, ""},
      {"empty at the end", 5, 4, ""},
      // Outside the value: nothing, never bytes from beyond it.
      {"last past the end", 2, 5, ""},
      {"first past last + 1", 4, 1, ""},
      {"huge last", 0, 0xFFFFFFFF, ""},
      {"huge first", 0xFFFFFFFF, 0xFFFFFFFE, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ByteString range = value.SubRange(row.first, row.last);
    EXPECT_EQ(range.status, 0u);
    EXPECT_EQ(Hex(range), row.bytes);
  }
  ByteString failed = value;
  failed.status = kMalformedDer;
  // A failed source still yields status 0 from SubRange.
  EXPECT_EQ(failed.SubRange(0, 1).status, 0u);
}

TEST(ByteStringTest, EqualsAndGreaterThan) {
  struct Row {
    const char* name;
    const char* a;
    const char* b;
    bool equals;
    bool a_greater;
  };
  // Bytes compare as unsigned, so 80 ranks above 7F; the first differing byte decides, so 01 FF is
  // below 02 00.
  const Row rows[] = {
      {"both empty", "", "", true, false},
      {"abc against ab", "61 62 63", "61 62", false, true},
      {"ab against abc", "61 62", "61 62 63", false, false},
      {"ab against ab", "61 62", "61 62", true, false},
      {"unsigned bytes", "80", "7F", false, true},
      {"first difference decides", "01 FF", "02 00", false, false},
      {"empty before anything", "", "00", false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ByteString a = ByteString::FromHex(row.a);
    const ByteString b = ByteString::FromHex(row.b);
    EXPECT_EQ(a.Equals(b), row.equals);
    EXPECT_EQ(a.GreaterThan(b), row.a_greater);
  }
  ByteString failed = ByteString::FromHex("01");
  failed.status = kMalformedDer;
  EXPECT_TRUE(failed.Equals(ByteString::FromHex("01")));  // status is not compared
}

}  // namespace
}  // namespace orrery
