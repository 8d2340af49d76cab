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
