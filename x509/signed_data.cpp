/*
 * Decodes the two fields that end a signed structure, the algorithm identifier and then the
 * signature bit string, from a reader placed just after the to-be-signed element. It returns the
 * first failure, and the outputs after that failure stay untouched.
 */
#include "x509/signed_data.h"

namespace orrery::x509_internal {

StatusCode DecodeSignatureFields(DerReader* reader, AlgorithmIdentifier* algorithm,
                                 BitString* signature_value) {
  //   signatureAlgorithm AlgorithmIdentifier,
  const DerElement algorithm_element = reader->ReadElement();
  if (algorithm_element.status != 0) return algorithm_element.status;
  *algorithm = DecodeAlgorithmIdentifier(algorithm_element.element);
  if (algorithm->status != 0) return algorithm->status;
  //   signatureValue BIT STRING }
  const DerElement signature = reader->ReadElement();
  if (signature.status != 0) return signature.status;
  *signature_value = DecodeBitString(signature.element);
  return signature_value->status;
}

}  // namespace orrery::x509_internal
