/*
 * Checks that certificates decode to the expected fields and status, and that re-encoding gives
 * back the input bytes or a known change in length. Inputs come from the system CA bundle, named
 * fixtures, labelled PEM blocks in vector files, and variants rebuilt from a real certificate's
 * elements. The rebuilt inputs use Sequence and WithTbs: Elements splits an encoding into its
 * top-level element spans, rows swap or add spans, and Sequence wraps them back into one SEQUENCE.
 * An accepted input is often decoded a second time from its re-encoding, to check that the
 * encoder's output is stable DER.
 */
#include "x509/certificate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "der/der_reader.h"
#include "der/der_writer.h"
#include "der/oid_constants.h"
#include "tests/support/der.h"
#include "tests/support/pem.h"
#include "tests/support/vector_files.h"

namespace orrery {
namespace {

using test_support::Elements;
using test_support::Fixture;
using test_support::Hex;

// Wraps already-encoded elements, in the order given, as the content of one SEQUENCE; nothing
// inside them is checked or re-encoded.
ByteString Sequence(const std::vector<std::span<const uint8_t>>& elements) {
  std::vector<DerPiece> pieces(elements.begin(), elements.end());
  return EncodeItem(kTagSequence, pieces);
}

// A certificate with its TBSCertificate replaced by `tbs` (signature kept).
ByteString WithTbs(std::span<const uint8_t> certificate, const ByteString& tbs) {
  // The top-level elements are the to-be-signed part, the signature algorithm and the signature
  // value, so index 0 is the part being swapped out.
  std::vector<std::span<const uint8_t>> parts = Elements(certificate);
  // The span points into `tbs`, which the caller keeps alive until Sequence has built the result.
  parts[0] = tbs.span();
  return Sequence(parts);
}

// Every certificate of the system's CA bundle decodes, and re-encodes to
// its exact bytes: all of them are DER.
TEST(CertificateTest, MozillaCaCertificatesReencodeExactly) {
  const std::vector<test_support::NamedDer> certificates = test_support::MozillaCertificates();
  // A floor on the count stops an empty or missing bundle from passing without checking anything.
  ASSERT_GE(certificates.size(), 100u);
  for (const test_support::NamedDer& der : certificates) {
    SCOPED_TRACE(der.name);
    const Certificate certificate = DecodeCertificate(der.der);
    // ASSERT leaves the whole test at the first certificate that fails to decode, so later
    // comparisons never run on a failed value.
    ASSERT_EQ(certificate.status, 0u);
    EXPECT_EQ(EncodeCertificate(certificate).bytes, der.der);
    // Verification signs over the re-encoded to-be-signed part.
    EXPECT_EQ(Hex(EncodeTBSCertificate(certificate.tbsCertificate)), Hex(Elements(der.der)[0]));
  }
}

// Each row names a fixture, the version it holds (2 is how a v3 certificate writes its version)
// and how much the re-encoding's length differs. For nonder_critical_false the explicit BOOLEAN
// FALSE (01 01 00, three octets) is left out on output, hence -3.
TEST(CertificateTest, FixtureCertificates) {
  struct Row {
    const char* name;
    int32_t version;
    uint32_t has_extensions;
    int length_change;  // of the re-encoding; 0 with identical bytes
  };
  const Row rows[] = {
      {"ca1.der", 2, 1, 0},
      {"ca2.der", 2, 1, 0},
      {"leaf.der", 2, 1, 0},
      {"leaf_sig_unused_bits4.der", 2, 1, 0},
      {"names_mixed_types.der", 2, 1, 0},
      {"national_org.der", 2, 1, 0},
      {"national_org_attr_empty_set.der", 2, 1, 0},
      {"national_org_cardtype_ia5.der", 2, 1, 0},
      {"national_org_long.der", 2, 1, 0},
      {"national_org_no_sda.der", 2, 1, 0},
      {"san_all_kinds.der", 2, 1, 0},
      {"san_dirname_only.der", 2, 1, 0},
      {"san_email_then_dns.der", 2, 1, 0},
      {"selfsigned_rsa512.der", 2, 1, 0},
      {"selfsigned_rsa4096.der", 2, 1, 0},
      {"ec_p256.der", 2, 1, 0},
      {"nonder_critical_false.der", 2, 1, -3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<uint8_t> der = Fixture(row.name);
    const Certificate certificate = DecodeCertificate(der);
    ASSERT_EQ(certificate.status, 0u);
    EXPECT_EQ(certificate.tbsCertificate.hasVersion, 1u);
    EXPECT_EQ(certificate.tbsCertificate.version, row.version);
    EXPECT_EQ(certificate.tbsCertificate.hasExtensions, row.has_extensions);
    const ByteString reencoded = EncodeCertificate(certificate);
    // Zero means the fixture is already DER, so its bytes must come back exactly.
    if (row.length_change == 0) {
      EXPECT_EQ(reencoded.bytes, der);
    } else {
      // A non-zero change must alter the bytes as well as the length; for example, a 700-octet
      // input with -3 must re-encode to 697 octets.
      EXPECT_NE(reencoded.bytes, der);
      EXPECT_EQ(static_cast<int>(reencoded.length()),
                static_cast<int>(der.size()) + row.length_change);
    }
  }
}

// The leaf's fields, as the fixture's description gives them.
TEST(CertificateTest, LeafFields) {
  const Certificate leaf = DecodeCertificate(Fixture("leaf.der"));
  ASSERT_EQ(leaf.status, 0u);
  const TBSCertificate& tbs = leaf.tbsCertificate;
  // The 00 octet is needed because 8F has its high bit set; without it the INTEGER would read as
  // negative.
  EXPECT_EQ(Hex(EncodeBigInteger(tbs.serialNumber)), "02 03 00 8F 01");
  EXPECT_TRUE(tbs.signature.algorithm.Equals(oid::sha256WithRSAEncryption()));
  // The parameters are kept as their raw encoding, here the two octets of a NULL.
  EXPECT_EQ(Hex(tbs.signature.parameters), "05 00");
  // Issuer and subject are compared by their encodings, so any difference in attribute order or
  // string type would also fail.
  EXPECT_EQ(Hex(EncodeName(tbs.issuer)),
            Hex(EncodeName(DecodeCertificate(Fixture("ca1.der")).tbsCertificate.subject)));
  ASSERT_TRUE(tbs.validity.notBefore.value.has_value());
  // The time is kept as the text the input wrote, not as a converted value.
  EXPECT_EQ(std::string(tbs.validity.notBefore.value->text.bytes.begin(),
                        tbs.validity.notBefore.value->text.bytes.end()),
            "250101000000Z");
  EXPECT_EQ(Hex(EncodeSubjectPublicKeyInfo(tbs.subjectPublicKeyInfo)),
            Hex(Fixture("keys/leaf.spki.der")));
  EXPECT_EQ(tbs.hasIssuerUniqueID, 0u);
  EXPECT_EQ(tbs.hasSubjectUniqueID, 0u);
  EXPECT_NE(LookupExtension(tbs.extensions, oid::id_ce_subjectAltName()), nullptr);
  EXPECT_TRUE(leaf.signatureAlgorithm.algorithm.Equals(oid::sha256WithRSAEncryption()));
  // bitCount counts bits: 2048 bits is a 256-octet signature.
  EXPECT_EQ(leaf.signatureValue.bitCount, 2048u);
}

// RDN members written against DER order decode sorted and re-encode
// sorted: other bytes, so a signature over the input does not verify over
// the re-encoding.
TEST(CertificateTest, UnsortedRdnReencodesSorted) {
  const std::vector<uint8_t> der = Fixture("nonder_rdn_unsorted.der");
  const Certificate certificate = DecodeCertificate(der);
  ASSERT_EQ(certificate.status, 0u);
  const std::vector<RelativeDistinguishedName>& rdns =
      certificate.tbsCertificate.subject.rdnSequence->rdns;
  ASSERT_EQ(rdns.size(), 3u);
  // The third RDN is the one with two members; sorting happens within each RDN, never across RDNs.
  ASSERT_EQ(rdns[2].members.size(), 2u);
  // Whole encodings compare, length octet first: OU "Sales" (30 0C ...)
  // before CN "Bob Lin" (30 0E ...), which the input writes first.
  EXPECT_TRUE(rdns[2].members[0].type.Equals(oid::id_at_organizationalUnitName()));
  EXPECT_TRUE(rdns[2].members[1].type.Equals(oid::id_at_commonName()));
  const ByteString reencoded = EncodeCertificate(certificate);
  // Sorting only moves members around inside the SET, so the length stays the same while the bytes
  // change.
  EXPECT_EQ(reencoded.length(), der.size());
  EXPECT_NE(reencoded.bytes, der);
  // The encoding is DER now: it decodes to itself.
  EXPECT_EQ(EncodeCertificate(DecodeCertificate(reencoded)).bytes, reencoded.bytes);
  // The writer agrees with the Name encoder on the sorted order.
  EXPECT_EQ(Hex(Elements(Elements(reencoded.span())[0])[5]),
            Hex(EncodeName(certificate.tbsCertificate.subject)));
}

TEST(CertificateTest, ExplicitCriticalFalseIsNotWrittenBack) {
  const std::vector<uint8_t> der = Fixture("nonder_critical_false.der");
  const Certificate certificate = DecodeCertificate(der);
  ASSERT_EQ(certificate.status, 0u);
  const Extension* key_usage =
      LookupExtension(certificate.tbsCertificate.extensions, oid::id_ce_keyUsage());
  ASSERT_NE(key_usage, nullptr);
  // An explicit FALSE decodes the same as an absent field.
  EXPECT_EQ(key_usage->critical, 0u);
  const ByteString reencoded = EncodeCertificate(certificate);
  EXPECT_EQ(EncodeCertificate(DecodeCertificate(reencoded)).bytes, reencoded.bytes);
  // 01 01 00 is the BOOLEAN FALSE encoding; the re-encoded extension must not contain it.
  EXPECT_EQ(Hex(EncodeExtension(*key_usage)).find("01 01 00"), std::string::npos);
}

// The annotated vector files: what our rules accept re-encodes to its
// bytes, except where the input is not DER; what they reject fails cleanly.
TEST(CertificateTest, VectorFiles) {
  // Each row picks one labelled PEM block. The label "TBS CERTIFICATE" decodes only the
  // to-be-signed part, and any other label decodes a whole certificate.
  struct Row {
    const char* file;
    const char* label;
    StatusCode status;
    bool same_bytes;
    int length_change;  // of the re-encoding
  };
  const Row rows[] = {
      {"boringssl-pki/parse_certificate/cert_version3.pem", "CERTIFICATE", 0, true, 0},
      {"boringssl-pki/parse_certificate/cert_version3.pem", "TBS CERTIFICATE", 0, true, 0},
      {"boringssl-pki/parse_certificate/bad_key_usage.pem", "CERTIFICATE", 0, true, 0},
      {"boringssl-pki/parse_certificate/extension_not_critical.pem", "CERTIFICATE", 0, true, 0},
      // critical FALSE written out: the BOOLEAN is dropped.
      {"boringssl-pki/parse_certificate/extension_critical_0.pem", "CERTIFICATE", 0, false, -3},
      // BOOLEAN 03 is true and comes back as FF.
      {"boringssl-pki/parse_certificate/extension_critical_3.pem", "CERTIFICATE", 0, false, 0},
      {"boringssl-pki/parse_certificate/extensions_duplicate_key_usage.pem", "CERTIFICATE", 0, true,
       0},
      {"boringssl-pki/parse_certificate/extensions_empty_sequence.pem", "CERTIFICATE", 0, true, 0},
      {"boringssl-pki/parse_certificate/serial_37_bytes.pem", "CERTIFICATE", 0, true, 0},
      // A negative serial reads as a positive number and gains a 00 octet.
      {"boringssl-pki/parse_certificate/serial_negative.pem", "CERTIFICATE", 0, false, +1},
      // 00 00 ... : the redundant octet goes.
      {"boringssl-pki/parse_certificate/serial_not_minimal.pem", "CERTIFICATE", 0, false, -1},
      {"boringssl-pki/parse_certificate/subject_printable_string_containing_utf8_client_cert.pem",
       "CERTIFICATE", 0, true, 0},
      {"boringssl-pki/parse_certificate/subject_t61string_126-160.pem", "CERTIFICATE", 0, true, 0},
      {"boringssl-pki/parse_certificate/subjectaltname_general_names_empty_sequence.pem",
       "CERTIFICATE", 0, true, 0},
      {"boringssl-pki/parse_certificate/subjectaltname_trailing_data.pem", "CERTIFICATE", 0, true,
       0},
      {"boringssl-pki/crl/good_generalizedtime.pem", "CA CERTIFICATE", 0, true, 0},
      {"boringssl-pki/crl/good_no_version.pem", "CERTIFICATE", 0, true, 0},
      {"synthetic/v1_rsa1024_md5_bmp_t61_gentime2054.pem", "CERTIFICATE", 0, true, 0},
      {"synthetic/v1_rsa1024_md2_bmp_t61_gentime2054.pem", "CERTIFICATE", 0, true, 0},
      {"synthetic/v3_rsa2048_sha1_uniqueids_critical_false_utf8.pem", "CERTIFICATE", 0, false, -3},
      // Rejected: the structure-only skeletons have no object identifiers
      // where algorithms belong, a trailing NULL sits where the signature
      // must be, times carry an offset or lack the seconds.
      {"boringssl-pki/parse_certificate/cert_skeleton.pem", "CERTIFICATE", kMalformedDer, false, 0},
      {"boringssl-pki/parse_certificate/cert_data_after_signature.pem", "CERTIFICATE",
       kMalformedDer, false, 0},
      {"boringssl-pki/parse_certificate/cert_missing_signature.pem", "CERTIFICATE", kMalformedDer,
       false, 0},
      {"boringssl-pki/parse_certificate/cert_signature_not_bit_string.pem", "CERTIFICATE",
       kMalformedDer, false, 0},
      {"boringssl-pki/parse_certificate/signature_algorithm_null.pem", "CERTIFICATE", kMalformedDer,
       false, 0},
      {"boringssl-pki/parse_certificate/tbs_v1.pem", "TBS CERTIFICATE", kMalformedDer, false, 0},
      {"boringssl-pki/parse_certificate/tbs_v4.pem", "TBS CERTIFICATE", kMalformedDer, false, 0},
      {"boringssl-pki/parse_certificate/tbs_validity_relaxed.pem", "TBS CERTIFICATE", kMalformedDer,
       false, 0},
      {"boringssl-pki/parse_certificate/v1_explicit_version.pem", "CERTIFICATE", kMalformedDer,
       false, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.file) + " " + row.label);
    const std::vector<uint8_t> der =
        test_support::VectorBlock(std::string("x509/") + row.file, row.label);
    // An empty result means the file or label was not found; the test stops rather than decode
    // nothing.
    ASSERT_FALSE(der.empty());
    ByteString reencoded;
    StatusCode status = 0;
    // The label alone selects the decoder, so a block's label must match what it actually holds.
    if (std::string(row.label) == "TBS CERTIFICATE") {
      const TBSCertificate tbs = DecodeTBSCertificate(der);
      status = tbs.status;
      reencoded = EncodeTBSCertificate(tbs);
    } else {
      const Certificate certificate = DecodeCertificate(der);
      status = certificate.status;
      reencoded = EncodeCertificate(certificate);
      // The stability check runs only for whole certificates that were accepted; a rejected
      // value's encoding is not compared.
      if (status == 0) {
        EXPECT_EQ(EncodeCertificate(DecodeCertificate(reencoded)).bytes, reencoded.bytes);
      }
    }
    EXPECT_EQ(status, row.status);
    // For rejected rows only the status matters; their same_bytes and length_change are never
    // read.
    if (status != 0) continue;
    EXPECT_EQ(reencoded.bytes == der, row.same_bytes);
    // For example, a negative serial gains a 00 octet, so the re-encoding is the input's length
    // plus one.
    EXPECT_EQ(static_cast<int>(reencoded.length()),
              static_cast<int>(der.size()) + row.length_change);
  }
}

// The structural cases of the to-be-signed part, on a real v1 certificate
// (no version element, no unique identifiers, no extensions) and variants
// of it rebuilt around its elements.
TEST(CertificateTest, StructuralCases) {
  // The base is a v1 certificate, so it has no version element, no unique identifiers and no
  // extensions, and rows can add each part on its own.
  const std::vector<uint8_t> v1 = test_support::VectorBlock(
      "x509/synthetic/v1_rsa1024_md5_bmp_t61_gentime2054.pem", "CERTIFICATE");
  ASSERT_FALSE(v1.empty());
  // These are the elements of the to-be-signed part, not of the whole certificate.
  const std::vector<std::span<const uint8_t>> tbs = Elements(Elements(v1)[0]);
  ASSERT_EQ(tbs.size(), 6u);  // serialNumber .. subjectPublicKeyInfo
  // [0] constructed with length 3 wraps INTEGER 0 (v1); the next line wraps INTEGER 2 (v3).
  const std::vector<uint8_t> explicit_v1 = test_support::Bytes("A0 03 02 01 00");
  const std::vector<uint8_t> explicit_v3 = test_support::Bytes("A0 03 02 01 02");
  // [1] primitive with three content octets, the first being the unused-bits count 00.
  const std::vector<uint8_t> issuer_id = test_support::Bytes("81 03 00 AB CD");
  // Unused bits 4 over two value octets gives 16 - 4 = 12 bits, which the loop checks below.
  const std::vector<uint8_t> subject_id = test_support::Bytes("82 03 04 F0 E0");
  // [3] wraps a SEQUENCE holding one extension whose value is an empty SEQUENCE; the lengths 0D,
  // 0B and 09 each cover everything after them.
  const std::vector<uint8_t> extensions =
      test_support::Bytes("A3 0D 30 0B 30 09 06 03 55 1D 13 04 02 30 00");
  // [4] is no field of the to-be-signed part, so it must be rejected.
  const std::vector<uint8_t> directory_name_tag = test_support::Bytes("A4 02 30 00");
  const std::vector<uint8_t> null = test_support::Bytes("05 00");
  // [1] with no content has no unused-bits octet and must be rejected.
  const std::vector<uint8_t> empty_bit_string = test_support::Bytes("81 00");

  struct Row {
    const char* name;
    std::vector<std::span<const uint8_t>> before;  // elements before the serial
    std::vector<std::span<const uint8_t>> after;   // elements after the key
    StatusCode status;
    // The flags are checked even on rejected rows, so they show how far decoding got before it
    // failed.
    uint32_t has_version, has_issuer_id, has_subject_id, has_extensions;
    int32_t version;
    bool same_bytes;
  };
  // The flags on the failing rows show what had been read by the point of failure: with subject
  // then issuer identifiers, the subject flag is already set; an empty issuer identifier still
  // sets its flag.
  const Row rows[] = {
      {"v1 without version", {}, {}, 0, 0, 0, 0, 0, 0, true},
      // Written out, v1 keeps its [0] so the signed bytes come back.
      {"v1 with explicit [0] INTEGER 0", {explicit_v1}, {}, 0, 1, 0, 0, 0, 0, true},
      {"all optional parts",
       {explicit_v3},
       {issuer_id, subject_id, extensions},
       0,
       1,
       1,
       1,
       1,
       2,
       true},
      {"only the subject identifier", {explicit_v3}, {subject_id}, 0, 1, 0, 1, 0, 2, true},
      {"only extensions", {explicit_v3}, {extensions}, 0, 1, 0, 0, 1, 2, true},
      {"data after the extensions is ignored",
       {explicit_v3},
       {extensions, null},
       0,
       1,
       0,
       0,
       1,
       2,
       false},
      {"[4] after the key",
       {explicit_v3},
       {directory_name_tag},
       kMalformedDer,
       1,
       0,
       0,
       0,
       2,
       false},
      {"NULL after the key", {}, {null}, kMalformedDer, 0, 0, 0, 0, 0, false},
      {"identifiers out of order",
       {explicit_v3},
       {subject_id, issuer_id},
       kMalformedDer,
       1,
       0,
       1,
       0,
       2,
       false},
      {"empty unique identifier",
       {explicit_v3},
       {empty_bit_string},
       kMalformedDer,
       1,
       1,
       0,
       0,
       2,
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A row's elements are its prefix, then the six base elements, then its suffix.
    std::vector<std::span<const uint8_t>> elements = row.before;
    elements.insert(elements.end(), tbs.begin(), tbs.end());
    elements.insert(elements.end(), row.after.begin(), row.after.end());
    const ByteString tbs_der = Sequence(elements);
    // The signature algorithm and value are taken unchanged from the v1 certificate, whatever the
    // to-be-signed part now holds.
    const ByteString certificate_der = WithTbs(v1, tbs_der);
    const Certificate certificate = DecodeCertificate(certificate_der);
    EXPECT_EQ(certificate.status, row.status);
    const TBSCertificate& value = certificate.tbsCertificate;
    EXPECT_EQ(value.hasVersion, row.has_version);
    EXPECT_EQ(value.version, row.version);
    EXPECT_EQ(value.hasIssuerUniqueID, row.has_issuer_id);
    EXPECT_EQ(value.hasSubjectUniqueID, row.has_subject_id);
    EXPECT_EQ(value.hasExtensions, row.has_extensions);
    // Byte comparisons are made only for accepted rows; where same_bytes is false, the trailing
    // NULL is dropped on output.
    if (row.status != 0) continue;
    // Both the bare to-be-signed part and the whole certificate must agree with the input, since
    // the certificate's encoder includes the same part.
    EXPECT_EQ(EncodeTBSCertificate(value).bytes == tbs_der.bytes, row.same_bytes);
    EXPECT_EQ(EncodeCertificate(certificate).bytes == certificate_der.bytes, row.same_bytes);
    if (value.hasSubjectUniqueID != 0) {
      EXPECT_EQ(value.subjectUniqueID.unusedBits, 4);
      EXPECT_EQ(value.subjectUniqueID.bitCount, 12u);
    }
  }
}

TEST(CertificateTest, TrailingBytesAfterTheSignatureAreIgnored) {
  const std::vector<uint8_t> der = Fixture("leaf.der");
  std::vector<std::span<const uint8_t>> parts = Elements(der);
  const std::vector<uint8_t> null = test_support::Bytes("05 00");
  // The NULL becomes a fourth element inside the outer SEQUENCE.
  parts.push_back(null);
  ByteString inside = Sequence(parts);  // a NULL inside the outer SEQUENCE
  // This copy instead carries two extra octets after the end of the outer SEQUENCE.
  ByteString after(der);                // and bytes after it
  after.bytes.insert(after.bytes.end(), {0xDE, 0xAD});
  for (const ByteString* input : {&inside, &after}) {
    const Certificate certificate = DecodeCertificate(*input);
    EXPECT_EQ(certificate.status, 0u);
    // In both cases the extras are dropped, so the output is the original leaf.
    EXPECT_EQ(EncodeCertificate(certificate).bytes, der);
  }
}

TEST(CertificateTest, SerialNumbers) {
  const std::vector<uint8_t> der = Fixture("leaf.der");
  const std::vector<std::span<const uint8_t>> tbs = Elements(Elements(der)[0]);
  struct Row {
    const char* name;
    std::vector<uint8_t> serial;
    StatusCode status;
  };
  // The longest serial a BigInteger holds (4 MaxLimbs octets, 320 by
  // default), and one octet more.
  const uint32_t most = 4 * MaxLimbs;
  // Tag 02 and 82 mean a length written in two octets; with 320 content octets these are 01 40.
  // The first content octet, 7F, keeps the value positive and minimal.
  std::vector<uint8_t> octets_320 = {0x02, 0x82, static_cast<uint8_t>(most >> 8),
                                     static_cast<uint8_t>(most), 0x7F};
  // Four header octets plus `most` content octets; the first content octet is already in place, so
  // the padding with AB fills the rest.
  octets_320.resize(4 + most, 0xAB);
  std::vector<uint8_t> octets_321 = {0x02, 0x82, static_cast<uint8_t>((most + 1) >> 8),
                                     static_cast<uint8_t>(most + 1), 0x7F};
  octets_321.resize(4 + most + 1, 0xAB);
  const Row rows[] = {
      {"most content octets", octets_320, 0},
      // Too long for a BigInteger: it would decode as zero and re-encode as
      // another certificate.
      {"one content octet more", octets_321, kIntegerTooLarge},
      {"empty INTEGER reads as zero", test_support::Bytes("02 00"), 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::span<const uint8_t>> elements = tbs;
    // Index 1 is the serial because the leaf has an explicit version at index 0.
    elements[1] = row.serial;
    const TBSCertificate value = DecodeTBSCertificate(Sequence(elements));
    EXPECT_EQ(value.status, row.status);
    // The empty INTEGER has only its two header octets, so its bytes are not compared.
    if (row.status == 0 && row.serial.size() > 2) {
      EXPECT_EQ(Hex(EncodeBigInteger(value.serialNumber)), Hex(row.serial));
      EXPECT_EQ(EncodeTBSCertificate(value).bytes, Sequence(elements).bytes);
    }
  }
}

// Every prefix of a certificate, in a buffer of exactly that size, decodes
// without reading outside it and fails: each cuts an element short.
TEST(CertificateTest, EveryPrefixFails) {
  const std::vector<uint8_t> der = Fixture("san_all_kinds.der");
  // Sizes run from 0 up to one short of the whole, so every input is cut somewhere.
  for (size_t size = 0; size < der.size(); ++size) {
    // A vector of exactly `size` octets is used so that a sanitizer reports any read past the
    // prefix.
    const std::vector<uint8_t> prefix(der.begin(), der.begin() + static_cast<std::ptrdiff_t>(size));
    const Certificate certificate = DecodeCertificate(std::span<const uint8_t>(prefix));
    ASSERT_NE(certificate.status, 0u) << size;
  }
}

// The 22 (16 hex) content octets are serial 02 01 00 (3), the signature algorithm (4), empty
// issuer, validity and subject (2 each), and the key (9): no version element is written.
TEST(CertificateTest, NewValueEncodesItsSkeleton) {
  // No version, serial 0, empty identifiers, names and key.
  EXPECT_EQ(Hex(EncodeTBSCertificate(TBSCertificate())),
            "30 16 02 01 00 30 02 06 00 30 00 30 00 30 00 30 07 30 02 06 00 03 01 00");
}

}  // namespace
}  // namespace orrery
