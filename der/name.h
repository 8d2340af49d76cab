// Distinguished names: a SEQUENCE OF relative distinguished names, each a
// SET OF attribute type-and-value pairs.
//
// Attribute values are kept as their complete DER elements, undecoded.
// Names are compared by their encodings (EncodeName, then Equals): no case
// folding, no space normalisation, no matching across string types.
//
// The members of a relative distinguished name are always held in
// ascending order of their DER encodings (ByteString::GreaterThan order),
// whatever order the input had, so a decoded and re-encoded name has its
// SET members sorted. A pair equal to one already present goes before it;
// duplicates stay.
#ifndef ORRERY_DER_NAME_H_
#define ORRERY_DER_NAME_H_

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "der/byte_string.h"
#include "der/object_id.h"
#include "platform/status_codes.h"

namespace orrery {

class DerWriter;
class EncodingPlan;

// AttributeTypeAndValue ::= SEQUENCE { type OBJECT IDENTIFIER, value ANY }
struct AttributeTypeAndValue {
  StatusCode status = 0;
  ObjectId type;
  // The whole DER element of the value (identifier, length, content).
  ByteString value;
};

// RelativeDistinguishedName ::= SET OF AttributeTypeAndValue
struct RelativeDistinguishedName {
  // AddMember inserts a copy of the pair at its place in the sorted order:
  // before the first member whose encoding it is not greater than, or at
  // the end. The place is found by binary search.
  void AddMember(const AttributeTypeAndValue& pair);
  void AddMember(AttributeTypeAndValue&& pair);

  StatusCode status = 0;
  std::vector<AttributeTypeAndValue> members;  // ascending by encoding
};

// RDNSequence ::= SEQUENCE OF RelativeDistinguishedName
struct RDNSequence {
  // AppendRdn appends a copy at the end.
  void AppendRdn(const RelativeDistinguishedName& rdn) { rdns.push_back(rdn); }
  void AppendRdn(RelativeDistinguishedName&& rdn) { rdns.push_back(std::move(rdn)); }

  StatusCode status = 0;
  std::vector<RelativeDistinguishedName> rdns;  // in the order of the encoding
};

// Name ::= CHOICE { rdnSequence RDNSequence }
struct Name {
  StatusCode status = 0;
  uint32_t kind = 0;  // always 0: rdnSequence is the only alternative
  // Absent in a new Name and after a failed decoding.
  std::optional<RDNSequence> rdnSequence;
};

// Encoders write minimal definite lengths and the members in their stored
// order; they fail only as ByteString allocation fails.
[[nodiscard]] ByteString EncodeAttributeTypeAndValue(const AttributeTypeAndValue& pair);
[[nodiscard]] ByteString EncodeRelativeDistinguishedName(const RelativeDistinguishedName& rdn);
[[nodiscard]] ByteString EncodeRDNSequence(const RDNSequence& sequence);
// EncodeName: a Name without an rdnSequence encodes as 30 00.
[[nodiscard]] ByteString EncodeName(const Name& name);

// EncodedSize / Write (der/der_writer.h): the same bytes, for the encoders
// of the structures that hold names.
[[nodiscard]] uint64_t EncodedSize(const AttributeTypeAndValue& pair, EncodingPlan* plan);
void Write(const AttributeTypeAndValue& pair, EncodingPlan* plan, DerWriter* writer);
[[nodiscard]] uint64_t EncodedSize(const RelativeDistinguishedName& rdn, EncodingPlan* plan);
void Write(const RelativeDistinguishedName& rdn, EncodingPlan* plan, DerWriter* writer);
[[nodiscard]] uint64_t EncodedSize(const RDNSequence& sequence, EncodingPlan* plan);
void Write(const RDNSequence& sequence, EncodingPlan* plan, DerWriter* writer);
[[nodiscard]] uint64_t EncodedSize(const Name& name, EncodingPlan* plan);
void Write(const Name& name, EncodingPlan* plan, DerWriter* writer);

// Decoders. Status kMalformedDer, passed up unchanged from pair to RDN to
// sequence to name, for: a wrong identifier (name or pair not a SEQUENCE,
// RDN not a SET, type not an OBJECT IDENTIFIER, or a malformed one), an
// empty or truncated item, a length of more than four octets, an element
// running past its container, a pair with fewer than two elements.
// Elements of a pair after the second are ignored. What was decoded before
// a failure stays (members of an RDN, RDNs of a sequence); a Name that
// fails has no rdnSequence.
[[nodiscard]] AttributeTypeAndValue DecodeAttributeTypeAndValue(std::span<const uint8_t> item);
[[nodiscard]] RelativeDistinguishedName DecodeRelativeDistinguishedName(
    std::span<const uint8_t> item);
[[nodiscard]] RDNSequence DecodeRDNSequence(std::span<const uint8_t> item);
[[nodiscard]] Name DecodeName(std::span<const uint8_t> item);

}  // namespace orrery

#endif  // ORRERY_DER_NAME_H_
