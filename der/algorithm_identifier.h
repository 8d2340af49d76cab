// AlgorithmIdentifier: an algorithm's object identifier and its parameters,
// with its DER codec and the system's constant identifiers.
//
// The parameters are kept as their complete DER element, undecoded, so a
// decoded identifier re-encodes to the bytes it came from.
#ifndef ORRERY_DER_ALGORITHM_IDENTIFIER_H_
#define ORRERY_DER_ALGORITHM_IDENTIFIER_H_

#include <cstdint>
#include <span>

#include "der/byte_string.h"
#include "der/object_id.h"
#include "platform/status_codes.h"

namespace orrery {

class DerWriter;
class EncodingPlan;

// AlgorithmIdentifier ::= SEQUENCE { algorithm OBJECT IDENTIFIER,
//                                    parameters ANY OPTIONAL }
struct AlgorithmIdentifier {
  AlgorithmIdentifier() = default;
  // AlgorithmIdentifier: `algorithm` with `parameters` (a complete DER
  // element, e.g. DerNull()), hasParameters 1, status 0.
  AlgorithmIdentifier(const ObjectId& algorithm_in, const ByteString& parameters_in)
      : hasParameters(1), algorithm(algorithm_in), parameters(parameters_in) {}

  StatusCode status = 0;
  uint32_t hasParameters = 0;
  ObjectId algorithm;
  // The whole DER element of the parameters (05 00 for NULL); empty when
  // hasParameters is 0.
  ByteString parameters;
};

// DecodeAlgorithmIdentifier: the identifier of a DER AlgorithmIdentifier.
// Only the element after the object identifier is kept as parameters;
// anything after it is ignored. kMalformedDer for: not a SEQUENCE, no
// object identifier or a malformed one, an element running past the input.
[[nodiscard]] AlgorithmIdentifier DecodeAlgorithmIdentifier(std::span<const uint8_t> item);

// EncodeAlgorithmIdentifier: the SEQUENCE of the object identifier and,
// when hasParameters is non-zero, the parameters' bytes as they are.
[[nodiscard]] ByteString EncodeAlgorithmIdentifier(const AlgorithmIdentifier& value);
// EncodedSize / Write (der/der_writer.h): the same bytes, for the encoders
// of the structures that hold an identifier.
[[nodiscard]] uint64_t EncodedSize(const AlgorithmIdentifier& value, EncodingPlan* plan);
void Write(const AlgorithmIdentifier& value, EncodingPlan* plan, DerWriter* writer);

// The constant identifiers, each built on first use and never modified.
// Every one has parameters.
namespace alg {

// sha1Identifier: id-sha1 with NULL parameters.
const AlgorithmIdentifier& sha1Identifier();
// rsaEncryptionWithNull: rsaEncryption with NULL parameters (the key
// algorithm of every key this system makes).
const AlgorithmIdentifier& rsaEncryptionWithNull();
// sha1WithRSAEncryptionWithNull: sha1WithRSAEncryption with NULL parameters.
const AlgorithmIdentifier& sha1WithRSAEncryptionWithNull();
// mgf1SHA1Identifier: id-mgf1 whose parameters are the DER of
// sha1Identifier (30 09 06 05 2B 0E 03 02 1A 05 00).
const AlgorithmIdentifier& mgf1SHA1Identifier();
// pSpecifiedEmpty: id-pSpecified with an empty OCTET STRING (04 00).
const AlgorithmIdentifier& pSpecifiedEmpty();
// hmacWithSHA1WithNull: id-hmacWithSHA1 with NULL parameters.
const AlgorithmIdentifier& hmacWithSHA1WithNull();
// desCBCWithNull: desCBC with NULL parameters.
const AlgorithmIdentifier& desCBCWithNull();

}  // namespace alg
}  // namespace orrery

#endif  // ORRERY_DER_ALGORITHM_IDENTIFIER_H_
