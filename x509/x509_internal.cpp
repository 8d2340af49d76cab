#include "x509/x509_internal.h"

#include <algorithm>
#include <bit>
#include <string_view>

#include "der/der_reader.h"

namespace orrery::x509_internal {
namespace {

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
// exceed 32 bits); a lone arc stands for 40 * a0.
uint64_t FirstSubidentifier(const ObjectId& oid) {
  return 40ull * oid.arcs[0] + (oid.arcs.size() > 1 ? oid.arcs[1] : 0);
}

// The INTEGER content of a BigInteger: its big-endian image without
// leading fill bytes (00, or FF when negative), at least one byte, and a
// sign byte in front where the first byte's top bit would read the other
// way. Written into `buffer` from its end; returns the content.
constexpr size_t kIntegerBufferSize = 4 * MaxLimbs + 1;

std::span<const uint8_t> IntegerContent(const BigInteger& value,
                                        uint8_t (&buffer)[kIntegerBufferSize]) {
  const uint8_t fill = value.sign != 0 ? 0xFF : 0x00;
  const uint32_t limbs = value.UsedLimbs();
  // The image, most significant limb first, at the end of the buffer.
  uint8_t* image = buffer + kIntegerBufferSize - 4 * limbs;
  for (uint32_t i = 0; i < limbs; ++i) {
    const uint32_t limb = value.limbs[limbs - 1 - i];
    image[4 * i] = static_cast<uint8_t>(limb >> 24);
    image[4 * i + 1] = static_cast<uint8_t>(limb >> 16);
    image[4 * i + 2] = static_cast<uint8_t>(limb >> 8);
    image[4 * i + 3] = static_cast<uint8_t>(limb);
  }
  size_t start = kIntegerBufferSize - 4 * limbs;
  while (start < kIntegerBufferSize - 1 && buffer[start] == fill) ++start;
  const bool needs_sign_byte = (value.sign == 0) == ((buffer[start] & 0x80) != 0);
  if (needs_sign_byte) buffer[--start] = fill;
  return std::span<const uint8_t>(buffer).subspan(start);
}

uint64_t BitStringContentSize(const BitString& value) {
  return 1 + (static_cast<uint64_t>(value.bitCount) + 7) / 8;
}

// The text a Time writes, or false where EncodeTime gives an empty item.
bool TimeText(const Time& time, uint8_t* tag, std::span<const uint8_t>* text) {
  if (!time.value.has_value()) return false;
  *text = time.value->text.span();
  if (time.kind == kUtcTimeKind) {
    *tag = kTagUtcTime;
    return true;
  }
  if (time.kind == kGeneralizedTimeKind && text->size() == 15) {
    *tag = kTagGeneralizedTime;
    return true;
  }
  return false;
}

}  // namespace

StatusCode TimeStatus(std::span<const uint8_t> element) {
  DerReader reader(element);
  uint8_t tag = 0;
  uint8_t length = 0;
  if (!reader.ReadByte(&tag) || !reader.ReadByte(&length)) return kMalformedDer;
  size_t characters = 0;
  if (tag == kTagUtcTime) {
    characters = 13;
  } else if (tag == kTagGeneralizedTime) {
    characters = 15;
  } else {
    return kMalformedDer;
  }
  if (length != characters || reader.remaining() != characters) return kMalformedDer;
  const std::span<const uint8_t> text = reader.ReadRest();
  CalendarTime calendar;
  return ParseTimeText(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()),
                       &calendar);
}

uint64_t PlanObjectId(const ObjectId& oid, EncodingPlan* plan) {
  const size_t slot = plan->Open();
  uint64_t content = 0;
  if (oid.has_oversized_arc()) {
    // Written back as decoded: the arcs hold an arc beyond 32 bits cut.
    content = oid.exact_content.size();
    uint8_t* out = plan->AppendBytes(oid.exact_content.size());
    std::copy(oid.exact_content.begin(), oid.exact_content.end(), out);
  } else if (!oid.arcs.empty()) {
    const uint64_t first = FirstSubidentifier(oid);
    const uint32_t* arcs = oid.arcs.data();
    content = Base128Size(first);
    for (size_t i = 2; i < oid.arcs.size(); ++i) content += Base128Size(arcs[i]);
    uint8_t* out = plan->AppendBytes(static_cast<size_t>(content));
    size_t used = PutBase128(first, out);
    for (size_t i = 2; i < oid.arcs.size(); ++i) {
      if (arcs[i] < 0x80) {
        out[used++] = static_cast<uint8_t>(arcs[i]);
      } else {
        used += PutBase128(arcs[i], out + used);
      }
    }
  }
  return plan->Close(slot, content);
}

void WriteObjectId(const ObjectId&, EncodingPlan* plan, BufferedWriter* writer) {
  const uint64_t content = plan->Next();
  writer->Header(kTagObjectId, content);
  writer->Bytes(plan->TakeBytes(static_cast<size_t>(content)));
}

uint64_t BigIntegerSize(const BigInteger& value) {
  uint8_t buffer[kIntegerBufferSize];
  return ItemSize(IntegerContent(value, buffer).size());
}

void WriteBigInteger(const BigInteger& value, BufferedWriter* writer) {
  uint8_t buffer[kIntegerBufferSize];
  const std::span<const uint8_t> content = IntegerContent(value, buffer);
  writer->Header(kTagInteger, content.size());
  writer->Bytes(content);
}

uint64_t BitStringSize(const BitString& value) { return ItemSize(BitStringContentSize(value)); }

void WriteBitString(const BitString& value, uint8_t tag, BufferedWriter* writer) {
  const uint64_t byte_count = BitStringContentSize(value) - 1;
  writer->Header(tag, 1 + byte_count);
  writer->Byte(value.unusedBits);
  // A hand-built value may hold fewer bytes than its bit count says: the
  // missing ones are written as zeros, as EncodeBitString does.
  const size_t present =
      value.bytes.size() < byte_count ? value.bytes.size() : static_cast<size_t>(byte_count);
  writer->Bytes(std::span<const uint8_t>(value.bytes).first(present));
  for (uint64_t i = present; i < byte_count; ++i) writer->Byte(0);
}

uint64_t TimeSize(const Time& time) {
  uint8_t tag = 0;
  std::span<const uint8_t> text;
  if (!TimeText(time, &tag, &text)) return 0;
  return ItemSize(text.size());
}

void WriteTime(const Time& time, BufferedWriter* writer) {
  uint8_t tag = 0;
  std::span<const uint8_t> text;
  if (!TimeText(time, &tag, &text)) return;
  writer->Header(tag, text.size());
  writer->Bytes(text);
}

uint64_t PlanName(const Name& name, EncodingPlan* plan) {
  // Name ::= SEQUENCE OF RelativeDistinguishedName
  const size_t name_slot = plan->Open();
  uint64_t name_content = 0;
  if (name.rdnSequence.has_value()) {
    for (const RelativeDistinguishedName& rdn : name.rdnSequence->rdns) {
      // RelativeDistinguishedName ::= SET OF AttributeTypeAndValue
      const size_t rdn_slot = plan->Open();
      uint64_t rdn_content = 0;
      for (const AttributeTypeAndValue& member : rdn.members) {
        // AttributeTypeAndValue ::= SEQUENCE { type, value }
        const size_t member_slot = plan->Open();
        const uint64_t member_content = PlanObjectId(member.type, plan) + member.value.length();
        rdn_content += plan->Close(member_slot, member_content);
      }
      name_content += plan->Close(rdn_slot, rdn_content);
    }
  }
  return plan->Close(name_slot, name_content);
}

void WriteName(const Name& name, EncodingPlan* plan, BufferedWriter* writer) {
  writer->Header(kTagSequence, plan->Next());
  if (!name.rdnSequence.has_value()) return;
  for (const RelativeDistinguishedName& rdn : name.rdnSequence->rdns) {
    writer->Header(kTagSet, plan->Next());
    for (const AttributeTypeAndValue& member : rdn.members) {
      writer->Header(kTagSequence, plan->Next());
      WriteObjectId(member.type, plan, writer);
      writer->Bytes(member.value.span());
    }
  }
}

}  // namespace orrery::x509_internal
