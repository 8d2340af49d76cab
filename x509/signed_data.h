// The signed shape that certificates and revocation lists share:
//   SEQUENCE { toBeSigned ..., signatureAlgorithm AlgorithmIdentifier,
//              signatureValue BIT STRING }
// Only the to-be-signed part differs; it is decoded by the caller's
// callback, inlined into the one walk here. Not for use outside x509/.
#ifndef ORRERY_X509_SIGNED_DATA_H_
#define ORRERY_X509_SIGNED_DATA_H_

#include <cstdint>
#include <span>

#include "der/algorithm_identifier.h"
#include "der/der_primitives.h"
#include "der/der_reader.h"
#include "platform/status_codes.h"

namespace orrery::x509_internal {

// DecodeSignatureFields: the signatureAlgorithm and signatureValue
// elements at the reader's cursor, into *algorithm and *signature_value.
// Returns the first failure: kMalformedDer for a missing element or one
// running past the content, else the failure of DecodeAlgorithmIdentifier
// or DecodeBitString. Anything after the signature value is not read.
[[nodiscard]] StatusCode DecodeSignatureFields(DerReader* reader, AlgorithmIdentifier* algorithm,
                                               BitString* signature_value);

// DecodeSignedData: the signed structure in `item`. decode_to_be_signed
// (a callable taking the to-be-signed element as a span and returning its
// status) runs first; then the algorithm and the signature value. Returns
// the first failure: kMalformedDer for an item that is not a SEQUENCE or a
// missing element, the callback's status, or DecodeSignatureFields'. The
// fields decoded before a failure keep their values. Bytes after the
// signature value, inside or after the SEQUENCE, are ignored.
template <typename DecodeToBeSigned>
[[nodiscard]] StatusCode DecodeSignedData(std::span<const uint8_t> item,
                                          DecodeToBeSigned&& decode_to_be_signed,
                                          AlgorithmIdentifier* algorithm,
                                          BitString* signature_value) {
  // SIGNED ::= SEQUENCE {
  const DerView content = SequenceContentView(item);
  if (content.status != 0) return content.status;
  DerReader reader(content.bytes);
  //   toBeSigned ...,
  const DerElement to_be_signed = reader.ReadElement();
  if (to_be_signed.status != 0) return to_be_signed.status;
  const StatusCode status = decode_to_be_signed(to_be_signed.element);
  if (status != 0) return status;
  //   signatureAlgorithm AlgorithmIdentifier, signatureValue BIT STRING }
  return DecodeSignatureFields(&reader, algorithm, signature_value);
}

}  // namespace orrery::x509_internal

#endif  // ORRERY_X509_SIGNED_DATA_H_
