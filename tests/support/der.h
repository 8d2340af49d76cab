// DER in the tests: elements built by hand (independently of the encoders
// under test), the elements of a constructed item, and byte strings as hex.
#ifndef ORRERY_TESTS_SUPPORT_DER_H_
#define ORRERY_TESTS_SUPPORT_DER_H_

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "der/byte_string.h"
#include "der/der_reader.h"
#include "tests/support/hex.h"

namespace orrery::test_support {

enum class LengthForm {
  kShortest,   // DER: one byte below 128, else the fewest length bytes
  kFourBytes,  // always 84 and four length bytes (BER, not DER)
};

// Tlv: one element of `tag` whose content is `content`.
std::vector<uint8_t> Tlv(uint8_t tag, std::span<const uint8_t> content,
                         LengthForm form = LengthForm::kShortest);
// Tlv: one element of `tag` whose content is the parts one after another.
std::vector<uint8_t> Tlv(uint8_t tag, std::initializer_list<std::vector<uint8_t>> parts);

inline std::string Hex(const ByteString& value) { return Hex(value.span()); }

// OverCapModulus: the content of a modulus INTEGER one byte longer than a
// BigInteger holds: a zero sign byte and 4 MaxLimbs bytes C3 (odd, top bit
// set), the shortest modulus (32 MaxLimbs bits, 2560 by default) that the
// build refuses with kIntegerTooLarge. In a widened build every fixture's
// key fits, so the over-cap keys of the tests come from here.
std::vector<uint8_t> OverCapModulus();

// RsaPublicKeyOf: SEQUENCE { INTEGER of `modulus` content, INTEGER 65537 }.
std::vector<uint8_t> RsaPublicKeyOf(std::span<const uint8_t> modulus);

// WithRsaPublicKey: the certificate with its subjectPublicKey BIT STRING
// replaced by `rsa_public_key`, every other byte of the certificate as it
// was (so its signature no longer matches).
std::vector<uint8_t> WithRsaPublicKey(std::span<const uint8_t> certificate,
                                      std::span<const uint8_t> rsa_public_key);

// Elements: the elements of a constructed item's content (the declared
// content), as views into it; empty when the item is malformed.
inline std::vector<std::span<const uint8_t>> Elements(std::span<const uint8_t> item) {
  DerReader reader(item);
  const DerHeader header = reader.ReadHeader(LongLengths::kAtMostFour);
  std::span<const uint8_t> content;
  if (header.status != 0 || !reader.ReadBytes(header.contentLength, &content)) return {};
  std::vector<std::span<const uint8_t>> elements;
  DerReader walk(content);
  while (!walk.AtEnd()) {
    const DerElement element = walk.ReadElement();
    if (element.status != 0) return {};
    elements.push_back(element.element);
  }
  return elements;
}

}  // namespace orrery::test_support

#endif  // ORRERY_TESTS_SUPPORT_DER_H_
