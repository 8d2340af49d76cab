#include "der/sequence_of.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "tests/support/der.h"
#include "tests/support/hex.h"

namespace orrery {
namespace {

using test_support::Bytes;
using test_support::Hex;

// The walk: every element visited in order; the first malformed element
// ends it with kMalformedDer after the ones before it; an item's failure
// ends it and drops that item; a failed content read is the result.
TEST(SequenceOfTest, DecodeSequenceOf) {
  struct Row {
    const char* name;
    const char* content;
    StatusCode content_status;
    std::vector<std::string> kept;
    StatusCode status;
  };
  // Items that hold an OCTET STRING are refused with kIntegerTooLarge, to
  // tell the callback's status from the walk's.
  const Row rows[] = {
      {"empty", "", 0, {}, 0},
      {"three", "02 01 01 05 00 30 00", 0, {"02 01 01", "05 00", "30 00"}, 0},
      {"NULL taken as two bytes", "05 01 02 01 07", 0, {"05 01", "02 01 07"}, 0},
      {"runs past the content", "02 01 01 30 05 02", 0, {"02 01 01"}, kMalformedDer},
      {"five length octets", "02 01 01 30 85 00 00 00 00 00", 0, {"02 01 01"}, kMalformedDer},
      {"refused item", "02 01 01 04 00 02 01 02", 0, {"02 01 01"}, kIntegerTooLarge},
      {"failed content", "02 01 01", kMalformedDer, {}, kMalformedDer},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<uint8_t> content = Bytes(row.content);
    std::vector<std::span<const uint8_t>> items;
    const StatusCode status = DecodeSequenceOf(
        DerView{row.content_status, content}, &items,
        [](std::span<const uint8_t> element, std::span<const uint8_t>* item) -> StatusCode {
          *item = element;
          return element[0] == 0x04 ? kIntegerTooLarge : 0;
        });
    EXPECT_EQ(status, row.status);
    std::vector<std::string> kept;
    kept.reserve(items.size());
    for (std::span<const uint8_t> item : items) kept.push_back(Hex(item));
    EXPECT_EQ(kept, row.kept);
    if (row.content_status == 0 && row.status != kIntegerTooLarge) {
      EXPECT_EQ(CountElements(content), row.kept.size());
    }
  }
}

TEST(SequenceOfTest, CompareSetMembers) {
  EXPECT_LT(CompareSetMembers(Bytes("01 02"), Bytes("01 03")), 0);
  EXPECT_LT(CompareSetMembers(Bytes("01"), Bytes("01 00")), 0);  // a prefix first
  EXPECT_GT(CompareSetMembers(Bytes("80"), Bytes("7F FF")), 0);  // unsigned bytes
  EXPECT_EQ(CompareSetMembers(Bytes(""), Bytes("")), 0);
  EXPECT_EQ(CompareSetMembers(Bytes("31 00"), Bytes("31 00")), 0);
}

// The order of the values is the one inserting them one by one gives, each
// before the first value not smaller than it. Held against that insertion,
// written plainly, on random SETs with many repeated values (whose order
// among themselves shows through the indices).
TEST(SequenceOfTest, SetOrderIsLowerBoundInsertion) {
  std::mt19937 random(20240601);
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    std::vector<std::vector<uint8_t>> storage(random() % 40);
    for (auto& element : storage) {
      element.resize(random() % 3);
      for (uint8_t& byte : element) byte = static_cast<uint8_t>(random() % 3 == 0 ? 0x80 : 0x41);
    }
    std::vector<std::span<const uint8_t>> elements(storage.begin(), storage.end());
    // The SET order written independently of CompareSetMembers.
    auto smaller = [](std::span<const uint8_t> a, std::span<const uint8_t> b) {
      return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
    };
    if (round % 4 == 0) std::sort(elements.begin(), elements.end(), smaller);
    std::vector<uint32_t> expected;
    for (uint32_t i = 0; i < elements.size(); ++i) {
      auto place = std::lower_bound(
          expected.begin(), expected.end(), i,
          [&](uint32_t a, uint32_t b) { return smaller(elements[a], elements[b]); });
      expected.insert(place, i);
    }
    EXPECT_EQ(SetOrder(elements), expected);
  }
}

}  // namespace
}  // namespace orrery
