/*
 * Decodes a DER AlgorithmIdentifier into its object identifier and the raw element of its
 * parameters, encodes one back, and builds constant identifiers on first use as function-local
 * statics. Each decoding step that fails copies its status into the result and returns, leaving
 * set the fields read before it. EncodedSize and Write both size the content through ContentSize,
 * so the header length matches the bytes written.
 */
#include "der/algorithm_identifier.h"

#include "der/der_primitives.h"
#include "der/der_reader.h"
#include "der/der_writer.h"
#include "der/oid_constants.h"

namespace orrery {

AlgorithmIdentifier DecodeAlgorithmIdentifier(std::span<const uint8_t> item) {
  AlgorithmIdentifier out;
  // AlgorithmIdentifier ::= SEQUENCE {
  const DerView content = SequenceContentView(item);
  if (content.status != 0) {
    out.status = content.status;
    return out;
  }
  DerReader reader(content.bytes);
  //   algorithm OBJECT IDENTIFIER,
  const DerElement algorithm = reader.ReadElement();
  if (algorithm.status != 0) {
    out.status = algorithm.status;
    return out;
  }
  out.algorithm = DecodeObjectId(algorithm.element);
  if (out.algorithm.status != 0) {
    out.status = out.algorithm.status;
    return out;
  }
  //   parameters ANY OPTIONAL }
  if (!reader.AtEnd()) {
    // hasParameters is set before the element is read, so a parameters element that runs past the
    // input still reports 1 along with the error.
    out.hasParameters = 1;
    const DerElement parameters = reader.ReadElement();
    if (parameters.status != 0) {
      out.status = parameters.status;
      return out;
    }
    // The whole element, tag and length included, is kept, so it re-encodes as it came; only the
    // outer header is rewritten, e.g. a long-form 81 07 comes back as 07.
    out.parameters = ByteString(parameters.element);
  }
  // Elements after the parameters are ignored.
  return out;
}

// AlgorithmIdentifier ::= SEQUENCE { algorithm, parameters OPTIONAL }
//
// No plan slot: the content size is the identifier's and the parameters'
// lengths, cheaper to add up again while writing than to record.
namespace {

uint64_t ContentSize(const AlgorithmIdentifier& value) {
  return EncodedSize(value.algorithm, nullptr) +
         (value.hasParameters != 0 ? value.parameters.length() : 0);
}

}  // namespace

uint64_t EncodedSize(const AlgorithmIdentifier& value, EncodingPlan*) {
  return ItemSize(ContentSize(value));
}

void Write(const AlgorithmIdentifier& value, EncodingPlan*, DerWriter* writer) {
  const uint64_t content = ContentSize(value);
  // Each Put call returns the position after what it wrote, so header, identifier and parameters
  // follow one another in the ItemSize(content) bytes reserved.
  writer->WriteInPlace(ItemSize(content), [&value, content](uint8_t* out) {
    out = PutObjectId(PutHeader(out, kTagSequence, content), value.algorithm);
    return value.hasParameters != 0 ? PutBytes(out, value.parameters.span()) : out;
  });
}

ByteString EncodeAlgorithmIdentifier(const AlgorithmIdentifier& value) { return EncodeDer(value); }

namespace alg {

const AlgorithmIdentifier& sha1Identifier() {
  static const AlgorithmIdentifier value(oid::id_sha1(), DerNull());
  return value;
}

const AlgorithmIdentifier& rsaEncryptionWithNull() {
  static const AlgorithmIdentifier value(oid::rsaEncryption(), DerNull());
  return value;
}

const AlgorithmIdentifier& sha1WithRSAEncryptionWithNull() {
  static const AlgorithmIdentifier value(oid::sha1WithRSAEncryption(), DerNull());
  return value;
}

// sha1Identifier's own static is built first; its 11-byte encoding plus the 11-byte id-mgf1
// element gives a content size of 22.
const AlgorithmIdentifier& mgf1SHA1Identifier() {
  // The parameters are the encoding of the SHA-1 identifier itself.
  static const AlgorithmIdentifier value(oid::id_mgf1(),
                                         EncodeAlgorithmIdentifier(sha1Identifier()));
  return value;
}

const AlgorithmIdentifier& pSpecifiedEmpty() {
  static const AlgorithmIdentifier value(oid::id_pSpecified(), DerEmptyOctetString());
  return value;
}

const AlgorithmIdentifier& hmacWithSHA1WithNull() {
  static const AlgorithmIdentifier value(oid::id_hmacWithSHA1(), DerNull());
  return value;
}

const AlgorithmIdentifier& desCBCWithNull() {
  static const AlgorithmIdentifier value(oid::desCBC(), DerNull());
  return value;
}

}  // namespace alg
}  // namespace orrery
