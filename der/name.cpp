#include "der/name.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "der/der_primitives.h"
#include "der/der_reader.h"
#include "der/der_writer.h"
#include "der/sequence_of.h"

namespace orrery {
namespace {

// Names take the content of their items by a rule of their own (the
// declared length must lie inside the item, yet the bytes after it are
// still walked), as the system has always read them.
constexpr ContentRule kNameContent = ContentRule::kToEndDeclaredInside;

// Puts decoded members into their sorted order, the one inserting them one
// by one with AddMember gives, encoding each member once and moving each
// once.
void SortMembers(std::vector<AttributeTypeAndValue>* members) {
  const size_t count = members->size();
  if (count < 2) return;
  std::vector<ByteString> encodings;
  encodings.reserve(count);
  for (const AttributeTypeAndValue& pair : *members) {
    encodings.push_back(EncodeAttributeTypeAndValue(pair));
  }
  const std::vector<std::span<const uint8_t>> views(encodings.begin(), encodings.end());
  const std::vector<uint32_t> order = SetOrder(views);
  std::vector<AttributeTypeAndValue> sorted;
  sorted.reserve(count);
  for (uint32_t index : order) sorted.push_back(std::move((*members)[index]));
  *members = std::move(sorted);
}

}  // namespace

// ---------------------------------------------------------------- AddMember

void RelativeDistinguishedName::AddMember(AttributeTypeAndValue&& pair) {
  if (members.empty()) {
    members.push_back(std::move(pair));
    return;
  }
  // Binary search for the first member whose encoding the new pair's is
  // not greater than. The members are in ascending order (decoding and
  // AddMember keep them so), which makes that the lower bound.
  const ByteString encoding = EncodeAttributeTypeAndValue(pair);
  size_t low = 0;
  size_t high = members.size();
  while (low < high) {
    const size_t middle = low + (high - low) / 2;
    if (CompareSetMembers(EncodeAttributeTypeAndValue(members[middle]), encoding) < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  members.insert(members.begin() + static_cast<std::ptrdiff_t>(low), std::move(pair));
}

void RelativeDistinguishedName::AddMember(const AttributeTypeAndValue& pair) {
  AddMember(AttributeTypeAndValue(pair));
}

// ----------------------------------------------------------------- Encoders

// AttributeTypeAndValue ::= SEQUENCE { type OBJECT IDENTIFIER, value ANY }
//
// A pair and a set of pairs take no plan slots: their content sizes are
// the identifier's and the values' lengths, which cost less to add up
// again while writing than a slot costs to record and read back, and a
// name has a dozen of them. A set is written whole into room reserved for
// it, one bounds check for its headers, identifiers and values. The
// helpers are inline so that both passes walk a name's pairs in one loop
// each, without a call per set or pair.
namespace {

inline uint64_t PairContentSize(const AttributeTypeAndValue& pair) {
  return EncodedSize(pair.type, nullptr) + pair.value.length();
}

inline uint64_t SetContentSize(const RelativeDistinguishedName& rdn) {
  uint64_t content = 0;
  for (const AttributeTypeAndValue& pair : rdn.members) content += ItemSize(PairContentSize(pair));
  return content;
}

inline uint8_t* PutPair(uint8_t* out, const AttributeTypeAndValue& pair) {
  out = PutHeader(out, kTagSequence, PairContentSize(pair));
  out = PutObjectId(out, pair.type);
  return PutBytes(out, pair.value.span());
}

inline void WriteSet(const RelativeDistinguishedName& rdn, DerWriter* writer) {
  const uint64_t content = SetContentSize(rdn);
  writer->WriteInPlace(ItemSize(content), [&rdn, content](uint8_t* out) {
    out = PutHeader(out, kTagSet, content);
    for (const AttributeTypeAndValue& pair : rdn.members) out = PutPair(out, pair);
    return out;
  });
}

}  // namespace

uint64_t EncodedSize(const AttributeTypeAndValue& pair, EncodingPlan*) {
  return ItemSize(PairContentSize(pair));
}

void Write(const AttributeTypeAndValue& pair, EncodingPlan*, DerWriter* writer) {
  writer->WriteInPlace(ItemSize(PairContentSize(pair)),
                       [&pair](uint8_t* out) { return PutPair(out, pair); });
}

// RelativeDistinguishedName ::= SET OF AttributeTypeAndValue, in the
// members' stored order.
uint64_t EncodedSize(const RelativeDistinguishedName& rdn, EncodingPlan*) {
  return ItemSize(SetContentSize(rdn));
}

void Write(const RelativeDistinguishedName& rdn, EncodingPlan*, DerWriter* writer) {
  WriteSet(rdn, writer);
}

// RDNSequence ::= SEQUENCE OF RelativeDistinguishedName
uint64_t EncodedSize(const RDNSequence& sequence, EncodingPlan* plan) {
  const size_t slot = plan->Open();
  uint64_t content = 0;
  for (const RelativeDistinguishedName& rdn : sequence.rdns) {
    content += ItemSize(SetContentSize(rdn));
  }
  return plan->Close(slot, content);
}

void Write(const RDNSequence& sequence, EncodingPlan* plan, DerWriter* writer) {
  writer->WriteHeader(kTagSequence, plan->Next());
  for (const RelativeDistinguishedName& rdn : sequence.rdns) WriteSet(rdn, writer);
}

// Name ::= CHOICE { rdnSequence RDNSequence }; without one, an empty
// sequence.
uint64_t EncodedSize(const Name& name, EncodingPlan* plan) {
  if (name.rdnSequence.has_value()) return EncodedSize(*name.rdnSequence, plan);
  return EncodedSize(RDNSequence(), plan);
}

void Write(const Name& name, EncodingPlan* plan, DerWriter* writer) {
  if (name.rdnSequence.has_value()) return Write(*name.rdnSequence, plan, writer);
  Write(RDNSequence(), plan, writer);
}

ByteString EncodeAttributeTypeAndValue(const AttributeTypeAndValue& pair) {
  return EncodeDer(pair);
}

ByteString EncodeRelativeDistinguishedName(const RelativeDistinguishedName& rdn) {
  return EncodeDer(rdn);
}

ByteString EncodeRDNSequence(const RDNSequence& sequence) { return EncodeDer(sequence); }

ByteString EncodeName(const Name& name) { return EncodeDer(name); }

// ----------------------------------------------------------------- Decoders

AttributeTypeAndValue DecodeAttributeTypeAndValue(std::span<const uint8_t> item) {
  AttributeTypeAndValue out;
  // AttributeTypeAndValue ::= SEQUENCE {
  const DerView content = DerReader(item).ReadContent(kTagSequence, kNameContent);
  if (content.status != 0) {
    out.status = content.status;
    return out;
  }
  DerReader reader(content.bytes);
  //   type OBJECT IDENTIFIER,
  const DerElement type = reader.ReadElement();
  if (type.status != 0) {
    out.status = type.status;
    return out;
  }
  out.type = DecodeObjectId(type.element);
  if (out.type.status != 0) {
    out.status = out.type.status;
    return out;
  }
  //   value ANY DEFINED BY type }
  // A SEQUENCE that ends after the type is malformed: there is no value.
  const DerElement value = reader.ReadElement();
  if (value.status != 0) {
    out.status = value.status;
    return out;
  }
  out.value = ByteString(value.element);
  if (out.value.status != 0) {
    out.status = out.value.status;
  }
  // Elements after the value are ignored.
  return out;
}

RelativeDistinguishedName DecodeRelativeDistinguishedName(std::span<const uint8_t> item) {
  RelativeDistinguishedName out;
  // RelativeDistinguishedName ::= SET OF AttributeTypeAndValue
  out.status = DecodeSequenceOf(DerReader(item).ReadContent(kTagSet, kNameContent), &out.members,
                                [](std::span<const uint8_t> element, AttributeTypeAndValue* pair) {
                                  *pair = DecodeAttributeTypeAndValue(element);
                                  return pair->status;
                                });
  // Members decoded before a failure stay, in their sorted order.
  SortMembers(&out.members);
  return out;
}

RDNSequence DecodeRDNSequence(std::span<const uint8_t> item) {
  RDNSequence out;
  // RDNSequence ::= SEQUENCE OF RelativeDistinguishedName
  out.status =
      DecodeSequenceOf(DerReader(item).ReadContent(kTagSequence, kNameContent), &out.rdns,
                       [](std::span<const uint8_t> element, RelativeDistinguishedName* rdn) {
                         *rdn = DecodeRelativeDistinguishedName(element);
                         return rdn->status;
                       });
  return out;
}

Name DecodeName(std::span<const uint8_t> item) {
  Name out;
  // Name ::= CHOICE { rdnSequence RDNSequence }
  RDNSequence sequence = DecodeRDNSequence(item);
  if (sequence.status != 0) {
    out.status = sequence.status;
    return out;
  }
  out.rdnSequence = std::move(sequence);
  return out;
}

}  // namespace orrery
