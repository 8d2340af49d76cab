/*
 * Checks ObjectId's rules for building, copying, comparing, printing and reading identifiers.
 * Arc-array construction and dotted parsing both apply the first-two-arcs rule and leave no arcs
 * on failure. Child construction appends one arc with status 0 and no check. AssignKeepingArcs,
 * which ParseDottedOidText also uses, always copies the status but replaces the target's arcs and
 * any exact content only when the source has arcs, while plain copy and move assignment replace
 * everything.
 */
#include "der/object_id.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "der/byte_string.h"
#include "der/der_primitives.h"

namespace orrery {
namespace {

// The rows trace the rule. The first arc must be 0, 1 or 2. Under 0 or 1 the second arc must be
// below 40, so 1.39 passes and 1.40 fails. Under 2 any second arc passes, even 0xFFFFFFFF, and
// fewer than two arcs fail.
TEST(ObjectIdTest, ValidatingConstruction) {
  struct Row {
    const char* name;
    std::vector<uint32_t> arcs;
    bool valid;
  };
  const Row rows[] = {
      {"1.39", {1, 39}, true},
      {"1.40", {1, 40}, false},
      {"0.40", {0, 40}, false},
      {"0.0", {0, 0}, true},
      {"2.999", {2, 999}, true},
      {"2 with a huge second arc", {2, 0xFFFFFFFF, 7}, true},
      {"3.1", {3, 1}, false},
      {"long identifier", {1, 2, 840, 113549, 1, 1, 11}, true},
      // The rule reads two arcs: fewer is not an identifier.
      {"one arc", {1}, false},
      {"no arcs", {}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ObjectId oid(row.arcs.data(), static_cast<uint32_t>(row.arcs.size()));
    EXPECT_EQ(oid.status, row.valid ? 0u : kMalformedDer);
    // A failed construction keeps no arcs, and count() matches arcs.size() either way.
    EXPECT_EQ(oid.arcs, row.valid ? row.arcs : std::vector<uint32_t>());
    EXPECT_EQ(oid.count(), oid.arcs.size());
  }
  // A null arc pointer fails with kMalformedDer even with a count of 3.
  EXPECT_EQ(ObjectId(nullptr, 3).status, kMalformedDer);
}

// The parent's failed status is not inherited: the child gets status 0 with one arc appended to
// the parent's arcs.
TEST(ObjectIdTest, ChildConstructionValidatesNothing) {
  ObjectId parent{2, 5, 29};
  parent.status = kMalformedDer;
  const ObjectId child(parent, 15);
  EXPECT_EQ(child.status, 0u);
  EXPECT_TRUE(child.Equals(ObjectId{2, 5, 29, 15}));
  EXPECT_EQ(parent.count(), 3u);
  // No rule applies to a child, even of an empty parent.
  const ObjectId orphan(ObjectId(), 7);
  // This one-arc result would fail the validating constructor, as its "one arc" row shows.
  EXPECT_EQ(orphan.arcs, std::vector<uint32_t>{7});
}

// An empty failed source marks the target failed but leaves 1.2.3 in place.
TEST(ObjectIdTest, AssignKeepingArcsKeepsTheArcsOfTheTarget) {
  ObjectId target{1, 2, 3};
  ObjectId empty_failed;
  empty_failed.status = kMalformedDer;
  AssignKeepingArcs(&target, empty_failed);
  EXPECT_EQ(target.status, kMalformedDer);
  EXPECT_TRUE(target.Equals(ObjectId{1, 2, 3}));

  // ParseDottedOidText assigns by the same rule.
  target.status = 0;
  // The return value stays 0 though the text fails; only target.status shows the failure.
  EXPECT_EQ(ParseDottedOidText("1.40", &target), 0u);
  EXPECT_EQ(target.status, kMalformedDer);
  EXPECT_TRUE(target.Equals(ObjectId{1, 2, 3}));

  // A source with arcs replaces them and brings its status.
  ObjectId source{2, 5, 4, 3};
  source.status = kTimeText;
  AssignKeepingArcs(&target, source);
  EXPECT_EQ(target.status, kTimeText);
  EXPECT_TRUE(target.Equals(source));
}

// The content of an identifier with an oversized arc travels with its
// arcs and goes when they go.
TEST(ObjectIdTest, ExactContentGoesWithTheArcs) {
  // Decoding these bytes flags an oversized arc, so the identifier carries exact content beside
  // its arcs. The assertion stops the test if decoding did not flag it.
  const ObjectId oversized = DecodeObjectId(ByteString::FromHex("06 07 55 1D 90 80 80 80 13"));
  ASSERT_TRUE(oversized.has_oversized_arc());
  ObjectId target{1, 2, 3};
  AssignKeepingArcs(&target, oversized);
  EXPECT_TRUE(target.Equals(oversized));
  // The failed parse still brings kMalformedDer into the target's status, while the oversized
  // content stays.
  AssignKeepingArcs(&target, ParseDottedOid("x"));  // no arcs: kept
  EXPECT_TRUE(target.has_oversized_arc());
  // A source with arcs drops the exact content, so formatting prints ordinary arcs.
  AssignKeepingArcs(&target, ObjectId{2, 5, 29, 19});
  EXPECT_FALSE(target.has_oversized_arc());
  EXPECT_EQ(FormatDottedOid(target), "2.5.29.19");
  ObjectId cleared = oversized;
  // Clear drops the arcs and the exact content together, leaving a value equal to a default
  // identifier.
  cleared.Clear();
  EXPECT_FALSE(cleared.has_oversized_arc());
  EXPECT_TRUE(cleared.Equals(ObjectId()));
}

TEST(ObjectIdTest, AssignmentReplacesEverythingSoContainersCopyCleanly) {
  // An identifier without arcs (as 06 00 decodes) copied or moved over one
  // with arcs must not keep them: vectors assign element by element.
  std::vector<ObjectId> old_list{ObjectId{1, 2, 3}, ObjectId{2, 5}};
  const std::vector<ObjectId> new_list{ObjectId(), ObjectId{2, 5, 29}};
  // Element 0 is assigned from an empty identifier and must end with no arcs, unlike under
  // AssignKeepingArcs.
  old_list = new_list;
  EXPECT_EQ(old_list[0].count(), 0u);
  EXPECT_TRUE(old_list[1].Equals(ObjectId{2, 5, 29}));

  std::vector<ObjectId> ids{ObjectId{1, 2, 3}, ObjectId(), ObjectId{2, 5}};
  // Erase moves each later element down by assignment, so the empty identifier lands on {1, 2, 3}.
  ids.erase(ids.begin());
  EXPECT_EQ(ids[0].count(), 0u);
  EXPECT_TRUE(ids[1].Equals(ObjectId{2, 5}));

  ObjectId target{1, 3, 14};
  target.Clear();
  EXPECT_EQ(target.count(), 0u);
}

// Equals needs equal length and equal arcs in order, so a shorter prefix differs. Status is
// ignored.
TEST(ObjectIdTest, Equals) {
  EXPECT_TRUE(ObjectId().Equals(ObjectId()));
  EXPECT_FALSE(ObjectId({1, 2}).Equals(ObjectId({1, 2, 0})));
  EXPECT_FALSE(ObjectId({1, 2, 3}).Equals(ObjectId({1, 2, 4})));
  ObjectId failed{1, 2};
  failed.status = kMalformedDer;
  EXPECT_TRUE(failed.Equals(ObjectId{1, 2}));
}

TEST(ObjectIdTest, FormatDottedOid) {
  EXPECT_EQ(FormatDottedOid(ObjectId{1, 2, 840, 113549}), "1.2.840.113549");
  EXPECT_EQ(FormatDottedOid(ObjectId()), "");
  // Arcs are unsigned: 2^31 and above print as themselves.
  EXPECT_EQ(FormatDottedOid(ObjectId{2, 0x80000000u, 0xFFFFFFFFu}), "2.2147483648.4294967295");
  // The text grows with the identifier: no fixed buffer to overrun.
  const std::vector<uint32_t> many(200, 0xFFFFFFFFu);
  ObjectId long_oid;
  long_oid.arcs = many;
  // Each arc prints as 10 digits, so 200 × 10 digits plus 199 dots gives 2199, which is 200 × 11 −
  // 1.
  EXPECT_EQ(FormatDottedOid(long_oid).size(), 200u * 11 - 1);
}

// The rows trace the parser. Dots split the text into decimal runs, and an empty run reads as 0.
// Leading zeros count toward an eight-digit limit per arc, at most 20 arcs are allowed, and any
// other byte fails. Failing rows leave no arcs, and twenty dots make 21 empty arcs, which fails on
// count.
TEST(ObjectIdTest, ParseDottedOid) {
  struct Row {
    const char* name;
    std::string text;
    bool valid;
    std::vector<uint32_t> arcs;
  };
  // clang-format off
  const Row rows[] = {
      {"rsadsi", "1.2.840.113549", true, {1, 2, 840, 113549}},
      {"empty text", "", false, {}},
      {"one arc", "1", false, {}},
      {"empty arc in the middle", "1..2", true, {1, 0, 2}},
      {"leading dot", ".1.2", true, {0, 1, 2}},
      {"trailing dot", "1.2.", true, {1, 2, 0}},
      {"letter after digits", "1.2a", false, {}},
      {"space after a dot", "1. 2", false, {}},
      {"sign", "1.+2", false, {}},
      {"byte above 0x7F", "1.2\x80", false, {}},
      {"NUL inside", std::string("1.2\0" "3", 5), false, {}},
      {"first arc 3", "3.1", false, {}},
      {"second arc 40 under 1", "1.40", false, {}},
      {"second arc 100 under 2", "2.100", true, {2, 100}},
      {"national arc", "2.16.886.1.100.2.101", true, {2, 16, 886, 1, 100, 2, 101}},
      {"leading zeros", "1.2.0007", true, {1, 2, 7}},
      {"eight digits", "1.2.99999999", true, {1, 2, 99999999}},
      {"nine digits", "1.2.123456789", false, {}},
      {"nine zeros", "1.2.000000000", false, {}},
      {"twenty arcs", "1.2.3.4.5.6.7.8.9.10.11.12.13.14.15.16.17.18.19.20", true,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}},
      {"twenty-one arcs", "1.2.3.4.5.6.7.8.9.10.11.12.13.14.15.16.17.18.19.20.21", false, {}},
      {"twenty-one empty arcs", "....................", false, {}},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The string_view keeps all five bytes of the NUL row, so the NUL is seen and rejected.
    const ObjectId oid = ParseDottedOid(std::string_view(row.text));
    EXPECT_EQ(oid.status, row.valid ? 0u : kMalformedDer);
    EXPECT_EQ(oid.arcs, row.arcs);
  }
}

TEST(ObjectIdTest, ParseDottedOidTextAssignsByTheRule) {
  ObjectId target{1, 2, 3};
  EXPECT_EQ(ParseDottedOidText("2.5.29.15", &target), 0u);
  EXPECT_EQ(target.status, 0u);
  EXPECT_TRUE(target.Equals(ObjectId{2, 5, 29, 15}));

  // Failure shows only in the target's status; its arcs stay.
  EXPECT_EQ(ParseDottedOidText("3.1", &target), 0u);
  EXPECT_EQ(target.status, kMalformedDer);
  EXPECT_TRUE(target.Equals(ObjectId{2, 5, 29, 15}));
  // A null text fails like bad text and still returns 0.
  EXPECT_EQ(ParseDottedOidText(nullptr, &target), 0u);
  EXPECT_EQ(target.status, kMalformedDer);
}

// Each arc in these cases has at most eight digits, because ParseDottedOid rejects the longer arcs
// that FormatDottedOid can print. 99999999 is the largest arc that round-trips.
TEST(ObjectIdTest, FormatThenParseRoundTrips) {
  for (const ObjectId& oid : {ObjectId{1, 2, 840, 113549, 1, 1, 11}, ObjectId{0, 39},
                              ObjectId{2, 99999999, 0, 12345678}}) {
    SCOPED_TRACE(FormatDottedOid(oid));
    const ObjectId parsed = ParseDottedOid(FormatDottedOid(oid));
    EXPECT_EQ(parsed.status, 0u);
    EXPECT_TRUE(parsed.Equals(oid));
  }
}

}  // namespace
}  // namespace orrery
