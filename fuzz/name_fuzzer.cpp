// Fuzz target for distinguished names and the strings they hold: decodes
// the input as a Name, re-encodes it and decodes that again, which must
// give the same name (members sorted once stay sorted); converts every
// attribute value for display as the renderer does; and decodes the input
// as a Time, which must re-encode to the input when it decodes. Any
// sanitizer report or failed check is a finding.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "der/byte_string.h"
#include "der/name.h"
#include "der/text_string.h"
#include "der/time_value.h"

namespace orrery {
namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

bool SameBytes(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

void CheckValue(const ByteString& value) {
  const DirectoryString text = DecodeDirectoryString(value);
  Require((text.status == 0) == text.hasValue());
  if (const WideTextString* wide = text.wideText()) {
    const TextString big5 = Ucs2ToBig5(*wide);
    Require(big5.status == 0 && big5.length() >= wide->length());
  } else if (const TextString* narrow = text.text()) {
    const WideTextString converted = Utf8ToUcs2(*narrow);
    Require(converted.status == 0 || converted.length() == 0);
    Require(converted.length() <= 2 * narrow->length());
    const TextString big5 = Ucs2ToBig5(converted);
    Require(big5.length() <= 2 * converted.length());
  }
}

void CheckSorted(const RelativeDistinguishedName& rdn) {
  for (size_t i = 1; i < rdn.members.size(); ++i) {
    const ByteString before = EncodeAttributeTypeAndValue(rdn.members[i - 1]);
    const ByteString after = EncodeAttributeTypeAndValue(rdn.members[i]);
    Require(!before.GreaterThan(after));
  }
}

void CheckName(std::span<const uint8_t> input) {
  const Name first = DecodeName(input);
  Require((first.status == 0) == first.rdnSequence.has_value());
  if (first.status != 0) return;
  for (const RelativeDistinguishedName& rdn : first.rdnSequence->rdns) {
    CheckSorted(rdn);
    for (const AttributeTypeAndValue& pair : rdn.members) CheckValue(pair.value);
  }
  const ByteString encoded = EncodeName(first);
  Require(encoded.status == 0);
  const Name second = DecodeName(encoded);
  Require(second.status == 0);
  Require(second.rdnSequence->rdns.size() == first.rdnSequence->rdns.size());
  Require(SameBytes(EncodeName(second).span(), encoded.span()));
}

void CheckTime(std::span<const uint8_t> input) {
  const Time time = DecodeTime(input);
  Require(time.status == 0 || time.status == kMalformedDer || time.status == kTimeText);
  if (!time.value.has_value()) {
    Require(time.status != 0);
    return;
  }
  if (time.status == 0) Require(SameBytes(EncodeTime(time).span(), input));
}

}  // namespace
}  // namespace orrery

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> input(data, size);
  orrery::CheckName(input);
  orrery::CheckTime(input);
  return 0;
}
