#include "tools/input_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/der.h"
#include "tests/support/pem.h"
#include "tests/support/vector_files.h"

namespace orrery::tools {
namespace {

using orrery::test_support::Bytes;
using orrery::test_support::ReadFileBytes;

std::span<const uint8_t> AsBytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

TEST(Base64Test, DecodesAndRefuses) {
  struct Row {
    const char* name;
    const char* text;
    bool ok;
    const char* hex;
  };
  const Row rows[] = {
      {"empty", "", true, ""},
      {"one byte", "QQ==", true, "41"},
      {"two bytes", "QUI=", true, "4142"},
      {"three bytes", "QUJD", true, "414243"},
      {"whitespace anywhere", " QU\r\nJD\t", true, "414243"},
      {"truncated group", "QUJ", false, ""},
      {"padding too early", "Q===", false, ""},
      {"data after padding", "QQ==QUJD", false, ""},
      {"padding in the middle", "QQ=A", false, ""},
      {"non-zero padding bits", "QR==", false, ""},
      {"non-zero bits with one pad", "QUJ=", false, ""},
      {"foreign character", "QU*D", false, ""},
      {"url alphabet", "QU-_", false, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto decoded = DecodeBase64(row.text);
    ASSERT_EQ(decoded.has_value(), row.ok);
    if (row.ok) {
      EXPECT_EQ(*decoded, Bytes(row.hex));
    }
  }
}

TEST(Base64Test, RoundTripsEveryLengthModuloThree) {
  std::vector<uint8_t> bytes;
  for (int length = 0; length < 70; ++length) {
    SCOPED_TRACE(length);
    const std::string pem = EncodePem("TEST", bytes);
    const auto blocks = ParsePem(AsBytes(pem), "test");
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].label, "TEST");
    EXPECT_EQ(blocks[0].der, bytes);
    bytes.push_back(static_cast<uint8_t>(length * 37 + 255));
  }
}

TEST(PemTest, FixturePemHoldsTheDerBytes) {
  const std::filesystem::path data(ORRERY_TEST_DATA_DIR);
  for (const char* name : {"leaf", "national_org", "crl_ca1_lists_leaf"}) {
    SCOPED_TRACE(name);
    const auto pem = ReadFileBytes(data / (std::string(name) + ".pem"));
    ASSERT_TRUE(LooksLikePem(pem));
    const auto blocks = ParsePem(pem, name);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].der, ReadFileBytes(data / (std::string(name) + ".der")));
    EXPECT_FALSE(LooksLikePem(blocks[0].der));
  }
}

TEST(PemTest, DetectionAndBundles) {
  const std::string bundle =
      "subject=CN = something\n"
      "-----BEGIN CERTIFICATE-----\nQUJD\n-----END CERTIFICATE-----\n"
      "between blocks\n"
      "-----BEGIN X509 CRL-----\r\nQUI=\r\n-----END X509 CRL-----\r\n";
  EXPECT_TRUE(LooksLikePem(AsBytes(bundle)));
  const auto blocks = ParsePem(AsBytes(bundle), "bundle");
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].label, "CERTIFICATE");
  EXPECT_EQ(blocks[0].der, Bytes("414243"));
  EXPECT_EQ(blocks[1].label, "X509 CRL");
  EXPECT_EQ(blocks[1].der, Bytes("4142"));

  // DER starts with a SEQUENCE; text that only mentions the armour inside a
  // line is not PEM.
  EXPECT_FALSE(LooksLikePem(Bytes("30 03 02 01 05")));
  EXPECT_FALSE(LooksLikePem(AsBytes("text -----BEGIN CERTIFICATE-----")));
  EXPECT_FALSE(LooksLikePem({}));
  const std::string with_mark = "\xEF\xBB\xBF" + bundle.substr(bundle.find('-'));
  EXPECT_TRUE(LooksLikePem(AsBytes(with_mark)));
  EXPECT_EQ(ParsePem(AsBytes(with_mark), "marked").size(), 2u);
}

TEST(PemTest, MalformedBlocksAreInputErrors) {
  const char* rows[] = {
      "-----BEGIN CERTIFICATE-----\nQUJD\n",
      "-----BEGIN CERTIFICATE-----\nQUJD\n-----END X509 CRL-----\n",
      "-----BEGIN CERTIFICATE-----\nQUJ\n-----END CERTIFICATE-----\n",
      "-----BEGIN CERTIFICATE-----\nQUJD\n-----BEGIN CERTIFICATE-----\n",
      ("-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\n\nQUJD\n"
       "-----END RSA PRIVATE KEY-----\n"),
  };
  for (const char* text : rows) {
    SCOPED_TRACE(text);
    EXPECT_THROW((void)ParsePem(AsBytes(text), "x"), InputError);
  }
}

TEST(DerOrPemStartTest, JudgesTheFirstBytes) {
  using Verdict = DerOrPemStart::Verdict;
  struct Row {
    const char* name;
    std::vector<uint8_t> bytes;
    Verdict verdict;
  };
  const uint64_t limit = 1000;
  const Row rows[] = {
      {"nothing yet", {}, Verdict::kUndecided},
      {"a tag alone", Bytes("30"), Verdict::kUndecided},
      {"short length", Bytes("30 7f"), Verdict::kPlausible},
      {"long length, total at the bound", Bytes("30 82 03 e4"), Verdict::kPlausible},
      {"long length cut", Bytes("30 82 03"), Verdict::kUndecided},
      {"total one past the bound", Bytes("30 82 03 e5"), Verdict::kImpossible},
      {"indefinite length", Bytes("30 80"), Verdict::kImpossible},
      {"nine length octets", Bytes("30 89"), Verdict::kImpossible},
      {"eight length octets, huge", Bytes("30 88 ff ff ff ff ff ff ff ff"), Verdict::kImpossible},
      {"zeros", Bytes("00 00 00"), Verdict::kImpossible},
      {"other DER", Bytes("02 01 05"), Verdict::kImpossible},
      {"text without armour yet", Bytes(LowerHex(AsBytes("a description\r\n\tof it"))),
       Verdict::kUndecided},
      {"armour", Bytes(LowerHex(AsBytes("-----BEGIN X509 CRL-----"))), Verdict::kPlausible},
      {"armour after text", Bytes(LowerHex(AsBytes("Revoked:\n-----BEGIN "))), Verdict::kPlausible},
      {"armour after a byte order mark", Bytes("ef bb bf" + LowerHex(AsBytes("-----BEGIN "))),
       Verdict::kPlausible},
      {"a byte order mark cut", Bytes("ef bb"), Verdict::kUndecided},
      {"armour inside a line", Bytes(LowerHex(AsBytes("x -----BEGIN "))), Verdict::kUndecided},
      {"a control byte before the armour", Bytes(LowerHex(AsBytes("text")) + "01"),
       Verdict::kImpossible},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    DerOrPemStart whole(limit);
    EXPECT_EQ(whole.Look(row.bytes), row.verdict);
    // Byte by byte, as a slow pipe brings them, the verdict is the same.
    DerOrPemStart piecewise(limit);
    Verdict verdict = Verdict::kUndecided;
    for (size_t size = 1; size <= row.bytes.size(); ++size) {
      verdict = piecewise.Look(std::span(row.bytes).first(size));
    }
    EXPECT_EQ(verdict, row.verdict);
  }
  // A verdict is final: what follows the armour is not judged.
  DerOrPemStart start(limit);
  const std::string text = "-----BEGIN X\n";
  ASSERT_EQ(start.Look(AsBytes(text)), Verdict::kPlausible);
  EXPECT_EQ(start.Look(AsBytes(text + std::string(3, '\0'))), Verdict::kPlausible);

  // Text ruled out by a control byte keeps the bytes up to it, whether the
  // armour after it came in the same read or not.
  const std::string ruled_text = "ab\x01\n-----BEGIN X\n";
  const std::span<const uint8_t> ruled_out = AsBytes(ruled_text);
  DerOrPemStart one_read(limit);
  ASSERT_EQ(one_read.Look(ruled_out), Verdict::kImpossible);
  EXPECT_EQ(one_read.Kept(ruled_out.size()), 3u);
  DerOrPemStart plausible(limit);
  ASSERT_EQ(plausible.Look(AsBytes(text)), Verdict::kPlausible);
  EXPECT_EQ(plausible.Kept(text.size()), text.size());
}

TEST(SubjectPublicKeyInfoShapeTest, TellsTheTwoKeyFormsApart) {
  const std::filesystem::path keys = std::filesystem::path(ORRERY_TEST_DATA_DIR) / "keys";
  EXPECT_TRUE(LooksLikeSubjectPublicKeyInfo(ReadFileBytes(keys / "leaf.spki.der")));
  EXPECT_TRUE(LooksLikeSubjectPublicKeyInfo(ReadFileBytes(keys / "ec_p256.spki.der")));
  EXPECT_FALSE(LooksLikeSubjectPublicKeyInfo(ReadFileBytes(keys / "leaf.rsapub.der")));
  // Cut inputs are read only as far as they go.
  for (const char* hex : {"", "30", "3082", "308201", "30 84 00 00 00 01"}) {
    SCOPED_TRACE(hex);
    EXPECT_FALSE(LooksLikeSubjectPublicKeyInfo(Bytes(hex)));
  }
}

TEST(HexTest, DecodesBothCasesAndRefusesTheRest) {
  EXPECT_EQ(DecodeHex("00fFa1"), Bytes("00 FF A1"));
  EXPECT_EQ(LowerHex(Bytes("00 FF A1")), "00ffa1");
  EXPECT_FALSE(DecodeHex("abc").has_value());
  EXPECT_FALSE(DecodeHex("zz").has_value());
  EXPECT_FALSE(DecodeHex("0 1").has_value());
}

}  // namespace
}  // namespace orrery::tools
