#include "der/der_writer.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/der.h"
#include "tests/support/pem.h"
#include "tests/support/vector_files.h"

namespace orrery {
namespace {

using test_support::Bytes;
using test_support::Hex;

TEST(DerWriterTest, SizeArithmetic) {
  struct Row {
    uint64_t content_length;
    uint32_t length_octets;
  };
  const Row rows[] = {{0, 1},          {127, 1},          {128, 2},         {255, 2},
                      {256, 3},        {65535, 3},        {65536, 4},       {16777215, 4},
                      {16777216, 5},   {0xFFFFFFFFu, 5},  {0x100000000ull, 6}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.content_length);
    EXPECT_EQ(LengthOctetCount(row.content_length), row.length_octets);
    EXPECT_EQ(ItemSize(row.content_length), 1 + row.length_octets + row.content_length);
  }
}

TEST(DerWriterTest, EncodeItemWritesMinimalLengths) {
  struct Row {
    const char* name;
    size_t content_length;
    const char* header;
  };
  const Row rows[] = {
      {"empty", 0, "04 00"},          {"127", 127, "04 7F"},
      {"128", 128, "04 81 80"},       {"255", 255, "04 81 FF"},
      {"256", 256, "04 82 01 00"},    {"65536", 65536, "04 83 01 00 00"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<uint8_t> content(row.content_length, 0xAB);
    const ByteString item = EncodeItem(0x04, {content});
    const std::vector<uint8_t> header = Bytes(row.header);
    ASSERT_EQ(item.length(), header.size() + content.size());
    EXPECT_EQ(Hex(item.SubRange(0, static_cast<uint32_t>(header.size()) - 1)), row.header);
    EXPECT_EQ(item.status, 0u);
  }
}

TEST(DerWriterTest, PiecesAreWrittenInOrder) {
  const ByteString version = ByteString::FromHex("02 01 02");
  const CryptoBuffer octets(Bytes("AA BB"));
  const std::vector<uint8_t> raw = Bytes("05 00");
  EXPECT_EQ(Hex(EncodeItem(0x30, {version, octets, raw, ByteString()})),
            "30 07 02 01 02 AA BB 05 00");
  EXPECT_EQ(Hex(EncodeItem(0xA0, {})), "A0 00");

  const std::vector<ByteString> members = {ByteString::FromHex("02 01 01"),
                                           ByteString::FromHex("02 01 02")};
  EXPECT_EQ(Hex(EncodeItemOf(0x31, members)), "31 06 02 01 01 02 01 02");
}

TEST(DerWriterTest, WriterAllocatesOnceAndHandsOverItsBytes) {
  const ByteString inner = ByteString::FromHex("01 01 FF");
  DerWriter writer(ItemSize(ItemSize(inner.length())));
  writer.WriteHeader(0x30, ItemSize(inner.length()));
  writer.WriteItem(0xA3, {inner});
  const ByteString out = writer.Finish();
  EXPECT_EQ(Hex(out), "30 05 A3 03 01 01 FF");
  EXPECT_EQ(out.bytes.capacity(), out.bytes.size());
}

TEST(DerWriterTest, UnrepresentableSizeFailsWithoutWriting) {
  DerWriter writer(0x100000000ull);
  writer.WriteHeader(0x04, 0xFFFFFFFBull);
  writer.WriteByte(1);
  const ByteString out = writer.Finish();
  EXPECT_EQ(out.status, kMalformedDer);
  EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace orrery
