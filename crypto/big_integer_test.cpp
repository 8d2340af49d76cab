/*
 * Tests the fixed-capacity signed integer against hand-written tables, vector files, slower
 * reference routines and OpenSSL's BIGNUM. A stored value is its limbs, least significant first,
 * plus a sign flag that stands for an infinite run of 0xffffffff fill limbs above the top limb. A
 * status field records failures. The tables are written in a compact text form that
 * FromRepresentation and Representation turn into values and back. Random tests use fixed seeds so
 * that a failing case comes back on every run. WorkingInteger holds twice as many limbs and is
 * used where a stored value would overflow.
 */
#include "crypto/big_integer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/big_integer.h"
#include "tests/support/vector_files.h"

namespace orrery {
namespace {

using test_support::FromSignedHex;
using test_support::Hex;
using test_support::Widen;

// Representations are written as limbs in hex, most significant first,
// followed by "-" when `sign` is set: "00000001 00000000" has limbCount 2,
// limbs[1] = 1, limbs[0] = 0, sign 0.
BigInteger FromRepresentation(const std::string& text) {
  // Whitespace splits the tokens, so "-" may sit anywhere in the text and every other token is one
  // limb.
  std::istringstream in(text);
  std::vector<uint32_t> limbs;
  BigInteger value;
  for (std::string token; in >> token;) {
    if (token == "-") {
      value.sign = 1;
    } else {
      // std::stoul throws on a token with no hex digits, so a malformed table row stops the test
      // instead of reading as zero.
      limbs.push_back(static_cast<uint32_t>(std::stoul(token, nullptr, 16)));
    }
  }
  // The text is read most significant first, so the limbs are stored in reverse: "00000001
  // 00000000" gives limbs[0] = 0, limbs[1] = 1.
  value.limbCount = static_cast<uint32_t>(limbs.size());
  for (size_t i = 0; i < limbs.size(); ++i) value.limbs[i] = limbs[limbs.size() - 1 - i];
  return value;
}

// This is the inverse of FromRepresentation. It prints exactly limbCount limbs, top first, so
// redundant zero or fill limbs stay visible to the tables.
template <uint32_t C>
std::string Representation(const BasicBigInteger<C>& value) {
  std::string text;
  // Twelve bytes hold the eight digits of "%08x" for a 32-bit limb and the terminator.
  char limb[12];
  // Counting `i-- > 0` walks from limbCount - 1 down to 0 without wrapping the unsigned index. A
  // limbCount of 0 prints nothing.
  for (uint32_t i = value.limbCount; i-- > 0;) {
    std::snprintf(limb, sizeof(limb), "%08x", value.limbs[i]);
    if (!text.empty()) text += ' ';
    text += limb;
  }
  // The sign goes last, as the separate token that FromRepresentation looks for.
  if (value.sign != 0) text += " -";
  return text;
}

// A value of n limbs, each equal to `limb`.
BigInteger Repeated(uint32_t n, uint32_t limb) {
  BigInteger value;
  value.limbCount = n;
  // Only the first n limbs are written; the limbs above them are not touched.
  for (uint32_t i = 0; i < n; ++i) value.limbs[i] = limb;
  return value;
}

// Only the bytes are compared, so tests that need the status check it on its own.
std::string BytesHex(const CryptoBuffer& buffer) { return test_support::ToHex(buffer.bytes); }

// A value is normalised when Normalize removes no limb, and its sign must be exactly 0 or 1.
bool IsNormalised(const BigInteger& value) {
  BigInteger copy = value;
  copy.Normalize();
  return copy.limbCount == value.limbCount && value.sign <= 1;
}

// ---------------------------------------------------------------------------
// Conversions.

TEST(BigIntegerTest, FromBytesKeepsEveryLimbOfTheInput) {
  struct Row {
    const char* name;
    std::string input_hex;
    StatusCode status;
    const char* representation;
  };
  // Each byte is two hex digits, so 8 * MaxLimbs digits are exactly 4 * MaxLimbs bytes, the
  // largest input that fits.
  const std::string max_bytes(8 * MaxLimbs, 'f');
  const std::vector<Row> rows = {
      {"empty", "", 0, "00000000"},
      {"leading zero bytes stay in the top limb", "000001", 0, "00000001"},
      {"five bytes take two limbs", "0100000000", 0, "00000001 00000000"},
      {"leading zero limb is not dropped", "0000000000000080", 0, "00000000 00000080"},
      {"4 MaxLimbs bytes (320) fill every limb", max_bytes, 0, nullptr},
      {"one byte more is too many", "01" + max_bytes, kIntegerTooLarge, "00000000"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<uint8_t> bytes = test_support::HexBytes(row.input_hex);
    const BigInteger value = BigInteger::FromBytes(CryptoBuffer(std::span<const uint8_t>(bytes)));
    EXPECT_EQ(value.status, row.status);
    // A null representation marks the full-width row, whose text would be too long to write out.
    // It is checked by limb count and by value instead.
    if (row.representation != nullptr) {
      EXPECT_EQ(Representation(value), row.representation);
    } else {
      EXPECT_EQ(value.limbCount, MaxLimbs);
      EXPECT_TRUE(Equals(value, Repeated(MaxLimbs, 0xFFFFFFFFu)));
    }
  }
}

// Digits are grouped from the right: "123456789abcdef0f" becomes the limbs "abcdef0f", "23456789"
// and "1". Invalid text gives zero and, unlike FromBytes, leaves the status at 0.
TEST(BigIntegerTest, FromHexGroupsEightDigitsFromTheRight) {
  struct Row {
    const char* text;
    const char* representation;
  };
  const Row rows[] = {
      {"11", "00000011"},
      {"10001", "00010001"},
      {"100000000", "00000001 00000000"},
      {"0", "00000000"},
      {"123456789abcdef0f", "00000001 23456789 abcdef0f"},
      {"00000000ffffffff", "00000000 ffffffff"},
      {"ABCDEF", "00abcdef"},
      // Text that is no constant: zero.
      {"", "00000000"},
      {"12g4", "00000000"},
      {"-1", "00000000"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const BigInteger value = BigInteger::FromHex(row.text);
    EXPECT_EQ(Representation(value), row.representation);
    EXPECT_EQ(value.status, 0u);
  }
  // A null pointer gives zero, as empty text does.
  EXPECT_TRUE(BigInteger::FromHex(nullptr).IsZero());
  EXPECT_EQ(BigInteger::FromHex(std::string(8 * MaxLimbs, 'f').c_str()).limbCount, MaxLimbs);
  // One digit past the 8 * MaxLimbs that fit gives zero, not a truncated value.
  EXPECT_TRUE(BigInteger::FromHex(std::string(8 * MaxLimbs + 1, 'f').c_str()).IsZero());
  EXPECT_EQ(Representation(BigInteger::FromSmall(0xFFFF)), "0000ffff");
}

// The rows cover output that is padded on the left, output that is exactly long enough, and output
// one byte too short. A short length sets kIntegerTooLongForLength and yields no bytes. Only
// significant bytes count against the length, so three limbs holding 0x0102 fit in two bytes.
TEST(BigIntegerTest, ToBytesRightAlignsTheSignificantBytes) {
  struct Row {
    const char* name;
    const char* representation;
    uint32_t length;
    StatusCode status;
    const char* output_hex;
  };
  const Row rows[] = {
      {"zero into four bytes", "00000000", 4, 0, "00000000"},
      {"zero into no bytes", "00000000", 0, 0, ""},
      {"exactly the significant bytes", "00000102", 2, 0, "0102"},
      {"padded on the left", "00000102", 5, 0, "0000000102"},
      {"one byte short", "00000102", 1, kIntegerTooLongForLength, ""},
      {"redundant zero limbs count for nothing", "00000000 00000000 00000102", 2, 0, "0102"},
      {"two limbs", "00000001 00000000", 5, 0, "0100000000"},
      {"sign is not looked at", "ffffff80 -", 4, 0, "ffffff80"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const CryptoBuffer bytes = FromRepresentation(row.representation).ToBytes(row.length);
    EXPECT_EQ(bytes.status, row.status);
    EXPECT_EQ(BytesHex(bytes), row.output_hex);
  }
}

// Leading fill bytes are dropped: 0x00 for a non-negative value and 0xff for a negative one. No
// sign byte is added, so 0x80 and -128 both give "80". ByteLength counts the significant bytes of
// the stored limbs whatever the sign is, so -1 reports 4. Zero gives a single 0x00 byte but a
// ByteLength of 0.
TEST(BigIntegerTest, ToMinimalBytesDropsFillBytesAndAddsNoSignByte) {
  struct Row {
    const char* representation;
    const char* output_hex;
    uint32_t byte_length;
  };
  const Row rows[] = {
      {"00000080", "80", 1},
      {"00000000", "00", 0},
      {"ffffffff -", "ff", 4},
      {"ffffff80 -", "80", 4},
      // -129: the top remaining byte is below 0x80 and stays alone.
      {"ffffff7f -", "7f", 4},
      {"00000100", "0100", 2},
      {"00000000 00000080", "80", 1},
      {"00000001 00000000", "0100000000", 5},
      // -2^32: its image holds no fill byte to drop.
      {"00000000 -", "00000000", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.representation);
    const BigInteger value = FromRepresentation(row.representation);
    const CryptoBuffer bytes = value.ToMinimalBytes();
    EXPECT_EQ(BytesHex(bytes), row.output_hex);
    EXPECT_EQ(bytes.status, 0u);
    EXPECT_EQ(value.ByteLength(), row.byte_length);
  }
}

// Setting the low bit of the first byte makes the top byte nonzero. ByteLength must then equal the
// length, and the limb count is the length rounded up to whole limbs: 5 bytes take 2 limbs.
TEST(BigIntegerTest, BytesRoundTripAtEveryLength) {
  std::mt19937_64 rng(7);
  for (uint32_t length = 1; length <= 4 * MaxLimbs; ++length) {
    std::vector<uint8_t> bytes(length);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
    bytes[0] |= 1;
    const BigInteger value = BigInteger::FromBytes(std::span<const uint8_t>(bytes));
    ASSERT_EQ(value.limbCount, (length + 3) / 4);
    ASSERT_EQ(value.ByteLength(), length);
    ASSERT_EQ(value.ToBytes(length).bytes, bytes);
  }
}

// ---------------------------------------------------------------------------
// Representation.

TEST(BigIntegerTest, NormalizeAndExtendToKeepTheValue) {
  struct Row {
    const char* representation;
    const char* normalised;
    uint32_t extend_to;
    const char* extended;
  };
  const Row rows[] = {
      {"00000000 00000000", "00000000", 3, "00000000 00000000 00000000"},
      {"ffffffff ffffffff -", "ffffffff -", 3, "ffffffff ffffffff ffffffff -"},
      // -2^32: the zero limb is not the fill limb and stays.
      {"ffffffff 00000000 -", "00000000 -", 1, "ffffffff 00000000 -"},
      {"00000000 80000000", "80000000", 2, "00000000 80000000"},
      {"00000005", "00000005", 0, "00000005"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.representation);
    BigInteger value = FromRepresentation(row.representation);
    BigInteger normalised = value;
    normalised.Normalize();
    EXPECT_EQ(Representation(normalised), row.normalised);
    EXPECT_TRUE(Equals(value, normalised));
    value.ExtendTo(row.extend_to);
    EXPECT_EQ(Representation(value), row.extended);
  }
  // A target above MaxLimbs stops at MaxLimbs.
  BigInteger value = BigInteger::FromSmall(1);
  value.ExtendTo(1000);
  EXPECT_EQ(value.limbCount, MaxLimbs);
}

// A limbCount of 0 is read as one limb, which is why the 7 is still seen. A limbCount of 1000 is
// read as MaxLimbs, whose top limb 1 has one significant byte: ByteLength is 4 * MaxLimbs - 3. The
// shifts must also stay inside the limb array with these counts.
TEST(BigIntegerTest, OutOfRangeLimbCountsAreClamped) {
  BigInteger none = BigInteger::FromSmall(7);
  none.limbCount = 0;
  BigInteger too_many = Repeated(MaxLimbs, 1);
  too_many.limbCount = 1000;
  EXPECT_EQ(none.ToMinimalBytes().bytes, std::vector<uint8_t>{7});
  EXPECT_EQ(too_many.ByteLength(), 4 * MaxLimbs - 3);
  EXPECT_TRUE(Equals(Add(none, too_many), Add(BigInteger::FromSmall(7), Repeated(MaxLimbs, 1))));
  ShiftInLimb(too_many, 5);
  ShiftOutLimb(none);
  EXPECT_TRUE(none.IsZero());
}

TEST(BigIntegerTest, SetBitGrowsTheValue) {
  BigInteger value;
  // Bit 95 lies in limb 2, so the value grows from no limbs to three.
  value.SetBit(95);
  value.SetBit(0);
  EXPECT_EQ(Representation(value), "80000000 00000000 00000001");
  EXPECT_TRUE(value.TestBit(95));
  EXPECT_FALSE(value.TestBit(94));
  EXPECT_EQ(value.BitLength(), 96u);
  // A bit index past the capacity is ignored and the limb count stays 3.
  value.SetBit(32 * MaxLimbs);
  EXPECT_EQ(value.limbCount, 3u);
}

// ---------------------------------------------------------------------------
// Addition, subtraction, comparison.

TEST(BigIntegerTest, AddAndSubtractFollowTheWidthRule) {
  struct Row {
    const char* name;
    const char* a;
    const char* b;
    const char* sum;         // Add: not normalised
    const char* difference;  // Subtract: normalised
  };
  // clang-format off
  const Row rows[] = {
      {"carry out of one limb grows the sum", "ffffffff", "00000001", "00000001 00000000",
       "fffffffe"},
      {"two negatives", "ffffffff -", "ffffffff -", "fffffffe -", "00000000"},
      {"top bit carries into a new limb", "80000000", "80000000", "00000001 00000000",
       "00000000"},
      {"negative overflow takes fffffffe", "00000000 -", "00000000 -",
       "fffffffe 00000000 -", "00000000"},
      {"mixed signs never overflow", "00000005", "fffffffd -", "00000002", "00000008"},
      {"shorter operand is extended with its fill limb", "00000001 00000001", "ffffffff -",
       "00000001 00000000", "00000001 00000002"},
      {"redundant limbs stay in a sum", "00000000 00000001", "00000001", "00000000 00000002",
       "00000000"},
      {"zero minus one", "00000000", "00000001", "00000001", "ffffffff -"},
      {"difference drops the fill limb", "00000001", "00000001 00000000", "00000001 00000001",
       "00000001 -"},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const BigInteger a = FromRepresentation(row.a);
    const BigInteger b = FromRepresentation(row.b);
    EXPECT_EQ(Representation(Add(a, b)), row.sum);
    EXPECT_EQ(Representation(Subtract(a, b)), row.difference);
    BigInteger in_place = a;
    // AddInPlace must leave an earlier status in place, so kIntegerTooLarge is set on purpose
    // before the call.
    in_place.status = kIntegerTooLarge;
    AddInPlace(in_place, b);
    EXPECT_EQ(Representation(in_place), row.sum);
    EXPECT_EQ(in_place.status, kIntegerTooLarge);
    in_place = a;
    SubtractInPlace(in_place, b);
    // Equals is used because SubtractInPlace keeps the operands' width while the table holds the
    // normalised difference.
    EXPECT_TRUE(Equals(in_place, FromRepresentation(row.difference)));
  }
  // SubtractInPlace keeps the operands' width.
  BigInteger a = FromRepresentation("00000001 00000001");
  SubtractInPlace(a, FromRepresentation("00000001"));
  EXPECT_EQ(Representation(a), "00000001 00000000");
  a = FromRepresentation("00000000 00000001");
  // Both operands are the same object here, and the result still keeps two limbs.
  SubtractInPlace(a, a);
  EXPECT_EQ(Representation(a), "00000000 00000000");
}

// Any result that does not fit MaxLimbs limbs comes back as zero instead of wrapping. Example:
// all_ones + 1 is 2^(32 MaxLimbs).
TEST(BigIntegerTest, ResultsBeyondCapacityAreZero) {
  const BigInteger all_ones = Repeated(MaxLimbs, 0xFFFFFFFFu);
  const BigInteger one = BigInteger::FromSmall(1);
  EXPECT_TRUE(Add(all_ones, one).IsZero());
  // -2^(32 MaxLimbs) still fits (zero limbs and the sign); one less does
  // not.
  const BigInteger lowest = Subtract(test_support::Negate(all_ones), one);
  EXPECT_EQ(lowest.limbCount, MaxLimbs);
  EXPECT_EQ(lowest.sign, 1u);
  EXPECT_EQ(lowest.ByteLength(), 0u);
  EXPECT_TRUE(Subtract(lowest, one).IsZero());
  EXPECT_TRUE(Subtract(one, test_support::Negate(all_ones)).IsZero());
  EXPECT_TRUE(MultiplyLimb(all_ones, 2).IsZero());
  // Doubling limbs of 1 gives limbs of 2 with no carry, so the full width still fits.
  EXPECT_EQ(MultiplyLimb(Repeated(MaxLimbs, 1), 2).limbCount, MaxLimbs);
  EXPECT_TRUE(Multiply(all_ones, all_ones).IsZero());
  BigInteger top = all_ones;
  top.status = kIntegerTooLarge;
  // The overflowing shift zeroes the value. The status set beforehand is still there afterwards.
  ShiftInLimb(top, 1);
  EXPECT_TRUE(top.IsZero());
  EXPECT_EQ(top.status, kIntegerTooLarge);
  // The same operations fit in a working value.
  const WorkingInteger wide = Widen(all_ones);
  EXPECT_EQ(Multiply(wide, wide).limbCount, 2 * MaxLimbs);
  EXPECT_EQ(Hex(Add(wide, Widen(one))), "1" + std::string(8 * MaxLimbs, '0'));
  // Narrowing a working value that does not fit the smaller capacity gives zero.
  EXPECT_TRUE(ChangeCapacity<MaxLimbs>(Add(wide, Widen(one))).IsZero());
}

// The rows cover equal values of different widths, mixed signs, and two negatives. -2^32
// ("00000000 -") is below -1 ("ffffffff -") even though its limb is smaller.
TEST(BigIntegerTest, ComparisonsAreSigned) {
  struct Row {
    const char* a;
    const char* b;
    bool at_least;
    bool equal;
  };
  const Row rows[] = {
      {"00000001", "00000001", true, true},
      {"00000000 00000001", "00000001", true, true},
      {"ffffffff ffffffff -", "ffffffff -", true, true},
      {"00000001", "ffffffff -", true, false},
      {"ffffffff -", "00000001", false, false},
      {"80000000", "7fffffff", true, false},
      {"00000000 -", "ffffffff -", false, false},
      {"00000001 00000000", "ffffffff", true, false},
      {"00000000", "00000000 00000000", true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.a) + " vs " + row.b);
    const BigInteger a = FromRepresentation(row.a);
    const BigInteger b = FromRepresentation(row.b);
    EXPECT_EQ(IsAtLeast(a, b), row.at_least);
    // b >= a holds exactly when a < b or the two are equal, which is derived from the row's answer
    // for a >= b.
    EXPECT_EQ(IsAtLeast(b, a), !row.at_least || row.equal);
    EXPECT_EQ(Equals(a, b), row.equal);
    EXPECT_EQ(Differs(a, b), !row.equal);
  }
}

// ---------------------------------------------------------------------------
// Shifts and products by one limb.

TEST(BigIntegerTest, ShiftsAndLimbProducts) {
  struct Row {
    const char* name;
    const char* a;
    const char* shifted_in;   // ShiftInLimb(a, 7)
    const char* shifted_out;  // ShiftOutLimb(a)
    const char* halved;       // ShiftRightOne(a)
    const char* times_limb;   // MultiplyLimb(a, 0xffffffff)
  };
  // clang-format off
  const Row rows[] = {
      {"one limb", "00000005", "00000005 00000007", "00000000", "00000002",
       "00000004 fffffffb"},
      {"zero does not grow", "00000000", "00000007", "00000000", "00000000",
       "00000000 00000000"},
      {"zero top limb is shifted out", "00000000 00000001", "00000001 00000007", "00000000",
       "00000000 00000000", "00000000 00000000 ffffffff"},
      {"two limbs", "00000001 00000000", "00000001 00000000 00000007", "00000001",
       "00000000 80000000", "00000000 ffffffff 00000000"},
      {"top limb all ones", "ffffffff", "ffffffff 00000007", "00000000", "7fffffff",
       "fffffffe 00000001"},
      {"minus one", "ffffffff -", "00000007 -", "ffffffff -", "ffffffff -", "00000001 -"},
      {"minus three", "fffffffd -", "fffffffd 00000007 -", "ffffffff -", "fffffffe -",
       "fffffffd 00000003 -"},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const BigInteger a = FromRepresentation(row.a);
    BigInteger value = a;
    ShiftInLimb(value, 7);
    EXPECT_EQ(Representation(value), row.shifted_in);
    value = a;
    ShiftOutLimb(value);
    EXPECT_EQ(Representation(value), row.shifted_out);
    value = a;
    ShiftRightOne(value);
    EXPECT_EQ(Representation(value), row.halved);
    EXPECT_EQ(Representation(MultiplyLimb(a, 0xFFFFFFFFu)), row.times_limb);
  }
}

// ---------------------------------------------------------------------------
// Division.

TEST(BigIntegerTest, DivisionEdgeCases) {
  struct Row {
    const char* name;
    const char* a;
    const char* m;
    const char* quotient;
    const char* remainder;
    const char* mod;
  };
  // clang-format off
  const Row rows[] = {
      {"13 by 4", "d", "4", "3", "1", "1"},
      {"-12 mod 4", "-c", "4", "0", "0", "0"},
      {"-13 mod 4", "-d", "4", "0", "0", "3"},
      {"dividend below divisor", "3", "100000000", "0", "3", "3"},
      {"equal", "123456789abcdef", "123456789abcdef", "1", "0", "0"},
      {"zero dividend", "0", "7", "0", "0", "0"},
      {"zero divisor", "7", "0", "0", "0", "0"},
      {"negative divisor", "7", "-2", "0", "0", "0"},
      // A quotient limb estimated from the top limbs is one too large here
      // and the divisor must be added back.
      {"add back", "800000000000000000000003", "200000000000000000000001", "3",
       "200000000000000000000000", "200000000000000000000000"},
      {"add back in the second limb", "7fffffff800000000000000000000000",
       "800000000000000000000001", "fffffffe", "7fffffffffffffff00000002",
       "7fffffffffffffff00000002"},
      {"add back in the first limb", "80000000000000000000000000000003",
       "200000000000000000000001", "3ffffffff", "1ffffffffffffffc00000004",
       "1ffffffffffffffc00000004"},
      {"add back after a corrected estimate", "280000001fffffffe00000000",
       "2ffffffffffffffff", "d5555555", "2fffffffed5555555", "2fffffffed5555555"},
      {"estimate corrected once", "800000018000000100000001", "8000000000000001", "100000002",
       "7fffffffffffffff", "7fffffffffffffff"},
      {"estimate corrected twice", "ffffffff7fffffff7fffffff", "80000001ffffffff", "1fffffff7",
       "137ffffff6", "137ffffff6"},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const BigInteger a = FromSignedHex(row.a);
    const BigInteger m = FromSignedHex(row.m);
    // The outputs start at 99, so every row shows that DivMod overwrites them, including the rows
    // that give zero.
    BigInteger quotient = BigInteger::FromSmall(99);
    BigInteger remainder = BigInteger::FromSmall(99);
    DivMod(a, m, quotient, remainder);
    EXPECT_EQ(Hex(quotient), row.quotient);
    EXPECT_EQ(Hex(remainder), row.remainder);
    EXPECT_TRUE(IsNormalised(quotient));
    EXPECT_TRUE(IsNormalised(remainder));
    EXPECT_EQ(Hex(Divide(a, m)), row.quotient);
    EXPECT_EQ(Hex(Mod(a, m)), row.mod);
    // ModLimb is only compared where the divisor is one non-negative limb, the only case where it
    // has a single-limb equivalent.
    if (m.limbCount == 1 && m.sign == 0) {
      EXPECT_EQ(ModLimb(a, m.limbs[0]), Mod(a, m).limbs[0]);
    }
  }
  // The outputs may be the operands themselves.
  BigInteger a = FromSignedHex("1234567890abcdef1234");
  BigInteger m = FromSignedHex("fedcba987");
  // The quotient is written into a and the remainder into m, so DivMod must finish reading both
  // operands before it writes either output.
  DivMod(a, m, a, m);
  EXPECT_EQ(Hex(a), "124924923f7");
  EXPECT_EQ(Hex(m), "c30c20bf3");
}

// For a < m * 2^32, QuotientLimb returns the largest q with q * m <= a. For example,
// fffffffe00000001 is (2^32 - 1)^2, so dividing by ffffffff gives ffffffff, while fffffffe00000000
// is one less and gives fffffffe.
TEST(BigIntegerTest, QuotientLimbIsTheLargestFittingLimb) {
  struct Row {
    const char* a;
    const char* m;
    uint32_t quotient;
  };
  const Row rows[] = {
      {"7", "2", 3},
      {"0", "5", 0},
      {"fffffffe00000001", "ffffffff", 0xFFFFFFFFu},
      {"fffffffeffffffff", "ffffffff", 0xFFFFFFFFu},
      {"fffffffe00000000", "ffffffff", 0xFFFFFFFEu},
      {"282174a9876542fb5aa34e8e", "123456789abcdef01", 0x23456789},
      // Outside the contract: a quotient too large saturates, a negative
      // dividend or a non-positive divisor gives 0 and never loops.
      {"10000000000000000", "1", 0xFFFFFFFFu},
      {"-1", "3", 0},
      {"5", "0", 0},
      {"5", "-1", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.a) + " / " + row.m);
    EXPECT_EQ(QuotientLimb(FromSignedHex(row.a), FromSignedHex(row.m)), row.quotient);
  }
}

// ---------------------------------------------------------------------------
// Vector files.

std::vector<test_support::RspRecord> BignumVectors(const char* file) {
  // The path is relative to the test vector directory, and every call reads the file afresh.
  return test_support::ReadRspFile(
      test_support::VectorPath(std::string("bignum/boringssl/") + file));
}

// Fits: whether every named field of the record fits a stored value.
bool Fits(const test_support::RspRecord& record) {
  // Only digit counts are compared: a '-' is skipped, and more than 8 * MaxLimbs hex digits cannot
  // fit a stored value.
  for (const auto& field : record.fields) {
    std::string_view value = field.second;
    if (!value.empty() && value.front() == '-') value.remove_prefix(1);
    if (value.size() > 8 * MaxLimbs) return false;
  }
  return true;
}

// Sums are not filtered with Fits, so every record in the file has to fit.
TEST(BigIntegerVectorTest, Sums) {
  int checked = 0;
  for (const auto& record : BignumVectors("sum_tests.txt")) {
    SCOPED_TRACE(record.line);
    const BigInteger a = FromSignedHex(record.Get("A"));
    const BigInteger b = FromSignedHex(record.Get("B"));
    const BigInteger sum = FromSignedHex(record.Get("Sum"));
    // Each sum also checks that Add commutes and that Subtract undoes it in both directions.
    EXPECT_TRUE(Equals(Add(a, b), sum)) << Hex(Add(a, b));
    EXPECT_TRUE(Equals(Add(b, a), sum));
    EXPECT_TRUE(Equals(Subtract(sum, b), a));
    EXPECT_TRUE(Equals(Subtract(sum, a), b));
    ++checked;
  }
  // A floor on the checked count makes a missing or truncated file fail instead of passing with no
  // records.
  EXPECT_GT(checked, 600);
}

TEST(BigIntegerVectorTest, Products) {
  int checked = 0;
  for (const auto& record : BignumVectors("product_tests.txt")) {
    // Records too wide for a stored value are skipped and do not count.
    if (!Fits(record)) continue;
    SCOPED_TRACE(record.line);
    const BigInteger a = FromSignedHex(record.Get("A"));
    if (record.Has("Square")) {
      EXPECT_TRUE(Equals(Multiply(a, a), FromSignedHex(record.Get("Square"))));
    } else {
      const BigInteger b = FromSignedHex(record.Get("B"));
      const BigInteger product = FromSignedHex(record.Get("Product"));
      EXPECT_TRUE(Equals(Multiply(a, b), product)) << Hex(Multiply(a, b));
      EXPECT_TRUE(IsNormalised(Multiply(a, b)));
    }
    ++checked;
  }
  EXPECT_GT(checked, 250);
  // The power is built by E repeated multiplications using only the low limb of E. The text is
  // then compared with the file's hex, so Hex must print it the same way.
  for (const auto& record : BignumVectors("exp_tests.txt")) {
    SCOPED_TRACE(record.line);
    const BigInteger a = FromSignedHex(record.Get("A"));
    BigInteger power = BigInteger::FromSmall(1);
    for (uint32_t e = FromSignedHex(record.Get("E")).limbs[0]; e > 0; --e)
      power = Multiply(power, a);
    EXPECT_EQ(Hex(power), record.Get("Exp"));
  }
}

TEST(BigIntegerVectorTest, Quotients) {
  int checked = 0;
  for (const auto& record : BignumVectors("quotient_tests.txt")) {
    SCOPED_TRACE(record.line);
    const BigInteger a = FromSignedHex(record.Get("A"));
    const BigInteger b = FromSignedHex(record.Get("B"));
    const BigInteger remainder = FromSignedHex(record.Get("Remainder"));
    // Negative divisors are skipped, since DivMod and Mod give zero for them.
    if (b.sign != 0) continue;
    if (a.sign == 0) {
      BigInteger q;
      BigInteger r;
      DivMod(a, b, q, r);
      EXPECT_TRUE(Equals(q, FromSignedHex(record.Get("Quotient"))));
      EXPECT_TRUE(Equals(r, remainder));
      EXPECT_TRUE(Equals(Mod(a, b), remainder));
    } else {
      // The file truncates towards zero; Mod is never negative.
      const BigInteger expected = remainder.sign != 0 ? Add(remainder, b) : remainder;
      EXPECT_TRUE(Equals(Mod(a, b), expected)) << Hex(Mod(a, b));
    }
    ++checked;
  }
  EXPECT_GT(checked, 180);
}

TEST(BigIntegerVectorTest, Shifts) {
  int checked = 0;
  for (const auto& record : BignumVectors("shift_tests.txt")) {
    SCOPED_TRACE(record.line);
    BigInteger a = FromSignedHex(record.Get("A"));
    if (record.Has("LShift1")) {
      // Doubling by a + a stands in for a shift left by one.
      EXPECT_TRUE(Equals(Add(a, a), FromSignedHex(record.Get("LShift1"))));
    } else if (record.Has("LShift")) {
      // AddInPlace is passed the same object twice, so each pass doubles a; N passes shift left by
      // N bits.
      for (uint32_t n = FromSignedHex(record.Get("N")).limbs[0]; n > 0; --n) AddInPlace(a, a);
      EXPECT_TRUE(Equals(a, FromSignedHex(record.Get("LShift"))));
    } else if (a.sign == 0) {
      // The file's right shift of a negative value rounds towards zero;
      // ShiftRightOne rounds down, so only non-negative values compare.
      for (uint32_t n = FromSignedHex(record.Get("N")).limbs[0]; n > 0; --n) ShiftRightOne(a);
      EXPECT_TRUE(Equals(a, FromSignedHex(record.Get("RShift"))));
    } else {
      continue;
    }
    ++checked;
  }
  EXPECT_GT(checked, 600);
}

// ---------------------------------------------------------------------------
// Fast paths against the plain algorithms.

TEST(BigIntegerDifferentialTest, MultiplyMatchesTheSchoolbookAlgorithm) {
  std::mt19937_64 rng(1);
  for (int i = 0; i < 300; ++i) {
    const uint32_t length_a = test_support::RandomLength(rng, MaxLimbs - 1);
    // The second length is bounded by what the first leaves, so the product always fits a stored
    // value and Multiply is never expected to give zero.
    const uint32_t length_b = test_support::RandomLength(rng, MaxLimbs - length_a);
    BigInteger a = test_support::RandomOperand(rng, length_a, test_support::RandomShape(rng));
    BigInteger b = test_support::RandomOperand(rng, length_b, test_support::RandomShape(rng));
    if (rng() % 3 == 0) a = test_support::Negate(a);
    if (rng() % 3 == 0) b = test_support::Negate(b);
    SCOPED_TRACE(Hex(a) + " * " + Hex(b));
    const BigInteger product = Multiply(a, b);
    // The reference works in widened values, and both the value and the limb count must match.
    const WorkingInteger expected = test_support::reference::Multiply(Widen(a), Widen(b));
    ASSERT_TRUE(Equals(Widen(product), expected)) << Hex(product);
    ASSERT_EQ(product.limbCount, expected.limbCount);
  }
}

TEST(BigIntegerDifferentialTest, DivisionMatchesTheLongDivision) {
  std::mt19937_64 rng(2);
  for (int i = 0; i < 300; ++i) {
    const uint32_t length_a = test_support::RandomLength(rng, MaxLimbs);
    const uint32_t length_m = test_support::RandomLength(rng, length_a);
    const BigInteger a = test_support::RandomOperand(rng, length_a, test_support::RandomShape(rng));
    BigInteger m = test_support::RandomOperand(rng, length_m, test_support::RandomShape(rng));
    // Every tenth case divides a by itself, giving quotient 1 and remainder 0. The case after it
    // divides by a - 1, which sits next to a quotient-estimate boundary.
    if (i % 10 == 0) m = a;
    if (i % 10 == 1) m = Subtract(a, BigInteger::FromSmall(1));
    // A zero divisor is replaced by 1, since zero takes the special path tested above.
    if (m.IsZero()) m = BigInteger::FromSmall(1);
    SCOPED_TRACE(Hex(a) + " / " + Hex(m));
    BigInteger quotient;
    BigInteger remainder;
    DivMod(a, m, quotient, remainder);
    WorkingInteger expected_quotient;
    WorkingInteger expected_remainder;
    test_support::reference::DivMod(Widen(a), Widen(m), expected_quotient, expected_remainder);
    ASSERT_TRUE(Equals(Widen(quotient), expected_quotient)) << Hex(quotient);
    ASSERT_TRUE(Equals(Widen(remainder), expected_remainder)) << Hex(remainder);
    ASSERT_TRUE(IsNormalised(quotient) && IsNormalised(remainder));
    // The negated dividend checks Mod's reduction of negative values against the reference.
    const BigInteger negative = test_support::Negate(a);
    ASSERT_TRUE(
        Equals(Widen(Mod(negative, m)), test_support::reference::Mod(Widen(negative), Widen(m))));
  }
}

TEST(BigIntegerDifferentialTest, QuotientLimbMatchesTheBinarySearch) {
  std::mt19937_64 rng(3);
  for (int i = 0; i < 300; ++i) {
    const uint32_t length = test_support::RandomLength(rng, MaxLimbs);
    const BigInteger m = test_support::RandomOperand(rng, length, test_support::RandomShape(rng));
    // a = m q + r with r < m, so that a < m 2^32.
    uint32_t q = static_cast<uint32_t>(rng());
    // The extreme limbs 0xffffffff and 0 are forced on every seventh case.
    if (i % 7 == 0) q = 0xFFFFFFFFu;
    if (i % 7 == 1) q = 0;
    BigInteger r = Mod(test_support::RandomOperand(rng, length, test_support::Shape::kRandom), m);
    // Taking r = m - 1 puts a just below m (q + 1), where an estimate is most likely to come out
    // one too large.
    if (i % 5 == 0) r = Subtract(m, BigInteger::FromSmall(1));
    const WorkingInteger a = Add(MultiplyLimb(Widen(m), q), Widen(r));
    SCOPED_TRACE(Hex(a) + " / " + Hex(m));
    // The fast routine and the reference search must both recover q.
    ASSERT_EQ(QuotientLimb(a, Widen(m)), q);
    ASSERT_EQ(test_support::reference::QuotientLimb(a, Widen(m)), q);
  }
}

// ---------------------------------------------------------------------------
// Against OpenSSL's BIGNUM.

TEST(BigIntegerOracleTest, ProductsAndQuotientsMatchOpenSsl) {
  using test_support::BnHex;
  using test_support::ToBn;
  std::mt19937_64 rng(4);
  // One context and one pair of result numbers are reused for all iterations.
  test_support::BnCtx ctx(BN_CTX_new());
  test_support::Bn expected(BN_new());
  test_support::Bn expected_remainder(BN_new());
  for (int i = 0; i < 400; ++i) {
    const uint32_t length_a = test_support::RandomLength(rng, MaxLimbs);
    const uint32_t length_b = test_support::RandomLength(rng, MaxLimbs);
    BigInteger a = test_support::RandomOperand(rng, length_a, test_support::RandomShape(rng));
    const BigInteger b = test_support::RandomOperand(rng, length_b, test_support::RandomShape(rng));
    if (i % 4 == 0) a = test_support::Negate(a);
    SCOPED_TRACE(Hex(a) + ", " + Hex(b));
    const test_support::Bn bn_a = ToBn(a);
    const test_support::Bn bn_b = ToBn(b);

    // Products of stored values always fit a working value.
    ASSERT_TRUE(BN_mul(expected.get(), bn_a.get(), bn_b.get(), ctx.get()));
    // A product of two stored values always fits a working value, so the widened product is
    // compared on every iteration.
    ASSERT_EQ(Hex(Multiply(Widen(a), Widen(b))), BnHex(expected.get()));
    // The stored-width product is only compared when the limb counts show it cannot overflow.
    if (length_a + length_b <= MaxLimbs) {
      ASSERT_EQ(Hex(Multiply(a, b)), BnHex(expected.get()));
    }

    // BN_nnmod returns a residue in [0, b), which matches Mod even for the negated dividends.
    ASSERT_TRUE(BN_nnmod(expected.get(), bn_a.get(), bn_b.get(), ctx.get()));
    ASSERT_EQ(Hex(Mod(a, b)), BnHex(expected.get()));
    // BN_div truncates towards zero while DivMod gives zero for negative dividends, so the full
    // division is compared only when a is non-negative.
    if (a.sign == 0) {
      ASSERT_TRUE(
          BN_div(expected.get(), expected_remainder.get(), bn_a.get(), bn_b.get(), ctx.get()));
      BigInteger quotient;
      BigInteger remainder;
      DivMod(a, b, quotient, remainder);
      ASSERT_EQ(Hex(quotient), BnHex(expected.get()));
      ASSERT_EQ(Hex(remainder), BnHex(expected_remainder.get()));
    }
  }
}

}  // namespace
}  // namespace orrery
