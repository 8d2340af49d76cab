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

uint64_t PairContentSize(const ByteString& type, const AttributeTypeAndValue& pair) {
  return uint64_t{type.length()} + pair.value.length();
}

// Appends the OBJECT IDENTIFIER encodings of the rdn's members to `types`
// and returns the content size of the SET.
uint64_t RdnContentSize(const RelativeDistinguishedName& rdn, std::vector<ByteString>* types) {
  uint64_t size = 0;
  for (const AttributeTypeAndValue& pair : rdn.members) {
    types->push_back(EncodeObjectId(pair.type));
    size += ItemSize(PairContentSize(types->back(), pair));
  }
  return size;
}

// Writes the rdn's SET, taking its members' type encodings from `types`
// starting at *next.
void WriteRdn(const RelativeDistinguishedName& rdn, uint64_t content_size,
              const std::vector<ByteString>& types, size_t* next, DerWriter* writer) {
  writer->WriteHeader(kTagSet, content_size);
  for (const AttributeTypeAndValue& pair : rdn.members) {
    const ByteString& type = types[(*next)++];
    writer->WriteItem(kTagSequence, {type, pair.value});
  }
}

ByteString EncodeRdns(std::span<const RelativeDistinguishedName> rdns) {
  std::vector<ByteString> types;
  std::vector<uint64_t> rdn_sizes;
  rdn_sizes.reserve(rdns.size());
  uint64_t content_size = 0;
  for (const RelativeDistinguishedName& rdn : rdns) {
    rdn_sizes.push_back(RdnContentSize(rdn, &types));
    content_size += ItemSize(rdn_sizes.back());
  }
  DerWriter writer(ItemSize(content_size));
  writer.WriteHeader(kTagSequence, content_size);
  size_t next = 0;
  for (size_t i = 0; i < rdns.size(); ++i) WriteRdn(rdns[i], rdn_sizes[i], types, &next, &writer);
  return writer.Finish();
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

ByteString EncodeAttributeTypeAndValue(const AttributeTypeAndValue& pair) {
  const ByteString type = EncodeObjectId(pair.type);
  return EncodeItem(kTagSequence, {type, pair.value});
}

ByteString EncodeRelativeDistinguishedName(const RelativeDistinguishedName& rdn) {
  std::vector<ByteString> types;
  types.reserve(rdn.members.size());
  const uint64_t content_size = RdnContentSize(rdn, &types);
  DerWriter writer(ItemSize(content_size));
  size_t next = 0;
  WriteRdn(rdn, content_size, types, &next, &writer);
  return writer.Finish();
}

ByteString EncodeRDNSequence(const RDNSequence& sequence) { return EncodeRdns(sequence.rdns); }

ByteString EncodeName(const Name& name) {
  if (!name.rdnSequence.has_value()) return EncodeRdns({});
  return EncodeRdns(name.rdnSequence->rdns);
}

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
