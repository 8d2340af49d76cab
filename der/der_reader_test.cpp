/*
 * Checks DerReader's contract: each read either hands out a view into the input and moves forward,
 * or fails and leaves the offset unchanged. The cases cover the raw byte reads, ReadHeader under
 * both LongLengths rules, and ReadElement. The ReadElement inputs reach both the inline fast path
 * (short form, 0x81, 0x82) and ReadElementSlowly (NULL, 0x80, 0x83 and longer, failures). A final
 * walk shows that leniencies such as the indefinite length still end in forward motion or a clean
 * stop.
 */
#include "der/der_reader.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/der.h"
#include "tests/support/pem.h"
#include "tests/support/vector_files.h"

namespace orrery {
namespace {

using test_support::Bytes;
using test_support::Hex;

TEST(DerReaderTest, ByteReadsNeverMovePastTheEnd) {
  const std::vector<uint8_t> input = Bytes("01 02 03");
  DerReader reader(input);
  std::span<const uint8_t> taken;
  EXPECT_FALSE(reader.ReadBytes(4, &taken));
  EXPECT_EQ(reader.offset(), 0u);
  // Take compares n with size minus offset, here 3, so SIZE_MAX is refused; a sum of offset and n
  // would wrap to a small number and pass.
  EXPECT_FALSE(reader.ReadBytes(SIZE_MAX, &taken));  // no wrap in the check
  EXPECT_TRUE(reader.ReadBytes(2, &taken));
  EXPECT_EQ(Hex(taken), "01 02");
  uint8_t byte = 0;
  EXPECT_TRUE(reader.PeekByte(&byte));
  EXPECT_EQ(byte, 3);
  EXPECT_EQ(reader.offset(), 2u);
  // One byte remains, so Skip(2) fails and the offset stays at 2; the ReadByte after it still gets
  // 03.
  EXPECT_FALSE(reader.Skip(2));
  EXPECT_TRUE(reader.ReadByte(&byte));
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_FALSE(reader.ReadByte(&byte));
  EXPECT_FALSE(reader.PeekByte(&byte));
  EXPECT_TRUE(reader.ReadRest().empty());

  // The constructor clamps the offset 10 to the input size 3, so the reader starts at its end.
  DerReader beyond(input, 10);  // an offset past the end reads nothing
  EXPECT_TRUE(beyond.AtEnd());
  EXPECT_FALSE(beyond.ReadByte(&byte));
}

TEST(DerReaderTest, ReadHeader) {
  struct Row {
    const char* name;
    const char* input;
    LongLengths rule;
    StatusCode status;
    uint32_t content_length;
    uint32_t length_bytes;
  };
  constexpr LongLengths kFour = LongLengths::kAtMostFour;
  constexpr LongLengths kLast = LongLengths::kLastFourCount;
  // Under kLastFourCount, "85 01 00 00 00 07" shifts five octets through 32 bits, so the leading
  // 01 falls off: length 7, lengthBytes 5, headerSize 7. In "30 FF 01", FF asks for 127 length
  // octets and only one is present.
  const Row rows[] = {
      {"short form", "02 01 05", kFour, 0, 1, 0},
      {"short form 127", "04 7F", kFour, 0, 127, 0},
      {"indefinite reads as zero", "30 80 02 01 05", kFour, 0, 0, 0},
      {"one length octet", "04 81 C8", kFour, 0, 200, 1},
      {"four length octets", "30 84 FF FF FF FA", kFour, 0, 0xFFFFFFFA, 4},
      {"five octets in a walk", "30 85 01 00 00 00 00", kFour, kMalformedDer, 0, 0},
      {"five octets in an item: last four count", "30 85 01 00 00 00 07", kLast, 0, 7, 5},
      {"no bytes", "", kFour, kMalformedDer, 0, 0},
      {"identifier only", "30", kFour, kMalformedDer, 0, 0},
      {"length octets missing", "30 82 01", kFour, kMalformedDer, 0, 0},
      {"length octets missing, item rule", "30 FF 01", kLast, kMalformedDer, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<uint8_t> input = Bytes(row.input);
    DerReader reader(input);
    const DerHeader header = reader.ReadHeader(row.rule);
    EXPECT_EQ(header.status, row.status);
    if (row.status != 0) {
      EXPECT_EQ(reader.offset(), 0u);  // a failed read does not move
      continue;
    }
    EXPECT_EQ(header.tag, input[0]);
    EXPECT_EQ(header.contentLength, row.content_length);
    EXPECT_EQ(header.lengthBytes, row.length_bytes);
    EXPECT_EQ(header.headerSize, 2 + row.length_bytes);
    EXPECT_EQ(reader.offset(), header.headerSize);  // content is not checked
  }
}

TEST(DerReaderTest, ReadElement) {
  struct Row {
    const char* name;
    const char* input;
    StatusCode status;
    const char* element;
    const char* content;
  };
  // In "length that wraps", 0x84 skips the fast path; ReadHeader accepts four octets, and Take of
  // 0xFFFFFFFA bytes fails with none left. "Largest length" fails the same way with one byte left.
  const Row rows[] = {
      {"integer", "02 01 07 FF", 0, "02 01 07", "07"},
      {"NULL is two bytes", "05 00 02 01 07", 0, "05 00", ""},
      // The length octet of a NULL is not read, whatever it says.
      {"NULL with a length", "05 03 01 02 03", 0, "05 03", ""},
      {"NULL cut after its identifier", "05", kMalformedDer, "", ""},
      {"indefinite length", "30 80 02 01 05", 0, "30 80", ""},
      {"long form", "04 81 02 AA BB", 0, "04 81 02 AA BB", "AA BB"},
      {"two length octets", "04 82 00 02 AA BB CC", 0, "04 82 00 02 AA BB", "AA BB"},
      {"three length octets", "04 83 00 00 02 AA BB", 0, "04 83 00 00 02 AA BB", "AA BB"},
      {"long form, content past the end", "04 81 03 AA BB", kMalformedDer, "", ""},
      {"length octet cut", "04 81", kMalformedDer, "", ""},
      {"five length octets", "30 85 00 00 00 00 00", kMalformedDer, "", ""},
      {"content past the end", "30 03 02 01", kMalformedDer, "", ""},
      // 2 + 4 + 0xFFFFFFFA is 2^32: in 32 bits this element would be zero
      // bytes long and a walk would never move.
      {"length that wraps 32 bits", "30 84 FF FF FF FA", kMalformedDer, "", ""},
      {"largest length", "04 84 FF FF FF FF 00", kMalformedDer, "", ""},
      {"header cut", "30 82 01", kMalformedDer, "", ""},
      {"identifier only", "30", kMalformedDer, "", ""},
      {"nothing", "", kMalformedDer, "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<uint8_t> input = Bytes(row.input);
    DerReader reader(input);
    const DerElement element = reader.ReadElement();
    EXPECT_EQ(element.status, row.status);
    EXPECT_EQ(Hex(element.element), row.element);
    EXPECT_EQ(Hex(element.content), row.content);
    // On failure both the element view and the offset are zero. On success the reader started at
    // 0, so its offset equals the element's size: one check covers both outcomes.
    EXPECT_EQ(reader.offset(), element.element.size());
    if (row.status != 0) continue;
    EXPECT_EQ(element.tag, input[0]);
    // Every cut of the element fails and leaves the reader where it was.
    for (size_t size = 0; size < element.element.size(); ++size) {
      // Each strict prefix must fail. For "05 00", the prefix "05" passes PeekByte but fails the
      // two-byte Take in ReadElementSlowly.
      DerReader cut(std::span<const uint8_t>(input.data(), size));
      EXPECT_EQ(cut.ReadElement().status, kMalformedDer) << size << " bytes";
      EXPECT_EQ(cut.offset(), 0u);
    }
  }
}

TEST(DerReaderTest, WalkEitherMovesForwardOrFails) {
  // Traced: 05 00 is a NULL; 02 01 07 an INTEGER. 30 80 reads as length zero, so its inner 31 00
  // becomes the next element. 04 01 declares one content byte with none left, so the walk stops
  // there with the offset unmoved.
  const std::vector<uint8_t> input = Bytes("05 00 02 01 07 30 80 31 00 04 01");
  DerReader reader(input);
  std::vector<std::string> seen;
  StatusCode status = 0;
  while (!reader.AtEnd()) {
    const size_t before = reader.offset();
    const DerElement element = reader.ReadElement();
    if (element.status != 0) {
      status = element.status;
      EXPECT_EQ(reader.offset(), before);
      break;
    }
    EXPECT_GT(reader.offset(), before);
    seen.push_back(Hex(element.element));
  }
  EXPECT_EQ(status, kMalformedDer);
  EXPECT_EQ(seen, (std::vector<std::string>{"05 00", "02 01 07", "30 80", "31 00"}));
}

}  // namespace
}  // namespace orrery
