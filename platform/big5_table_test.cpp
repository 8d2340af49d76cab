#include "platform/big5_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/code_page.h"

namespace orrery::platform {
namespace {

constexpr UINT kBig5CodePage = 950;

TEST(Big5TableTest, TablesAreParallelAndAscending) {
  const auto units = Big5TableUnits();
  const auto codes = Big5TableCodes();
  ASSERT_EQ(units.size(), codes.size());
  // The CP950 double-byte mapping of units from 0x100 up: some 13,900
  // characters, never more than the 13,911 codes of the old tables.
  EXPECT_GT(units.size(), 13800u);
  EXPECT_LE(units.size(), 13911u);
  EXPECT_GE(units.front(), 0x100);
  EXPECT_TRUE(std::adjacent_find(units.begin(), units.end(), std::greater_equal<>()) ==
              units.end());
  for (uint16_t code : codes) {
    // A Big5 lead byte is 0x81-0xFE; its trail byte 0x40-0x7E or 0xA1-0xFE.
    const auto lead = static_cast<uint8_t>(code >> 8);
    const auto trail = static_cast<uint8_t>(code & 0xFF);
    ASSERT_TRUE(lead >= 0x81 && lead <= 0xFE) << std::hex << code;
    ASSERT_TRUE((trail >= 0x40 && trail <= 0x7E) || (trail >= 0xA1 && trail <= 0xFE))
        << std::hex << code;
  }
}

TEST(Big5TableTest, LookupFindsExactlyTheTable) {
  const auto units = Big5TableUnits();
  const auto codes = Big5TableCodes();
  for (uint32_t unit = 0; unit <= 0xFFFF; ++unit) {
    const auto at = std::lower_bound(units.begin(), units.end(), unit);
    const bool held = at != units.end() && *at == unit;
    const uint16_t expected = held ? codes[static_cast<size_t>(at - units.begin())] : 0;
    ASSERT_EQ(LookupBig5(static_cast<uint16_t>(unit)), expected) << std::hex << unit;
  }
  EXPECT_EQ(LookupBig5(0x4E2D), 0xA4A4);  // 中
  EXPECT_EQ(LookupBig5(0x0041), 0);
}

// Big5 written from the table must read back as the same characters
// through the code-page conversion the component uses for its ANSI texts.
TEST(Big5TableTest, EveryCodeReadsBackThroughTheCodePage) {
  const auto units = Big5TableUnits();
  const auto codes = Big5TableCodes();
  std::vector<char> big5;
  big5.reserve(2 * codes.size());
  for (uint16_t code : codes) {
    big5.push_back(static_cast<char>(code >> 8));
    big5.push_back(static_cast<char>(code & 0xFF));
  }
  std::vector<char16_t> wide(units.size() + 1);
  const int32_t count =
      MultiByteToWideChar(kBig5CodePage, 0, big5.data(), static_cast<int32_t>(big5.size()),
                          wide.data(), static_cast<int32_t>(wide.size()));
  ASSERT_EQ(count, static_cast<int32_t>(units.size()));
  for (size_t i = 0; i < units.size(); ++i) {
    ASSERT_EQ(static_cast<uint16_t>(wide[i]), units[i])
        << "code " << std::hex << codes[i] << " reads back as another unit";
  }
  // And the code page writes each unit as the table does.
  const std::vector<char16_t> text(units.begin(), units.end());
  std::vector<char> written(big5.size() + 1);
  const int32_t size =
      WideCharToMultiByte(kBig5CodePage, 0, text.data(), static_cast<int32_t>(text.size()),
                          written.data(), static_cast<int32_t>(written.size()), nullptr, nullptr);
  ASSERT_EQ(size, static_cast<int32_t>(big5.size()));
  written.resize(big5.size());
  EXPECT_TRUE(written == big5);
}

// The table holds exactly the units that the code page itself writes in
// two bytes and reads back as the same unit: asked unit by unit of the
// conversion functions, not of the generator.
TEST(Big5TableTest, HoldsEveryUnitTheCodePageRoundTrips) {
  size_t round_trips = 0;
  for (uint32_t unit = 0x100; unit <= 0xFFFF; ++unit) {
    if (unit >= 0xD800 && unit <= 0xDFFF) continue;
    const char16_t wide = static_cast<char16_t>(unit);
    char bytes[4] = {};
    const int32_t size =
        WideCharToMultiByte(kBig5CodePage, 0, &wide, 1, bytes, sizeof bytes, nullptr, nullptr);
    uint16_t expected = 0;
    if (size == 2) {
      char16_t back[2] = {};
      if (MultiByteToWideChar(kBig5CodePage, 0, bytes, 2, back, 2) == 1 && back[0] == wide) {
        expected = static_cast<uint16_t>(static_cast<uint8_t>(bytes[0]) << 8 |
                                         static_cast<uint8_t>(bytes[1]));
        ++round_trips;
      }
    }
    ASSERT_EQ(LookupBig5(static_cast<uint16_t>(unit)), expected) << std::hex << unit;
  }
  EXPECT_EQ(Big5TableUnits().size(), round_trips);
  // Private-use units that national names use for rare characters.
  EXPECT_EQ(LookupBig5(0xF6B1), 0xC6A1);
  EXPECT_EQ(LookupBig5(0xF848), 0xC8FE);
}

}  // namespace
}  // namespace orrery::platform
