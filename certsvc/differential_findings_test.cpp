// What the differential fuzz target (fuzz/certificate_differential_fuzzer)
// found where Orrery and OpenSSL part ways, each a documented behaviour of
// ours, pinned here on the input that showed it.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "certsvc/certificate_holder.h"
#include "crypto/big_integer.h"
#include "tests/support/der.h"
#include "tests/support/pem.h"
#include "tests/support/vector_files.h"

namespace orrery {
namespace {

std::vector<uint8_t> Finding(const char* name) {
  return test_support::ReadFileBytes(std::filesystem::path(ORRERY_SOURCE_DIR) / "fuzz" / "corpus" /
                                     "certificate_differential_fuzzer" / name);
}

TEST(DifferentialFindingsTest, DocumentedDifferencesFromOpenSsl) {
  const struct {
    const char* file;
    const char* why;
    StatusCode load;
    StatusCode parse;
  } rows[] = {
      // A 4096-bit modulus is more than our integers hold; OpenSSL takes it.
      // (Its notAfter seconds are "U\x1d", which OpenSSL also takes; we read
      // time fields as atoi does, so they count as 0.)
      // A build with ORRERY_MAX_RSA_BITS of 4096 or more takes the key.
      {"rsa4096_key_and_time_with_non_digit_seconds.der", "key over the cap", 0,
       kMaxRsaBits >= 4096 ? StatusCode{0} : kIntegerTooLarge},
      // The key BIT STRING has 4 unused bits: we take its whole bytes, one
      // fewer than OpenSSL's, and read them as an RSAPublicKey leniently.
      {"key_bit_string_with_unused_bits.der", "whole bytes of the key", 0, 0},
      // A name SET tagged 11 (primitive): OpenSSL's name decoder takes it.
      {"name_set_tagged_primitive.der", "SET without the constructed bit", kMalformedDer,
       kMalformedDer},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.file);
    SCOPED_TRACE(row.why);
    const std::vector<uint8_t> input = Finding(row.file);
    ASSERT_FALSE(input.empty());
    CertificateHolder holder;
    EXPECT_EQ(holder.LoadCertificate(input), row.load);
    if (row.load == 0) {
      EXPECT_EQ(holder.Parse(), row.parse);
    }
  }
  CertificateHolder holder;
  ASSERT_EQ(holder.LoadCertificate(Finding("key_bit_string_with_unused_bits.der")), 0u);
  ASSERT_EQ(holder.Parse(), 0u);
  EXPECT_EQ(holder.publicKeyDer.length(), 139u);
}

}  // namespace
}  // namespace orrery
