// The system's CA bundle through the holder and verification: every RSA
// root loads, re-encodes to its exact bytes and verifies under its own key,
// except those whose modulus is longer than the build's integers hold
// (kMaxRsaBits), which are refused with kIntegerTooLarge. A build widened to
// 4096 bits reads them all.
#include <gtest/gtest.h>

#include <bit>
#include <string>

#include "certsvc/certificate_holder.h"
#include "certsvc/verification.h"
#include "crypto/big_integer.h"
#include "der/object_id.h"
#include "platform/status_codes.h"
#include "tests/support/der.h"
#include "tests/support/pem.h"
#include "tests/support/vector_files.h"

namespace orrery {
namespace {

// ModulusBits: the bit length of the first INTEGER of an RSAPublicKey,
// read from its DER without a BigInteger (which may not hold it).
uint32_t ModulusBits(std::span<const uint8_t> rsa_public_key) {
  const std::span<const uint8_t> integer = test_support::Elements(rsa_public_key).at(0);
  const size_t header = integer[1] < 0x80 ? 2 : 2 + (integer[1] & 0x7F);
  std::span<const uint8_t> content = integer.subspan(header);
  while (!content.empty() && content[0] == 0) content = content.subspan(1);
  if (content.empty()) return 0;
  return static_cast<uint32_t>(8 * content.size()) -
         static_cast<uint32_t>(std::countl_zero(content[0]));
}

TEST(CaBundleTest, RsaRootsLoadReencodeAndVerify) {
  int verified = 0;
  int too_wide = 0;
  for (const test_support::NamedDer& der : test_support::MozillaCertificates()) {
    SCOPED_TRACE(der.name);
    CertificateHolder holder;
    ASSERT_EQ(holder.LoadCertificate(der.der), 0u);
    const TBSCertificate& tbs = holder.certificate.tbsCertificate;
    if (FormatDottedOid(tbs.subjectPublicKeyInfo.algorithm.algorithm) != "1.2.840.113549.1.1.1") {
      continue;
    }
    const uint32_t bits = ModulusBits(SubjectPublicKeyBytes(holder.certificate));
    if (bits > kMaxRsaBits) {
      EXPECT_EQ(holder.Parse(), kIntegerTooLarge) << bits;
      ++too_wide;
      continue;
    }
    ASSERT_EQ(holder.Parse(), 0u) << bits;
    EXPECT_EQ(holder.certificateDer.bytes, der.der);
    const RsaPublicKey key = PublicKeyOfCertificate(holder.certificate);
    ASSERT_EQ(key.status, 0u);
    if (holder.subjectDer.bytes != holder.issuerDer.bytes) continue;
    EXPECT_EQ(VerifyWithKey(holder, key), 0u) << bits;
    ++verified;
  }
  EXPECT_GT(verified, 40);
  if (kMaxRsaBits >= 4096) {
    EXPECT_EQ(too_wide, 0);
  }
}

}  // namespace
}  // namespace orrery
