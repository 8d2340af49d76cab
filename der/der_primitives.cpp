#include "der/der_primitives.h"

#include <limits>

#include "der/der_writer.h"

namespace orrery {
namespace {

constexpr uint32_t kMaxUint32 = std::numeric_limits<uint32_t>::max();

DerView Failed() { return DerView{kMalformedDer, {}}; }

ByteString ToOwned(const DerView& view) {
  if (view.status != 0) {
    ByteString failed;
    failed.status = view.status;
    return failed;
  }
  return ByteString(view.bytes);
}

uint8_t Identifier(uint8_t tag_class, uint8_t constructed, uint8_t number) {
  return static_cast<uint8_t>((tag_class & 3u) << 6 | (constructed != 0 ? 0x20u : 0u) |
                              (number & 0x1Fu));
}

// Number of base-128 groups of a subidentifier (0 takes one group).
uint32_t Base128Size(uint64_t value) {
  uint32_t n = 1;
  while (value >= 0x80) {
    value >>= 7;
    ++n;
  }
  return n;
}

void WriteBase128(uint64_t value, DerWriter* writer) {
  for (uint32_t i = Base128Size(value); i > 1; --i) {
    writer->WriteByte(static_cast<uint8_t>(0x80 | ((value >> (7 * (i - 1))) & 0x7F)));
  }
  writer->WriteByte(static_cast<uint8_t>(value & 0x7F));
}

}  // namespace

// ---------------------------------------------------------------- Framing

uint32_t EncodeLength(uint32_t length, std::span<uint8_t, 4> out) {
  if (length < 0x80) return 0;
  const uint32_t count = LengthOctetCount(length) - 1;
  for (uint32_t i = 0; i < count; ++i) {
    out[i] = static_cast<uint8_t>(length >> (8 * (count - 1 - i)));
  }
  return count;
}

DerLength ReadLength(std::span<const uint8_t> item) {
  DerReader reader(item);
  const DerHeader header = reader.ReadHeader(LongLengths::kLastFourCount);
  DerLength length;
  length.status = header.status;
  length.contentLength = header.contentLength;
  length.lengthBytes = header.lengthBytes;
  return length;
}

DerView NextElementView(std::span<const uint8_t> content, uint32_t* offset) {
  if (offset == nullptr || *offset >= content.size()) return Failed();
  DerReader reader(content, *offset);
  const DerElement element = reader.ReadElement();
  if (element.status != 0) return DerView{element.status, {}};
  // Offsets are 32-bit; content beyond 4 GiB cannot be walked with them.
  if (reader.offset() > kMaxUint32) return Failed();
  *offset = static_cast<uint32_t>(reader.offset());
  return DerView{0, element.element};
}

ByteString NextElement(const ByteString& content, uint32_t* offset) {
  return ToOwned(NextElementView(content.span(), offset));
}

DerView SequenceContentView(std::span<const uint8_t> item) {
  return DerReader(item).ReadContent(kTagSequence, ContentRule::kToEnd);
}
ByteString SequenceContent(const ByteString& item) {
  return ToOwned(SequenceContentView(item.span()));
}

DerView SetContentView(std::span<const uint8_t> item) {
  return DerReader(item).ReadContent(kTagSet, ContentRule::kToEnd);
}
ByteString SetContent(const ByteString& item) { return ToOwned(SetContentView(item.span())); }

DerView ItemContentView(std::span<const uint8_t> item) {
  // Leniency: any identifier; this is how an EXPLICIT tag comes off.
  return DerReader(item).ReadAnyContent(ContentRule::kToEnd);
}
ByteString ItemContent(const ByteString& item) { return ToOwned(ItemContentView(item.span())); }

ByteString WrapExplicit(uint8_t tag_class, uint8_t constructed, uint8_t number,
                        const ByteString& item) {
  return EncodeItem(Identifier(tag_class, constructed, number), {item});
}

ByteString RetagImplicit(uint8_t tag_class, uint8_t constructed, uint8_t number,
                         const ByteString& item) {
  if (item.empty()) {
    ByteString failed;
    failed.status = kMalformedDer;
    return failed;
  }
  ByteString out(item);
  if (!out.bytes.empty()) out.bytes[0] = Identifier(tag_class, constructed, number);
  return out;
}

// --------------------------------------------------------------- INTEGER

namespace {

ByteString EncodeIntegerContent(const uint8_t* content, uint32_t size) {
  DerWriter writer(ItemSize(size));
  writer.WriteHeader(kTagInteger, size);
  writer.WriteBytes({content, size});
  return writer.Finish();
}

}  // namespace

ByteString EncodeInteger32(uint32_t value) {
  uint8_t content[5] = {0, static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                        static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  // Drop leading zero bytes but keep the last; a first byte with its top
  // bit set then takes back one 00 so the value stays non-negative.
  uint32_t first = 1;
  while (first < 4 && content[first] == 0) ++first;
  if (content[first] & 0x80) --first;
  return EncodeIntegerContent(content + first, 5 - first);
}

ByteString EncodeSignedInteger32(int32_t value) {
  const uint32_t bits = static_cast<uint32_t>(value);
  const uint8_t content[4] = {static_cast<uint8_t>(bits >> 24), static_cast<uint8_t>(bits >> 16),
                              static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits)};
  uint32_t first = 0;
  while (first < 3) {
    const bool redundant_zero = content[first] == 0x00 && (content[first + 1] & 0x80) == 0;
    const bool redundant_ones = content[first] == 0xFF && (content[first + 1] & 0x80) != 0;
    if (!redundant_zero && !redundant_ones) break;
    ++first;
  }
  return EncodeIntegerContent(content + first, 4 - first);
}

int32_t DecodeInteger32(std::span<const uint8_t> item, StatusCode* status) {
  // Leniency: the identifier is not tested, and the second byte is the
  // content length whatever its value (integers the system reads this way
  // are short). The content must not be empty: a value needs its first
  // byte for the sign.
  const DerView read = DerReader(item).ReadAnyContent(ContentRule::kLengthOctetOnly);
  const std::span<const uint8_t> content = read.bytes;
  if (read.status != 0 || content.empty()) {
    if (status != nullptr) *status = kMalformedDer;
    return 0;
  }
  uint32_t value = (content[0] & 0x80) ? 0xFFFFFFFFu : 0u;
  // More than four bytes: the shifts drop all but the last four.
  for (uint8_t byte : content) value = value << 8 | byte;
  if (status != nullptr) *status = 0;
  return static_cast<int32_t>(value);
}

ByteString EncodeBigInteger(const BigInteger& x) {
  const CryptoBuffer image = x.ToMinimalBytes();
  const uint8_t fill = x.sign != 0 ? 0xFF : 0x00;
  std::span<const uint8_t> digits = image.span();
  while (digits.size() > 1 && digits[0] == fill) digits = digits.subspan(1);
  // A lone fill byte (an empty image cannot occur, but reads as one) is
  // the whole content for 0 and -1.
  const uint8_t lone_fill[1] = {fill};
  if (digits.empty()) digits = lone_fill;
  // The sign byte: 00 before a top bit that would read as negative, FF
  // before one that would read as positive.
  const bool needs_sign_byte = (x.sign == 0) == ((digits[0] & 0x80) != 0);
  const uint64_t content_length = digits.size() + (needs_sign_byte ? 1 : 0);
  DerWriter writer(ItemSize(content_length));
  writer.WriteHeader(kTagInteger, content_length);
  if (needs_sign_byte) writer.WriteByte(fill);
  writer.WriteBytes(digits);
  return writer.Finish();
}

BigInteger DecodeBigInteger(std::span<const uint8_t> item) {
  // Leniency: the identifier is not tested.
  const DerView content = DerReader(item).ReadAnyContent(ContentRule::kDeclared);
  if (content.status != 0) {
    BigInteger failed;
    failed.status = kMalformedDer;
    return failed;
  }
  // The content is read as an unsigned number: a top bit set gives a large
  // positive value. FromBytes reports kIntegerTooLarge above 320 bytes.
  return BigInteger::FromBytes(content.bytes);
}

// --------------------------------------------------------------- BOOLEAN

ByteString EncodeBoolean(bool value) {
  DerWriter writer(3);
  writer.WriteHeader(kTagBoolean, 1);
  writer.WriteByte(value ? 0xFF : 0x00);
  return writer.Finish();
}

bool DecodeBoolean(std::span<const uint8_t> item, StatusCode* status) {
  DerReader reader(item);
  uint8_t value = 0;
  // Leniency: neither identifier nor length is tested; the first content
  // byte is the third byte of the item, which must be there.
  if (!reader.Skip(2) || !reader.ReadByte(&value)) {
    if (status != nullptr) *status = kMalformedDer;
    return false;
  }
  if (status != nullptr) *status = 0;
  return value != 0;
}

// ---------------------------------------------------------- OCTET STRING

ByteString EncodeOctetString(std::span<const uint8_t> content) {
  return EncodeItem(kTagOctetString, {content});
}

ByteString EncodeOctetString(const CryptoBuffer& content) {
  return EncodeOctetString(content.span());
}

DerView DecodeOctetStringView(std::span<const uint8_t> item) {
  return DerReader(item).ReadContent(kTagOctetString, ContentRule::kDeclared);
}

CryptoBuffer DecodeOctetString(std::span<const uint8_t> item) {
  const DerView content = DecodeOctetStringView(item);
  CryptoBuffer out;
  if (content.status != 0) {
    out.status = content.status;
    return out;
  }
  out.bytes.assign(content.bytes.begin(), content.bytes.end());
  return out;
}

// ----------------------------------------------------- OBJECT IDENTIFIER

ByteString EncodeObjectId(const ObjectId& oid) {
  // An arc beyond 32 bits is only whole in the content it was decoded from.
  if (oid.has_oversized_arc()) return EncodeItem(kTagObjectId, {oid.exact_content});
  const std::vector<uint32_t>& arcs = oid.arcs;
  if (arcs.empty()) return EncodeItem(kTagObjectId, {});
  // 64 bits: 40 * a0 + a1 exceeds 32 bits for large arcs under 2.
  const uint64_t first = 40ull * arcs[0] + (arcs.size() > 1 ? arcs[1] : 0);
  uint64_t content_length = Base128Size(first);
  for (size_t i = 2; i < arcs.size(); ++i) content_length += Base128Size(arcs[i]);
  DerWriter writer(ItemSize(content_length));
  writer.WriteHeader(kTagObjectId, content_length);
  WriteBase128(first, &writer);
  for (size_t i = 2; i < arcs.size(); ++i) WriteBase128(arcs[i], &writer);
  return writer.Finish();
}

ObjectId DecodeObjectId(std::span<const uint8_t> item) {
  ObjectId out;
  const DerView content = DerReader(item).ReadContent(kTagObjectId, ContentRule::kDeclared);
  if (content.status != 0) {
    out.status = content.status;
    return out;
  }
  size_t subidentifiers = 0;
  for (uint8_t byte : content.bytes) subidentifiers += (byte & 0x80) == 0;
  out.arcs.reserve(subidentifiers + 1);
  uint64_t value = 0;
  bool first = true;
  bool oversized = false;
  for (uint8_t byte : content.bytes) {
    value = value << 7 | (byte & 0x7F);
    // Arcs are 32 bits. A larger one (a UUID arc under 2.25) is kept cut to
    // its low 32 bits, and the identifier keeps its content octets, which
    // equality, formatting and encoding go by: cut, it could otherwise
    // spell a known identifier.
    if (value > kMaxUint32) {
      oversized = true;
      value &= kMaxUint32;
    }
    if (byte & 0x80) continue;
    if (first) {
      const uint32_t v = static_cast<uint32_t>(value);
      if (v < 80) {
        out.arcs.push_back(v / 40);
        out.arcs.push_back(v % 40);
      } else {
        out.arcs.push_back(2);
        out.arcs.push_back(v - 80);
      }
      first = false;
    } else {
      out.arcs.push_back(static_cast<uint32_t>(value));
    }
    value = 0;
  }
  if (!content.bytes.empty() && (content.bytes.back() & 0x80) != 0) {
    // The last subidentifier never ends.
    out.arcs.clear();
    out.status = kMalformedDer;
    return out;
  }
  if (oversized) out.exact_content.assign(content.bytes.begin(), content.bytes.end());
  return out;
}

// ------------------------------------------------------------ BIT STRING

BitString::BitString(std::span<const uint8_t> source, uint32_t bit_count) {
  const uint64_t byte_count = (static_cast<uint64_t>(bit_count) + 7) / 8;
  if (source.size() < byte_count) {
    status = kMalformedDer;
    return;
  }
  bytes.assign(source.begin(), source.begin() + static_cast<std::ptrdiff_t>(byte_count));
  bitCount = bit_count;
  unusedBits = static_cast<uint8_t>(8 * byte_count - bit_count);
  if (unusedBits != 0) bytes.back() &= static_cast<uint8_t>(0xFF << unusedBits);
}

ByteString EncodeBitString(const BitString& value) {
  const uint64_t byte_count = (static_cast<uint64_t>(value.bitCount) + 7) / 8;
  const uint64_t content_length = 1 + byte_count;
  DerWriter writer(ItemSize(content_length));
  writer.WriteHeader(kTagBitString, content_length);
  writer.WriteByte(value.unusedBits);
  // A hand-built value may hold fewer bytes than its bit count says: the
  // missing ones are written as zeros rather than read from beyond it.
  const size_t present = value.bytes.size() < byte_count ? value.bytes.size()
                                                         : static_cast<size_t>(byte_count);
  writer.WriteBytes(std::span<const uint8_t>(value.bytes).first(present));
  for (uint64_t i = present; i < byte_count; ++i) writer.WriteByte(0);
  return writer.Finish();
}

BitString DecodeBitString(std::span<const uint8_t> item) {
  BitString out;
  const DerView content = DerReader(item).ReadContent(kTagBitString, ContentRule::kDeclared);
  // An empty content has no unused-bits octet; more than 7 unused bits, or
  // unused bits with no byte to hold them, describe no bit string.
  if (content.status != 0 || content.bytes.empty() || content.bytes[0] > 7 ||
      (content.bytes[0] != 0 && content.bytes.size() == 1)) {
    out.status = kMalformedDer;
    return out;
  }
  const uint64_t bit_count = 8 * static_cast<uint64_t>(content.bytes.size() - 1) -
                             content.bytes[0];
  if (bit_count > kMaxUint32) {
    out.status = kMalformedDer;
    return out;
  }
  out.bitCount = static_cast<uint32_t>(bit_count);
  out.unusedBits = content.bytes[0];
  // The unused bits of the last byte are kept as they came, so the value
  // re-encodes to the same bytes.
  out.bytes.assign(content.bytes.begin() + 1, content.bytes.end());
  return out;
}

// ------------------------------------------------------------ Conversion

CryptoBuffer ToCryptoBuffer(const ByteString& value) {
  CryptoBuffer out;
  // A source without bytes gives an empty, successful buffer: its status
  // is not carried.
  if (value.bytes.empty()) return out;
  out.bytes = value.bytes;
  out.status = value.status;
  return out;
}

ByteString ToByteString(const CryptoBuffer& value) {
  // A source without bytes gives an empty, successful value.
  if (value.bytes.empty()) return ByteString();
  ByteString out(value.span());
  if (out.status == 0) out.status = value.status;
  return out;
}

}  // namespace orrery
