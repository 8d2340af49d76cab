// SubjectPublicKeyInfo: a public key and its algorithm, with its DER codec.
//
// Dependencies run one way: this header uses rsa/rsa_key.h (to store an
// RsaPublicKey), and the RSA key code does not use X.509.
#ifndef ORRERY_X509_SUBJECT_PUBLIC_KEY_INFO_H_
#define ORRERY_X509_SUBJECT_PUBLIC_KEY_INFO_H_

#include <cstdint>
#include <span>

#include "der/algorithm_identifier.h"
#include "der/byte_string.h"
#include "der/der_primitives.h"
#include "platform/status_codes.h"
#include "rsa/rsa_key.h"

namespace orrery {

class DerWriter;
class EncodingPlan;

// SubjectPublicKeyInfo ::= SEQUENCE { algorithm AlgorithmIdentifier,
//                                     subjectPublicKey BIT STRING }
// A new value has status 0, an empty algorithm and an empty bit string.
struct SubjectPublicKeyInfo {
  // SetAlgorithm: `algorithm` becomes a copy of `value` (all of it: an
  // identifier without arcs replaces the one held).
  void SetAlgorithm(const AlgorithmIdentifier& value);
  // SetPublicKey: subjectPublicKey becomes the DER RSAPublicKey of `key`
  // (EncodeRSAPublicKey), with 0 unused bits.
  void SetPublicKey(const RsaPublicKey& key);

  StatusCode status = 0;
  AlgorithmIdentifier algorithm;
  // For RSA the bytes are the DER of an RSAPublicKey.
  BitString subjectPublicKey;
};

// DecodeSubjectPublicKeyInfo: the algorithm and key of a DER
// SubjectPublicKeyInfo. Status: kMalformedDer for an item that is not a
// SEQUENCE, that ends before either element, whose element runs past it,
// or whose key is not a well-formed BIT STRING; the algorithm identifier's
// own failure.
[[nodiscard]] SubjectPublicKeyInfo DecodeSubjectPublicKeyInfo(std::span<const uint8_t> item);

// EncodeSubjectPublicKeyInfo: SEQUENCE { algorithm, subjectPublicKey }.
[[nodiscard]] ByteString EncodeSubjectPublicKeyInfo(const SubjectPublicKeyInfo& value);
// EncodedSize / Write (der/der_writer.h): the same bytes, for the
// certificate's encoder.
[[nodiscard]] uint64_t EncodedSize(const SubjectPublicKeyInfo& value, EncodingPlan* plan);
void Write(const SubjectPublicKeyInfo& value, EncodingPlan* plan, DerWriter* writer);

}  // namespace orrery

#endif  // ORRERY_X509_SUBJECT_PUBLIC_KEY_INFO_H_
