// Fuzz target for the DER primitives: walks the input as nested elements,
// applies every decoder to every element, and checks that what decodes
// re-encodes to a value that decodes to the same thing. Any sanitizer
// report or failed check is a finding.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "crypto/big_integer.h"
#include "der/byte_string.h"
#include "der/der_primitives.h"
#include "der/der_reader.h"
#include "der/der_writer.h"
#include "der/object_id.h"

namespace orrery {
namespace {

constexpr int kMaxDepth = 24;

void Require(bool condition) {
  if (!condition) std::abort();
}

bool SameBytes(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

bool SameInteger(const BigInteger& a, const BigInteger& b) {
  return a.status == b.status && SameBytes(a.ToMinimalBytes().span(), b.ToMinimalBytes().span());
}

void CheckFraming(const ByteString& item) {
  const DerLength length = ReadLength(item);
  const ByteString content = ItemContent(item);
  Require(content.status == length.status);
  if (content.status == 0) {
    Require(content.length() == item.length() - 2 - length.lengthBytes);
  }
  const ByteString sequence = SequenceContent(item);
  const ByteString set = SetContent(item);
  if (item.length() > 0 && item.bytes[0] == kTagSequence) Require(sequence.Equals(content));
  if (item.length() > 0 && item.bytes[0] == kTagSet) Require(set.Equals(content));

  // Tagging is undone by taking the content off again.
  const ByteString wrapped = WrapExplicit(kClassContextSpecific, 1, 0, item);
  Require(wrapped.status == 0);
  const ByteString unwrapped = ItemContent(wrapped);
  Require(unwrapped.status == 0 && unwrapped.Equals(item));
  const ByteString retagged = RetagImplicit(kClassContextSpecific, 0, 1, item);
  Require(retagged.length() == item.length());
}

void CheckIntegers(const ByteString& item) {
  StatusCode status = 0;
  const int32_t value = DecodeInteger32(item, &status);
  if (status == 0) {
    StatusCode again_status = 1;
    Require(DecodeInteger32(EncodeSignedInteger32(value), &again_status) == value);
    Require(again_status == 0);
    // The unsigned form of a negative value has five content bytes, of
    // which the last four give the value back.
    Require(DecodeInteger32(EncodeInteger32(static_cast<uint32_t>(value))) == value);
  }

  const BigInteger big = DecodeBigInteger(item);
  if (big.status == 0) {
    // Decoding reads the content as unsigned, so what it gives re-encodes
    // (with a sign byte where needed) and decodes to the same number.
    // Only a 320-byte magnitude with its top bit set fails to come back:
    // its sign byte makes 321 content bytes, beyond the integer capacity.
    const ByteString encoded = EncodeBigInteger(big);
    Require(encoded.status == 0);
    const BigInteger again = DecodeBigInteger(encoded);
    if (ItemContent(encoded).length() <= 320) {
      Require(SameInteger(again, big));
    } else {
      Require(again.status == kIntegerTooLarge);
    }
  }
}

void CheckBoolean(const ByteString& item) {
  StatusCode status = 1;
  const bool value = DecodeBoolean(item, &status);
  Require(status == 0 ? item.length() >= 3 : item.length() < 3);
  if (status == 0) Require(DecodeBoolean(EncodeBoolean(value)) == value);
}

void CheckOctetString(const ByteString& item) {
  const CryptoBuffer content = DecodeOctetString(item);
  const DerView view = DecodeOctetStringView(item.span());
  Require(content.status == view.status);
  if (content.status != 0) return;
  Require(SameBytes(content.span(), view.bytes));
  const CryptoBuffer again = DecodeOctetString(EncodeOctetString(content));
  Require(again.status == 0 && !Differs(again, content));
  Require(!Differs(ToCryptoBuffer(ToByteString(content)), content));
}

void CheckObjectId(const ByteString& item) {
  const ObjectId oid = DecodeObjectId(item);
  if (oid.status != 0) {
    Require(oid.count() == 0);
    return;
  }
  const ObjectId again = DecodeObjectId(EncodeObjectId(oid));
  Require(again.status == 0 && again.Equals(oid));

  // The dotted text parses back whenever it is within the parser's limits
  // and the arcs pass the validity rule. An arc beyond 32 bits is printed
  // whole, past the parser's eight digits.
  const std::string text = FormatDottedOid(oid);
  const ObjectId parsed = ParseDottedOid(text);
  bool parsable = !oid.has_oversized_arc() && oid.count() >= 2 && oid.count() <= 20 &&
                  ObjectId(oid.arcs.data(), oid.count()).status == 0;
  for (uint32_t arc : oid.arcs) parsable = parsable && arc <= 99999999;
  Require((parsed.status == 0) == parsable);
  if (parsable) Require(parsed.Equals(oid));
}

void CheckBitString(const ByteString& item) {
  const BitString value = DecodeBitString(item);
  if (value.status != 0) {
    Require(value.bytes.empty());
    return;
  }
  Require(value.unusedBits <= 7);
  Require(value.bytes.size() == (static_cast<uint64_t>(value.bitCount) + 7) / 8);
  const BitString again = DecodeBitString(EncodeBitString(value));
  Require(again.status == 0 && again.bitCount == value.bitCount &&
          again.unusedBits == value.unusedBits && again.bytes == value.bytes);
  // Building a value from bytes and a bit count clears only the padding.
  const BitString rebuilt(value.bytes, value.bitCount);
  Require(rebuilt.status == 0 && rebuilt.bitCount == value.bitCount);
}

void CheckElement(const ByteString& item) {
  CheckFraming(item);
  CheckIntegers(item);
  CheckBoolean(item);
  CheckOctetString(item);
  CheckObjectId(item);
  CheckBitString(item);
}

void Walk(const ByteString& content, int depth) {
  for (uint32_t offset = 0; offset < content.length();) {
    const uint32_t before = offset;
    uint32_t view_offset = offset;
    const DerView view = NextElementView(content.span(), &view_offset);
    const ByteString element = NextElement(content, &offset);
    Require(element.status == view.status && offset == view_offset);
    if (element.status != 0) {
      Require(offset == before);
      return;
    }
    Require(offset > before && SameBytes(element.span(), view.bytes));
    CheckElement(element);
    if ((element.bytes[0] & 0x20) != 0 && depth < kMaxDepth) {
      const ByteString inner = ItemContent(element);
      if (inner.status == 0) Walk(inner, depth + 1);
    }
  }
}

}  // namespace
}  // namespace orrery

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orrery;
  const ByteString input(data, static_cast<uint32_t>(size));
  Walk(input, 0);
  // The whole input as one item, as decoders receive it.
  CheckElement(input);
  // The input as dotted text.
  const ObjectId parsed = ParseDottedOid(input.span());
  if (parsed.status == 0) Require(ParseDottedOid(FormatDottedOid(parsed)).Equals(parsed));
  // Ordering of two halves is a strict order consistent with equality.
  const ByteString first = input.SubRange(0, input.length() / 2 - 1);
  const ByteString second = input.SubRange(input.length() / 2, input.length() - 1);
  Require(first.Concat(second).Equals(input));
  Require(!(first.GreaterThan(second) && second.GreaterThan(first)));
  Require(first.Equals(second) == (!first.GreaterThan(second) && !second.GreaterThan(first)));
  return 0;
}
