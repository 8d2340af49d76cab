/*
 * Tests decoding, re-encoding and lookup of extensions. Table rows decode one Extension, check its
 * status, identifier, both criticality fields and extnValue, and for successes encode it again.
 * The re-encoding shows which inputs come back unchanged and which are normalised, such as a
 * written-out FALSE or a long BOOLEAN. The list tests show that an item's failure stops the walk,
 * with earlier items kept, and that a DER list round-trips byte for byte. The lookup tests show
 * that the first match wins, that all arcs must match and that the list's own status is ignored.
 */
#include "x509/extensions.h"

#include <gtest/gtest.h>

#include "der/oid_constants.h"
#include "tests/support/der.h"
#include "tests/support/pem.h"
#include "tests/support/vector_files.h"

namespace orrery {
namespace {

using test_support::Hex;

TEST(ExtensionsTest, DecodeExtension) {
  struct Row {
    const char* name;
    const char* input;
    StatusCode status;
    const char* extn_id;
    uint32_t critical;  // critical and criticalValue are always equal
    const char* value;
    const char* reencoded;  // "" when decoding fails
  };
  // Worked lengths: dropping the three bytes 01 01 00 from content 0x0E leaves 0x0B on
  // re-encoding. The two-octet BOOLEAN FF 00 reads as true from FF and comes back as 01 01 FF, so
  // that row's content shrinks from 0x0F to 0x0E.
  const Row rows[] = {
      {"keyUsage, critical TRUE", "30 0E 06 03 55 1D 0F 01 01 FF 04 04 03 02 07 80", 0, "2.5.29.15",
       1, "03 02 07 80", "30 0E 06 03 55 1D 0F 01 01 FF 04 04 03 02 07 80"},
      // DEFAULT FALSE written out is not DER: it is not written back.
      {"critical FALSE written", "30 0E 06 03 55 1D 0F 01 01 00 04 04 03 02 07 80", 0, "2.5.29.15",
       0, "03 02 07 80", "30 0B 06 03 55 1D 0F 04 04 03 02 07 80"},
      {"no BOOLEAN", "30 0B 06 03 55 1D 0F 04 04 03 02 07 80", 0, "2.5.29.15", 0, "03 02 07 80",
       "30 0B 06 03 55 1D 0F 04 04 03 02 07 80"},
      {"BOOLEAN 03 reads true, writes FF", "30 0E 06 03 55 1D 0F 01 01 03 04 04 03 02 07 80", 0,
       "2.5.29.15", 1, "03 02 07 80", "30 0E 06 03 55 1D 0F 01 01 FF 04 04 03 02 07 80"},
      // The BOOLEAN's length plays no part: its first content octet decides.
      {"BOOLEAN of two octets", "30 0F 06 03 55 1D 0F 01 02 FF 00 04 04 03 02 07 80", 0,
       "2.5.29.15", 1, "03 02 07 80", "30 0E 06 03 55 1D 0F 01 01 FF 04 04 03 02 07 80"},
      {"empty value", "30 07 06 03 55 1D 0F 04 00", 0, "2.5.29.15", 0, "",
       "30 07 06 03 55 1D 0F 04 00"},
      {"elements after the value are ignored", "30 0B 06 03 55 1D 0F 04 00 05 00 05 00", 0,
       "2.5.29.15", 0, "", "30 07 06 03 55 1D 0F 04 00"},
      {"BOOLEAN without a content octet", "30 0A 06 03 55 1D 0F 01 00 04 01 AA", kMalformedDer,
       "2.5.29.15", 0, "", ""},
      {"value not an OCTET STRING", "30 07 06 03 55 1D 0F 03 00", kMalformedDer, "2.5.29.15", 0, "",
       ""},
      {"no value", "30 05 06 03 55 1D 0F", kMalformedDer, "2.5.29.15", 0, "", ""},
      {"critical but no value", "30 08 06 03 55 1D 0F 01 01 FF", kMalformedDer, "2.5.29.15", 1, "",
       ""},
      {"value runs past the input", "30 09 06 03 55 1D 0F 04 04 03 02", kMalformedDer, "2.5.29.15",
       0, "", ""},
      // An arc beyond 32 bits loads, prints whole and is written back as it came.
      {"private extension under a UUID arc",
       "30 1B 06 14 69 83 F0 9D A7 EB CF DE E0 C7 A1 A7 B2 C0 94 8C C8 F9 D7 76 04 03 0C 01 78", 0,
       "2.25.329800735698586629295641978511506172918", 0, "0C 01 78",
       "30 1B 06 14 69 83 F0 9D A7 EB CF DE E0 C7 A1 A7 B2 C0 94 8C C8 F9 D7 76 04 03 0C 01 78"},
      {"identifier too long to keep beside its arcs, critical",
       "30 1A 06 11 2B 06 01 04 01 82 37 3C 02 01 03 86 8D 20 86 8D 20 01 01 FF 04 02 05 00", 0,
       "1.3.6.1.4.1.311.60.2.1.3.100000.100000", 1, "05 00",
       "30 1A 06 11 2B 06 01 04 01 82 37 3C 02 01 03 86 8D 20 86 8D 20 01 01 FF 04 02 05 00"},
      {"identifier not an OBJECT IDENTIFIER", "30 07 04 03 55 1D 0F 04 00", kMalformedDer, "", 0,
       "", ""},
      {"not a SEQUENCE", "31 07 06 03 55 1D 0F 04 00", kMalformedDer, "", 0, "", ""},
      {"empty input", "", kMalformedDer, "", 0, "", ""},
  };
  // In "critical but no value", critical is 1 although decoding fails: the BOOLEAN is stored
  // before the missing OCTET STRING is detected.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Extension value = DecodeExtension(ByteString::FromHex(row.input));
    EXPECT_EQ(value.status, row.status);
    EXPECT_EQ(FormatDottedOid(value.extnID), row.extn_id);
    EXPECT_EQ(value.critical, row.critical);
    EXPECT_EQ(value.criticalValue, row.critical);
    EXPECT_EQ(Hex(value.extnValue.span()), row.value);
    // Failed rows carry an empty reencoded string, so encoding is checked only for successes.
    if (row.status == 0) {
      EXPECT_EQ(Hex(EncodeExtension(value)), row.reencoded);
    }
  }
}

// The encoder takes critical and criticalValue separately: the first decides whether the BOOLEAN
// appears, the second its content. So a pair that decoding never produces is still written as
// given.
TEST(ExtensionsTest, EncoderWritesCriticalValueAsGiven) {
  Extension value;
  value.extnID = oid::id_ce_basicConstraints();
  value.critical = 1;
  value.criticalValue = 0;  // critical set but the value FALSE: 01 01 00
  value.extnValue = CryptoBuffer::FromHex("3000");
  EXPECT_EQ(Hex(EncodeExtension(value)), "30 0C 06 03 55 1D 13 01 01 00 04 02 30 00");
}

TEST(ExtensionsTest, DecodeExtensions) {
  // Three items whose second has a bad OCTET STRING tag: the first stays.
  const Extensions partial = DecodeExtensions(ByteString::FromHex(
      "30 1B 30 07 06 03 55 1D 0F 04 00 30 07 06 03 55 1D 13 03 00 30 07 06 03 55 1D 0E 04 00"));
  // The second item's value carries tag 03 instead of 04, so its DecodeExtension fails. The list
  // stops there: the third item is never read, and only the first stays.
  EXPECT_EQ(partial.status, kMalformedDer);
  ASSERT_EQ(partial.items.size(), 1u);
  EXPECT_EQ(FormatDottedOid(partial.items[0].extnID), "2.5.29.15");

  const Extensions empty = DecodeExtensions(ByteString::FromHex("30 00"));
  EXPECT_EQ(empty.status, 0u);
  EXPECT_TRUE(empty.items.empty());
  EXPECT_EQ(Hex(EncodeExtensions(empty)), "30 00");

  const ByteString three = ByteString::FromHex(
      "30 1E 30 07 06 03 55 1D 0F 04 00 30 0A 06 03 55 1D 13 01 01 FF 04 00 "
      "30 07 06 03 55 1D 0E 04 00");
  const Extensions list = DecodeExtensions(three);
  EXPECT_EQ(list.status, 0u);
  ASSERT_EQ(list.items.size(), 3u);
  EXPECT_EQ(list.items[1].critical, 1u);
  // The round trip is exact because the input is already DER: no written-out FALSE, and the
  // BOOLEAN has one octet, FF.
  EXPECT_EQ(Hex(EncodeExtensions(list)), Hex(three));

  EXPECT_EQ(DecodeExtensions(ByteString::FromHex("31 00")).status, kMalformedDer);
  // An item running past the list.
  const Extensions cut = DecodeExtensions(ByteString::FromHex("30 09 30 07 06 03 55 1D 0F 04"));
  EXPECT_EQ(cut.status, kMalformedDer);
  // The declared lengths exceed the bytes present, so decoding fails before any item is kept.
  EXPECT_TRUE(cut.items.empty());
}

TEST(ExtensionsTest, FindExtension) {
  const Extensions list = DecodeExtensions(
      ByteString::FromHex("30 1E 30 08 06 03 55 1D 0F 04 01 01 30 08 06 03 55 1D 13 04 01 02 "
                          "30 08 06 03 55 1D 0F 04 01 03"));
  ASSERT_EQ(list.items.size(), 3u);
  // Of two items with the same identifier, the first.
  const Extension key_usage = FindExtension(list, oid::id_ce_keyUsage());
  EXPECT_EQ(key_usage.status, 0u);
  EXPECT_EQ(Hex(key_usage.extnValue.span()), "01");
  // LookupExtension points into the list's own storage, here at its first element, rather than at
  // a copy.
  EXPECT_EQ(LookupExtension(list, oid::id_ce_keyUsage()), list.items.data());

  const Extension missing = FindExtension(list, oid::id_ce_subjectAltName());
  EXPECT_EQ(missing.status, kExtensionNotFound);
  // The not-found result is a default Extension: no arcs and an empty value, with only the status
  // set.
  EXPECT_EQ(missing.extnID.count(), 0u);
  EXPECT_TRUE(missing.extnValue.empty());
  EXPECT_EQ(LookupExtension(list, oid::id_ce_subjectAltName()), nullptr);
  EXPECT_EQ(FindExtension(Extensions(), oid::id_ce_keyUsage()).status, kExtensionNotFound);

  // A prefix of an identifier is another identifier.
  EXPECT_EQ(FindExtension(list, oid::id_ce()).status, kExtensionNotFound);

  // 2.5.29.(2^32 + 19) is not basicConstraints, though its arcs cut to 32
  // bits would spell it.
  const Extensions lookalike =
      DecodeExtensions(ByteString::FromHex("30 0F 30 0D 06 07 55 1D 90 80 80 80 13 04 02 30 00"));
  // The arc bytes 90 80 80 80 13 read in base 128 as 16·128^4 + 19 = 2^32 + 19. Matching compares
  // whole arcs, so this identifier differs from basicConstraints, whose last arc is 19, yet still
  // finds itself.
  ASSERT_EQ(lookalike.status, 0u);
  ASSERT_EQ(lookalike.items.size(), 1u);
  EXPECT_EQ(FindExtension(lookalike, oid::id_ce_basicConstraints()).status, kExtensionNotFound);
  EXPECT_EQ(FindExtension(lookalike, lookalike.items[0].extnID).status, 0u);

  // The list's own status is not looked at.
  Extensions failed = list;
  failed.status = kMalformedDer;
  EXPECT_EQ(FindExtension(failed, oid::id_ce_basicConstraints()).status, 0u);
}

}  // namespace
}  // namespace orrery
