// The certificate holder's operations through the tool object, as an
// automation caller drives them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "component/tool_object.h"
#include "crypto/big_integer.h"
#include "platform/status_codes.h"
#include "tests/support/automation.h"
#include "tests/support/command_output.h"
#include "tests/support/der.h"
#include "tests/support/lodestar.h"
#include "tests/support/pem.h"
#include "tests/support/vector_files.h"

namespace orrery {
namespace {

using namespace platform;  // NOLINT: the automation names read as on Windows.
using test_support::AnsiCodePage;
using test_support::Bytes;
using test_support::Fixture;
using test_support::Hex;
using test_support::Lodestar;
using test_support::Utf16;
using test_support::Variant;

// A sentinel written into each status before a call: a status that still equals it afterwards
// shows that the call never wrote its out-parameter.
constexpr int32_t kUntouched = 0x5A5A5A5A;

// Passes the DER as a byte-array VARIANT. The HRESULT must be S_OK even when the certificate is
// refused, and the outcome comes back as the status code, with 0 for success.
int32_t Set(Lodestar& lodestar, const std::vector<uint8_t>& der) {
  int32_t status = kUntouched;
  EXPECT_EQ(lodestar->SetCertificate(Variant::Bytes(der), &status), S_OK);
  return status;
}

// Parsing's status for whatever the holder now has, e.g. kNoCertificate on a new object.
int32_t Parse(Lodestar& lodestar) {
  int32_t status = kUntouched;
  EXPECT_EQ(lodestar->Parsing(&status), S_OK);
  return status;
}

std::u16string Subject(Lodestar& lodestar) {
  Variant text;
  EXPECT_EQ(lodestar->get_bstrSubject(text.out()), S_OK);
  return text.AsText();
}

std::vector<uint8_t> DerCert(Lodestar& lodestar) {
  Variant der;
  EXPECT_EQ(lodestar->get_derCert(der.out()), S_OK);
  return der.AsBytes();
}

using DerProperty = HRESULT (ILodestar::*)(VARIANT*);
// clang-format off
const std::pair<const char*, DerProperty> kDerProperties[] = {
    {"derCertSN", &ILodestar::get_derCertSN},     {"derPubKey", &ILodestar::get_derPubKey},
    {"derSubject", &ILodestar::get_derSubject},   {"derIssuer", &ILodestar::get_derIssuer},
    {"derCert", &ILodestar::get_derCert},         {"derExtensions", &ILodestar::get_derExtensions},
};
// clang-format on
const std::pair<const char*, DerProperty> kTextProperties[] = {
    {"bstrCertSN", &ILodestar::get_bstrCertSN},
    {"bstrIssuer", &ILodestar::get_bstrIssuer},
    {"bstrSubject", &ILodestar::get_bstrSubject},
    {"bstrNotBefore", &ILodestar::get_bstrNotBefore},
    {"bstrNotAfter", &ILodestar::get_bstrNotAfter},
    {"bstrSubjectAltName", &ILodestar::get_bstrSubjectAltName},
};

TEST(HolderOperationsTest, NewObjectHasNothingToHandOut) {
  Lodestar lodestar;
  // A new object has no certificate, so Parsing reports kNoCertificate rather than 0.
  EXPECT_EQ(static_cast<uint32_t>(Parse(lodestar)), kNoCertificate);
  for (const auto& [name, property] : kDerProperties) {
    SCOPED_TRACE(name);
    Variant value;
    // Calls each getter through a member pointer on the interface the wrapper's operator-> gives,
    // so one loop covers all six properties.
    ASSERT_EQ(((*lodestar.operator->()).*property)(value.out()), S_OK);
    ASSERT_NE(value.get().parray, nullptr);  // an empty array, never a null one
    EXPECT_TRUE(value.AsBytes().empty());
  }
  for (const auto& [name, property] : kTextProperties) {
    SCOPED_TRACE(name);
    Variant value;
    ASSERT_EQ(((*lodestar.operator->()).*property)(value.out()), S_OK);
    EXPECT_EQ(value.AsText(), u"");
  }
  // Only the DER getters are checked with a null out-pointer; each must refuse it with E_POINTER.
  for (const auto& [name, property] : kDerProperties) {
    EXPECT_EQ(((*lodestar.operator->()).*property)(nullptr), E_POINTER) << name;
  }
}

TEST(HolderOperationsTest, PropertiesOfTheLeaf) {
  Lodestar lodestar;
  const std::vector<uint8_t> leaf = Fixture("leaf.der");
  ASSERT_EQ(Set(lodestar, leaf), 0);
  // Only three DER properties have fixed expected bytes; the other three are checked by their
  // leading tag alone.
  const std::map<std::string, std::string> der = {
      {"derCertSN", "02 03 00 8F 01"},
      {"derPubKey", Hex(Fixture("keys/leaf.rsapub.der"))},
      {"derCert", Hex(leaf)},
  };
  for (const auto& [name, property] : kDerProperties) {
    SCOPED_TRACE(name);
    Variant value;
    // Whatever the out-parameter held is released first.
    value.get().vt = VT_BSTR;
    value.get().bstrVal = SysAllocString(u"earlier");
    ASSERT_EQ(((*lodestar.operator->()).*property)(value.out()), S_OK);
    const std::vector<uint8_t> bytes = value.AsBytes();
    ASSERT_FALSE(bytes.empty());
    // The serial is an INTEGER and starts with tag 02, while the other five encodings are
    // SEQUENCEs and start with 30.
    EXPECT_EQ(bytes[0], name == std::string("derCertSN") ? 0x02 : 0x30);
    if (der.contains(name)) {
      // "02 03 00 8F 01" is a 3-byte INTEGER with a leading 00; the text serial below drops that
      // byte and reads "8F01".
      EXPECT_EQ(Hex(bytes), der.at(name));
    }
  }
  const std::map<std::string, std::u16string> texts = {
      {"bstrCertSN", u"8F01"},
      {"bstrIssuer", u"C=TW,O=Orrery Test PKI,CN=Orrery Test Root CA 1"},
      {"bstrSubject", u"C=TW,O=Orrery Test PKI,OU=Engineering,CN=leaf.orrery.test"},
      {"bstrNotBefore", u"250101000000Z"},
      {"bstrNotAfter", u"341231235959Z"},
      {"bstrSubjectAltName", u"leaf.orrery.test"},
  };
  for (const auto& [name, property] : kTextProperties) {
    SCOPED_TRACE(name);
    Variant value;
    ASSERT_EQ(((*lodestar.operator->()).*property)(value.out()), S_OK);
    EXPECT_EQ(value.AsText(), texts.at(name));
  }
}

// Names in UTF8String and BMPString are rendered in Big5 and come out as
// the right characters through the default ANSI code page.
TEST(HolderOperationsTest, ChineseNamesThroughBig5) {
  // Stays alive for the whole test, so each name rendered below goes through the Big5 code page.
  const AnsiCodePage big5("CP950");
  Lodestar lodestar;
  ASSERT_EQ(Set(lodestar, Fixture("national_org.der")), 0);
  EXPECT_EQ(Subject(lodestar),
            Utf16("C=TW,L=臺北市,O=範例科技股份有限公司,OU=資訊安全部,CN=範例科技股份有限公司,"
                  "S=12345675"));
  // A second certificate in the same holder replaces the first.
  ASSERT_EQ(Set(lodestar, Fixture("names_mixed_types.der")), 0);
  // The TeletexString's Latin-1 byte FC is no Big5 text: U+FFFD.
  const std::u16string subject = Subject(lodestar);
  // Only this prefix and the tail below are pinned, leaving the text between them open; the
  // replacement character is written here as its UTF-8 bytes.
  const std::u16string prefix = Utf16("C=TW,O=範例股份有限公司,OU=東京,L=Z\xEF\xBF\xBD");
  EXPECT_EQ(subject.substr(0, prefix.size()), prefix);
  EXPECT_TRUE(
      subject.ends_with(u",S=A123456789,ST=Taipei City,E=alice.chen@example.org,CN=Alice Chen"));
  Variant before;
  ASSERT_EQ(lodestar->get_bstrNotBefore(before.out()), S_OK);
  // This certificate's notBefore text has 15 characters with a four-digit year and is handed out
  // as it stands, unlike the 13-character text of the leaf.
  EXPECT_EQ(before.AsText(), u"20250101000000Z");
}

// A name rendering past the 1024 bytes of a fixed buffer, a 20-byte serial.
TEST(HolderOperationsTest, LongTextsComeOutWhole) {
  Lodestar lodestar;
  ASSERT_EQ(Set(lodestar, Fixture("national_org_long.der")), 0);
  EXPECT_EQ(Subject(lodestar).size(), 1254u);
  Variant serial;
  ASSERT_EQ(lodestar->get_bstrCertSN(serial.out()), S_OK);
  // A 20-byte serial comes out as 40 hex digits.
  EXPECT_EQ(serial.AsText(), u"5F0102030405060708090A0B0C0D0E0F10111213");
}

TEST(HolderOperationsTest, RefusedInputFailsTheCallAndChangesNothing) {
  Lodestar lodestar;
  ASSERT_EQ(Set(lodestar, Fixture("leaf.der")), 0);
  Variant array_with_text;
  // A VARIANT array whose last element is a BSTR rather than a number.
  array_with_text.get().vt = VT_ARRAY | VT_VARIANT;
  array_with_text.get().parray = SafeArrayCreateVector(VT_VARIANT, 0, 3);
  auto* elements = static_cast<VARIANT*>(array_with_text.get().parray->pvData);
  elements[0].vt = VT_UI1;
  elements[0].bVal = 0x30;
  elements[1].vt = VT_I2;
  elements[1].iVal = 0x82;
  elements[2].vt = VT_BSTR;
  elements[2].bstrVal = SysAllocString(u"1");
  Variant date;
  date.get().vt = VT_DATE;
  date.get().date = 45000.5;
  // Both loading operations refuse each input with kVariantTypeRejected as the HRESULT itself and
  // leave the status as it was.
  for (VARIANT* input : {&array_with_text.get(), &date.get()}) {
    int32_t status = kUntouched;
    EXPECT_EQ(static_cast<uint32_t>(lodestar->SetCertificate(*input, &status)),
              kVariantTypeRejected);
    EXPECT_EQ(status, kUntouched);
    EXPECT_EQ(static_cast<uint32_t>(lodestar->ReadAndSetCert(*input, &status)),
              kVariantTypeRejected);
    EXPECT_EQ(status, kUntouched);
  }
  int32_t status = kUntouched;
  const Variant real = Variant::Double(2.5);
  // A VT_R8 is refused with its own failing HRESULT, again without writing the status.
  EXPECT_EQ(lodestar->SetCertificate(real, &status), static_cast<HRESULT>(0x8004F011));
  EXPECT_EQ(status, kUntouched);
  // The holder still has the leaf, parsed.
  EXPECT_EQ(Subject(lodestar), u"C=TW,O=Orrery Test PKI,OU=Engineering,CN=leaf.orrery.test");
  EXPECT_EQ(Parse(lodestar), 0);
  // A null status pointer gives E_POINTER even for the refused double, so the pointer check runs
  // before the type check.
  EXPECT_EQ(lodestar->SetCertificate(real, nullptr), E_POINTER);
  EXPECT_EQ(lodestar->Parsing(nullptr), E_POINTER);
}

TEST(HolderOperationsTest, EveryFormOfInput) {
  const std::vector<uint8_t> leaf = Fixture("leaf.der");
  Variant bytes = Variant::Bytes(leaf);
  Variant i4;
  i4.get().vt = VT_ARRAY | VT_I4;
  // Each 32-bit element holds 0x7F000000 or'd with a certificate byte, e.g. 0x7F000030 for 0x30;
  // status 0 shows that only the low byte is taken.
  i4.get().parray = SafeArrayCreateVector(VT_I4, 0, static_cast<ULONG>(leaf.size()));
  for (size_t i = 0; i < leaf.size(); ++i) {
    static_cast<int32_t*>(i4.get().parray->pvData)[i] = static_cast<int32_t>(0x7F000000 | leaf[i]);
  }
  Variant empty;
  Variant empty_text = Variant::Text(u"");
  Variant empty_array = Variant::Bytes(std::string_view());
  struct Row {
    const char* name;
    // A bitwise copy of the VARIANT, valid only while the Variants above are alive, which spans
    // the whole loop.
    VARIANT input;  // refers to storage the Variants above own
    uint32_t status;
  };
  // An empty VARIANT, empty text and an empty byte array all return S_OK as the HRESULT with
  // kMalformedDer as the status.
  const Row rows[] = {
      {"byte array", bytes.get(), 0},
      {"by reference", bytes.ByReference(), 0},
      {"32-bit array, low bytes", i4.get(), 0},
      {"empty", empty.get(), kMalformedDer},
      {"empty text", empty_text.get(), kMalformedDer},
      {"empty byte array", empty_array.get(), kMalformedDer},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh holder for each row, so a failed row cannot be hidden by the certificate an earlier
    // row loaded.
    Lodestar lodestar;
    int32_t status = kUntouched;
    ASSERT_EQ(lodestar->SetCertificate(row.input, &status), S_OK);
    EXPECT_EQ(static_cast<uint32_t>(status), row.status);
    // A certificate that does not decode leaves none behind.
    EXPECT_EQ(static_cast<uint32_t>(Parse(lodestar)), row.status == 0 ? 0 : kNoCertificate);
  }
}

// A certificate that decodes but whose key is no RSAPublicKey (or one whose
// modulus is longer than the build's integers hold) stays in the holder;
// the fields after the serial keep their earlier values.
TEST(HolderOperationsTest, KeyThatIsNoRsaPublicKey) {
  struct Row {
    const char* name;
    std::vector<uint8_t> der;
    uint32_t status;
    const char16_t* serial;
  };
  const std::vector<uint8_t> rsa4096 = Fixture("selfsigned_rsa4096.der");
  std::vector<Row> rows = {
      {"ec_p256.der", Fixture("ec_p256.der"), kMalformedDer, u"1401"},
      {"selfsigned_rsa4096.der with a modulus one byte over the cap",
       test_support::WithRsaPublicKey(rsa4096,
                                      test_support::RsaPublicKeyOf(test_support::OverCapModulus())),
       kIntegerTooLarge, u"4096"},
  };
  // The unchanged 4096-bit certificate is over the cap only in builds whose kMaxRsaBits is below
  // 4096; the other builds check it in the block at the end.
  if (kMaxRsaBits < 4096) {
    rows.push_back({"selfsigned_rsa4096.der", rsa4096, kIntegerTooLarge, u"4096"});
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Lodestar lodestar;
    // The leaf is loaded first so the checks below can tell what the failed load kept.
    ASSERT_EQ(Set(lodestar, Fixture("leaf.der")), 0);
    EXPECT_EQ(static_cast<uint32_t>(Set(lodestar, row.der)), row.status);
    Variant serial;
    ASSERT_EQ(lodestar->get_bstrCertSN(serial.out()), S_OK);
    // The serial now reads from the new certificate, since decoding had already passed the serial
    // when the key was refused.
    EXPECT_EQ(serial.AsText(), row.serial);
    EXPECT_EQ(Subject(lodestar), u"");
    // The subject is empty, yet derCert is still the leaf's, and Parsing then reports the same
    // failure status again.
    EXPECT_EQ(Hex(DerCert(lodestar)), Hex(Fixture("leaf.der")));
    EXPECT_EQ(static_cast<uint32_t>(Parse(lodestar)), row.status);
  }
  // A build widened to 4096 bits or more takes the 4096-bit key: the
  // certificate replaces the leaf and verifies under its own key.
  if (kMaxRsaBits >= 4096) {
    Lodestar lodestar;
    ASSERT_EQ(Set(lodestar, Fixture("leaf.der")), 0);
    EXPECT_EQ(Set(lodestar, rsa4096), 0);
    EXPECT_EQ(Parse(lodestar), 0);
    EXPECT_EQ(Subject(lodestar), u"C=TW,O=Orrery Test PKI,CN=Self-Signed RSA 4096");
    EXPECT_EQ(Hex(DerCert(lodestar)), Hex(rsa4096));
    Variant key;
    ASSERT_EQ(lodestar->get_derPubKey(key.out()), S_OK);
    EXPECT_EQ(Hex(key.AsBytes()), Hex(Fixture("keys/rsa4096.rsapub.der")));
    int32_t verdict = kUntouched;
    // Checks the certificate's signature with its own derPubKey; verdict 0 means it verifies.
    ASSERT_EQ(lodestar->VerifyCertificate(key, &verdict), S_OK);
    EXPECT_EQ(verdict, 0);
  }
}

// Before each test: a private temporary directory and a holder that already has the leaf; after
// each test the directory is removed.
class ReadAndSetCertTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place, so the pattern must be a writable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "orrery-read-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    ASSERT_EQ(Set(lodestar_, Fixture("leaf.der")), 0);
  }
  void TearDown() override {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing during teardown.
    std::filesystem::remove_all(dir_, ignored);
  }
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string path = dir_ + "/" + name;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  int32_t Read(const std::string& path) {
    int32_t status = kUntouched;
    // The path goes in as text: Utf16 turns the UTF-8 path into UTF-16.
    EXPECT_EQ(lodestar_->ReadAndSetCert(Variant::Text(Utf16(path)), &status), S_OK);
    return status;
  }

  // Declared before lodestar_, so the Big5 code page is set before the holder is built and, as
  // members are destroyed in reverse order, lasts until after it is gone.
  const AnsiCodePage big5_{"CP950"};
  Lodestar lodestar_;
  std::string dir_;
};

TEST_F(ReadAndSetCertTest, FailuresLeaveTheHolderAsItWas) {
  const std::string fifo = dir_ + "/fifo";
  // A FIFO node in the test's directory, one more path that is not a regular file.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Row {
    const char* name;
    std::string path;
    uint32_t status;
  };
  const Row rows[] = {
      {"missing file", dir_ + "/missing.der", kCertificateFileUnreadable},
      {"directory", dir_, kCertificateFileUnreadable},
      {"pipe", fifo, kCertificateFileUnreadable},
      {"device", "/dev/zero", kCertificateFileUnreadable},
      {"not a certificate", Write("text.der", Bytes("68 65 6C 6C 6F")), kMalformedDer},
      {"a revocation list", ORRERY_TEST_DATA_DIR "/crl_ca1_lists_leaf.der", kMalformedDer},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each failure gives its own status, and the holder still has the leaf both parsed and
    // rendered.
    EXPECT_EQ(static_cast<uint32_t>(Read(row.path)), row.status);
    EXPECT_EQ(Parse(lodestar_), 0);  // the leaf is still there
    EXPECT_EQ(Subject(lodestar_), u"C=TW,O=Orrery Test PKI,OU=Engineering,CN=leaf.orrery.test");
  }
}

TEST_F(ReadAndSetCertTest, ReadsWithoutParsing) {
  // 憑證.der: the name arrives as text, is used in the ANSI code page (Big5)
  // and reaches the file system as UTF-8.
  const std::string path = Write("憑證.der", Fixture("ca2.der"));
  // The read succeeds and returns 0.
  EXPECT_EQ(Read(path), 0);
  // Both the subject and derCert still show the leaf: ReadAndSetCert stores the file without
  // parsing it, and the getters change only after Parsing runs.
  EXPECT_EQ(Subject(lodestar_), u"C=TW,O=Orrery Test PKI,OU=Engineering,CN=leaf.orrery.test");
  EXPECT_EQ(Hex(DerCert(lodestar_)), Hex(Fixture("leaf.der")));
  EXPECT_EQ(Parse(lodestar_), 0);
  // Once Parsing runs, the file's certificate replaces the leaf.
  EXPECT_EQ(Subject(lodestar_), u"C=TW,O=Orrery Test PKI,CN=Orrery Test Root CA 2");

  // The name as ANSI bytes, zero byte and all after it ignored.
  std::string ansi = dir_ + "/\xBE\xCC\xC3\xD2.der";
  // Adds a zero byte and "junk", five bytes, after the name; the read succeeding shows the name is
  // cut at the first zero byte.
  ansi += std::string("\0junk", 5);
  Lodestar other;
  int32_t status = kUntouched;
  // The path goes in as a byte array instead of text, handed over as ANSI bytes.
  ASSERT_EQ(other->ReadAndSetCert(Variant::Bytes(ansi), &status), S_OK);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Parse(other), 0);
}

// OpensslTime: a certificate time text as openssl prints it
// ("May  5 09:37:37 2011 GMT").
std::string OpensslTime(const std::string& text) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Only the 13-character UTCTime and 15-character GeneralizedTime forms are accepted; anything
  // else returns a message that cannot match openssl's text, so the comparison fails and shows it.
  if (text.size() != 13 && text.size() != 15) return "bad time text " + text;
  // y is 0 for a two-digit year and 2 for a four-digit one, and it shifts every later field by
  // that much.
  const size_t y = text.size() - 13;  // extra year digits
  int year = std::stoi(text.substr(0, 2 + y));
  // A two-digit year below 50 is taken as 20xx and any other as 19xx: "49" becomes 2049, "50"
  // becomes 1950.
  if (y == 0) year += year < 50 ? 2000 : 1900;
  char out[64];
  // %2d pads one-digit days with a space as openssl does. "250101000000Z" gives month (1+11)%12 =
  // 0, "Jan", and so "Jan  1 00:00:00 2025 GMT".
  std::snprintf(out, sizeof out, "%s %2d %s:%s:%s %d GMT",
                kMonths[(std::stoi(text.substr(2 + y, 2)) + 11) % 12],
                std::stoi(text.substr(4 + y, 2)), text.substr(6 + y, 2).c_str(),
                text.substr(8 + y, 2).c_str(), text.substr(10 + y, 2).c_str(), year);
  return out;
}

// Every certificate of the system's CA bundle: the serial text is the one
// openssl prints, the validity texts are the certificate's own, exactly the
// RSA keys longer than the build's integers hold (kMaxRsaBits, by
// openssl's count of their bits) are refused, and every self-signed one
// whose RSA key fits verifies with its own derPubKey.
TEST(CaBundleTest, SerialsTimesAndSelfSignatures) {
  std::vector<std::string> files;
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator("/usr/share/ca-certificates/mozilla", error)) {
    files.push_back(entry.path().string());
  }
  if (files.empty()) GTEST_SKIP() << "no CA bundle";
  // Sorted so that cat feeds openssl the files in this order, and openssl's i-th entry then
  // belongs to files[i].
  std::sort(files.begin(), files.end());
  // One openssl process for the whole bundle, in this order.
  std::string command = "cat";
  for (const std::string& file : files) command += " '" + file + "'";
  // OPENSSL_CONF=/dev/null keeps any local openssl configuration out of the output, and error
  // messages are dropped.
  command += " | OPENSSL_CONF=/dev/null openssl storeutl -noout -text /dev/stdin 2>/dev/null";
  struct Expected {
    std::string serial;
    std::string not_before;
    std::string not_after;
    bool rsa = false;
    uint32_t key_bits = 0;
  };
  std::vector<Expected> expected;
  std::istringstream lines(test_support::CommandOutput(command));
  // After the field's label, e.g. "Not Before: ".
  const auto after = [](const std::string& line, const char* label) -> std::optional<std::string> {
    const size_t at = line.find(label);
    if (at == std::string::npos) return std::nullopt;
    return line.substr(at + std::strlen(label));
  };
  for (std::string line; std::getline(lines, line);) {
    // storeutl heads each object with a numbered "N: Certificate" line, which starts a new
    // expected entry.
    if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0])) &&
        line.ends_with(": Certificate")) {
      expected.emplace_back();
      continue;
    }
    // Lines before the first header belong to no certificate.
    if (expected.empty()) continue;
    if (const auto serial = after(line, "Serial Number:")) {
      // "Serial Number: 1 (0x1)" for small serials, else the bytes on the
      // next line as "5d:93:8d:...".
      std::string hex;
      // Small serials come as "1 (0x1)", giving the digits "1", then "01" after padding. Longer
      // ones come on the next line, e.g. "00:8f:01", giving "008F01", then "8F01" after the 00
      // bytes are stripped.
      if (const size_t open = serial->find("(0x"); open != std::string::npos) {
        hex = serial->substr(open + 3);
      } else {
        std::getline(lines, hex);
      }
      std::string digits;
      for (const char c : hex) {
        if (c == ')') break;
        if (std::isxdigit(static_cast<unsigned char>(c))) {
          digits.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
        }
      }
      // An odd count of digits gets a leading 0 so they pair into whole bytes.
      if (digits.size() % 2 != 0) digits.insert(0, "0");
      while (digits.size() > 2 && digits.starts_with("00")) digits.erase(0, 2);
      expected.back().serial = digits;
    } else if (const auto time = after(line, "Not Before: ")) {
      // The first is the validity's; an extension may print another.
      if (expected.back().not_before.empty()) expected.back().not_before = *time;
    } else if (const auto after_time = after(line, "Not After : ")) {
      if (expected.back().not_after.empty()) expected.back().not_after = *after_time;
    } else if (const auto algorithm = after(line, "Public Key Algorithm: ")) {
      // rsa is true only for rsaEncryption keys, so no other key type can count as over the cap.
      expected.back().rsa = *algorithm == "rsaEncryption";
    } else if (const auto bits = after(line, "Public-Key: (")) {
      // Only the first "Public-Key: (" line is kept; the number read stops at the first non-digit.
      if (expected.back().key_bits == 0) {
        expected.back().key_bits = static_cast<uint32_t>(std::stoul(*bits));
      }
    }
  }
  // No entry at all means openssl printed nothing, so the test skips instead of failing.
  if (expected.empty()) GTEST_SKIP() << "no openssl";
  ASSERT_EQ(expected.size(), files.size());

  int verified = 0;
  int key_too_large = 0;
  int expected_too_large = 0;
  int not_rsa = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    const Expected& want = expected[i];
    SCOPED_TRACE(files[i]);
    const auto blocks = test_support::PemBlocks(files[i]);
    // Each bundle file must hold exactly one PEM certificate.
    ASSERT_EQ(blocks.size(), 1u);
    Lodestar lodestar;
    const uint32_t status = static_cast<uint32_t>(Set(lodestar, blocks[0].der));
    Variant serial;
    ASSERT_EQ(lodestar->get_bstrCertSN(serial.out()), S_OK);
    // The serial is compared for every certificate, those with refused keys included, since
    // decoding reaches the serial before the key.
    EXPECT_EQ(serial.AsText(), Utf16(want.serial));
    Variant not_before, not_after;
    ASSERT_EQ(lodestar->get_bstrNotBefore(not_before.out()), S_OK);
    ASSERT_EQ(lodestar->get_bstrNotAfter(not_after.out()), S_OK);
    const bool over_cap = want.rsa && want.key_bits > kMaxRsaBits;
    expected_too_large += over_cap ? 1 : 0;
    // kIntegerTooLarge must come exactly for the RSA keys that openssl counts as longer than
    // kMaxRsaBits, never for any other.
    EXPECT_EQ(status == kIntegerTooLarge, over_cap) << want.key_bits << " bits";
    // kMalformedDer here counts as a key that is not RSA; in both cases notBefore stays empty.
    if (status == kIntegerTooLarge || status == kMalformedDer) {
      // Parse stopped at the key, before the later fields.
      ++(status == kIntegerTooLarge ? key_too_large : not_rsa);
      EXPECT_EQ(not_before.AsText(), u"");
      continue;
    }
    ASSERT_EQ(status, 0u);
    std::string before_text, after_text;
    // The time texts are ASCII digits and Z, so each UTF-16 unit narrows to one char without loss.
    for (const char16_t c : not_before.AsText()) before_text.push_back(static_cast<char>(c));
    for (const char16_t c : not_after.AsText()) after_text.push_back(static_cast<char>(c));
    EXPECT_EQ(OpensslTime(before_text), want.not_before);
    EXPECT_EQ(OpensslTime(after_text), want.not_after);

    Variant subject, issuer, key;
    ASSERT_EQ(lodestar->get_derSubject(subject.out()), S_OK);
    ASSERT_EQ(lodestar->get_derIssuer(issuer.out()), S_OK);
    ASSERT_EQ(lodestar->get_derPubKey(key.out()), S_OK);
    EXPECT_EQ(Hex(DerCert(lodestar)), Hex(blocks[0].der));
    // Only self-issued certificates, whose subject and issuer bytes are equal, are checked against
    // their own key.
    if (subject.AsBytes() != issuer.AsBytes()) continue;
    int32_t verdict = kUntouched;
    ASSERT_EQ(lodestar->VerifyCertificate(key, &verdict), S_OK);
    EXPECT_EQ(verdict, 0);
    verified += verdict == 0;
  }
  // These lower bounds keep a bundle that decoded almost nothing from passing with empty counts.
  EXPECT_GT(verified, 40);
  EXPECT_EQ(key_too_large, expected_too_large);
  // The bundle's longest keys have 4096 bits.
  if (kMaxRsaBits < 4096) {
    EXPECT_GT(key_too_large, 20);
  }
  EXPECT_GT(not_rsa, 10);
  // The counts go into the test's recorded properties for the report.
  RecordProperty("verified", verified);
  RecordProperty("key_too_large", key_too_large);
  RecordProperty("not_rsa", not_rsa);
}

}  // namespace
}  // namespace orrery
