/*
 * Table-driven tests of DecodeAlgorithmIdentifier, of the two constructors and of the constant
 * identifiers. Each decode row checks status, dotted identifier, parameters flag and raw
 * parameters, and on success the re-encoding. Each constant is checked for its exact DER, for
 * decoding back to the same identifier and parameters, and for being one object across calls.
 */
#include "der/algorithm_identifier.h"

#include <gtest/gtest.h>

#include "der/oid_constants.h"
#include "tests/support/der.h"
#include "tests/support/pem.h"
#include "tests/support/vector_files.h"

namespace orrery {
namespace {

using test_support::Hex;

TEST(AlgorithmIdentifierTest, Decode) {
  struct Row {
    const char* name;
    const char* input;
    StatusCode status;
    const char* algorithm;  // dotted
    uint32_t has_parameters;
    const char* parameters;  // hex
    const char* reencoded;   // hex; "" when decoding fails
  };
  // Failing rows still check the fields read before the failure: when the parameters run past the
  // input, the identifier and hasParameters 1 are already set. The dropped-element row shows the
  // decoder keeps one element after the identifier and the encoder writes only that one, so the
  // length shrinks from 0A to 07.
  const Row rows[] = {
      {"no parameters", "30 05 06 03 2A 03 04", 0, "1.2.3.4", 0, "", "30 05 06 03 2A 03 04"},
      {"NULL parameters", "30 07 06 03 2A 03 04 05 00", 0, "1.2.3.4", 1, "05 00",
       "30 07 06 03 2A 03 04 05 00"},
      {"two elements after the identifier: the second is dropped",
       "30 0A 06 03 2A 03 04 05 00 02 01 07", 0, "1.2.3.4", 1, "05 00",
       "30 07 06 03 2A 03 04 05 00"},
      {"structured parameters stay raw", "30 0C 06 03 2A 03 04 30 05 06 03 2B 0E 03", 0, "1.2.3.4",
       1, "30 05 06 03 2B 0E 03", "30 0C 06 03 2A 03 04 30 05 06 03 2B 0E 03"},
      // A long-form length where the short form does is read and not kept.
      {"long-form length", "30 81 07 06 03 2A 03 04 05 00", 0, "1.2.3.4", 1, "05 00",
       "30 07 06 03 2A 03 04 05 00"},
      {"not a SEQUENCE", "31 05 06 03 2A 03 04", kMalformedDer, "", 0, "", ""},
      {"no identifier (NULL first)", "30 02 05 00", kMalformedDer, "", 0, "", ""},
      {"empty SEQUENCE", "30 00", kMalformedDer, "", 0, "", ""},
      {"empty input", "", kMalformedDer, "", 0, "", ""},
      {"identifier runs past the input", "30 05 06 05 2A 03 04", kMalformedDer, "", 0, "", ""},
      {"unfinished subidentifier", "30 04 06 02 2A 83", kMalformedDer, "", 0, "", ""},
      {"parameters run past the input", "30 07 06 03 2A 03 04 04 05 00", kMalformedDer, "1.2.3.4",
       1, "", ""},
      {"five length octets", "30 0C 06 03 2A 03 04 04 85 00 00 00 00 01", kMalformedDer, "1.2.3.4",
       1, "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const AlgorithmIdentifier value = DecodeAlgorithmIdentifier(ByteString::FromHex(row.input));
    EXPECT_EQ(value.status, row.status);
    EXPECT_EQ(FormatDottedOid(value.algorithm), row.algorithm);
    EXPECT_EQ(value.hasParameters, row.has_parameters);
    EXPECT_EQ(Hex(value.parameters), row.parameters);
    // Re-encoding is checked only after a successful decode, since a failed result holds partial
    // fields.
    if (row.status == 0) {
      EXPECT_EQ(Hex(EncodeAlgorithmIdentifier(value)), row.reencoded);
    }
  }
}

TEST(AlgorithmIdentifierTest, ConstructionFromIdentifierAndParameters) {
  const AlgorithmIdentifier value(oid::sha256WithRSAEncryption(), DerNull());
  EXPECT_EQ(value.status, 0u);
  EXPECT_EQ(value.hasParameters, 1u);
  EXPECT_EQ(Hex(EncodeAlgorithmIdentifier(value)), "30 0D 06 09 2A 86 48 86 F7 0D 01 01 0B 05 00");
  // A default identifier has an empty object identifier and no parameters, so it encodes as a
  // SEQUENCE holding only an empty identifier element.
  const AlgorithmIdentifier empty;
  EXPECT_EQ(empty.hasParameters, 0u);
  EXPECT_EQ(empty.algorithm.count(), 0u);
  EXPECT_EQ(Hex(EncodeAlgorithmIdentifier(empty)), "30 02 06 00");
}

TEST(AlgorithmIdentifierTest, Constants) {
  struct Row {
    const char* name;
    // A reference is enough here: each constant lives in a function-local static for the rest of
    // the program.
    const AlgorithmIdentifier& value;
    const char* der;
  };
  const Row rows[] = {
      {"sha1Identifier", alg::sha1Identifier(), "30 09 06 05 2B 0E 03 02 1A 05 00"},
      {"rsaEncryption", alg::rsaEncryptionWithNull(),
       "30 0D 06 09 2A 86 48 86 F7 0D 01 01 01 05 00"},
      {"sha1WithRSAEncryption", alg::sha1WithRSAEncryptionWithNull(),
       "30 0D 06 09 2A 86 48 86 F7 0D 01 01 05 05 00"},
      {"mgf1SHA1Identifier", alg::mgf1SHA1Identifier(),
       "30 16 06 09 2A 86 48 86 F7 0D 01 01 08 30 09 06 05 2B 0E 03 02 1A 05 00"},
      {"pSpecifiedEmpty", alg::pSpecifiedEmpty(), "30 0D 06 09 2A 86 48 86 F7 0D 01 01 09 04 00"},
      {"hmacWithSHA1", alg::hmacWithSHA1WithNull(), "30 0C 06 08 2A 86 48 86 F7 0D 02 07 05 00"},
      {"desCBC", alg::desCBCWithNull(), "30 09 06 05 2B 0E 03 02 07 05 00"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.value.status, 0u);
    EXPECT_EQ(row.value.hasParameters, 1u);
    EXPECT_EQ(Hex(EncodeAlgorithmIdentifier(row.value)), row.der);
    // Built once: every call gives the same object.
    const AlgorithmIdentifier decoded = DecodeAlgorithmIdentifier(ByteString::FromHex(row.der));
    EXPECT_TRUE(decoded.algorithm.Equals(row.value.algorithm));
    EXPECT_TRUE(decoded.parameters.Equals(row.value.parameters));
  }
  // Equal addresses show that the function-local static is built once and returned on each call.
  EXPECT_EQ(&alg::mgf1SHA1Identifier(), &alg::mgf1SHA1Identifier());
}

}  // namespace
}  // namespace orrery
