/*
 * Checks DecodeValidity against a table of hex inputs: each row gives the expected status and the
 * text each time should hold afterwards. Rows that succeed must also re-encode with EncodeValidity
 * to exactly the input bytes. The failing rows show that times read before an error are kept and
 * later ones stay empty. A default Validity encodes as an empty SEQUENCE.
 */
#include "x509/validity.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/der.h"
#include "tests/support/pem.h"
#include "tests/support/vector_files.h"

namespace orrery {
namespace {

using test_support::Hex;

std::string TextOf(const Time& time) {
  if (!time.value.has_value()) return "<none>";
  return std::string(time.value->text.bytes.begin(), time.value->text.bytes.end());
}

// "991231235959Z" as UTCTime and "20540101000000Z" as GeneralizedTime.
constexpr const char* kUtc = "17 0D 39 39 31 32 33 31 32 33 35 39 35 39 5A";
constexpr const char* kGeneralized = "18 0F 32 30 35 34 30 31 30 31 30 30 30 30 30 30 5A";

TEST(ValidityTest, Decode) {
  struct Row {
    const char* name;
    std::string input;
    StatusCode status;
    const char* not_before;  // text, <none>, or nullptr: not checked
    const char* not_after;
  };
  const std::string utc = kUtc;
  const std::string generalized = kGeneralized;
  // Outer lengths add up the elements: a UTCTime element is 15 bytes and a GeneralizedTime element
  // is 17, so 0x20 is 15 plus 17 and 0x22 is 17 plus 17. For "month 13" the text is kept even
  // though parsing it fails.
  const Row rows[] = {
      {"UTCTime then GeneralizedTime", "30 20 " + utc + " " + generalized, 0, "991231235959Z",
       "20540101000000Z"},
      {"GeneralizedTime twice", "30 22 " + generalized + " " + generalized, 0, "20540101000000Z",
       "20540101000000Z"},
      {"not a SEQUENCE: both times stay empty", "31 20 " + utc + " " + generalized, kMalformedDer,
       "<none>", "<none>"},
      {"only one time", "30 0F " + utc, kMalformedDer, "991231235959Z", "<none>"},
      {"second time cut short", "30 20 " + utc + " 18 0F 32 30", kMalformedDer, "991231235959Z",
       "<none>"},
      {"not a time", "30 12 " + utc + " 02 01 00", kMalformedDer, "991231235959Z", "<none>"},
      {"month 13", "30 20 17 0D 39 39 31 33 33 31 32 33 35 39 35 39 5A " + generalized, kTimeText,
       "991331235959Z", "<none>"},
      {"UTCTime without seconds", "30 1E 17 0B 31 34 30 31 30 37 30 30 30 30 5A " + generalized,
       kMalformedDer, nullptr, "<none>"},
      {"empty input", "", kMalformedDer, "<none>", "<none>"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Validity value = DecodeValidity(ByteString::FromHex(row.input));
    EXPECT_EQ(value.status, row.status);
    // A null expectation skips this check, as in the row without seconds, whose notBefore is left
    // unpinned.
    if (row.not_before != nullptr) {
      EXPECT_EQ(TextOf(value.notBefore), row.not_before);
    }
    EXPECT_EQ(TextOf(value.notAfter), row.not_after);
    // The round trip is only checked on success, because failed decodes hold partial values.
    if (row.status == 0) {
      EXPECT_EQ(Hex(EncodeValidity(value)), Hex(ByteString::FromHex(row.input)));
    }
  }
}

TEST(ValidityTest, NewValueEncodesAsEmptySequence) {
  // Times without a value write nothing.
  EXPECT_EQ(Hex(EncodeValidity(Validity())), "30 00");
}

}  // namespace
}  // namespace orrery
