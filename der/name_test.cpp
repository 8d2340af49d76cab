/*
 * Tests that Names, their RDN SETs and their type/value pairs decode from DER and encode back,
 * using hand-built items, shared vector files, the fixtures' certificates and the system CA
 * certificates. The helpers build items from already-encoded parts, so a test can write members
 * out of order and check that decoding leaves each SET sorted by member encoding bytes. A failed
 * decode must give kMalformedDer and no rdnSequence, while parts read before the failure are kept.
 * Two randomised tests check AddMember and decoding against a plain linear insertion, including
 * where members encode equally.
 */
#include "der/name.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "der/der_primitives.h"
#include "der/der_writer.h"
#include "der/text_string.h"
#include "tests/support/der.h"
#include "tests/support/pem.h"
#include "tests/support/vector_files.h"

namespace orrery {
namespace {

using test_support::Bytes;
using test_support::Hex;

// ------------------------------------------------------------ Test helpers

using Der = std::vector<uint8_t>;

// One element with `tag` around `content`; EncodeItem writes the length, so the 300-character
// value in DecodeName takes the long length form.
Der Tlv(uint8_t tag, const Der& content) {
  return EncodeItem(tag, {std::span<const uint8_t>(content)}).bytes;
}
// Plain concatenation in the given order, so SET members stay exactly as written, unsorted.
Der Join(std::initializer_list<Der> parts) {
  Der out;
  for (const Der& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}
// An AttributeTypeAndValue of an id-at attribute (2.5.4.n) and a value.
Der Pair(uint8_t attribute, const Der& value) {
  // 06 03 55 04 is the OID tag, length 3 and the arcs 2.5.4, so `attribute` must fit one octet.
  // Pair(kCountry, Printable("TW")) gives 30 09 06 03 55 04 06 13 02 54 57, the "country" row's
  // pair.
  return Tlv(0x30, Join({Bytes("06 03 55 04"), Der{attribute}, value}));
}
Der Printable(const std::string& text) { return Tlv(0x13, Der(text.begin(), text.end())); }
Der Set(std::initializer_list<Der> members) { return Tlv(0x31, Join(members)); }
Der Seq(std::initializer_list<Der> members) { return Tlv(0x30, Join(members)); }

// Arcs under 2.5.4 passed to Pair.
constexpr uint8_t kCountry = 6;
constexpr uint8_t kCommonName = 3;
constexpr uint8_t kOrganisation = 10;

// The first block of `label` in a PEM file; empty when there is none.
Der FirstPemBlock(const std::filesystem::path& path, const std::string& label) {
  // Blocks are scanned in file order; the first with a matching label wins and its bytes are moved
  // out.
  for (test_support::PemBlock& block : test_support::PemBlocks(path)) {
    if (block.label == label) return std::move(block.der);
  }
  return {};
}

// The issuer and subject Name items of a DER certificate (empty when the
// walk fails).
std::vector<Der> CertificateNames(const Der& certificate) {
  // Certificate is SEQUENCE { TBSCertificate, ... }; its first element's content holds the TBS
  // fields.
  const DerView outer = SequenceContentView(certificate);
  uint32_t at = 0;
  const DerView tbs_item = NextElementView(outer.bytes, &at);
  const DerView tbs = SequenceContentView(tbs_item.bytes);
  if (outer.status != 0 || tbs_item.status != 0 || tbs.status != 0) return {};
  std::vector<DerView> fields;
  // Six elements are enough: with the optional version, subject is the sixth.
  for (uint32_t offset = 0; offset < tbs.bytes.size() && fields.size() < 6;) {
    fields.push_back(NextElementView(tbs.bytes, &offset));
    if (fields.back().status != 0) return {};
  }
  // Skip the optional [0] version.
  const size_t first = !fields.empty() && fields[0].bytes[0] == 0xA0 ? 1 : 0;
  // Fields after the version are serial, signature, issuer, validity, subject, hence issuer at +2
  // and subject at +4.
  if (fields.size() < first + 5) return {};
  const DerView& issuer = fields[first + 2];
  const DerView& subject = fields[first + 4];
  return {Der(issuer.bytes.begin(), issuer.bytes.end()),
          Der(subject.bytes.begin(), subject.bytes.end())};
}

// Real names: the issuers and subjects of the fixtures and of the system's
// CA certificates.
std::vector<Der> RealNames() {
  std::vector<Der> names;
  const std::filesystem::path fixtures = std::filesystem::path(ORRERY_SOURCE_DIR) / "tests/data";
  // With the error_code overload a missing directory yields no entries instead of throwing;
  // RealNamesRoundTrip's count check then reports the shortfall.
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(fixtures, error)) {
    // DER certificates only: revocation lists have another layout, and the
    // nonder_ fixtures are deliberately not DER.
    const std::string file = entry.path().filename().string();
    if (entry.path().extension() != ".der" || file.starts_with("crl_") ||
        file.starts_with("nonder_")) {
      continue;
    }
    for (Der& name : CertificateNames(test_support::ReadFileBytes(entry.path()))) {
      names.push_back(std::move(name));
    }
  }
  for (const auto& entry :
       std::filesystem::directory_iterator("/usr/share/ca-certificates/mozilla", error)) {
    // Only each file's first CERTIFICATE block is read.
    for (Der& name : CertificateNames(FirstPemBlock(entry.path(), "CERTIFICATE"))) {
      names.push_back(std::move(name));
    }
  }
  return names;
}

// The members' encodings in the order the rdn holds them.
std::vector<std::string> MemberHex(const RelativeDistinguishedName& rdn) {
  // Each member is re-encoded, so the order of the strings is the order the rdn holds.
  std::vector<std::string> out;
  for (const AttributeTypeAndValue& pair : rdn.members) {
    out.push_back(Hex(EncodeAttributeTypeAndValue(pair)));
  }
  return out;
}

// ----------------------------------------------------------------- Decoding

TEST(NameTest, DecodeName) {
  const Der country = Pair(kCountry, Printable("TW"));
  const Der a = Pair(kCommonName, Printable("A"));
  const Der b = Pair(kCommonName, Printable("B"));
  const Der org = Pair(kOrganisation, Printable("Orrery"));
  // A row expects either the item back unchanged or, when reencoded is set, its sorted form.
  struct Row {
    const char* name;
    Der item;
    StatusCode status;
    size_t rdns;
    Der reencoded;  // empty: the item itself
  };
  // clang-format off
  const Row rows[] = {
      {"country", Bytes("30 0D 31 0B 30 09 06 03 55 04 06 13 02 54 57"), 0, 1, {}},
      {"empty name", Bytes("30 00"), 0, 0, {}},
      {"empty rdn", Bytes("30 02 31 00"), 0, 1, {}},
      {"two rdns keep their order", Seq({Set({org}), Set({country})}), 0, 2, {}},
      {"members sorted", Seq({Set({b, a})}), 0, 1, Seq({Set({a, b})})},
      {"equal members both stay", Seq({Set({b, a, b})}), 0, 1, Seq({Set({a, b, b})})},
      {"each rdn sorted on its own", Seq({Set({b, a}), Set({country}), Set({org, country})}), 0,
       3, Seq({Set({a, b}), Set({country}), Set({country, org})})},
      {"value of any type, kept whole", Seq({Set({Pair(kCommonName, Bytes("05 00"))})}), 0, 1,
       {}},
      {"long-form lengths", Seq({Set({Pair(kCommonName, Printable(std::string(300, 'x')))})}), 0,
       1, {}},
      // Leniency: a SEQUENCE length shorter than what follows makes the
      // following bytes part of the content.
      {"bytes after the name", Bytes("30 00 31 00"), 0, 1, Bytes("30 02 31 00")},
      {"elements after the value ignored",
       Seq({Set({Tlv(0x30, Join({Bytes("06 03 55 04 03"), Printable("A"), Bytes("05 00")}))})}),
       0, 1, Seq({Set({a})})},
      {"second rdn is a SEQUENCE", Seq({Set({country}), Seq({a})}), kMalformedDer, 0, {}},
      {"name is a SET", Set({Set({country})}), kMalformedDer, 0, {}},
      {"pair is a SET", Seq({Set({Set({Bytes("06 03 55 04 03"), Printable("A")})})}),
       kMalformedDer, 0, {}},
      {"type is not an OID", Seq({Set({Seq({Bytes("02 01 03"), Printable("A")})})}),
       kMalformedDer, 0, {}},
      {"oid cut inside a subidentifier", Seq({Set({Seq({Bytes("06 01 88"), Printable("A")})})}),
       kMalformedDer, 0, {}},
      {"pair without a value", Seq({Set({Seq({Bytes("06 03 55 04 03")})})}), kMalformedDer, 0,
       {}},
      {"empty pair", Seq({Set({Bytes("30 00")})}), kMalformedDer, 0, {}},
      {"five length octets", Bytes("30 08 31 85 00 00 00 00 00 00"), kMalformedDer, 0, {}},
      {"five length octets on the name", Bytes("30 85 00 00 00 00 02 31 00"), kMalformedDer, 0,
       {}},
      {"rdn runs past the name", Bytes("30 04 31 05 30 03 06 01"), kMalformedDer, 0, {}},
      {"name length runs past the item", Bytes("30 05 31 00"), kMalformedDer, 0, {}},
      {"value runs past the pair", Bytes("30 0C 31 0A 30 08 06 03 55 04 03 13 09 41"),
       kMalformedDer, 0, {}},
      {"identifier only", Bytes("30"), kMalformedDer, 0, {}},
      {"empty item", {}, kMalformedDer, 0, {}},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Name name = DecodeName(std::span<const uint8_t>(row.item));
    EXPECT_EQ(name.status, row.status);
    EXPECT_EQ(name.kind, 0u);
    // rdnSequence is present exactly when decoding succeeded.
    ASSERT_EQ(name.rdnSequence.has_value(), row.status == 0);
    if (row.status != 0) {
      // A failed Name still encodes, as an empty SEQUENCE.
      EXPECT_EQ(Hex(EncodeName(name)), "30 00");
      continue;
    }
    EXPECT_EQ(name.rdnSequence->rdns.size(), row.rdns);
    // Sorting compares whole member encodings: a and b differ only in their last byte (41 against
    // 42), so {b, a} re-encodes as {a, b}; country's pair (30 09) sorts before org's (30 0D) on
    // the length byte.
    EXPECT_EQ(Hex(EncodeName(name)), Hex(row.reencoded.empty() ? row.item : row.reencoded));
  }
}

TEST(NameTest, SharedNameVectors) {
  struct Row {
    const char* file;
    StatusCode status;
    // 0 or kDirectoryStringTag, the status that DecodeDirectoryString gives.
    StatusCode last_value;  // DecodeDirectoryString of the last RDN's value
    const char* ucs2;       // its UTF-16 units for UTF8String and BMPString
  };
  const Row rows[] = {
      {"invalid-Name-setInsteadOfSequence.pem", kMalformedDer, 0, nullptr},
      {"invalid-RDN-empty.pem", 0, 0, nullptr},
      {"valid-Name-empty.pem", 0, 0, nullptr},
      {"unicode_bmp-BMPSTRING-unmangled.pem", 0, 0, "6771 4EAC"},
      {"unicode_supplementary-UNIVERSALSTRING-unmangled.pem", 0, kDirectoryStringTag, nullptr},
      {"unicode_supplementary-UTF8-unmangled.pem", 0, 0, "D835 DC00 D835 DC19"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    const Der item = FirstPemBlock(
        std::filesystem::path(ORRERY_VECTORS_DIR) / "x509/boringssl-pki/names" / row.file, "NAME");
    ASSERT_FALSE(item.empty());
    const Name name = DecodeName(std::span<const uint8_t>(item));
    EXPECT_EQ(name.status, row.status);
    if (row.status != 0) continue;
    // A valid vector must re-encode to exactly its bytes.
    EXPECT_EQ(EncodeName(name).bytes, item);
    const auto& rdns = name.rdnSequence->rdns;
    // An empty Name or an empty last RDN has no value to check.
    if (rdns.empty() || rdns.back().members.empty()) continue;
    const DirectoryString value = DecodeDirectoryString(rdns.back().members[0].value);
    EXPECT_EQ(value.status, row.last_value);
    if (row.ucs2 == nullptr) continue;
    // BMPString already gives UTF-16 units; UTF-8 text is converted, so a supplementary character
    // shows as a surrogate pair such as D835 DC00.
    const WideTextString wide =
        value.wideText() != nullptr ? *value.wideText() : Utf8ToUcs2(*value.text());
    std::string units;
    for (uint16_t unit : wide.units) {
      char text[8];
      // Units are joined with one space, matching the row's text; " FFFF" plus its terminator fits
      // the 8-byte buffer.
      std::snprintf(text, sizeof(text), units.empty() ? "%04X" : " %04X", unit);
      units += text;
    }
    EXPECT_EQ(units, row.ucs2);
  }
}

TEST(NameTest, RealNamesRoundTrip) {
  const std::vector<Der> names = RealNames();
  // Fewer than 100 names means the fixtures or the CA directory were not found.
  ASSERT_GT(names.size(), 100u) << "fixtures or CA certificates missing";
  for (const Der& item : names) {
    const Name name = DecodeName(std::span<const uint8_t>(item));
    ASSERT_EQ(name.status, 0u) << Hex(item);
    // Real names must come back byte for byte: decoding's sort has to leave their SETs as written.
    EXPECT_EQ(EncodeName(name).bytes, item) << Hex(item);
  }
}

TEST(NameTest, UnsortedFixtureReencodesSorted) {
  const Der certificate = test_support::ReadFileBytes(std::filesystem::path(ORRERY_SOURCE_DIR) /
                                                      "tests/data/nonder_rdn_unsorted.der");
  const std::vector<Der> names = CertificateNames(certificate);
  ASSERT_EQ(names.size(), 2u);
  // CertificateNames returns issuer then subject.
  const Der& subject = names[1];
  const Name name = DecodeName(std::span<const uint8_t>(subject));
  ASSERT_EQ(name.status, 0u);
  // Every SET's member encodings are in byte order.
  for (const RelativeDistinguishedName& rdn : name.rdnSequence->rdns) {
    std::vector<std::string> sorted = MemberHex(rdn);
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(MemberHex(rdn), sorted);
  }
  const ByteString reencoded = EncodeName(name);
  // Differing bytes show that decoding reordered the subject's members.
  EXPECT_NE(reencoded.bytes, subject) << "the fixture's RDN is written out of order";
  // Sorting only reorders members, so the length is unchanged.
  EXPECT_EQ(reencoded.length(), subject.size());
  const Name again = DecodeName(reencoded);
  // A second decode and encode of the sorted form changes nothing.
  EXPECT_EQ(EncodeName(again).bytes, reencoded.bytes);
}

TEST(NameTest, EveryPrefixIsRefused) {
  const Der full = Seq({Set({Pair(kCountry, Printable("TW"))}),
                        Set({Pair(kCommonName, Printable("B")), Pair(kCommonName, Printable("A"))}),
                        Set({Pair(kOrganisation, Printable(std::string(200, 'o')))})});
  ASSERT_EQ(DecodeName(std::span<const uint8_t>(full)).status, 0u);
  // Every strict prefix, from empty to one byte short, must fail.
  for (size_t size = 0; size < full.size(); ++size) {
    SCOPED_TRACE(size);
    // Exactly the prefix's bytes, so ASan sees any read past them.
    Der prefix(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(size));
    prefix.shrink_to_fit();
    const Name name = DecodeName(std::span<const uint8_t>(prefix));
    EXPECT_NE(name.status, 0u);
    // No partial sequence is kept on a Name that failed.
    EXPECT_FALSE(name.rdnSequence.has_value());
  }
}

TEST(NameTest, PartsDecodedBeforeAFailureStay) {
  const Der a = Pair(kCommonName, Printable("A"));
  const Der b = Pair(kCommonName, Printable("B"));
  // A pair whose OID content is the single octet 88: its continuation bit is set, so the
  // subidentifier never ends.
  const Der bad = Bytes("30 03 06 01 88");
  const Der rdn_item = Set({b, a, bad, a});
  const RelativeDistinguishedName rdn =
      DecodeRelativeDistinguishedName(std::span<const uint8_t>(rdn_item));
  EXPECT_EQ(rdn.status, kMalformedDer);
  // Members read before bad are kept, sorted into a, b; the a after bad is never read.
  EXPECT_EQ(MemberHex(rdn), (std::vector<std::string>{Hex(a), Hex(b)}));

  const Der sequence_item = Seq({Set({a}), Set({bad}), Set({b})});
  const RDNSequence sequence = DecodeRDNSequence(std::span<const uint8_t>(sequence_item));
  EXPECT_EQ(sequence.status, kMalformedDer);
  // An RDN that failed is not appended; only the first stays.
  ASSERT_EQ(sequence.rdns.size(), 1u);
  EXPECT_EQ(MemberHex(sequence.rdns[0]), std::vector<std::string>{Hex(a)});

  const AttributeTypeAndValue pair =
      DecodeAttributeTypeAndValue(std::span<const uint8_t>(Bytes("30 05 06 03 55 04 03")));
  EXPECT_EQ(pair.status, kMalformedDer);
  // Though the pair failed, the type read before the failure stays.
  EXPECT_EQ(pair.type.arcs, (std::vector<uint32_t>{2, 5, 4, 3})) << "the type was read";
}

// ----------------------------------------------------------------- Encoding

TEST(NameTest, EmptyValuesEncode) {
  // A default Name has no rdnSequence and encodes like an empty one.
  EXPECT_EQ(Hex(EncodeName(Name())), "30 00");
  EXPECT_EQ(Hex(EncodeRDNSequence(RDNSequence())), "30 00");
  EXPECT_EQ(Hex(EncodeRelativeDistinguishedName(RelativeDistinguishedName())), "31 00");
  Name name;
  name.rdnSequence.emplace();
  name.rdnSequence->AppendRdn(RelativeDistinguishedName());
  // An empty RDN is still written, as 31 00 inside the sequence.
  EXPECT_EQ(Hex(EncodeName(name)), "30 02 31 00");
}

TEST(NameTest, NamesCompareByEncoding) {
  const auto encoded = [](const Der& item) {
    return EncodeName(DecodeName(std::span<const uint8_t>(item)));
  };
  const Der upper = Seq({Set({Pair(kCommonName, Printable("Alice"))})});
  const Der lower = Seq({Set({Pair(kCommonName, Printable("alice"))})});
  const Der utf8 = Seq({Set({Pair(kCommonName, Tlv(0x0C, Bytes("41 6C 69 63 65")))})});
  EXPECT_TRUE(encoded(upper).Equals(encoded(upper)));
  // Encodings are compared byte for byte, so letter case counts.
  EXPECT_FALSE(encoded(upper).Equals(encoded(lower)));
  // The same letters under UTF8String (0C) and PrintableString (13) differ in the tag byte, so
  // they are not equal.
  EXPECT_FALSE(encoded(upper).Equals(encoded(utf8)));
}

// --------------------------------------------------------- Sorted insertion

// The insertion written plainly: walk from the first member while the new
// encoding is greater, insert there.
void AddMemberPlainly(RelativeDistinguishedName* rdn, const AttributeTypeAndValue& pair) {
  const ByteString encoding = EncodeAttributeTypeAndValue(pair);
  auto at = rdn->members.begin();
  while (at != rdn->members.end() && encoding.GreaterThan(EncodeAttributeTypeAndValue(*at))) ++at;
  rdn->members.insert(at, pair);
}

// Arcs are kept as given, so pairs can be told apart even where their
// encodings are equal: 0.40 and 1.0 both encode as 06 01 28.
std::vector<uint32_t> ArcsOf(const RelativeDistinguishedName& rdn) {
  std::vector<uint32_t> out;
  for (const AttributeTypeAndValue& pair : rdn.members) {
    out.insert(out.end(), pair.type.arcs.begin(), pair.type.arcs.end());
    // ~0u ends each member's arcs so neighbouring members cannot run together.
    out.push_back(~0u);
  }
  return out;
}

TEST(NameTest, AddMemberMatchesThePlainInsertion) {
  // A fixed seed makes every round reproducible.
  std::mt19937 random(7);
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    RelativeDistinguishedName fast;
    RelativeDistinguishedName plain;
    for (int i = 0, n = static_cast<int>(random() % 12); i < n; ++i) {
      AttributeTypeAndValue pair;
      pair.type.arcs =
          random() % 2 == 0 ? std::vector<uint32_t>{0, 40} : std::vector<uint32_t>{1, 0};
      if (random() % 3 == 0) pair.type.arcs = {2, 5, 4, static_cast<uint32_t>(random() % 4)};
      const uint8_t letter = static_cast<uint8_t>('A' + random() % 3);
      pair.value = ByteString(Bytes(random() % 2 == 0 ? "13 01" : "0C 01"));
      pair.value.bytes.push_back(letter);
      // Values vary over PrintableString or UTF8String and one or two letters, giving many equal
      // encodings.
      if (random() % 4 == 0) pair.value.bytes = {0x13, 0x02, letter, letter};
      fast.AddMember(pair);
      AddMemberPlainly(&plain, pair);
    }
    // Arcs compare the order among equal encodings, which MemberHex alone cannot see.
    ASSERT_EQ(ArcsOf(fast), ArcsOf(plain));
    ASSERT_EQ(MemberHex(fast), MemberHex(plain));
  }
}

TEST(NameTest, DecodingSortsAsAddMemberDoes) {
  std::mt19937 random(11);
  for (int round = 0; round < 100; ++round) {
    SCOPED_TRACE(round);
    Der members;
    RelativeDistinguishedName plain;
    for (int i = 0, n = static_cast<int>(random() % 10); i < n; ++i) {
      const Der pair =
          Pair(static_cast<uint8_t>(3 + random() % 3),
               Printable(std::string(1 + random() % 2, static_cast<char>('A' + random() % 3))));
      members.insert(members.end(), pair.begin(), pair.end());
      // The expected order comes from inserting the decoded pairs in the order they are written.
      AddMemberPlainly(&plain, DecodeAttributeTypeAndValue(std::span<const uint8_t>(pair)));
    }
    const Der item = Tlv(0x31, members);
    const RelativeDistinguishedName decoded =
        DecodeRelativeDistinguishedName(std::span<const uint8_t>(item));
    ASSERT_EQ(decoded.status, 0u);
    ASSERT_EQ(MemberHex(decoded), MemberHex(plain));
  }
}

TEST(NameTest, LargeRdnDecodesSorted) {
  // 50,000 members written in descending order, a few of them twice: each
  // must be encoded once and placed by search, not by a walk.
  constexpr uint32_t kMembers = 50000;
  Der content;
  // Each pair is 15 bytes (30 0D, then 5 of OID and 8 of PrintableString), so 16 per member is
  // enough.
  content.reserve(kMembers * 16);
  std::vector<Der> written;
  written.reserve(kMembers);
  for (uint32_t i = 0; i < kMembers; ++i) {
    // i = 0 gives 50000, i = 1 and 2 give 49998, i = 3 and 4 give 49996: after the first, keys
    // come in equal pairs, descending to 0.
    const uint32_t key = (kMembers - i) / 2 * 2;  // pairs of equal keys
    char text[8];
    // Six zero-padded digits keep every pair the same length, so byte order of the encodings is
    // numeric order of the keys.
    std::snprintf(text, sizeof(text), "%06u", key);
    written.push_back(Pair(kCommonName, Printable(text)));
    content.insert(content.end(), written.back().begin(), written.back().end());
  }
  const Der item = Tlv(0x31, content);
  const RelativeDistinguishedName rdn =
      DecodeRelativeDistinguishedName(std::span<const uint8_t>(item));
  ASSERT_EQ(rdn.status, 0u);
  ASSERT_EQ(rdn.members.size(), kMembers);
  // A vector of bytes sorts lexicographically, the order the decoder must produce.
  std::sort(written.begin(), written.end());
  const Der sorted = Tlv(0x31, [&] {
    Der joined;
    for (const Der& pair : written) joined.insert(joined.end(), pair.begin(), pair.end());
    return joined;
  }());
  EXPECT_EQ(EncodeRelativeDistinguishedName(rdn).bytes, sorted);
}

TEST(NameTest, CopiesAreDeep) {
  const Der item = Seq({Set({Pair(kCountry, Printable("TW"))})});
  Name original = DecodeName(std::span<const uint8_t>(item));
  const Name copy = original;
  // Byte 2 of 13 02 54 57 is the 'T'; changing it in the original must leave the copy's bytes
  // alone.
  original.rdnSequence->rdns[0].members[0].value.bytes[2] = 'X';
  EXPECT_EQ(EncodeName(copy).bytes, item);
}

}  // namespace
}  // namespace orrery
