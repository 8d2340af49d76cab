#include "der/name.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "der/der_primitives.h"
#include "der/der_reader.h"
#include "der/der_writer.h"

namespace orrery {
namespace {

DerView Failed() { return DerView{kMalformedDer, {}}; }

// The content of a SEQUENCE or SET item: every byte after the header.
// kMalformedDer for another identifier, a truncated header, more than four
// length octets, or a declared length that runs past the item.
DerView ConstructedContent(std::span<const uint8_t> item, uint8_t tag) {
  DerReader reader(item);
  const DerHeader header = reader.ReadHeader(LongLengths::kAtMostFour);
  if (header.status != 0 || header.tag != tag || header.contentLength > reader.remaining()) {
    return Failed();
  }
  // Leniency: a declared length shorter than what follows is not an
  // error; the bytes after it are walked as further elements, as the
  // system has always read names.
  return DerView{0, reader.ReadRest()};
}

// The number of elements a walk of `content` will meet before its end or
// its first malformed element, to size the vectors once.
size_t CountElements(std::span<const uint8_t> content) {
  size_t count = 0;
  for (uint32_t offset = 0; offset < content.size(); ++count) {
    if (NextElementView(content, &offset).status != 0) break;
  }
  return count;
}

// The order of DER SET members: unsigned bytes, a proper prefix first
// (ByteString::GreaterThan's order). Negative, zero or positive.
int Compare(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  const size_t common = std::min(a.size(), b.size());
  if (common != 0) {
    const int order = std::memcmp(a.data(), b.data(), common);
    if (order != 0) return order;
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// Puts decoded members into their sorted order. Inserting them one by one,
// each before the first member its encoding is not greater than, gives
// them ascending by encoding with equal encodings in reverse order of
// arrival; a sort on (encoding, arrival descending) gives the same list
// while encoding each member once and moving each once.
void SortMembers(std::vector<AttributeTypeAndValue>* members) {
  const size_t count = members->size();
  if (count < 2) return;
  std::vector<ByteString> encodings;
  encodings.reserve(count);
  for (const AttributeTypeAndValue& pair : *members) {
    encodings.push_back(EncodeAttributeTypeAndValue(pair));
  }
  std::vector<uint32_t> order(count);
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(), [&encodings](uint32_t a, uint32_t b) {
    const int comparison = Compare(encodings[a].span(), encodings[b].span());
    return comparison != 0 ? comparison < 0 : a > b;
  });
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
    if (Compare(EncodeAttributeTypeAndValue(members[middle]).span(), encoding.span()) < 0) {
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
uint64_t EncodedSize(const AttributeTypeAndValue& pair, EncodingPlan* plan) {
  const size_t slot = plan->Open();
  return plan->Close(slot, EncodedSize(pair.type, plan) + pair.value.length());
}

void Write(const AttributeTypeAndValue& pair, EncodingPlan* plan, DerWriter* writer) {
  writer->WriteHeader(kTagSequence, plan->Next());
  Write(pair.type, plan, writer);
  writer->WriteBytes(pair.value.span());
}

// RelativeDistinguishedName ::= SET OF AttributeTypeAndValue, in the
// members' stored order.
uint64_t EncodedSize(const RelativeDistinguishedName& rdn, EncodingPlan* plan) {
  const size_t slot = plan->Open();
  uint64_t content = 0;
  for (const AttributeTypeAndValue& pair : rdn.members) content += EncodedSize(pair, plan);
  return plan->Close(slot, content);
}

void Write(const RelativeDistinguishedName& rdn, EncodingPlan* plan, DerWriter* writer) {
  writer->WriteHeader(kTagSet, plan->Next());
  for (const AttributeTypeAndValue& pair : rdn.members) Write(pair, plan, writer);
}

// RDNSequence ::= SEQUENCE OF RelativeDistinguishedName
uint64_t EncodedSize(const RDNSequence& sequence, EncodingPlan* plan) {
  const size_t slot = plan->Open();
  uint64_t content = 0;
  for (const RelativeDistinguishedName& rdn : sequence.rdns) content += EncodedSize(rdn, plan);
  return plan->Close(slot, content);
}

void Write(const RDNSequence& sequence, EncodingPlan* plan, DerWriter* writer) {
  writer->WriteHeader(kTagSequence, plan->Next());
  for (const RelativeDistinguishedName& rdn : sequence.rdns) Write(rdn, plan, writer);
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
  const DerView content = ConstructedContent(item, kTagSequence);
  if (content.status != 0) {
    out.status = content.status;
    return out;
  }
  uint32_t offset = 0;
  //   type OBJECT IDENTIFIER,
  const DerView type = NextElementView(content.bytes, &offset);
  if (type.status != 0) {
    out.status = type.status;
    return out;
  }
  out.type = DecodeObjectId(type.bytes);
  if (out.type.status != 0) {
    out.status = out.type.status;
    return out;
  }
  //   value ANY DEFINED BY type }
  // A SEQUENCE that ends after the type is malformed: there is no value.
  const DerView value = NextElementView(content.bytes, &offset);
  if (value.status != 0) {
    out.status = value.status;
    return out;
  }
  out.value = ByteString(value.bytes);
  if (out.value.status != 0) {
    out.status = out.value.status;
  }
  // Elements after the value are ignored.
  return out;
}

AttributeTypeAndValue DecodeAttributeTypeAndValue(const ByteString& item) {
  return DecodeAttributeTypeAndValue(item.span());
}

RelativeDistinguishedName DecodeRelativeDistinguishedName(std::span<const uint8_t> item) {
  RelativeDistinguishedName out;
  // RelativeDistinguishedName ::= SET OF AttributeTypeAndValue
  const DerView content = ConstructedContent(item, kTagSet);
  if (content.status != 0) {
    out.status = content.status;
    return out;
  }
  for (uint32_t offset = 0; offset < content.bytes.size();) {
    const DerView element = NextElementView(content.bytes, &offset);
    if (element.status != 0) {
      out.status = element.status;
      break;
    }
    AttributeTypeAndValue pair = DecodeAttributeTypeAndValue(element.bytes);
    if (pair.status != 0) {
      out.status = pair.status;
      break;
    }
    if (out.members.empty() && offset < content.bytes.size()) {
      // Most RDNs hold one member; only a larger SET is counted first.
      out.members.reserve(1 + CountElements(content.bytes.subspan(offset)));
    }
    out.members.push_back(std::move(pair));
  }
  // Members decoded before a failure stay, in their sorted order.
  SortMembers(&out.members);
  return out;
}

RelativeDistinguishedName DecodeRelativeDistinguishedName(const ByteString& item) {
  return DecodeRelativeDistinguishedName(item.span());
}

RDNSequence DecodeRDNSequence(std::span<const uint8_t> item) {
  RDNSequence out;
  // RDNSequence ::= SEQUENCE OF RelativeDistinguishedName
  const DerView content = ConstructedContent(item, kTagSequence);
  if (content.status != 0) {
    out.status = content.status;
    return out;
  }
  out.rdns.reserve(CountElements(content.bytes));
  for (uint32_t offset = 0; offset < content.bytes.size();) {
    const DerView element = NextElementView(content.bytes, &offset);
    if (element.status != 0) {
      out.status = element.status;
      return out;
    }
    RelativeDistinguishedName rdn = DecodeRelativeDistinguishedName(element.bytes);
    if (rdn.status != 0) {
      out.status = rdn.status;
      return out;
    }
    out.rdns.push_back(std::move(rdn));
  }
  return out;
}

RDNSequence DecodeRDNSequence(const ByteString& item) { return DecodeRDNSequence(item.span()); }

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

Name DecodeName(const ByteString& item) { return DecodeName(item.span()); }

}  // namespace orrery
