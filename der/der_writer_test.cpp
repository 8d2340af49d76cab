#include "der/der_writer.h"

#include <gtest/gtest.h>

#include <vector>

#include "der/algorithm_identifier.h"
#include "der/der_primitives.h"
#include "der/name.h"
#include "der/object_id.h"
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
  const Row rows[] = {{0, 1},        {127, 1},         {128, 2},           {255, 2},
                      {256, 3},      {65535, 3},       {65536, 4},         {16777215, 4},
                      {16777216, 5}, {0xFFFFFFFFu, 5}, {0x100000000ull, 6}};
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
  // clang-format off
  const Row rows[] = {
      {"empty", 0, "04 00"},          {"127", 127, "04 7F"},
      {"128", 128, "04 81 80"},       {"255", 255, "04 81 FF"},
      {"256", 256, "04 82 01 00"},    {"65536", 65536, "04 83 01 00 00"},
  };
  // clang-format on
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

// Pieces are copied in size classes (a few bytes, up to 8, 16, 32, and
// longer): every length across their bounds lands whole and in place,
// after a piece of another length and before one.
TEST(DerWriterTest, PiecesOfEveryShortLengthAreCopiedWhole) {
  for (size_t length = 0; length <= 70; ++length) {
    SCOPED_TRACE(length);
    std::vector<uint8_t> piece(length);
    for (size_t i = 0; i < length; ++i) piece[i] = static_cast<uint8_t>(0x11 + 7 * i);
    EXPECT_EQ(Hex(EncodeItem(0x04, {piece})), Hex(test_support::Tlv(0x04, piece)));
    for (const size_t neighbour : {size_t{1}, size_t{3}, size_t{17}}) {
      const std::vector<uint8_t> other(neighbour, 0xEE);
      EXPECT_EQ(Hex(EncodeItem(0x30, {other, piece, other})),
                Hex(test_support::Tlv(0x30, {other, piece, other})));
    }
  }
}

// Pairs and algorithm identifiers are written whole, their identifiers
// inside them: every kind of identifier (content kept beside the arcs,
// too long to keep, an arc beyond 32 bits, no arcs) gives the bytes of
// its own encoding there.
TEST(DerWriterTest, ItemsWrittenWholeHoldTheirIdentifiersEncodings) {
  struct Row {
    const char* name;
    const char* item;
  };
  const Row rows[] = {
      {"content kept", "06 03 55 04 03"},
      {"content too long to keep", "06 11 2B 06 01 04 01 82 37 3C 02 01 03 86 8D 20 86 8D 20"},
      {"arc beyond 32 bits", "06 07 55 1D 90 80 80 80 13"},
      {"no arcs", "06 00"},
  };
  const std::vector<uint8_t> value = Bytes("0C 05 68 65 6C 6C 6F");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ObjectId oid = DecodeObjectId(ByteString::FromHex(row.item));
    ASSERT_EQ(oid.status, 0u);
    const std::vector<uint8_t> oid_item = Bytes(row.item);
    ASSERT_EQ(Hex(EncodeObjectId(oid)), Hex(oid_item));

    AttributeTypeAndValue pair;
    pair.type = oid;
    pair.value = ByteString(value);
    RelativeDistinguishedName rdn;
    rdn.AddMember(pair);
    rdn.AddMember(pair);
    Name name;
    name.rdnSequence.emplace();
    name.rdnSequence->AppendRdn(rdn);
    const std::vector<uint8_t> pair_item = test_support::Tlv(0x30, {oid_item, value});
    EXPECT_EQ(Hex(EncodeAttributeTypeAndValue(pair)), Hex(pair_item));
    EXPECT_EQ(Hex(EncodeName(name)),
              Hex(test_support::Tlv(0x30, {test_support::Tlv(0x31, {pair_item, pair_item})})));

    AlgorithmIdentifier algorithm;
    algorithm.algorithm = oid;
    EXPECT_EQ(Hex(EncodeAlgorithmIdentifier(algorithm)), Hex(test_support::Tlv(0x30, {oid_item})));
    algorithm = AlgorithmIdentifier(oid, ByteString::FromHex("05 00"));
    EXPECT_EQ(Hex(EncodeAlgorithmIdentifier(algorithm)),
              Hex(test_support::Tlv(0x30, {oid_item, Bytes("05 00")})));
  }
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

// The plan gives back the sizes in the order they were recorded, also past
// the slots it holds inline, and a size recorded after the one Peek saw
// does not change what Peek gave.
TEST(DerWriterTest, PlanReadsBackInRecordingOrder) {
  constexpr size_t kSlots = 500;
  EncodingPlan plan;
  std::vector<size_t> slots;
  for (size_t i = 0; i < kSlots; ++i) slots.push_back(plan.Open());
  // Closed in reverse, as nested items are: the outermost is sized last.
  for (size_t i = kSlots; i-- > 0;) {
    EXPECT_EQ(plan.Close(slots[i], 1000 + i), ItemSize(1000 + i));
  }
  for (size_t i = 0; i < kSlots; ++i) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(plan.Consumed());
    EXPECT_EQ(plan.Peek(), 1000 + i);
    EXPECT_EQ(plan.Next(), 1000 + i);
  }
  EXPECT_TRUE(plan.Consumed());
  EXPECT_EQ(plan.Next(), 0u);
}

// A structure written through EncodedSize and Write is the concatenation
// of its parts' encodings, for a name of many sets and when a part has a
// long-form length.
TEST(DerWriterTest, PlannedStructureEqualsItsPartsEncodings) {
  for (const size_t rdn_count : {size_t{0}, size_t{1}, size_t{300}}) {
    SCOPED_TRACE(rdn_count);
    Name name;
    name.rdnSequence.emplace();
    std::vector<ByteString> rdns;
    for (size_t i = 0; i < rdn_count; ++i) {
      AttributeTypeAndValue pair;
      pair.type = ObjectId{2, 5, 4, static_cast<uint32_t>(i)};
      pair.value = EncodeItem(0x0C, {std::vector<uint8_t>(i % 200, 'a')});
      RelativeDistinguishedName rdn;
      rdn.AddMember(pair);
      rdns.push_back(EncodeRelativeDistinguishedName(rdn));
      EXPECT_EQ(Hex(rdns.back()),
                Hex(EncodeItem(0x31, {EncodeItem(0x30, {EncodeObjectId(pair.type), pair.value})})));
      name.rdnSequence->AppendRdn(std::move(rdn));
    }
    const ByteString encoded = EncodeName(name);
    EXPECT_EQ(encoded.bytes, EncodeItemOf(0x30, rdns).bytes);
    EXPECT_EQ(encoded.bytes.capacity(), encoded.bytes.size());
  }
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
