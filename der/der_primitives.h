// DER framing and the universal types: the primitives every structure codec
// is written with.
//
// Items are spans holding one complete DER item (identifier octet, length
// octets, content); a ByteString or CryptoBuffer converts to one. Decoders
// take such an item and report failure in the `status` of what they
// return; encoders never fail except for allocation (status kMalformedDer,
// no bytes) and write minimal definite lengths. The identifier is one octet (tag numbers of 31 and
// above are not supported anywhere in the system).
//
// Each encoded type also has its EncodedSize and Write (der/der_writer.h),
// for the encoders of the structures that hold it; its Encode* function is
// those two through one writer.
//
// The readers are lenient where the system is lenient and test only what
// each function below says it tests; whatever the input, nothing reads
// outside it: input that would run past its end gives kMalformedDer.
//
// Every reader has a *View (span) form that returns views into its input
// instead of copies, for structure decoders on the hot path; the ByteString
// forms are the same code plus one copy of the result.
#ifndef ORRERY_DER_DER_PRIMITIVES_H_
#define ORRERY_DER_DER_PRIMITIVES_H_

#include <cstdint>
#include <span>
#include <vector>

#include "crypto/big_integer.h"
#include "crypto/crypto_buffer.h"
#include "der/byte_string.h"
#include "der/der_reader.h"
#include "der/der_writer.h"
#include "der/object_id.h"
#include "platform/status_codes.h"

namespace orrery {

// Universal identifier octets.
inline constexpr uint8_t kTagBoolean = 0x01;
inline constexpr uint8_t kTagInteger = 0x02;
inline constexpr uint8_t kTagBitString = 0x03;
inline constexpr uint8_t kTagOctetString = 0x04;
inline constexpr uint8_t kTagNull = 0x05;
inline constexpr uint8_t kTagObjectId = 0x06;
inline constexpr uint8_t kTagSequence = 0x30;
inline constexpr uint8_t kTagSet = 0x31;

// Tag classes for WrapExplicit and RetagImplicit.
inline constexpr uint8_t kClassUniversal = 0;
inline constexpr uint8_t kClassApplication = 1;
inline constexpr uint8_t kClassContextSpecific = 2;
inline constexpr uint8_t kClassPrivate = 3;

// ---------------------------------------------------------------- Framing

// EncodeLength: for a length of 128 or more, writes its big-endian bytes
// (1 to 4, no leading zeros) into `out` and returns how many; for a
// shorter length writes nothing and returns 0 (the short form is the
// length octet itself). The caller writes the octet 0x80 + n before the n
// bytes.
[[nodiscard]] uint32_t EncodeLength(uint32_t length, std::span<uint8_t, 4> out);

// DerLength: the result of ReadLength.
struct DerLength {
  StatusCode status = 0;
  uint32_t contentLength = 0;
  uint32_t lengthBytes = 0;  // long-form length octets; 0 for short and 0x80
};

// ReadLength: the item's declared content length and number of long-form
// length octets; the content starts at 2 + lengthBytes. The octet 0x80
// reads as length 0; with more than four length octets only the last four
// count. kMalformedDer when the item is shorter than its header. The
// identifier is not tested and the content is not compared with the
// declared length.
[[nodiscard]] DerLength ReadLength(std::span<const uint8_t> item);

// NextElement: the element of `content` that starts at *offset (header and
// declared content), and *offset moves past it. An element whose
// identifier is 0x05 is taken as two bytes without reading its length.
// kMalformedDer, empty result and *offset unchanged when *offset is not
// inside content, when a long-form length has more than four octets, or
// when the element runs past the end of content. A successful call always
// moves *offset forward, so a walk
//   for (uint32_t at = 0; at < content.length();) { e = NextElement(...);
//        if (e.status != 0) ... }
// ends.
[[nodiscard]] ByteString NextElement(const ByteString& content, uint32_t* offset);
[[nodiscard]] DerView NextElementView(std::span<const uint8_t> content, uint32_t* offset);

// SequenceContent / SetContent: the content of a SEQUENCE (0x30) / SET
// (0x31) item: every byte after the header to the end of the given bytes
// (the declared length is not compared, so trailing bytes become content).
// kMalformedDer when the first byte is not the tag or the item is shorter
// than its header.
[[nodiscard]] ByteString SequenceContent(const ByteString& item);
[[nodiscard]] DerView SequenceContentView(std::span<const uint8_t> item);
[[nodiscard]] ByteString SetContent(const ByteString& item);
[[nodiscard]] DerView SetContentView(std::span<const uint8_t> item);

// ItemContent: as SequenceContent without any test of the identifier; how
// an EXPLICIT tag is taken off. kMalformedDer when shorter than its header.
[[nodiscard]] ByteString ItemContent(const ByteString& item);
[[nodiscard]] DerView ItemContentView(std::span<const uint8_t> item);

// WrapExplicit: a new item with identifier tag_class * 64 + constructed *
// 32 + number (constructed is 0 or 1, number below 31) whose content is
// `item`. (2, 1, 0) gives [0] EXPLICIT, identifier A0.
[[nodiscard]] ByteString WrapExplicit(uint8_t tag_class, uint8_t constructed, uint8_t number,
                                      const ByteString& item);
// RetagImplicit: a copy of `item` whose identifier octet is replaced as in
// WrapExplicit; length and content unchanged. An empty item gives an empty
// result with kMalformedDer.
[[nodiscard]] ByteString RetagImplicit(uint8_t tag_class, uint8_t constructed, uint8_t number,
                                       const ByteString& item);

// --------------------------------------------------------------- INTEGER

// EncodeInteger32: INTEGER of the unsigned value (content 1 to 5 bytes;
// 0x80000000 and above get a leading 00).
[[nodiscard]] ByteString EncodeInteger32(uint32_t value);
// EncodeSignedInteger32: INTEGER of the shortest two's complement form of
// the signed value (1 to 4 content bytes).
[[nodiscard]] ByteString EncodeSignedInteger32(int32_t value);
// SmallIntegerSize / WriteSmallInteger: INTEGER of the shortest two's
// complement form of a value that fits in 64 bits, the one writer behind
// both encoders above (a 32-bit unsigned value is a non-negative one).
[[nodiscard]] uint64_t SmallIntegerSize(int64_t value);
void WriteSmallInteger(int64_t value, DerWriter* writer);

// DecodeInteger32: the sign-extended value of the item's content; with more
// than four content bytes only the last four count. The identifier is not
// tested, and the content length is the item's second byte taken as a
// short-form length (0x80 and above included: a long-form integer does not
// decode to its value).
// Reporting: the value is returned plainly; when `status` is non-null it
// receives 0, or kMalformedDer when the item is shorter than 2 bytes, the
// content is empty, or the content runs past the item (the value is then
// 0). Pass a status whenever the item came from input.
[[nodiscard]] int32_t DecodeInteger32(std::span<const uint8_t> item, StatusCode* status = nullptr);

// EncodeBigInteger: INTEGER of x in the shortest two's complement form.
[[nodiscard]] ByteString EncodeBigInteger(const BigInteger& x);
[[nodiscard]] uint64_t EncodedSize(const BigInteger& x, EncodingPlan* plan);
void Write(const BigInteger& x, EncodingPlan* plan, DerWriter* writer);
// DecodeBigInteger: the content read as an UNSIGNED big-endian number (a
// first byte with the top bit set gives a large positive value). The
// identifier is not tested; an empty content gives zero. Status:
// kMalformedDer when the header is truncated or the content runs past the
// item; kIntegerTooLarge (from FromBytes) above 320 content bytes.
[[nodiscard]] BigInteger DecodeBigInteger(std::span<const uint8_t> item);

// --------------------------------------------------------------- BOOLEAN

// EncodeBoolean: 01 01 FF for true, 01 01 00 for false. WriteBoolean
// writes those three bytes, PutBoolean puts them at `out` (in room
// reserved by DerWriter::WriteInPlace) and gives the position after them.
[[nodiscard]] ByteString EncodeBoolean(bool value);
void WriteBoolean(bool value, DerWriter* writer);
inline uint8_t* PutBoolean(uint8_t* out, bool value) {
  out[0] = kTagBoolean;
  out[1] = 1;
  out[2] = value ? 0xFF : 0x00;
  return out + 3;
}
// DecodeBoolean: true when the item's third byte is non-zero. Neither the
// identifier nor the length is tested. When `status` is non-null it
// receives 0, or kMalformedDer when the item is shorter than 3 bytes (the
// value is then false).
[[nodiscard]] bool DecodeBoolean(std::span<const uint8_t> item, StatusCode* status = nullptr);

// ---------------------------------------------------------- OCTET STRING

// EncodeOctetString: identifier 04, the length, the content.
[[nodiscard]] ByteString EncodeOctetString(std::span<const uint8_t> content);
[[nodiscard]] ByteString EncodeOctetString(const CryptoBuffer& content);
// DecodeOctetString: the declared content of an OCTET STRING (0x04) item;
// bytes after it are ignored. kMalformedDer (empty result) for another
// identifier, a truncated header, or content running past the item.
[[nodiscard]] CryptoBuffer DecodeOctetString(std::span<const uint8_t> item);
[[nodiscard]] DerView DecodeOctetStringView(std::span<const uint8_t> item);

// ----------------------------------------------------- OBJECT IDENTIFIER

// EncodeObjectId: OBJECT IDENTIFIER of the arcs (first subidentifier
// 40 * a0 + a1, computed without overflow). No arcs give 06 00; a single
// arc a0 gives the one subidentifier 40 * a0. The arcs are not validated.
// An identifier with an arc beyond 32 bits writes the content it was
// decoded from.
[[nodiscard]] ByteString EncodeObjectId(const ObjectId& oid);
namespace object_id_internal {
// The identifiers whose content octets are not kept (no arcs, long
// content, an arc changed in place or beyond 32 bits).
[[nodiscard]] uint64_t UncachedItemSize(const ObjectId& oid);
uint8_t* PutUncached(uint8_t* out, const ObjectId& oid);
}  // namespace object_id_internal
// Nearly every identifier keeps its content octets (decoded or built from
// short arcs), and a certificate's names and extensions meet dozens: that
// case is written here, inline in the structures' encoders.
[[nodiscard]] inline uint64_t EncodedSize(const ObjectId& oid, EncodingPlan*) {
  const std::span<const uint8_t> content = oid.arcs.content();
  if (!content.empty() && !oid.has_oversized_arc()) return ItemSize(content.size());
  return object_id_internal::UncachedItemSize(oid);
}
// PutObjectId: the item at `out`, in room of EncodedSize(oid) bytes
// reserved by DerWriter::WriteInPlace (the structures that hold an
// identifier write it this way, with their own headers); gives the
// position after it.
inline uint8_t* PutObjectId(uint8_t* out, const ObjectId& oid) {
  const std::span<const uint8_t> content = oid.arcs.content();
  if (content.empty() || oid.has_oversized_arc()) {
    return object_id_internal::PutUncached(out, oid);
  }
  return PutBytes(PutHeader(out, kTagObjectId, content.size()), content);
}
inline void Write(const ObjectId& oid, EncodingPlan* plan, DerWriter* writer) {
  writer->WriteInPlace(EncodedSize(oid, plan),
                       [&oid](uint8_t* out) { return PutObjectId(out, oid); });
}
// DecodeObjectId: the arcs of an OBJECT IDENTIFIER (0x06) item; the first
// subidentifier v gives (v / 40, v % 40) below 80, else (2, v - 80). Empty
// content gives an identifier without arcs and status 0; the validity rule
// of ObjectId is not applied. kMalformedDer (no arcs) for another
// identifier, a truncated header, content past the item, a last
// subidentifier byte with its top bit set, or a subidentifier above
// 2^32 - 1 (which would otherwise wrap onto a different arc).
[[nodiscard]] ObjectId DecodeObjectId(std::span<const uint8_t> item);

// ------------------------------------------------------------ BIT STRING

// BitString: a BIT STRING value. A plain value like ByteString.
class BitString {
 public:
  BitString() = default;
  // From the first (bit_count + 7) / 8 bytes of `source`: unusedBits is the
  // padding to a whole byte, and the unused low-order bits of the last byte
  // are cleared. kMalformedDer (empty value) when `source` holds fewer bytes
  // than bit_count needs.
  BitString(std::span<const uint8_t> source, uint32_t bit_count);

  uint32_t byteCount() const { return static_cast<uint32_t>(bytes.size()); }

  StatusCode status = 0;
  uint32_t bitCount = 0;
  uint8_t unusedBits = 0;  // 0 to 7
  std::vector<uint8_t> bytes;
};

// EncodeBitString: identifier 03, the length, the unusedBits octet, then
// (bitCount + 7) / 8 bytes (zeros where `bytes` is shorter than that).
// Write takes another identifier for a BIT STRING under an IMPLICIT tag.
[[nodiscard]] ByteString EncodeBitString(const BitString& value);
[[nodiscard]] uint64_t EncodedSize(const BitString& value, EncodingPlan* plan);
void Write(const BitString& value, EncodingPlan* plan, DerWriter* writer,
           uint8_t tag = kTagBitString);
// DecodeBitString: bitCount = 8 * (L - 1) - unusedBits for content length
// L; the unused bits of the last byte are kept as they are. kMalformedDer
// (empty value) for another identifier, a truncated header, content past
// the item, an empty content, an unused-bits octet above 7, or unused bits
// without any byte after that octet.
[[nodiscard]] BitString DecodeBitString(std::span<const uint8_t> item);

// ------------------------------------------------------------ Conversion

// ToCryptoBuffer / ToByteString: a copy of the bytes with the source's
// status; a source without bytes gives an empty value with status 0 (its
// status is not carried).
[[nodiscard]] CryptoBuffer ToCryptoBuffer(const ByteString& value);
[[nodiscard]] ByteString ToByteString(const CryptoBuffer& value);

}  // namespace orrery

#endif  // ORRERY_DER_DER_PRIMITIVES_H_
