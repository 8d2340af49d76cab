/*
 * Checks that NameToRfc4514 prints attribute types with no short name as dotted decimal, including
 * arcs far past 64 bits, and that a type with an arc past 128 octets shows as "#" and hex while
 * the name is still given. Each row builds a one-attribute Name through NameWith and compares the
 * text.
 */
#include "tools/certificate_details.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/der.h"

namespace orrery::tools {
namespace {

using orrery::test_support::Bytes;
using orrery::test_support::Tlv;

// NameWith: a Name of one attribute whose type has the content octets
// `type_hex` and whose value is the UTF8String "x".
std::vector<uint8_t> NameWith(const std::string& type_hex) {
  // The value is a UTF8String (tag 0x0c, length 1, "x"); the rows expect it decoded after a short
  // name ("CN=x") but as its DER in hex after a dotted type ("#0c0178").
  const std::vector<uint8_t> pair = Tlv(0x30, {Tlv(0x06, Bytes(type_hex)), Bytes("0c 01 78")});
  // The pair goes in a SET, one RDN, inside the Name's SEQUENCE.
  return Tlv(0x30, {Tlv(0x31, {pair})});
}

TEST(NameToRfc4514Test, TypesWithoutShortNamesPrintInDottedDecimal) {
  struct Row {
    const char* name;
    std::string type_hex;
    std::optional<std::string> text;
  };
  // Worked row: "88 37" is the subidentifier 8×128+55 = 1079, which is at least 80, so the arcs
  // are 2 and 1079−80 = 999, then 3: "2.999.3".
  const Row rows[] = {
      {"a short name", "55 04 03", "CN=x"},
      {"an unnamed type", "88 37 03", "2.999.3=#0c0178"},
      {"a UUID arc of 128 bits", "69 83f09da7ebcfdee0c7a1a7b2c0948cc8f9d776",
       "2.25.329800735698586629295641978511506172918=#0c0178"},
      {"an arc of 2^64", "2a 82808080808080808000", "1.2.18446744073709551616=#0c0178"},
      {"a first subidentifier past 64 bits", "8180808080808080808050",
       "2.1180591620717411303424=#0c0178"},
      {"an arc of 128 octets, 2^896 - 1", "2a" + std::string(127 * 2, 'f') + "7f",
       "1.2."
       "52829453113566524635233978491651660651884732603612152212796070902667390255672485"
       "94744172558876571878946743949932571286788823475595026855372505389784629395769083"
       "86683999005084168731517676426441053024232908211188404148028292751561738838396898"
       "767036476489538580897737998335"
       "=#0c0178"},
      // Past kLongestDottedArc the type shows as hex, and the name is kept.
      {"an arc of 129 octets", "2a" + std::string(128 * 2, 'f') + "7f",
       "#2a" + std::string(128 * 2, 'f') + "7f=#0c0178"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::optional<std::string> text = NameToRfc4514(NameWith(row.type_hex));
    // ASSERT stops this row before an absent result would be dereferenced.
    ASSERT_EQ(text.has_value(), row.text.has_value());
    if (text) {
      EXPECT_EQ(*text, *row.text);
    }
  }
}

}  // namespace
}  // namespace orrery::tools
