/*
 * Exercises the holder's lifecycle and the free functions around it against fixture certificates:
 * loading, parsing into texts and DER fields, what survives a failed load or a Parse that stops at
 * the key, adoption without parsing, and reading certificate files from disk. Most tests first
 * load and parse leaf.der so that later checks can tell fields kept from that earlier parse apart
 * from fields newly cleared or derived. Text expectations come either from the fixture script's
 * renderer, run at test time, or from literal values of the fixtures. File tests run in a scratch
 * directory with ORRERY_ACP forced to CP950, and the previous setting is restored afterwards.
 */
#include "certsvc/certificate_holder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "certsvc/text_rendering.h"
#include "certsvc/verification.h"
#include "platform/code_page.h"
#include "platform/status_codes.h"
#include "rsa/rsa_key.h"
#include "tests/support/command_output.h"
#include "tests/support/der.h"
#include "tests/support/pem.h"
#include "tests/support/vector_files.h"
#include "x509/certificate.h"

namespace orrery {
namespace {

using test_support::Bytes;
using test_support::Fixture;
using test_support::Hex;

// Texts are compared through their hex so that a failing expectation prints bytes outside
// printable ASCII legibly.
std::string HexOf(const std::string& text) {
  return Hex(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// Unescape: the fixture renderer's text form (\xNN for bytes outside
// printable ASCII) back to bytes.
std::string Unescape(const std::string& shown) {
  std::string bytes;
  for (size_t i = 0; i < shown.size(); ++i) {
    // An escape needs the backslash, the x and two more characters, so i + 3 must still lie inside
    // the string. For example, in "A\x41" at i = 1, "41" becomes byte 0x41, and i += 3 plus the
    // loop's ++i moves past it. A shorter tail is copied literally.
    if (shown[i] == '\\' && i + 3 < shown.size() && shown[i + 1] == 'x') {
      bytes.push_back(static_cast<char>(std::stoi(shown.substr(i + 2, 2), nullptr, 16)));
      i += 3;
    } else {
      bytes.push_back(shown[i]);
    }
  }
  return bytes;
}

std::vector<std::string> Split(const std::string& line, char separator) {
  std::vector<std::string> fields;
  // getline yields no field after a final separator, so a trailing newline in the command output
  // adds no empty line. Empty fields between two separators are kept.
  std::stringstream in(line);
  std::string field;
  while (std::getline(in, field, separator)) fields.push_back(field);
  return fields;
}

// The renderer below gets these names in one run, and the line count check expects one output line
// per entry.
const char* const kCertificateFixtures[] = {
    "ca1.der",
    "ca2.der",
    "leaf.der",
    "names_mixed_types.der",
    "national_org.der",
    "national_org_attr_empty_set.der",
    "national_org_cardtype_ia5.der",
    "national_org_long.der",
    "national_org_no_sda.der",
    "nonder_critical_false.der",
    "nonder_rdn_unsorted.der",
    "san_all_kinds.der",
    "san_dirname_only.der",
    "san_email_then_dns.der",
    "selfsigned_rsa512.der",
    "leaf_sig_unused_bits4.der",
};

// Every RSA fixture parses, and its texts are those of the fixture
// script's renderer, a separate implementation of the same rules.
TEST(CertificateHolderTest, FixtureTextsMatchTheRendererModel) {
  // ORRERY_SOURCE_DIR and ORRERY_TEST_DATA_DIR are string literals, joined with the neighbouring
  // literals at compile time.
  std::string command = "python3 " ORRERY_SOURCE_DIR "/scripts/make_fixtures_der.py render";
  for (const char* file : kCertificateFixtures) {
    command += std::string(" " ORRERY_TEST_DATA_DIR "/") + file;
  }
  const std::vector<std::string> lines = Split(test_support::CommandOutput(command), '\n');
  // Each line names its own file in field 0, so the order of lines does not matter, only their
  // count.
  ASSERT_EQ(lines.size(), std::size(kCertificateFixtures));
  for (const std::string& line : lines) {
    const std::vector<std::string> fields = Split(line, '\t');
    // The fields are the file name, then serial=, issuer=, subject=, notBefore= and notAfter=
    // followed by their values.
    ASSERT_EQ(fields.size(), 6u) << line;
    SCOPED_TRACE(fields[0]);
    CertificateHolder holder;
    ASSERT_EQ(holder.LoadCertificate(Fixture(fields[0])), 0u);
    ASSERT_EQ(holder.Parse(), 0u);
    EXPECT_EQ("serial=" + holder.serialText, fields[1]);
    // substr(7) drops "issuer=" and substr(8) drops "subject=". Names are compared as bytes after
    // undoing the renderer's escapes, because they may hold bytes outside ASCII.
    EXPECT_EQ(HexOf(holder.issuerText), HexOf(Unescape(fields[2].substr(7))));
    EXPECT_EQ(HexOf(holder.subjectText), HexOf(Unescape(fields[3].substr(8))));
    EXPECT_EQ("notBefore=" + holder.notBeforeText, fields[4]);
    EXPECT_EQ("notAfter=" + holder.notAfterText, fields[5]);
  }
}

TEST(CertificateHolderTest, ParseDerivesEveryField) {
  CertificateHolder holder;
  const std::vector<uint8_t> leaf = Fixture("leaf.der");
  ASSERT_EQ(holder.LoadCertificate(leaf), 0u);
  EXPECT_EQ(holder.hasCertificate, 1);
  // Loading parses nothing.
  EXPECT_TRUE(holder.serialText.empty());
  EXPECT_TRUE(holder.certificateDer.empty());

  ASSERT_EQ(holder.Parse(), 0u);
  // The serial 0x8F01 has its top bit set, so its minimal two's complement form needs a leading
  // zero: tag 02, length 03, then 00 8F 01.
  EXPECT_EQ(Hex(holder.serialDer), "02 03 00 8F 01");
  EXPECT_EQ(holder.serialText, "8F01");
  EXPECT_EQ(Hex(holder.publicKeyDer), Hex(Fixture("keys/leaf.rsapub.der")));
  EXPECT_EQ(holder.subjectText, "C=TW,O=Orrery Test PKI,OU=Engineering,CN=leaf.orrery.test");
  EXPECT_EQ(holder.issuerText, "C=TW,O=Orrery Test PKI,CN=Orrery Test Root CA 1");
  const Certificate ca1 = DecodeCertificate(Fixture("ca1.der"));
  EXPECT_EQ(Hex(holder.issuerDer), Hex(EncodeName(ca1.tbsCertificate.subject)));
  EXPECT_EQ(Hex(holder.subjectDer), Hex(EncodeName(holder.certificate.tbsCertificate.subject)));
  // Only the SEQUENCE tag is checked here; the extension bytes are covered by certificateDer
  // matching the fixture.
  EXPECT_EQ(holder.extensionsDer.bytes.at(0), 0x30);
  EXPECT_EQ(holder.notBeforeText, "250101000000Z");
  EXPECT_EQ(holder.notAfterText, "341231235959Z");
  EXPECT_EQ(Hex(holder.certificateDer), Hex(leaf));
  EXPECT_EQ(holder.subjectAltNameText, "leaf.orrery.test");
}

TEST(CertificateHolderTest, EmptyHolder) {
  CertificateHolder holder;
  // Parse on a fresh holder fails at its first check, so no DER field or time text is ever set.
  EXPECT_EQ(holder.Parse(), kNoCertificate);
  EXPECT_EQ(holder.hasCertificate, 0);
  EXPECT_TRUE(holder.serialDer.empty());
  EXPECT_TRUE(holder.certificateDer.empty());
  EXPECT_TRUE(holder.notAfterText.empty());
}

TEST(CertificateHolderTest, FailedLoadEmptiesTheHolderButKeepsDerFields) {
  CertificateHolder holder;
  ASSERT_EQ(holder.LoadCertificate(Fixture("leaf.der")), 0u);
  ASSERT_EQ(holder.Parse(), 0u);
  // A SEQUENCE holding only an INTEGER is refused, and the failed load clears hasCertificate and
  // the four owned texts.
  EXPECT_EQ(holder.LoadCertificate(Bytes("30 03 02 01 05")), kMalformedDer);
  EXPECT_EQ(holder.hasCertificate, 0);
  EXPECT_TRUE(holder.serialText.empty());
  EXPECT_TRUE(holder.subjectText.empty());
  EXPECT_TRUE(holder.subjectAltNameText.empty());
  // A load does not release serialDer or the time texts, so they still describe leaf.der.
  EXPECT_EQ(Hex(holder.serialDer), "02 03 00 8F 01");
  EXPECT_EQ(holder.notBeforeText, "250101000000Z");
  // With hasCertificate cleared, Parse stops before deriving anything.
  EXPECT_EQ(holder.Parse(), kNoCertificate);
  EXPECT_EQ(holder.LoadCertificate({}), kMalformedDer);
}

// A key that is no usable RSAPublicKey (or one whose modulus is longer than
// the build's integers hold) stops Parse after the serial: the certificate
// stays present and the later fields keep their values.
TEST(CertificateHolderTest, ParseStopsAtTheKey) {
  struct Row {
    const char* name;
    std::vector<uint8_t> der;
    StatusCode status;
    const char* serial_text;
  };
  // The fixture's own 4096-bit key is over kMaxRsaBits only in narrower builds, so its row is
  // added only then. The first two rows fail the key step in every build.
  const std::vector<uint8_t> rsa4096 = Fixture("selfsigned_rsa4096.der");
  std::vector<Row> rows = {
      {"ec_p256.der", Fixture("ec_p256.der"), kMalformedDer, "1401"},
      {"selfsigned_rsa4096.der with a modulus one byte over the cap",
       test_support::WithRsaPublicKey(rsa4096,
                                      test_support::RsaPublicKeyOf(test_support::OverCapModulus())),
       kIntegerTooLarge, "4096"},
  };
  // A build widened to 4096 bits or more reads the fixture's key.
  if (kMaxRsaBits < 4096) {
    rows.push_back({"selfsigned_rsa4096.der", rsa4096, kIntegerTooLarge, "4096"});
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CertificateHolder holder;
    ASSERT_EQ(holder.LoadCertificate(Fixture("leaf.der")), 0u);
    ASSERT_EQ(holder.Parse(), 0u);
    // Loading over a parsed leaf keeps the leaf's DER fields, so the checks below show which Parse
    // steps were reached.
    ASSERT_EQ(holder.LoadCertificate(row.der), 0u);
    EXPECT_EQ(holder.Parse(), row.status);
    EXPECT_EQ(holder.hasCertificate, 1);
    // The serial steps come before the key step, so serialText and serialDer already describe the
    // new certificate.
    EXPECT_EQ(holder.serialText, row.serial_text);
    EXPECT_EQ(Hex(holder.serialDer),
              Hex(EncodeBigInteger(holder.certificate.tbsCertificate.serialNumber)));
    // publicKeyDer and notAfterText come after the key step and still hold the leaf's values.
    // subjectText was released at the start of Parse and never set again.
    EXPECT_EQ(Hex(holder.publicKeyDer), Hex(Fixture("keys/leaf.rsapub.der")));
    EXPECT_TRUE(holder.subjectText.empty());
    EXPECT_EQ(holder.notAfterText, "341231235959Z");
    EXPECT_EQ(holder.subjectAltNameText, "");
  }
}

// names_mixed_types.der has a 15-character GeneralizedTime. The leaf's 13-character UTCTime must
// then replace it whole, with no leftover tail.
TEST(CertificateHolderTest, TimeTextsAreReplacedWhole) {
  CertificateHolder holder;
  ASSERT_EQ(holder.LoadCertificate(Fixture("names_mixed_types.der")), 0u);
  ASSERT_EQ(holder.Parse(), 0u);
  EXPECT_EQ(holder.notBeforeText, "20250101000000Z");
  ASSERT_EQ(holder.LoadCertificate(Fixture("leaf.der")), 0u);
  ASSERT_EQ(holder.Parse(), 0u);
  EXPECT_EQ(holder.notBeforeText, "250101000000Z");
}

TEST(CertificateHolderTest, SubjectAltNameIsTheLastTextualName) {
  struct Row {
    const char* file;
    const char* text;
  };
  // When several textual names are present, the later one wins over an earlier one. A
  // directoryName alone, or no extension at all, leaves the text empty, which also shows the
  // leaf's text was released.
  const Row rows[] = {
      {"san_all_kinds.der", "www.orrery.test"},
      {"san_email_then_dns.der", "alice.orrery.test"},
      {"san_dirname_only.der", ""},
      {"ca1.der", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    CertificateHolder holder;
    ASSERT_EQ(holder.LoadCertificate(Fixture("leaf.der")), 0u);
    ASSERT_EQ(holder.Parse(), 0u);
    ASSERT_EQ(holder.LoadCertificate(Fixture(row.file)), 0u);
    ASSERT_EQ(holder.Parse(), 0u);
    EXPECT_EQ(holder.subjectAltNameText, row.text);
  }
}

// An ordinary certificate whose identifiers carry an arc of 128 bits (a
// UUID under 2.25) as a subject attribute type, a private extension and a
// registeredID before its dNSName: it loads, parses to the end of its
// alternative names, re-encodes to its own bytes and so verifies. Made by
// openssl at test time, self-signed with the leaf key.
TEST(CertificateHolderTest, IdentifiersWithArcsBeyond32BitsLoad) {
  const std::string uuid_oid = "2.25.329800735698586629295641978511506172918";
  // mkdtemp replaces the XXXXXX in place, so afterwards directory holds the created path.
  std::string directory = (std::filesystem::temp_directory_path() / "orrery-uuid-XXXXXX").string();
  ASSERT_NE(mkdtemp(directory.data()), nullptr);
  const std::string config = directory + "/req.cnf";
  const std::string der = directory + "/uuid.der";
  // The config names the 128-bit arc uuidAttribute. It uses that arc as a subject attribute type,
  // as a registeredID ahead of the dNSName, and as the identifier of a private extension.
  std::ofstream(config) << "oid_section = oids\n[oids]\nuuidAttribute = " << uuid_oid
                        << "\n[req]\nprompt = no\ndistinguished_name = dn\n"
                           "x509_extensions = ext\n[dn]\nC = TW\nuuidAttribute = uuid\n"
                           "CN = UUID Holder\n[ext]\nsubjectAltName = RID:"
                        << uuid_oid << ", DNS:uuid.orrery.test\n"
                        << uuid_oid << " = ASN1:UTF8String:private\n";
  // openssl's output is captured and ignored; success is judged only by the DER file appearing.
  test_support::CommandOutput("openssl req -x509 -new -config " + config +
                              " -key " ORRERY_TEST_DATA_DIR
                              "/keys/leaf.key.pem -set_serial 0x2525 -days 1 -outform DER -out " +
                              der + " 2>&1");
  std::vector<uint8_t> bytes;
  if (std::filesystem::exists(der)) bytes = test_support::ReadFileBytes(der);
  // The directory is removed before any assertion, so a failure further on leaves nothing behind.
  std::filesystem::remove_all(directory);
  ASSERT_FALSE(bytes.empty()) << "openssl made no certificate";

  CertificateHolder holder;
  ASSERT_EQ(holder.LoadCertificate(bytes), 0u);
  ASSERT_EQ(holder.Parse(), 0u);
  EXPECT_EQ(holder.subjectText, "C=TW,CN=UUID Holder");
  EXPECT_EQ(holder.subjectAltNameText, "uuid.orrery.test");
  EXPECT_EQ(Hex(holder.certificateDer), Hex(bytes));
  const std::vector<Extension>& extensions = holder.certificate.tbsCertificate.extensions.items;
  EXPECT_TRUE(std::any_of(extensions.begin(), extensions.end(), [&](const Extension& item) {
    return FormatDottedOid(item.extnID) == uuid_oid;
  }));
  // The certificate is self-signed with the leaf key, so the leaf's public key must verify it.
  EXPECT_EQ(VerifyWithKey(holder, DecodeRSAPublicKey(Fixture("keys/leaf.rsapub.der"))), 0u);
}

// A version 1 certificate (no [0] version, no extensions) made from the
// leaf: its signature no longer matters here.
TEST(CertificateHolderTest, VersionOneCertificateWithoutExtensions) {
  Certificate certificate = DecodeCertificate(Fixture("leaf.der"));
  ASSERT_EQ(certificate.status, 0u);
  certificate.tbsCertificate.hasVersion = 0;
  certificate.tbsCertificate.version = 0;
  certificate.tbsCertificate.hasExtensions = 0;
  certificate.tbsCertificate.extensions = Extensions{};
  const ByteString v1 = EncodeCertificate(certificate);

  CertificateHolder holder;
  ASSERT_EQ(holder.LoadCertificate(v1.span()), 0u);
  ASSERT_EQ(holder.Parse(), 0u);
  // An absent extensions field still yields the empty SEQUENCE 30 00, and no subject alternative
  // name.
  EXPECT_EQ(Hex(holder.extensionsDer), "30 00");
  EXPECT_EQ(holder.subjectAltNameText, "");
  EXPECT_EQ(Hex(holder.certificateDer), Hex(v1));
}

TEST(CertificateHolderTest, AdoptedCertificateIsNotParsed) {
  CertificateHolder holder;
  ASSERT_EQ(holder.LoadCertificate(Fixture("leaf.der")), 0u);
  ASSERT_EQ(holder.Parse(), 0u);
  // ca2.der's subject differs from the leaf's, so the unchanged texts show that adoption parsed
  // nothing.
  holder.AdoptCertificate(DecodeCertificate(Fixture("ca2.der")));
  EXPECT_EQ(holder.hasCertificate, 1);
  EXPECT_EQ(holder.serialText, "8F01");
  EXPECT_EQ(holder.subjectText, "C=TW,O=Orrery Test PKI,OU=Engineering,CN=leaf.orrery.test");
  ASSERT_EQ(holder.Parse(), 0u);
  EXPECT_EQ(holder.subjectText, "C=TW,O=Orrery Test PKI,CN=Orrery Test Root CA 2");

  // 30 00 decodes with a non-zero status, so adopting it leaves hasCertificate cleared.
  holder.AdoptCertificate(DecodeCertificate(Bytes("30 00")));
  EXPECT_EQ(holder.hasCertificate, 0);
}

TEST(PublicKeyOfCertificateTest, TakesTheWholeBytesOfTheBitString) {
  const Certificate leaf = DecodeCertificate(Fixture("leaf.der"));
  const RsaPublicKey key = PublicKeyOfCertificate(leaf);
  EXPECT_EQ(key.status, 0u);
  EXPECT_EQ(Hex(EncodeRSAPublicKey(key)), Hex(Fixture("keys/leaf.rsapub.der")));
  EXPECT_EQ(PublicKeyOfCertificate(DecodeCertificate(Fixture("ec_p256.der"))).status,
            kMalformedDer);
  // A default Certificate's bit string has no bytes, so SubjectPublicKeyBytes yields zero bytes
  // and decoding them fails.
  EXPECT_EQ(PublicKeyOfCertificate(Certificate{}).status, kMalformedDer);
}

// A scratch directory under the system's temporary directory.
class ReadCertificateFileTest : public ::testing::Test {
 protected:
  // The ANSI code page is forced to CP950 and reloaded so that paths are converted from Big5. The
  // previous ORRERY_ACP value is kept for TearDown.
  void SetUp() override {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "orrery-holder-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    if (const char* value = std::getenv("ORRERY_ACP")) saved_acp_ = value;
    setenv("ORRERY_ACP", "CP950", 1);
    platform::ReloadAnsiCodePage();
  }
  // Restoring or removing ORRERY_ACP and reloading gives later tests the code page they started
  // with.
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
    if (saved_acp_) {
      setenv("ORRERY_ACP", saved_acp_->c_str(), 1);
    } else {
      unsetenv("ORRERY_ACP");
    }
    platform::ReloadAnsiCodePage();
  }
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string path = dir_ + "/" + name;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  std::string dir_;
  std::optional<std::string> saved_acp_;
};

TEST_F(ReadCertificateFileTest, ReadsRegularFilesOnly) {
  const std::vector<uint8_t> leaf = Fixture("leaf.der");
  std::vector<uint8_t> trailing = leaf;
  // The 5 MiB of trailing bytes span many of the reader's 64 KiB chunks, and the decoder ignores
  // everything after the certificate.
  trailing.resize(trailing.size() + 5 * 1024 * 1024, 0xEE);
  const std::string fifo = dir_ + "/fifo";
  // A FIFO is not a regular file, so the reader must refuse it rather than read from it.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Row {
    const char* name;
    std::string path;
    StatusCode status;
    StatusCode certificate_status;
  };
  const Row rows[] = {
      {"certificate", Write("leaf.der", leaf), 0, 0},
      {"bytes after the certificate (5 MiB)", Write("trailing.der", trailing), 0, 0},
      {"empty file", Write("empty.der", {}), 0, kMalformedDer},
      {"not a certificate", Write("text.der", Bytes("68 65 6C 6C 6F")), 0, kMalformedDer},
      {"missing file", dir_ + "/missing.der", kCertificateFileUnreadable, 0},
      {"empty name", "", kCertificateFileUnreadable, 0},
      {"a file used as a directory", dir_ + "/leaf.der/x", kCertificateFileUnreadable, 0},
      {"directory", dir_, kCertificateFileUnreadable, 0},
      {"pipe without a writer", fifo, kCertificateFileUnreadable, 0},
      {"endless device", "/dev/zero", kCertificateFileUnreadable, 0},
      {"empty device", "/dev/null", kCertificateFileUnreadable, 0},
      // Reports size 0 and still has content: read to its end, not its size.
      {"file of unknown size", "/proc/self/status", 0, kMalformedDer},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Certificate certificate;
    // The status is seeded with a marker, so a certificate left untouched on refusal can be told
    // apart from one that was decoded.
    certificate.status = 0x12345678;
    EXPECT_EQ(ReadCertificateFile(row.path.c_str(), &certificate), row.status);
    // Status 0 only means the file was read. Whether it held a certificate shows in the
    // certificate's own status.
    if (row.status == 0) {
      EXPECT_EQ(certificate.status, row.certificate_status);
    } else {
      EXPECT_EQ(certificate.status, 0x12345678u);  // untouched
    }
  }
  Certificate certificate;
  // A null path is refused like an unreadable file.
  EXPECT_EQ(ReadCertificateFile(nullptr, &certificate), kCertificateFileUnreadable);
}

// The name is ANSI text (Big5 here) and reaches the file system as UTF-8.
TEST_F(ReadCertificateFileTest, AnsiFileName) {
  Write("\xE6\x86\x91\xE8\xAD\x89.der", Fixture("leaf.der"));    // 憑證.der in UTF-8
  const std::string big5_path = dir_ + "/\xBE\xCC\xC3\xD2.der";  // 憑證.der in Big5
  Certificate certificate;
  // Success shows the Big5 path was converted to the file system's encoding before the file was
  // opened.
  ASSERT_EQ(ReadCertificateFile(big5_path.c_str(), &certificate), 0u);
  EXPECT_EQ(certificate.status, 0u);
  // 8F01 is leaf.der's serial, so the file that was read is the one written above.
  EXPECT_EQ(SerialToHexText(certificate.tbsCertificate.serialNumber), "8F01");
}

}  // namespace
}  // namespace orrery
