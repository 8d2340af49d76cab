/*
 * Checks CryptoBuffer against tables of cases, each run under SCOPED_TRACE so a failure names its
 * row. The cases cover hex parsing with odd counts and bad digits, construction, deep copies,
 * Slice ranges up to the top of the uint32_t index space, Concat, Differs in both argument orders,
 * Xor and Wipe. Derived results are checked to start at status 0 even when an input carries
 * kHexDigit.
 */
#include "crypto/crypto_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/status_codes.h"
#include "tests/support/vector_files.h"

namespace orrery {
namespace {

using test_support::HexBytes;
using test_support::ToHex;

// Builds inputs through HexBytes rather than FromHex, so these tests do not rest on the parser
// under test.
CryptoBuffer Buffer(const char* hex) { return CryptoBuffer(HexBytes(hex)); }

TEST(CryptoBufferTest, FromHex) {
  struct Row {
    const char* name;
    const char* text;
    StatusCode status;
    size_t length;
    const char* bytes;  // null where a bad digit leaves the bytes undefined
  };
  // For "x12" the bad lone digit still yields length 2: byte 0 from the lone digit and byte 1 from
  // "12".
  const Row rows[] = {
      {"odd count: first digit alone", "abc", 0, 2, "0abc"},
      {"key generation's test message", "0123456789abcdef", 0, 8, "0123456789abcdef"},
      {"empty", "", 0, 0, ""},
      {"single digit", "7", 0, 1, "07"},
      {"upper case", "ABCDEF", 0, 3, "abcdef"},
      {"bad digit in a pair", "0g", kHexDigit, 1, nullptr},
      {"bad lone first digit", "x12", kHexDigit, 2, nullptr},
      {"space", "12 4", kHexDigit, 2, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const CryptoBuffer buffer = CryptoBuffer::FromHex(row.text);
    EXPECT_EQ(buffer.status, row.status);
    EXPECT_EQ(buffer.length(), row.length);
    // Rows with a bad digit check only status and length.
    if (row.bytes != nullptr) {
      EXPECT_EQ(ToHex(buffer.bytes), row.bytes);
    }
  }
}

TEST(CryptoBufferTest, FilledAndFromBytes) {
  EXPECT_EQ(ToHex(CryptoBuffer::Filled(3, 0xab).bytes), "ababab");
  EXPECT_TRUE(CryptoBuffer::Filled(0, 0xab).empty());
  const uint8_t bytes[] = {1, 2, 3};
  EXPECT_EQ(ToHex(CryptoBuffer::FromBytes(bytes, 3).bytes), "010203");
  // FromBytes with a null pointer and zero length must give an empty buffer rather than read
  // through the pointer.
  EXPECT_TRUE(CryptoBuffer::FromBytes(nullptr, 0).empty());
}

TEST(CryptoBufferTest, CopiesAreDeepAndKeepStatus) {
  CryptoBuffer original = Buffer("0102");
  original.status = kHexDigit;
  CryptoBuffer copy = original;
  // Changing the copy's byte 0 must leave the original as 0102, which shows the bytes are not
  // shared.
  copy.bytes[0] = 0xff;
  EXPECT_EQ(copy.status, kHexDigit);
  EXPECT_EQ(ToHex(original.bytes), "0102");
  CryptoBuffer assigned;
  assigned = original;
  const CryptoBuffer& self = assigned;
  // Self-assignment through a reference must keep both bytes and status.
  assigned = self;
  EXPECT_EQ(assigned.status, kHexDigit);
  EXPECT_EQ(ToHex(assigned.bytes), "0102");
}

TEST(CryptoBufferTest, Slice) {
  struct Row {
    const char* name;
    uint32_t first;
    uint32_t last;
    const char* bytes;
  };
  // The source is 01 02 03 04 05.
  const Row rows[] = {
      {"whole buffer is a copy", 0, 4, "0102030405"},
      {"middle", 1, 2, "0203"},
      {"one byte", 4, 4, "05"},
      {"first = last + 1 is empty", 3, 2, ""},
      {"first = last + 1 at the end is empty", 5, 4, ""},
      // Ranges outside the buffer give an empty buffer instead of reading
      // beyond it.
      {"last past the end", 3, 5, ""},
      {"first past last + 1", 4, 1, ""},
      {"largest indexes", 0xffffffffu, 0xfffffffeu, ""},
      {"last at the top of the index range", 0, 0xffffffffu, ""},
  };
  CryptoBuffer source = Buffer("0102030405");
  // A nonzero source status makes each result's status 0 show that Slice does not carry it over.
  source.status = kHexDigit;  // results start at status 0
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // For "largest indexes", last + 1 is 0xffffffff, not below first, so the second check (last >=
    // 5) is the one that returns empty.
    const CryptoBuffer slice = Slice(source, row.first, row.last);
    EXPECT_EQ(slice.status, 0u);
    EXPECT_EQ(ToHex(slice.bytes), row.bytes);
  }
  // On an empty source even 0..0 is out of range, since last 0 >= length 0.
  EXPECT_TRUE(Slice(CryptoBuffer(), 0, 0).empty());
}

TEST(CryptoBufferTest, ConcatStartsAtStatusZero) {
  CryptoBuffer a = Buffer("0102");
  a.status = kHexDigit;
  const CryptoBuffer b = Buffer("03");
  const CryptoBuffer joined = Concat(a, b);
  EXPECT_EQ(joined.status, 0u);
  EXPECT_EQ(ToHex(joined.bytes), "010203");
  EXPECT_TRUE(Concat(CryptoBuffer(), CryptoBuffer()).empty());
}

TEST(CryptoBufferTest, Differs) {
  struct Row {
    const char* name;
    const char* a;
    const char* b;
    bool differs;
  };
  const Row rows[] = {
      {"two empty buffers", "", "", false},       {"equal", "0102", "0102", false},
      {"one byte differs", "0102", "0103", true}, {"prefix", "01", "0100", true},
      {"empty and non-empty", "", "00", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Differs(Buffer(row.a), Buffer(row.b)), row.differs);
    // Both argument orders are run, so Differs must be symmetric.
    EXPECT_EQ(Differs(Buffer(row.b), Buffer(row.a)), row.differs);
  }
  CryptoBuffer failed = Buffer("0102");
  failed.status = kHexDigit;
  EXPECT_FALSE(Differs(failed, Buffer("0102"))) << "the status is not compared";
}

TEST(CryptoBufferTest, Xor) {
  CryptoBuffer a = CryptoBuffer::Filled(20, 0x5a);
  // The status set on a must not reach the result.
  a.status = kHexDigit;
  std::vector<uint8_t> counting(20);
  for (size_t i = 0; i < counting.size(); ++i) counting[i] = static_cast<uint8_t>(i);
  // Brace initialisation here takes the vector constructor, giving bytes 00 to 13.
  const CryptoBuffer b{counting};
  const CryptoBuffer x = Xor(a, b);
  EXPECT_EQ(x.status, 0u);
  ASSERT_EQ(x.length(), 20u);
  // Each byte is 0x5a ^ i; for example, index 1 gives 0x5b.
  for (size_t i = 0; i < 20; ++i) EXPECT_EQ(x.bytes[i], 0x5a ^ i) << i;

  const CryptoBuffer mismatch = Xor(a, CryptoBuffer::Filled(19, 0));
  EXPECT_EQ(mismatch.status, kXorLengthMismatch);
  EXPECT_TRUE(mismatch.empty());

  // Two empty buffers have equal lengths, so Xor succeeds with status 0 rather than a mismatch.
  const CryptoBuffer empty = Xor(CryptoBuffer(), CryptoBuffer());
  EXPECT_EQ(empty.status, 0u);
  EXPECT_TRUE(empty.empty());
}

TEST(CryptoBufferTest, WipeClearsBytes) {
  CryptoBuffer secret = Buffer("deadbeef");
  secret.Wipe();
  EXPECT_EQ(ToHex(secret.bytes), "00000000");
  CryptoBuffer nothing;
  // On an empty buffer Wipe skips SecureZero and leaves the buffer empty.
  nothing.Wipe();
  EXPECT_TRUE(nothing.empty());
}

}  // namespace
}  // namespace orrery
