#include "der/der_primitives.h"

#include <bit>
#include <cstring>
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

// Number of base-128 groups of a subidentifier (0 takes one group). Most
// arcs take one.
uint32_t Base128Size(uint64_t value) {
  if (value < 0x80) return 1;
  if (value < 0x4000) return 2;
  return static_cast<uint32_t>((std::bit_width(value) + 6) / 7);
}

// Writes the base-128 groups of a subidentifier at `out`; returns the count.
uint32_t PutBase128(uint64_t value, uint8_t* out) {
  const uint32_t size = Base128Size(value);
  for (uint32_t i = 0; i < size; ++i) {
    const uint32_t shift = 7 * (size - 1 - i);
    out[i] = static_cast<uint8_t>(((value >> shift) & 0x7F) | (i + 1 < size ? 0x80 : 0));
  }
  return size;
}

// The first subidentifier, 40 * a0 + a1, in 64 bits (large arcs under 2
// exceed 32 bits); a lone arc stands for 40 * a0. Needs an arc.
uint64_t FirstSubidentifier(const ObjectId& oid) {
  return 40ull * oid.arcs[0] + (oid.arcs.size() > 1 ? oid.arcs[1] : 0);
}

// The content size of an OBJECT IDENTIFIER. An arc beyond 32 bits is only
// whole in the content it was decoded from, which is written back as it
// is.
uint64_t ObjectIdContentSize(const ObjectId& oid) {
  if (oid.has_oversized_arc()) return oid.exact_content.size();
  if (!oid.arcs.content().empty()) return oid.arcs.content().size();
  if (oid.arcs.empty()) return 0;
  uint64_t size = Base128Size(FirstSubidentifier(oid));
  for (size_t i = 2; i < oid.arcs.size(); ++i) size += Base128Size(oid.arcs[i]);
  return size;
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

// The content length of the shortest two's complement form of a value:
// its bits beyond the sign, and the sign bit, in whole octets (1 to 8).
uint32_t SmallIntegerLength(int64_t value) {
  const uint64_t beyond_sign = static_cast<uint64_t>(value < 0 ? ~value : value);
  return static_cast<uint32_t>(std::bit_width(beyond_sign) / 8 + 1);
}

// The INTEGER content of a BigInteger: the big-endian image of its limbs
// without leading fill bytes (00, or FF when negative), at least one byte,
// and a sign byte in front where the first byte's top bit would read the
// other way. Described, not built: the image is read from the limbs while
// writing.
struct BigIntegerContent {
  explicit BigIntegerContent(const BigInteger& value)
      : limbs(value.limbs), fill(value.sign != 0 ? 0xFF : 0x00) {
    // Whole limbs of fill first (a value need not be normalised), then the
    // fill bytes of the top limb left, found from its bit width.
    const uint32_t fill_limb = value.sign != 0 ? 0xFFFFFFFFu : 0u;
    uint32_t used = value.UsedLimbs();
    while (used > 1 && limbs[used - 1] == fill_limb) --used;
    const uint32_t top = limbs[used - 1] ^ fill_limb;
    image_bytes =
        4 * (used - 1) + (top == 0 ? 1 : (static_cast<uint32_t>(std::bit_width(top)) + 7) / 8);
    sign_byte = (value.sign == 0) == ((ImageByte(image_bytes - 1) & 0x80) != 0);
  }
  // Byte `index` of the image, counted from the least significant.
  uint8_t ImageByte(uint32_t index) const {
    return static_cast<uint8_t>(limbs[index / 4] >> (8 * (index % 4)));
  }
  uint64_t size() const { return image_bytes + (sign_byte ? 1 : 0); }

  const uint32_t* limbs;
  uint8_t fill;
  uint32_t image_bytes = 0;
  bool sign_byte = false;
};

}  // namespace

uint64_t SmallIntegerSize(int64_t value) { return ItemSize(SmallIntegerLength(value)); }

void WriteSmallInteger(int64_t value, DerWriter* writer) {
  const uint32_t length = SmallIntegerLength(value);
  writer->WriteInPlace(ItemSize(length), [value, length](uint8_t* out) {
    out = PutHeader(out, kTagInteger, length);
    const uint64_t bits = static_cast<uint64_t>(value);
    for (uint32_t i = 0; i < length; ++i) {
      out[i] = static_cast<uint8_t>(bits >> (8 * (length - 1 - i)));
    }
    return out + length;
  });
}

ByteString EncodeInteger32(uint32_t value) {
  DerWriter writer(SmallIntegerSize(value));
  WriteSmallInteger(value, &writer);
  return writer.Finish();
}

ByteString EncodeSignedInteger32(int32_t value) {
  DerWriter writer(SmallIntegerSize(value));
  WriteSmallInteger(value, &writer);
  return writer.Finish();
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

uint64_t EncodedSize(const BigInteger& x, EncodingPlan*) {
  return ItemSize(BigIntegerContent(x).size());
}

void Write(const BigInteger& x, EncodingPlan*, DerWriter* writer) {
  const BigIntegerContent content(x);
  writer->WriteInPlace(ItemSize(content.size()), [&content](uint8_t* out) {
    out = PutHeader(out, kTagInteger, content.size());
    if (content.sign_byte) *out++ = content.fill;
    uint32_t i = content.image_bytes;
    while (i % 4 != 0) *out++ = content.ImageByte(--i);
    // The whole limbs left, most significant byte first (the compiler
    // makes each a byte swap and one store).
    for (uint32_t limb = i / 4; limb > 0; --limb) {
      const uint32_t value = content.limbs[limb - 1];
      out[0] = static_cast<uint8_t>(value >> 24);
      out[1] = static_cast<uint8_t>(value >> 16);
      out[2] = static_cast<uint8_t>(value >> 8);
      out[3] = static_cast<uint8_t>(value);
      out += 4;
    }
    return out;
  });
}

ByteString EncodeBigInteger(const BigInteger& x) { return EncodeDer(x); }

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

void WriteBoolean(bool value, DerWriter* writer) {
  writer->WriteInPlace(3, [value](uint8_t* out) { return PutBoolean(out, value); });
}

ByteString EncodeBoolean(bool value) {
  DerWriter writer(3);
  WriteBoolean(value, &writer);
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

namespace object_id_internal {

uint64_t UncachedItemSize(const ObjectId& oid) { return ItemSize(ObjectIdContentSize(oid)); }

uint8_t* PutUncached(uint8_t* out, const ObjectId& oid) {
  out = PutHeader(out, kTagObjectId, ObjectIdContentSize(oid));
  if (oid.has_oversized_arc()) return PutBytes(out, oid.exact_content);
  if (oid.arcs.empty()) return out;
  const uint32_t* arcs = oid.arcs.data();
  out += PutBase128(FirstSubidentifier(oid), out);
  for (size_t i = 2; i < oid.arcs.size(); ++i) {
    if (arcs[i] < 0x80) {
      *out++ = static_cast<uint8_t>(arcs[i]);
    } else {
      out += PutBase128(arcs[i], out);
    }
  }
  return out;
}

}  // namespace object_id_internal

ByteString EncodeObjectId(const ObjectId& oid) { return EncodeDer(oid); }

ObjectId DecodeObjectId(std::span<const uint8_t> item) {
  ObjectId out;
  const DerView content = DerReader(item).ReadContent(kTagObjectId, ContentRule::kDeclared);
  if (content.status != 0) {
    out.status = content.status;
    return out;
  }
  size_t subidentifiers = 0;
  for (uint8_t byte : content.bytes) subidentifiers += (byte & 0x80) == 0;
  // Room for every arc, written in place (the first subidentifier gives
  // two).
  out.arcs.reserve(subidentifiers + 1);
  uint32_t* const arcs = out.arcs.Arcs();
  uint32_t count = 0;
  uint64_t value = 0;
  bool first = true;
  bool oversized = false;
  // A subidentifier led by a zero group (80) is not in its shortest form,
  // which the arcs re-encode to.
  bool shortest = true;
  for (uint8_t byte : content.bytes) {
    if (byte == 0x80 && value == 0) shortest = false;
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
        arcs[count++] = v / 40;
        arcs[count++] = v % 40;
      } else {
        arcs[count++] = 2;
        arcs[count++] = v - 80;
      }
      first = false;
    } else {
      arcs[count++] = static_cast<uint32_t>(value);
    }
    value = 0;
  }
  out.arcs.size_ = count;
  if (!content.bytes.empty() && (content.bytes.back() & 0x80) != 0) {
    // The last subidentifier never ends.
    out.arcs.clear();
    out.status = kMalformedDer;
    return out;
  }
  if (oversized) {
    out.exact_content.assign(content.bytes.begin(), content.bytes.end());
  } else if (shortest) {
    out.arcs.KeepContent(content.bytes);
  } else {
    out.arcs.KeepContent();
  }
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

uint64_t EncodedSize(const BitString& value, EncodingPlan*) {
  return ItemSize(1 + (static_cast<uint64_t>(value.bitCount) + 7) / 8);
}

void Write(const BitString& value, EncodingPlan*, DerWriter* writer, uint8_t tag) {
  const uint64_t byte_count = (static_cast<uint64_t>(value.bitCount) + 7) / 8;
  writer->WriteInPlace(ItemSize(1 + byte_count), [&value, tag, byte_count](uint8_t* out) {
    out = PutHeader(out, tag, 1 + byte_count);
    *out++ = value.unusedBits;
    // A hand-built value may hold fewer bytes than its bit count says: the
    // missing ones are written as zeros rather than read from beyond it.
    const size_t present =
        value.bytes.size() < byte_count ? value.bytes.size() : static_cast<size_t>(byte_count);
    out = PutBytes(out, std::span<const uint8_t>(value.bytes).first(present));
    const size_t missing = static_cast<size_t>(byte_count) - present;
    if (missing != 0) std::memset(out, 0, missing);
    return out + missing;
  });
}

ByteString EncodeBitString(const BitString& value) { return EncodeDer(value); }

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
  const uint64_t bit_count = 8 * static_cast<uint64_t>(content.bytes.size() - 1) - content.bytes[0];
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
