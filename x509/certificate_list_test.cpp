/*
 * Tests how certificate revocation lists and their entries are decoded. Table-driven cases check
 * fixture files, hand-built TBS lists and entries, and test-vector PEM blocks, and they compare
 * the results against the standalone element decoders (DecodeTime, DecodeExtensions,
 * DecodeBigInteger). Further tests check entry value semantics: copies and moves, and whether
 * entries and lists still read correctly after their input buffer has been zeroed or freed.
 * In-place decoding is checked to refuse owning temporaries at compile time. Every truncated
 * prefix must fail, and a 100 000-entry list is generated by a script. The helpers TextOf,
 * Describe, Fields and AllFields turn decoded values into strings, so tables and copies can be
 * compared with plain string equality.
 */
#include "x509/certificate_list.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "der/der_writer.h"
#include "der/oid_constants.h"
#include "der/time_value.h"
#include "tests/support/der.h"
#include "tests/support/pem.h"
#include "tests/support/vector_files.h"
#include "x509/certificate.h"
#include "x509/extensions.h"

namespace orrery {
namespace {

using test_support::Elements;
using test_support::Fixture;
using test_support::Hex;

std::string TextOf(const Time& time) {
  if (!time.value.has_value()) return "<none>";
  return std::string(time.value->text.bytes.begin(), time.value->text.bytes.end());
}

// An entry as "serial:extension count", the serial in hex without leading
// zeros.
std::string Describe(const RevokedCertificate& entry) {
  std::string serial;
  static constexpr char kDigits[] = "0123456789ABCDEF";
  // Each octet becomes two uppercase hex digits with no separator. Serial octets 8F 01 with one
  // extension give "8F01:1", and a zero serial, whose bytes are empty, gives ":0".
  for (uint8_t byte : entry.userCertificateBytes()) {
    serial.push_back(kDigits[byte >> 4]);
    serial.push_back(kDigits[byte & 15]);
  }
  return serial + ":" + std::to_string(entry.crlEntryExtensions.items.size());
}

TEST(CertificateListTest, FixtureLists) {
  struct Row {
    const char* name;
    int32_t version;
    uint32_t version_flag, has_next_update, has_revoked, has_extensions;
    std::vector<std::string> entries;
    size_t list_extensions;
  };
  // Each row gives the file, the expected version and versionFlag, the three presence flags, the
  // described entries and the list-extension count. crl_ca1_empty_entries_seq shows that
  // hasRevokedCertificates is 1 for an empty entries SEQUENCE. An explicit version 0 gives version
  // and flag 0, while an absent version gives 1 and 1.
  const Row rows[] = {
      {"crl_ca1_lists_leaf.der", 1, 1, 1, 1, 1, {"1000:0", "1002:1", "1003:2", "8F01:2"}, 2},
      {"crl_ca1_not_listing_leaf.der", 1, 1, 1, 1, 1, {"1000:0", "1002:1"}, 2},
      {"crl_ca2_lists_leaf_serial.der", 1, 1, 1, 1, 1, {"8F01:1"}, 2},
      {"crl_ca1_empty.der", 1, 1, 1, 0, 1, {}, 2},
      // No version element: version keeps its initial 1.
      {"crl_ca1_v1.der", 1, 1, 1, 1, 0, {"1000:0", "8F01:0"}, 0},
      {"crl_ca1_no_next_update.der", 1, 1, 0, 1, 1, {"1000:0", "8F01:1"}, 2},
      {"crl_ca1_only_extensions.der", 1, 1, 0, 0, 1, {}, 2},
      {"crl_ca1_v1_minimal.der", 1, 1, 0, 0, 0, {}, 0},
      {"crl_ca1_empty_entries_seq.der", 1, 1, 1, 1, 1, {}, 2},
      {"crl_ca1_version0.der", 0, 0, 1, 1, 0, {"8F01:0"}, 0},
      {"crl_ca1_utf8_issuer_lists_leaf.der", 1, 1, 1, 1, 1, {"1000:0", "8F01:1"}, 2},
  };
  // ca1's subject is re-encoded through the same EncodeName, so the issuer check below compares
  // DER bytes rather than decoded structures.
  const ByteString ca1_subject =
      EncodeName(DecodeCertificate(Fixture("ca1.der")).tbsCertificate.subject);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<uint8_t> der = Fixture(row.name);
    const CertificateList list = DecodeCertificateList(der);
    // An ASSERT inside this loop ends the whole test, not just the current row, so later rows are
    // not reported once a list fails to decode.
    ASSERT_EQ(list.status, 0u);
    const TBSCertList& tbs = list.tbsCertList;
    EXPECT_EQ(tbs.version, row.version);
    EXPECT_EQ(tbs.versionFlag, row.version_flag);
    EXPECT_EQ(tbs.hasNextUpdate, row.has_next_update);
    EXPECT_EQ(tbs.hasRevokedCertificates, row.has_revoked);
    EXPECT_EQ(tbs.hasCrlExtensions, row.has_extensions);
    EXPECT_EQ(tbs.crlExtensions.items.size(), row.list_extensions);
    std::vector<std::string> entries;
    for (const RevokedCertificate& entry : tbs.revokedCertificates.items) {
      EXPECT_EQ(entry.status, 0u);
      // In these fixtures the entry flag is 1 exactly when the entry carries at least one
      // extension.
      EXPECT_EQ(entry.hasCrlEntryExtensions, entry.crlEntryExtensions.items.empty() ? 0u : 1u);
      entries.push_back(Describe(entry));
    }
    EXPECT_EQ(entries, row.entries);
    EXPECT_TRUE(tbs.signature.algorithm.Equals(oid::sha256WithRSAEncryption()));
    EXPECT_TRUE(list.signatureAlgorithm.algorithm.Equals(oid::sha256WithRSAEncryption()));
    // 2048 bits is a 256-octet signature value; every fixture is signed with the same key size.
    EXPECT_EQ(list.signatureValue.bitCount, 2048u);
    EXPECT_EQ(TextOf(tbs.thisUpdate), "250601000000Z");
    if (tbs.hasNextUpdate != 0) {
      EXPECT_EQ(TextOf(tbs.nextUpdate), "250701000000Z");
    }
    // The issuer as DER: ca1's subject, except where written in other
    // string types.
    EXPECT_EQ(EncodeName(tbs.issuer).Equals(ca1_subject),
              std::string(row.name).find("ca2") == std::string::npos &&
                  std::string(row.name).find("utf8") == std::string::npos);
  }
}

// The accessors give what decoding the entry's elements gives.
TEST(CertificateListTest, EntryAccessorsMatchTheElementDecoders) {
  const std::vector<uint8_t> der = Fixture("crl_ca1_lists_leaf.der");
  const CertificateList list = DecodeCertificateList(der);
  ASSERT_EQ(list.status, 0u);
  // Elements(der)[0] is the TBSCertList, and its element [5] is the entries SEQUENCE. Index 5
  // holds only because this fixture has both a version and a nextUpdate before the entries.
  const std::vector<std::span<const uint8_t>> entries = Elements(Elements(Elements(der)[0])[5]);
  ASSERT_EQ(entries.size(), list.tbsCertList.revokedCertificates.items.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(i);
    const RevokedCertificate& entry = list.tbsCertList.revokedCertificates.items[i];
    const std::vector<std::span<const uint8_t>> fields = Elements(entries[i]);
    EXPECT_TRUE(Equals(entry.userCertificate(), DecodeBigInteger(fields[0])));
    // Re-encoding the decoded serial must rebuild the entry's INTEGER exactly, tag and length
    // included.
    EXPECT_EQ(Hex(EncodeBigInteger(entry.userCertificate())), Hex(fields[0]));
    const Time expected = DecodeTime(fields[1]);
    const Time date = entry.revocationDate();
    EXPECT_EQ(date.status, expected.status);
    EXPECT_EQ(date.kind, expected.kind);
    EXPECT_EQ(TextOf(date), TextOf(expected));
    ASSERT_TRUE(date.value.has_value());
    // The calendar fields are compared one by one because std::tm has no equality operator.
    EXPECT_EQ(date.value->calendar.tm_year, expected.value->calendar.tm_year);
    EXPECT_EQ(date.value->calendar.tm_mon, expected.value->calendar.tm_mon);
    EXPECT_EQ(date.value->calendar.tm_mday, expected.value->calendar.tm_mday);
    EXPECT_EQ(date.value->calendar.tm_hour, expected.value->calendar.tm_hour);
    EXPECT_EQ(Hex(entry.revocationDateElement()), Hex(fields[1]));
  }
  // Index 3 is the entry for serial 8F01, which FixtureLists shows with two extensions. The reason
  // code is found by OID, while the invalidityDate is checked by position.
  const RevokedCertificate& leaf = list.tbsCertList.revokedCertificates.items[3];
  const Extension* reason = LookupExtension(leaf.crlEntryExtensions, oid::id_ce_cRLReasons());
  ASSERT_NE(reason, nullptr);
  EXPECT_EQ(Hex(reason->extnValue.span()), "0A 01 01");  // keyCompromise
  ASSERT_EQ(leaf.crlEntryExtensions.items.size(), 2u);
  EXPECT_TRUE(leaf.crlEntryExtensions.items[1].extnID.Equals(oid::id_ce_invalidityDate()));
}

// Entries made around a date element: the entry reports what DecodeTime
// reports for it, and revocationDate() gives the same value.
TEST(CertificateListTest, RevocationDates) {
  struct Row {
    const char* name;
    const char* date;
    StatusCode status;
  };
  const Row rows[] = {
      {"UTCTime", "17 0D 32 35 30 35 31 35 31 32 30 30 30 30 5A", 0},
      {"GeneralizedTime", "18 0F 32 30 32 35 30 35 31 34 30 30 30 30 30 30 5A", 0},
      {"February 29 of a leap year", "17 0D 30 30 30 32 32 39 31 32 30 30 30 30 5A", 0},
      {"February 29 of another year", "17 0D 30 31 30 32 32 39 31 32 30 30 30 30 5A", kTimeText},
      {"hour 24", "17 0D 39 39 31 32 33 31 32 34 30 30 30 30 5A", kTimeText},
      {"a NUL in the text", "17 0D 39 39 31 32 33 31 00 33 35 39 35 39 5A", kTimeText},
      {"without seconds", "17 0B 31 34 30 31 30 37 30 30 30 30 5A", kMalformedDer},
      {"with an offset", "17 11 39 39 30 36 33 30 30 30 30 30 30 30 2B 31 30 30 30", kMalformedDer},
      {"long-form length", "17 81 0D 32 35 30 35 31 35 31 32 30 30 30 30 5A", kMalformedDer},
      {"GeneralizedTime with fractions",
       "18 13 32 30 32 35 30 35 31 34 30 30 30 30 30 30 2E 31 32 33 5A", kMalformedDer},
      {"not a time", "04 0D 32 35 30 35 31 35 31 32 30 30 30 30 5A", kMalformedDer},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ByteString date = ByteString::FromHex(row.date);
    // Each date follows a fixed serial 02 02 10 00 inside an entry SEQUENCE, so only the date
    // decides the status.
    const ByteString item = EncodeItem(kTagSequence, {ByteString::FromHex("02 02 10 00"), date});
    const RevokedCertificate entry = DecodeRevokedCertificate(item);
    EXPECT_EQ(entry.status, row.status);
    // The entry's status must be exactly DecodeTime's, whichever error code that is.
    EXPECT_EQ(entry.status, DecodeTime(date).status);
    const Time decoded = entry.revocationDate();
    EXPECT_EQ(decoded.status, row.status);
    EXPECT_EQ(decoded.kind, DecodeTime(date).kind);
    // This skips the offset row (19 octets) and the fractions row (21 octets); every other
    // encoding is at most 17 octets.
    if (date.length() <= 17) {
      EXPECT_EQ(TextOf(decoded), TextOf(DecodeTime(date)));
    }
  }
}

TEST(CertificateListTest, StructuralCases) {
  // The elements of a real list, rebuilt in other combinations.
  const std::vector<uint8_t> der = Fixture("crl_ca1_lists_leaf.der");
  // These are spans into `der`, which lives until the end of the test, so the rows can reuse them
  // without copies.
  const std::vector<std::span<const uint8_t>> tbs = Elements(Elements(der)[0]);
  ASSERT_EQ(tbs.size(), 7u);
  const std::span<const uint8_t> version = tbs[0], signature = tbs[1], issuer = tbs[2],
                                 this_update = tbs[3], next_update = tbs[4], entries = tbs[5],
                                 extensions = tbs[6];
  // In order: an explicit INTEGER 0, an empty SEQUENCE, a NULL, an empty SET, an INTEGER with no
  // content, and a one-entry list whose entry holds only serial 1.
  const std::vector<uint8_t> version0 = test_support::Bytes("02 01 00");
  const std::vector<uint8_t> empty_entries = test_support::Bytes("30 00");
  const std::vector<uint8_t> null = test_support::Bytes("05 00");
  const std::vector<uint8_t> set = test_support::Bytes("31 00");
  const std::vector<uint8_t> bad_version = test_support::Bytes("02 00");
  const std::vector<uint8_t> bad_entry = test_support::Bytes("30 05 30 03 02 01 01");
  struct Row {
    const char* name;
    std::vector<std::span<const uint8_t>> elements;
    StatusCode status;
    int32_t version;
    uint32_t version_flag, has_next_update, has_revoked, has_extensions;
    size_t entries;
  };
  // After thisUpdate the decoder chooses by tag. A flag is set once its element is taken, even if
  // decoding then fails, as in the two-primitive and NULL rows with hasNextUpdate 1. Anything
  // after the extensions is not read, so entries placed there leave hasRevokedCertificates at 0.
  // Failing rows keep the initial version 1.
  const Row rows[] = {
      {"everything",
       {version, signature, issuer, this_update, next_update, entries, extensions},
       0,
       1,
       1,
       1,
       1,
       1,
       4},
      {"version 0 written", {version0, signature, issuer, this_update}, 0, 0, 0, 0, 0, 0, 0},
      {"only extensions after thisUpdate",
       {signature, issuer, this_update, extensions},
       0,
       1,
       1,
       0,
       0,
       1,
       0},
      {"entries right after thisUpdate",
       {signature, issuer, this_update, entries},
       0,
       1,
       1,
       0,
       1,
       0,
       4},
      {"empty entries", {signature, issuer, this_update, empty_entries}, 0, 1, 1, 0, 1, 0, 0},
      {"data after the extensions is ignored",
       {signature, issuer, this_update, extensions, null},
       0,
       1,
       1,
       0,
       0,
       1,
       0},
      {"a SET after thisUpdate",
       {signature, issuer, this_update, set},
       kMalformedDer,
       1,
       1,
       0,
       0,
       0,
       0},
      {"two primitive elements after thisUpdate",
       {signature, issuer, this_update, next_update, next_update},
       kMalformedDer,
       1,
       1,
       1,
       0,
       0,
       0},
      {"NULL where nextUpdate may stand",
       {signature, issuer, this_update, null},
       kMalformedDer,
       1,
       1,
       1,
       0,
       0,
       0},
      {"entries after the extensions",
       {signature, issuer, this_update, extensions, entries},
       0,
       1,
       1,
       0,
       0,
       1,
       0},
      {"no thisUpdate", {signature, issuer}, kMalformedDer, 1, 1, 0, 0, 0, 0},
      {"empty version INTEGER",
       {bad_version, signature, issuer, this_update},
       kMalformedDer,
       1,
       1,
       0,
       0,
       0,
       0},
      // The entries before the failing one stay.
      {"an entry without a date",
       {signature, issuer, this_update, bad_entry},
       kMalformedDer,
       1,
       1,
       0,
       1,
       0,
       0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<DerPiece> pieces(row.elements.begin(), row.elements.end());
    // EncodeItem wraps the chosen elements in a SEQUENCE, so DecodeTBSCertList is tested alone,
    // without the outer signature fields.
    const TBSCertList value = DecodeTBSCertList(EncodeItem(kTagSequence, pieces));
    EXPECT_EQ(value.status, row.status);
    EXPECT_EQ(value.version, row.version);
    EXPECT_EQ(value.versionFlag, row.version_flag);
    EXPECT_EQ(value.hasNextUpdate, row.has_next_update);
    EXPECT_EQ(value.hasRevokedCertificates, row.has_revoked);
    EXPECT_EQ(value.hasCrlExtensions, row.has_extensions);
    EXPECT_EQ(value.revokedCertificates.items.size(), row.entries);
  }
}

TEST(CertificateListTest, DecodeRevokedCertificate) {
  struct Row {
    const char* name;
    std::string input;
    StatusCode status;
    const char* serial;  // userCertificateBytes in hex
    uint32_t has_extensions;
  };
  const std::string date = "17 0D 32 35 30 35 31 35 31 32 30 30 30 30 5A";
  // Content lengths follow from the pieces: plain is 4 serial octets plus 15 date octets, 19 =
  // 0x13. Adding this 15-octet extensions SEQUENCE gives 34 = 0x22.
  const std::string reason = "30 0D 30 0B 06 03 55 1D 15 04 04 0A 02 01 04";
  // The longest serial a BigInteger holds (4 MaxLimbs octets, 320 by
  // default), and one octet more.
  const uint32_t most = 4 * MaxLimbs;
  // Builds a two-octet long-form length. With n = 320 it gives "82 01 40".
  auto length = [](uint32_t n) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    return std::string("82 ") + kDigits[n >> 12] + kDigits[(n >> 8) & 15] + " " +
           kDigits[(n >> 4) & 15] + kDigits[n & 15];
  };
  // serial_321 starts with a 00 octet before the `most` AB octets, giving most + 1 content octets.
  std::string serial_320 = "02 " + length(most);
  std::string serial_321 = "02 " + length(most + 1) + " 00";
  for (uint32_t i = 0; i < most; ++i) {
    serial_320 += " AB";
    serial_321 += " AB";
  }
  std::string serial_320_hex;
  for (uint32_t i = 0; i < most; ++i) serial_320_hex += i == 0 ? "AB" : " AB";
  // The long rows' entry length is 4 serial header octets (02 82 hh ll), plus the serial content,
  // plus the 15-octet date. That is most + 19, and most + 20 with the extra octet: 339 and 340
  // when most is 320. Rows that fail after the serial keep it ("no date"), while a serial that
  // cannot be read leaves it empty.
  const Row rows[] = {
      {"plain", "30 13 02 02 10 00 " + date, 0, "10 00", 0},
      {"with extensions", "30 22 02 02 10 00 " + date + " " + reason, 0, "10 00", 1},
      {"leading zero octets are dropped", "30 14 02 03 00 8F 01 " + date, 0, "8F 01", 0},
      {"zero", "30 12 02 01 00 " + date, 0, "", 0},
      // Read as an unsigned number, whatever the sign bit says.
      {"top bit set", "30 12 02 01 FF " + date, 0, "FF", 0},
      {"most content octets", "30 " + length(most + 19) + " " + serial_320 + " " + date, 0,
       serial_320_hex.c_str(), 0},
      // One octet more, even a leading zero, is more than a BigInteger takes.
      {"one content octet more", "30 " + length(most + 20) + " " + serial_321 + " " + date,
       kIntegerTooLarge, "", 0},
      {"no date", "30 04 02 02 10 00", kMalformedDer, "10 00", 0},
      {"extensions not a SEQUENCE", "30 15 02 02 10 00 " + date + " 31 00", kMalformedDer, "10 00",
       1},
      {"serial runs past the entry", "30 04 02 05 10 00", kMalformedDer, "", 0},
      {"not a SEQUENCE", "31 13 02 02 10 00 " + date, kMalformedDer, "", 0},
      {"empty input", "", kMalformedDer, "", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const RevokedCertificate entry = DecodeRevokedCertificate(ByteString::FromHex(row.input));
    EXPECT_EQ(entry.status, row.status);
    EXPECT_EQ(Hex(entry.userCertificateBytes()), row.serial);
    EXPECT_EQ(entry.hasCrlEntryExtensions, row.has_extensions);
    // When the serial is too large, the bytes come back empty and the accessor reports the same
    // error, not a zero value.
    if (row.status == kIntegerTooLarge) {
      EXPECT_EQ(entry.userCertificate().status, kIntegerTooLarge);
    }
  }
}

// Entries are values: copies are deep, moves leave nothing shared, whether
// the serial is held inline or (above 24 octets) on the heap.
TEST(CertificateListTest, EntriesCopyAndMove) {
  const std::string date = "17 0D 32 35 30 35 31 35 31 32 30 30 30 30 5A";
  // The two serials have 2 and 30 (0x1E) content octets, on either side of the 24-octet size named
  // above.
  for (const char* serial : {"02 02 10 00",
                             "02 1E 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F "
                             "10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E"}) {
    SCOPED_TRACE(serial);
    const ByteString serial_der = ByteString::FromHex(serial);
    const ByteString item = EncodeItem(kTagSequence, {serial_der, ByteString::FromHex(date)});
    RevokedCertificate original = DecodeRevokedCertificate(item);
    ASSERT_EQ(original.status, 0u);
    const std::string expected = Hex(EncodeBigInteger(original.userCertificate()));
    EXPECT_EQ(expected, Hex(serial_der));
    RevokedCertificate copy = original;
    RevokedCertificate assigned;
    assigned = copy;
    RevokedCertificate& alias = assigned;
    // The alias is used so the self-assignment goes through a reference rather than naming
    // `assigned` on both sides.
    assigned = alias;  // self-assignment keeps the value
    RevokedCertificate moved = std::move(original);
    RevokedCertificate move_assigned = DecodeRevokedCertificate(item);
    move_assigned = std::move(moved);
    std::vector<RevokedCertificate> grown;
    // NOLINTNEXTLINE(performance-inefficient-vector-operation): reallocations move entries
    for (int i = 0; i < 40; ++i) grown.push_back(copy);
    // `original` and `moved` are left out because they were moved from.
    for (const RevokedCertificate* entry : {&copy, &assigned, &move_assigned, &grown.back()}) {
      EXPECT_EQ(Hex(EncodeBigInteger(entry->userCertificate())), expected);
      EXPECT_EQ(TextOf(entry->revocationDate()), "250515120000Z");
    }
  }
  // A default entry reads as a zero serial and a date without a value.
  const RevokedCertificate fresh{};
  EXPECT_TRUE(fresh.userCertificate().IsZero());
  EXPECT_FALSE(fresh.revocationDate().value.has_value());
}

TEST(CertificateListTest, VectorLists) {
  struct Row {
    const char* file;
    size_t entries;
    uint32_t version_flag;
  };
  const Row rows[] = {
      {"x509/boringssl-pki/crl/good_generalizedtime.pem", 0, 1},
      {"x509/boringssl-pki/crl/good_no_version.pem", 0, 1},
      {"x509/boringssl-pki/crl/revoked_generalized_revocationdate.pem", 3, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    // Only the block labeled "CRL" in each PEM file is decoded. good_no_version still reports
    // versionFlag 1, like the fixture lists without a version element.
    const CertificateList list = DecodeCertificateList(test_support::VectorBlock(row.file, "CRL"));
    EXPECT_EQ(list.status, 0u);
    EXPECT_EQ(list.tbsCertList.revokedCertificates.items.size(), row.entries);
    EXPECT_EQ(list.tbsCertList.versionFlag, row.version_flag);
  }
  const CertificateList generalized = DecodeCertificateList(test_support::VectorBlock(
      "x509/boringssl-pki/crl/revoked_generalized_revocationdate.pem", "CRL"));
  // The vector file must yield at least one GeneralizedTime revocation date. Otherwise the check
  // on it would be vacuous.
  bool any_generalized = false;
  for (const RevokedCertificate& entry : generalized.tbsCertList.revokedCertificates.items) {
    any_generalized |= entry.revocationDate().kind == kGeneralizedTimeKind;
  }
  EXPECT_TRUE(any_generalized);
}

// The list decoder checks an entry's date and extensions without building
// them; its verdict must be DecodeTime's and DecodeExtensions' on every
// kind of text and structure.
TEST(CertificateListTest, EntryChecksMatchTheValueDecoders) {
  std::vector<ByteString> dates;
  // 9 × 6 × 7 × 5 gives 1890 dates. Two-digit years make 13-character UTCTime text, and four-digit
  // years make 15-character GeneralizedTime text, so both year forms cover valid and invalid
  // months, days and clocks.
  for (const char* year : {"00", "04", "49", "50", "99", "2000", "1900", "2024", "2100"}) {
    for (const char* month : {"00", "01", "02", "04", "12", "13"}) {
      for (const char* day : {"00", "01", "28", "29", "30", "31", "32"}) {
        for (const char* clock : {"000000", "235959", "240000", "236000", "235960"}) {
          const std::string text = std::string(year) + month + day + clock + "Z";
          const uint8_t tag = text.size() == 13 ? kTagUtcTime : kTagGeneralizedTime;
          dates.push_back(
              EncodeItem(tag, {std::span<const uint8_t>(
                                  reinterpret_cast<const uint8_t*>(text.data()), text.size())}));
        }
      }
    }
  }
  // These are hand-written shapes: a bad final character, a space or sign inside the digits, a
  // long-form length, and each time tag carrying the other type's text length.
  for (const char* date : {"17 0D 32 35 30 35 31 35 31 32 30 30 30 30 00",
                           "17 0D 32 35 30 35 31 35 31 32 30 30 30 30 30",
                           "17 0D 20 35 30 35 31 35 31 32 30 30 30 30 5A",
                           "17 0D 2B 35 30 35 31 35 31 32 30 30 30 30 5A",
                           "17 0D 32 35 30 35 31 35 31 32 30 30 30 2D 5A",
                           "17 81 0D 32 35 30 35 31 35 31 32 30 30 30 30 5A",
                           "18 0D 32 35 30 35 31 35 31 32 30 30 30 30 5A",
                           "17 0F 32 30 32 35 30 35 31 34 30 30 30 30 30 30 5A"}) {
    dates.push_back(ByteString::FromHex(date));
  }
  for (const ByteString& date : dates) {
    SCOPED_TRACE(Hex(date.span()));
    // The serial 02 01 07 is fixed, so a status difference can only come from the date.
    const ByteString item = EncodeItem(kTagSequence, {ByteString::FromHex("02 01 07"), date});
    EXPECT_EQ(DecodeRevokedCertificate(item).status, DecodeTime(date).status);
  }

  const std::string date = "17 0D 32 35 30 35 31 35 31 32 30 30 30 30 5A";
  // Each case is a candidate entry-extensions element. They cover valid reasons with and without a
  // critical flag, an empty list, malformed OIDs, wrong value tags, missing or extra octets, a SET
  // or other element in place of an extension, and a context tag in place of the SEQUENCE.
  const char* extensions[] = {
      "30 0D 30 0B 06 03 55 1D 15 04 04 0A 02 01 04",
      "30 10 30 0E 06 03 55 1D 15 01 01 FF 04 04 0A 02 01 04",
      "30 0F 30 0D 06 03 55 1D 15 01 01 04 04 0A 02 01 04",
      "30 00",
      "30 0B 30 09 06 00 01 01 00 04 02 0A 00",
      "30 0A 30 08 06 03 55 1D 95 04 01 00",
      "30 0A 30 08 06 03 55 81 15 04 01 00",
      "30 0B 30 09 06 81 03 55 1D 15 04 01 00",
      "30 09 30 07 06 03 55 1D 15 05 00",
      "30 09 30 07 06 03 55 1D 15 01 00",
      "30 0A 30 08 06 03 55 1D 15 03 01 00",
      "30 07 30 05 06 03 55 1D 15",
      "30 0B 30 09 06 03 55 1D 15 04 01 00 05",
      "30 06 31 04 06 02 55 1D",
      "30 07 30 05 02 03 55 1D 15",
      "30 0B 30 09 05 00 06 03 55 1D 15 04 00",
      "30 02 05 00",
      "A0 02 30 00",
  };
  for (const char* hex : extensions) {
    SCOPED_TRACE(hex);
    const ByteString value = ByteString::FromHex(hex);
    const Extensions expected = DecodeExtensions(value);
    const RevokedCertificate entry = DecodeRevokedCertificate(EncodeItem(
        kTagSequence, {ByteString::FromHex("02 01 07"), ByteString::FromHex(date), value}));
    EXPECT_EQ(entry.status, expected.status);
    // The flag is 1 for every case, including an empty list and a non-SEQUENCE element: it records
    // that a third element was present, not that it decoded.
    EXPECT_EQ(entry.hasCrlEntryExtensions, 1u);
    const Extensions& decoded = entry.crlEntryExtensions;
    EXPECT_EQ(decoded.status, expected.status);
    ASSERT_EQ(decoded.items.size(), expected.items.size());
    for (size_t i = 0; i < expected.items.size(); ++i) {
      // Extensions have no equality here, so each one is compared through its re-encoding.
      EXPECT_EQ(Hex(EncodeExtension(decoded.items[i])), Hex(EncodeExtension(expected.items[i])));
    }
  }
}

// Entries read their bytes from the list: copies of the list share them,
// and an entry copied or moved out of a list keeps its own, so each stays
// whole after the list and its input are gone.
TEST(CertificateListTest, EntriesOutliveTheirList) {
  const std::vector<uint8_t> der = Fixture("crl_ca1_lists_leaf.der");
  std::vector<std::string> expected;
  std::optional<RevokedCertificate> copied, moved;
  std::optional<CertificateList> list_copy, in_place;
  {
    // A list read in place needs its input only: `der` outlives it.
    in_place = DecodeCertificateListInPlace(der);
    std::vector<uint8_t> input = der;
    CertificateList list = DecodeCertificateList(input);
    // Zeroing the input means any entry still pointing into it would read zeros rather than its
    // fixture bytes.
    std::fill(input.begin(), input.end(), 0);
    ASSERT_EQ(list.status, 0u);
    RevokedEntryList& entries = list.tbsCertList.revokedCertificates.items;
    for (const RevokedCertificate& entry : entries) expected.push_back(Describe(entry));
    // The copy is taken while `list` is still alive; the loops below read it after the list is
    // destroyed.
    list_copy = list;
    copied = entries[3];
    // This moves a single entry out of the list, leaving the rest of the list in place.
    moved = std::move(entries[2]);
  }
  std::vector<std::string> from_copy, from_place;
  for (const RevokedCertificate& entry : list_copy->tbsCertList.revokedCertificates.items) {
    from_copy.push_back(Describe(entry));
    // The stored date element must still decode to the same text as the accessor after the input
    // is wiped.
    EXPECT_EQ(TextOf(entry.revocationDate()), TextOf(DecodeTime(entry.revocationDateElement())));
  }
  for (const RevokedCertificate& entry : in_place->tbsCertList.revokedCertificates.items) {
    from_place.push_back(Describe(entry));
  }
  EXPECT_EQ(from_copy, expected);
  EXPECT_EQ(from_place, expected);
  EXPECT_EQ(Describe(*copied), expected[3]);
  EXPECT_EQ(Describe(*moved), expected[2]);
  const Extension* reason = LookupExtension(copied->crlEntryExtensions, oid::id_ce_cRLReasons());
  ASSERT_NE(reason, nullptr);
  EXPECT_EQ(Hex(reason->extnValue.span()), "0A 01 01");
}

// Every field of an entry, read from its bytes: serial, date, status,
// and each extension re-encoded.
std::string Fields(const RevokedCertificate& entry) {
  // The serial is rendered three ways, fields are joined by "|", and extensions follow in order.
  // Any byte that was lost or shared with the wiped input changes the string.
  std::string text = Hex(entry.userCertificateBytes()) + "|" +
                     Hex(entry.userCertificate().ToMinimalBytes().span()) + "|" +
                     Hex(entry.revocationDateElement()) + "|" + TextOf(entry.revocationDate()) +
                     "|" + std::to_string(entry.status) + "|" +
                     std::to_string(entry.hasCrlEntryExtensions);
  for (const Extension& extension : entry.crlEntryExtensions.items) {
    text += "|" + Hex(EncodeExtension(extension));
  }
  return text;
}

std::vector<std::string> AllFields(const RevokedEntryList& entries) {
  std::vector<std::string> fields;
  for (const RevokedCertificate& entry : entries) fields.push_back(Fields(entry));
  return fields;
}

// The entries taken out of a list as a whole (moved, copied or assigned)
// keep the bytes they read after the list and its input are gone.
TEST(CertificateListTest, EntriesTakenOutTogetherOutliveTheirList) {
  const std::vector<uint8_t> der = Fixture("crl_ca1_lists_leaf.der");
  // The list here is a temporary destroyed after AllFields, but `der` itself stays intact.
  const std::vector<std::string> expected =
      AllFields(DecodeCertificateList(der).tbsCertList.revokedCertificates.items);
  ASSERT_EQ(expected.size(), 4u);
  // Each list decodes its own copy of the input, wiped once decoded.
  auto decode = [&der] {
    std::vector<uint8_t> input = der;
    CertificateList list = DecodeCertificateList(input);
    std::fill(input.begin(), input.end(), 0);
    return list;
  };
  // This moves the entries out of a temporary list, so the list dies at the end of the statement
  // while the entries remain.
  auto moved = std::move(decode().tbsCertList.revokedCertificates.items);
  auto from_temporary = decode().tbsCertList.revokedCertificates.items;
  decltype(moved) copied, assigned, move_assigned;
  {
    CertificateList list = decode();
    // The list is copy-constructed into a temporary, which is then move-assigned. `assigned` is
    // copy-assigned from the same list.
    copied = decltype(moved)(list.tbsCertList.revokedCertificates.items);
    assigned = list.tbsCertList.revokedCertificates.items;
  }
  {
    CertificateList list = decode();
    move_assigned = std::move(list.tbsCertList.revokedCertificates.items);
  }
  for (const auto* entries : {&moved, &from_temporary, &copied, &assigned, &move_assigned}) {
    EXPECT_EQ(AllFields(*entries), expected);
  }
}

// A copy of a list read in place, whole or its entries, no longer needs the
// input: copy-assigned and copy-constructed, then the input is wiped.
TEST(CertificateListTest, CopiesOfAnInPlaceListHoldTheirOwnBytes) {
  const std::vector<uint8_t> der = Fixture("crl_ca1_lists_leaf.der");
  const std::vector<std::string> expected =
      AllFields(DecodeCertificateList(der).tbsCertList.revokedCertificates.items);
  // The input is held on the heap so reset() frees it after zeroing, and stale reads cannot find
  // the bytes anywhere.
  auto input = std::make_unique<std::vector<uint8_t>>(der);
  const CertificateList in_place = DecodeCertificateListInPlace(*input);
  CertificateList copied = in_place;
  RevokedEntryList entries;
  // Copy assignment into an existing list is covered here; `copied` covers copy construction.
  entries = in_place.tbsCertList.revokedCertificates.items;
  std::fill(input->begin(), input->end(), 0);
  input.reset();
  for (const RevokedEntryList* list : {&copied.tbsCertList.revokedCertificates.items, &entries}) {
    EXPECT_EQ(AllFields(*list), expected);
  }
}

// A list read in place keeps pointing at its input: an owning temporary,
// whose bytes die with the call's statement, is refused at compile time.
template <typename Bytes>
concept DecodableInPlace = requires(Bytes&& bytes) {
  // The requires-expression only checks whether the call is well-formed; nothing is decoded at
  // compile time.
  DecodeCertificateListInPlace(std::forward<Bytes>(bytes));
};
static_assert(DecodableInPlace<std::vector<uint8_t>&>);
static_assert(DecodableInPlace<const ByteString&>);
static_assert(DecodableInPlace<std::span<const uint8_t>>);
// An owning rvalue is refused, while lvalue references and spans are accepted.
static_assert(!DecodableInPlace<std::vector<uint8_t>>);
static_assert(!DecodableInPlace<ByteString>);

// Every prefix of a list, in a buffer of exactly that size, decodes
// without reading outside it and fails.
TEST(CertificateListTest, EveryPrefixFails) {
  const std::vector<uint8_t> der = Fixture("crl_ca1_lists_leaf.der");
  // Sizes run from 0 to one less than the full length. Each prefix gets its own vector of exactly
  // that size, and the failing size is printed with the assertion.
  for (size_t size = 0; size < der.size(); ++size) {
    const std::vector<uint8_t> prefix(der.begin(), der.begin() + static_cast<std::ptrdiff_t>(size));
    ASSERT_NE(DecodeCertificateList(std::span<const uint8_t>(prefix)).status, 0u) << size;
  }
}

// A list of 100 000 entries, made at test time by the fixture script:
// serials 01000000 upward, every fourth entry with reason superseded, the
// leaf's serial 8F01 last with keyCompromise.
TEST(CertificateListTest, HundredThousandEntries) {
  constexpr uint32_t kCount = 100000;
  const std::filesystem::path out =
      std::filesystem::path(::testing::TempDir()) / "orrery_x509_big_crl.der";
  // The script path and output path are quoted, so the shell accepts directories containing
  // spaces.
  const std::string command = std::string("\"") + ORRERY_SOURCE_DIR +
                              "/scripts/make_fixtures.sh\" --big-crl \"" + out.string() + "\" " +
                              std::to_string(kCount);
  // A nonzero exit from the script stops the test before reading a missing file, with the command
  // shown.
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const std::vector<uint8_t> der = test_support::ReadFileBytes(out);
  // The file is removed right after it is read, so it is gone even if a later assertion fails.
  std::filesystem::remove(out);
  const CertificateList list = DecodeCertificateList(der);
  ASSERT_EQ(list.status, 0u);
  const RevokedEntryList& entries = list.tbsCertList.revokedCertificates.items;
  ASSERT_EQ(entries.size(), kCount);
  // The last entry is excluded here, since its serial 8F01 breaks the numbering; it is checked
  // after the loop.
  for (uint32_t i = 0; i + 1 < kCount; ++i) {
    const uint32_t serial = 0x01000000 + i;
    // The serial is big-endian in four octets. Entry 0 is 01 00 00 00 and entry 3 is 01 00 00 03.
    const uint8_t expected[4] = {static_cast<uint8_t>(serial >> 24),
                                 static_cast<uint8_t>(serial >> 16),
                                 static_cast<uint8_t>(serial >> 8), static_cast<uint8_t>(serial)};
    const std::span<const uint8_t> bytes = entries[i].userCertificateBytes();
    ASSERT_TRUE(std::equal(bytes.begin(), bytes.end(), expected, expected + 4)) << i;
    // i % 4 == 3 selects entries 3, 7, 11 and so on, which are the ones carrying a reason.
    ASSERT_EQ(entries[i].hasCrlEntryExtensions, i % 4 == 3 ? 1u : 0u) << i;
    if (i % 4 == 3) {
      ASSERT_EQ(Hex(entries[i].crlEntryExtensions.items[0].extnValue.span()), "0A 01 04") << i;
    }
  }
  EXPECT_EQ(Hex(entries.back().userCertificateBytes()), "8F 01");
  EXPECT_EQ(Hex(entries.back().crlEntryExtensions.items[0].extnValue.span()), "0A 01 01");
  EXPECT_EQ(TextOf(entries.back().revocationDate()), "250515120000Z");
  // The list-level extensions come after 100 000 entries and must still be read, two of them as in
  // the small fixture.
  EXPECT_EQ(list.tbsCertList.crlExtensions.items.size(), 2u);
}

}  // namespace
}  // namespace orrery
