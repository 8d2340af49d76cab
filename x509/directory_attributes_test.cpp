/*
 * Tests the directory attribute decoders on hand-written DER rows, certificate fixtures and a
 * large generated SET. Each input is decoded, then the status, the dotted type and the values (as
 * hex strings) are compared. The list tests check two behaviours: a failing attribute is kept in
 * place and the walk goes on, while an element cut short ends the list. AttributesOf decodes a
 * certificate and finds the extension by object identifier before decoding its extnValue. A
 * fixture without that extension records a failure and gives an empty list.
 */
#include "x509/directory_attributes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "der/der_writer.h"
#include "der/oid_constants.h"
#include "tests/support/der.h"
#include "tests/support/pem.h"
#include "tests/support/vector_files.h"
#include "x509/certificate.h"

namespace orrery {
namespace {

using test_support::Fixture;
using test_support::Hex;

// Turns the values into hex strings, so that a whole sorted list compares in one EXPECT_EQ and
// prints readably on a mismatch.
std::vector<std::string> ValuesHex(const Attribute& attribute) {
  std::vector<std::string> values;
  for (const ByteString& value : attribute.values) values.push_back(Hex(value));
  return values;
}

TEST(DirectoryAttributesTest, DecodeAttribute) {
  struct Row {
    const char* name;
    const char* input;
    StatusCode status;
    const char* type;
    std::vector<std::string> values;
  };
  // Worked order in "unsigned order": 05 00 leads on its first byte, and 0C 01 80 follows 0C 01 7F
  // because octets compare unsigned (0x80 > 0x7F). In the row that runs past the SET, the complete
  // 13 01 42 and 13 01 41 are kept and sorted before the lone trailing 13 fails.
  const Row rows[] = {
      {"one value", "30 0A 06 03 2A 03 04 31 03 13 01 41", 0, "1.2.3.4", {"13 01 41"}},
      // A value that is a prefix of another comes first.
      {"prefix first",
       "30 10 06 03 2A 03 04 31 09 13 03 41 42 43 13 02 41 42",
       0,
       "1.2.3.4",
       {"13 02 41 42", "13 03 41 42 43"}},
      {"unsigned order",
       "30 0F 06 03 2A 03 04 31 08 0C 01 80 0C 01 7F 05 00",
       0,
       "1.2.3.4",
       {"05 00", "0C 01 7F", "0C 01 80"}},
      {"equal values both kept",
       "30 0D 06 03 2A 03 04 31 06 13 01 41 13 01 41",
       0,
       "1.2.3.4",
       {"13 01 41", "13 01 41"}},
      {"empty SET", "30 07 06 03 2A 03 04 31 00", 0, "1.2.3.4", {}},
      {"values not a SET", "30 0A 06 03 2A 03 04 30 03 13 01 41", kMalformedDer, "1.2.3.4", {}},
      {"no values", "30 05 06 03 2A 03 04", kMalformedDer, "1.2.3.4", {}},
      // The values read before the failure stay, in order.
      {"a value running past the SET",
       "30 0E 06 03 2A 03 04 31 07 13 01 42 13 01 41 13",
       kMalformedDer,
       "1.2.3.4",
       {"13 01 41", "13 01 42"}},
      {"type not an OBJECT IDENTIFIER",
       "30 0A 04 03 2A 03 04 31 03 13 01 41",
       kMalformedDer,
       "",
       {}},
      {"not a SEQUENCE", "31 0A 06 03 2A 03 04 31 03 13 01 41", kMalformedDer, "", {}},
      {"empty input", "", kMalformedDer, "", {}},
  };
  // A type that was never decoded prints as an empty string, which is what the failing rows
  // expect.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Attribute attribute = DecodeAttribute(ByteString::FromHex(row.input));
    EXPECT_EQ(attribute.status, row.status);
    EXPECT_EQ(FormatDottedOid(attribute.type), row.type);
    EXPECT_EQ(ValuesHex(attribute), row.values);
  }
}

TEST(DirectoryAttributesTest, DecodeDirectoryAttributes) {
  // The second attribute fails (its values are no SET); the walk goes on.
  const DirectoryAttributes list = DecodeDirectoryAttributes(
      ByteString::FromHex("30 1E 30 0A 06 03 2A 03 04 31 03 13 01 41 30 05 06 03 2A 03 05 "
                          "30 09 06 03 2A 03 06 31 02 05 00"));
  EXPECT_EQ(list.status, 0u);
  ASSERT_EQ(list.items.size(), 3u);
  EXPECT_EQ(list.items[0].status, 0u);
  EXPECT_EQ(list.items[1].status, kMalformedDer);
  EXPECT_EQ(FormatDottedOid(list.items[1].type), "1.2.3.5");
  EXPECT_EQ(ValuesHex(list.items[2]), std::vector<std::string>{"05 00"});

  // An element running past the list ends it with kMalformedDer.
  const DirectoryAttributes cut = DecodeDirectoryAttributes(
      ByteString::FromHex("30 0E 30 0A 06 03 2A 03 04 31 03 13 01 41 30 05"));
  // The length 0x0E covers the first 12-byte attribute and then 30 05, whose five content bytes
  // are absent. So one item stays and the list takes kMalformedDer.
  EXPECT_EQ(cut.status, kMalformedDer);
  EXPECT_EQ(cut.items.size(), 1u);
  // A SET tag where the SEQUENCE belongs fails the list itself.
  EXPECT_EQ(DecodeDirectoryAttributes(ByteString::FromHex("31 00")).status, kMalformedDer);
}

// Returns the decoded subject directory attributes of a fixture certificate. On a failed lookup it
// returns an empty list, so the caller's size ASSERT stops the test.
DirectoryAttributes AttributesOf(const char* fixture) {
  const Certificate certificate = DecodeCertificate(Fixture(fixture));
  EXPECT_EQ(certificate.status, 0u);
  const Extension* extension = LookupExtension(certificate.tbsCertificate.extensions,
                                               oid::id_ce_subjectDirectoryAttributes());
  EXPECT_NE(extension, nullptr);
  if (extension == nullptr) return DirectoryAttributes();
  return DecodeDirectoryAttributes(extension->extnValue.span());
}

TEST(DirectoryAttributesTest, NationalCertificates) {
  const DirectoryAttributes organisation = AttributesOf("national_org.der");
  EXPECT_EQ(organisation.status, 0u);
  ASSERT_EQ(organisation.items.size(), 4u);
  const char* types[] = {"2.16.886.1.100.2.1", "2.16.886.1.100.2.2", "2.16.886.1.100.2.101",
                         "2.16.886.1.100.2.102"};
  const char* values[] = {"06 08 60 86 76 01 64 03 01 01", "13 03 48 43 41",
                          "0C 08 31 32 33 34 35 36 37 35",
                          "06 0B 60 86 76 01 64 03 03 85 F1 C2 4B"};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(FormatDottedOid(organisation.items[i].type), types[i]);
    EXPECT_EQ(ValuesHex(organisation.items[i]), std::vector<std::string>{values[i]});
  }

  // 2.2 first with an empty SET, then again; 2.101's values out of order.
  const DirectoryAttributes odd = AttributesOf("national_org_attr_empty_set.der");
  EXPECT_EQ(odd.status, 0u);
  ASSERT_EQ(odd.items.size(), 5u);
  EXPECT_TRUE(odd.items[1].values.empty());
  // The stored order puts the longer value first, yet the decoder returns 0C 07 ... ahead of 0C 08
  // ..., decided by the length octet 07 < 08.
  EXPECT_EQ(ValuesHex(odd.items[2]), std::vector<std::string>{"13 03 48 43 41"});
  EXPECT_EQ(ValuesHex(odd.items[3]), (std::vector<std::string>{"0C 07 31 32 33 34 35 36 37",
                                                               "0C 08 31 32 33 34 35 36 37 35"}));
}

// 50 000 values in descending order, every one of them moving to the
// front: each is copied once and the whole SET sorted.
TEST(DirectoryAttributesTest, LargeSetInReverseOrder) {
  // The numbers are written big-endian, so byte order matches numeric order. Generated descending
  // from 49999 to 0, each new value is smaller than all before it, so each one lands at the front.
  constexpr uint32_t kCount = 50000;
  std::vector<ByteString> values;
  values.reserve(kCount);
  for (uint32_t i = 0; i < kCount; ++i) {
    const uint32_t n = kCount - 1 - i;
    const uint8_t content[4] = {static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
                                static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
    // Each value is 04 04 followed by the four bytes of n, so all have equal length and differ
    // only in content.
    values.push_back(EncodeItem(0x04, {std::span<const uint8_t>(content)}));
  }
  const ByteString set = EncodeItemOf(kTagSet, values);
  const ByteString attribute = EncodeItem(kTagSequence, {EncodeObjectId(ObjectId{1, 2, 3}), set});
  const Attribute decoded = DecodeAttribute(attribute);
  ASSERT_EQ(decoded.status, 0u);
  ASSERT_EQ(decoded.values.size(), kCount);
  for (uint32_t i = 0; i < kCount; ++i) {
    // Position i must hold values[kCount - 1 - i], whose n is kCount - 1 - (kCount - 1 - i) = i,
    // so the result ascends 0, 1, 2 and so on.
    ASSERT_TRUE(decoded.values[i].Equals(values[kCount - 1 - i])) << i;
  }
}

}  // namespace
}  // namespace orrery
