/*
 * Tests the GeneralName decoders and setters by turning each decoded name into one line of text
 * with Describe and comparing it with an expected string. Table-driven tests feed hex inputs to
 * DecodeGeneralName and DecodeGeneralNames and check both the status and the rendered values,
 * including the partial lists a failure leaves behind. A certificate table decodes fixture and
 * vector-file certificates and runs GetSubjectAltNames on their extensions. A last test checks
 * that each setter replaces the alternative held and that a copy keeps its own value.
 */
#include "x509/general_name.h"

#include <gtest/gtest.h>

#include <string>

#include "der/oid_constants.h"
#include "tests/support/der.h"
#include "tests/support/pem.h"
#include "tests/support/vector_files.h"
#include "x509/certificate.h"

namespace orrery {
namespace {

using test_support::Fixture;
using test_support::Hex;

// What a GeneralName holds, as one line of text for comparing: the kind and
// its value ("-" for none).
std::string Describe(const GeneralName& name) {
  // The kind always leads the line, so an entry with no value reads "0 -" and an empty dNSName
  // reads "2 " with nothing after the space.
  std::string out = std::to_string(name.kind) + " ";
  // text() comes first because it serves kinds 1, 2 and 6 alike, and only the kind prefix tells
  // them apart in the expected strings.
  if (const TextString* text = name.text()) return out + std::string(text->view());
  if (const OtherName* other = name.otherName()) {
    return out + FormatDottedOid(other->typeId) + " " + Hex(other->value);
  }
  if (const ByteString* address = name.x400Address()) return out + Hex(*address);
  // The Name is re-encoded rather than printed, so the expected text is the DER of the decoded
  // Name; for a directoryName that is the bytes inside the A4 tag.
  if (const Name* directory = name.directoryName()) return out + Hex(EncodeName(*directory));
  if (const EDIPartyName* edi = name.ediPartyName()) {
    // The EDIPartyName's own status and flag are printed because the GeneralName's status stays 0
    // when the EDIPartyName fails; the party name is added only when it holds text.
    out.append("edi status ").append(std::to_string(edi->status));
    out.append(" assigner ").append(std::to_string(edi->hasNameAssigner));
    if (const TextString* party = edi->partyName.text()) out.append(" ").append(party->view());
    return out;
  }
  if (const CryptoBuffer* address = name.iPAddress()) return out + Hex(address->span());
  if (const ObjectId* id = name.registeredID()) return out + FormatDottedOid(*id);
  // This is reached only when no alternative is held, as in a new GeneralName or one decoded from
  // an unlisted tag or a failed element.
  return out + "-";
}

TEST(GeneralNameTest, DecodeGeneralName) {
  struct Row {
    const char* name;
    const char* input;
    StatusCode status;
    const char* holds;
  };
  // Each input is one element; e.g. "82 03 61 2E 62" is tag 82 (dNSName), length 3 and the
  // characters "a.b", giving "2 a.b". The two otherName rows give the same result: the content of
  // the first starts with the identifier 06 03, and the content of the second starts with a
  // SEQUENCE 30 0C that holds it.
  const Row rows[] = {
      {"rfc822Name", "81 11 61 6C 69 63 65 40 6F 72 72 65 72 79 2E 74 65 73 74", 0,
       "1 alice@orrery.test"},
      {"dNSName", "82 03 61 2E 62", 0, "2 a.b"},
      {"empty dNSName", "82 00", 0, "2 "},
      {"uniformResourceIdentifier", "86 05 68 74 74 70 3A", 0, "6 http:"},
      {"iPAddress", "87 04 C0 A8 01 01", 0, "7 C0 A8 01 01"},
      {"registeredID", "88 03 2A 03 04", 0, "8 1.2.3.4"},
      {"registeredID unfinished", "88 02 2A 83", kMalformedDer, "0 -"},
      {"x400Address kept as a SEQUENCE", "A3 04 30 02 05 00", 0, "3 30 04 30 02 05 00"},
      {"directoryName", "A4 0F 30 0D 31 0B 30 09 06 03 55 04 06 13 02 54 57", 0,
       "4 30 0D 31 0B 30 09 06 03 55 04 06 13 02 54 57"},
      {"directoryName that is no Name", "A4 02 31 00", kMalformedDer, "0 -"},
      {"ediPartyName", "A5 08 A1 06 13 04 41 43 4D 45", 0, "5 edi status 0 assigner 0 ACME"},
      {"ediPartyName with assigner", "A5 0D A0 03 13 01 58 A1 06 13 04 41 43 4D 45", 0,
       "5 edi status 0 assigner 1 ACME"},
      // The EDIPartyName keeps its own failure; the GeneralName does not.
      {"ediPartyName without partyName", "A5 05 A0 03 13 01 58", 0,
       "5 edi status 1912602865 assigner 1"},
      {"ediPartyName with another field", "A5 05 A2 03 13 01 58", 0,
       "5 edi status 1912602865 assigner 0"},
      {"otherName, [0] IMPLICIT", "A0 0C 06 03 2A 03 04 A0 05 0C 03 61 62 63", 0,
       "0 1.2.3.4 0C 03 61 62 63"},
      {"otherName, [0] EXPLICIT around a SEQUENCE",
       "A0 0E 30 0C 06 03 2A 03 04 A0 05 0C 03 61 62 63", 0, "0 1.2.3.4 0C 03 61 62 63"},
      {"otherName of neither form", "A0 03 02 01 00", kMalformedDer, "0 -"},
      {"otherName without a value", "A0 05 06 03 2A 03 04", kMalformedDer, "0 -"},
      {"any other identifier: no value, no failure", "83 01 00", 0, "0 -"},
      {"constructed [1]", "A1 00", 0, "0 -"},
      {"element runs past the input", "82 05 61", kMalformedDer, "0 -"},
      {"empty input", "", kMalformedDer, "0 -"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Every failing row also expects "0 -", because no alternative is set when the decoder for
    // that alternative fails.
    const GeneralName name = DecodeGeneralName(ByteString::FromHex(row.input));
    EXPECT_EQ(name.status, row.status);
    EXPECT_EQ(Describe(name), row.holds);
  }
}

TEST(GeneralNameTest, DecodeGeneralNames) {
  struct Row {
    const char* name;
    const char* input;
    StatusCode status;
    std::vector<std::string> items;
  };
  // In "a failing item stops the list", the item A4 02 31 00 fails, so the list ends with
  // kMalformedDer after "2 a" and the last 82 01 62 is never read. An unknown 83 item, by
  // contrast, adds a "0 -" entry and decoding goes on.
  const Row rows[] = {
      {"one e-mail address of seventeen characters",
       "30 13 81 11 61 6C 69 63 65 40 6F 72 72 65 72 79 2E 74 65 73 74",
       0,
       {"1 alice@orrery.test"}},
      {"one IPv4 address", "30 06 87 04 C0 A8 01 01", 0, {"7 C0 A8 01 01"}},
      {"an unknown alternative does not stop the list",
       "30 09 82 01 61 83 01 00 82 01 62",
       0,
       {"2 a", "0 -", "2 b"}},
      {"a failing item stops the list",
       "30 0A 82 01 61 A4 02 31 00 82 01 62",
       kMalformedDer,
       {"2 a"}},
      {"an item running past the list", "30 05 82 01 61 82 05", kMalformedDer, {"2 a"}},
      {"empty list", "30 00", 0, {}},
      {"not a SEQUENCE", "31 03 82 01 61", kMalformedDer, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const GeneralNames names = DecodeGeneralNames(ByteString::FromHex(row.input));
    EXPECT_EQ(names.status, row.status);
    std::vector<std::string> items;
    for (const GeneralName& name : names.items) items.push_back(Describe(name));
    EXPECT_EQ(items, row.items);
  }
}

TEST(GeneralNameTest, SubjectAltNamesOfCertificates) {
  struct Row {
    const char* name;
    std::vector<uint8_t> der;
    StatusCode status;
    std::vector<std::string> items;
  };
  // This Name is expected by two fixtures; the string is "4 " followed by the hex of its DER
  // encoding.
  const std::string directory =
      "4 30 41 31 0B 30 09 06 03 55 04 06 13 02 54 57 31 18 30 16 06 03 55 04 0A 13 0F 4F 72 72 "
      "65 72 79 20 54 65 73 74 20 50 4B 49 31 18 30 16 06 03 55 04 03 13 0F 41 6C 69 63 65 20 44 "
      "69 72 65 63 74 6F 72 79";
  // The first row checks that kinds 0, 1, 2, 4, 6, 7 and 8 come back in the certificate's order,
  // with both a four-octet and a sixteen-octet iPAddress. The ca1 fixture has no subjectAltName
  // extension, so its list is empty with kNoSubjectAltName.
  const Row rows[] = {
      {"san_all_kinds",
       Fixture("san_all_kinds.der"),
       0,
       // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one name split over two lines
       {"0 1.3.6.1.4.1.311.20.2.3 0C 16 61 6C 69 63 65 40 63 6F 72 70 2E 6F 72 72 65 72 79 2E 74 "
        "65 73 74",
        "1 alice@orrery.test", "6 https://www.orrery.test/alice", "2 www.orrery.test",
        "7 C0 A8 01 01", "7 20 01 0D B8 00 00 00 00 00 00 00 00 00 00 00 01", directory,
        "8 1.2.3.4.5"}},
      {"san_email_then_dns",
       Fixture("san_email_then_dns.der"),
       0,
       {"1 alice@orrery.test", "2 alice.orrery.test"}},
      {"san_dirname_only", Fixture("san_dirname_only.der"), 0, {directory}},
      {"no subjectAltName", Fixture("ca1.der"), kNoSubjectAltName, {}},
      {"empty GeneralNames",
       test_support::VectorBlock(
           "x509/boringssl-pki/parse_certificate/subjectaltname_general_names_empty_sequence.pem",
           "CERTIFICATE"),
       0,
       {}},
      // A byte after the SEQUENCE is read as the start of another element,
      // which the input ends before.
      {"trailing data",
       test_support::VectorBlock(
           "x509/boringssl-pki/parse_certificate/subjectaltname_trailing_data.pem", "CERTIFICATE"),
       kMalformedDer,
       {"2 brokers.eurizoncapital.it"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Certificate certificate = DecodeCertificate(row.der);
    // ASSERT ends the test if a certificate fails to decode, so the checks below only ever see the
    // results of subjectAltName decoding.
    ASSERT_EQ(certificate.status, 0u);
    const GeneralNames names = GetSubjectAltNames(certificate.tbsCertificate.extensions);
    EXPECT_EQ(names.status, row.status);
    std::vector<std::string> items;
    for (const GeneralName& name : names.items) items.push_back(Describe(name));
    EXPECT_EQ(items, row.items);
  }
}

TEST(GeneralNameTest, SettersReplaceTheAlternative) {
  GeneralName name;
  EXPECT_EQ(name.kind, 0u);
  EXPECT_FALSE(name.hasValue());
  name.SetRegisteredID(ObjectId{1, 2, 3});
  EXPECT_EQ(name.kind, GeneralName::kRegisteredID);
  // An identifier without arcs replaces the one held.
  name.SetRegisteredID(ObjectId());
  // An identifier with no arcs still counts as a held ObjectId, so registeredID() is non-null and
  // reports zero arcs.
  ASSERT_NE(name.registeredID(), nullptr);
  EXPECT_EQ(name.registeredID()->count(), 0u);
  name.SetDNSName(TextString(std::string_view("a.b")));
  EXPECT_EQ(name.kind, GeneralName::kDNSName);
  // Setting the dNSName released the ObjectId, so the registeredID accessor now returns nullptr.
  EXPECT_EQ(name.registeredID(), nullptr);
  const GeneralName copy = name;  // deep copy
  // The original changes after the copy is made, yet the copy keeps its TextString and kind, which
  // shows the two share no alternative.
  name.SetIPAddress(CryptoBuffer::FromHex("7F000001"));
  ASSERT_NE(copy.text(), nullptr);
  EXPECT_EQ(copy.text()->view(), "a.b");
  EXPECT_EQ(copy.kind, GeneralName::kDNSName);
}

}  // namespace
}  // namespace orrery
