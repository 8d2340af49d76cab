// PKCS #1 v1.5 signatures (RSASSA-PKCS1-v1_5) over MD2, MD5, SHA-1,
// SHA-256, SHA-384 and SHA-512.
//
// Verification recovers the encoded block from the signature, takes the
// digest algorithm from the DigestInfo inside it (never from the caller or
// a certificate), builds the block a correct signature over the message
// would give with EncodeEmsaPkcs1 (the function signing uses) and compares
// the two whole blocks. Nothing else is read from the recovered block, so
// a lenient or partial parse of it can never accept a forgery: trailing
// garbage, padding other than FF, a DigestInfo without its NULL parameters
// or a shortened digest all make the blocks differ.
//
// The digest therefore comes from the signature: a correct signature under
// any digest of the table verifies, whatever digest the caller had in mind.
//
// Dependencies: rsa_key.h below, der/algorithm_identifier.h (DigestInfo
// holds an AlgorithmIdentifier), crypto/ for digests and exponentiation.
#ifndef ORRERY_RSA_PKCS1_H_
#define ORRERY_RSA_PKCS1_H_

#include <cstdint>
#include <span>

#include "crypto/big_integer.h"
#include "crypto/crypto_buffer.h"
#include "der/algorithm_identifier.h"
#include "der/byte_string.h"
#include "der/der_primitives.h"
#include "der/object_id.h"
#include "platform/status_codes.h"
#include "rsa/rsa_key.h"

namespace orrery {

// DigestInfo: what a PKCS #1 v1.5 block says was signed.
//   DigestInfo ::= SEQUENCE { digestAlgorithm AlgorithmIdentifier,
//                             digest OCTET STRING }
struct DigestInfo {
  StatusCode status = 0;
  AlgorithmIdentifier digestAlgorithm;  // parameters 05 00 when built here
  CryptoBuffer digest;
};

// EncodeDigestInfo: the DER SEQUENCE of the algorithm identifier (its
// parameters written as they are) and the OCTET STRING of the digest.
[[nodiscard]] ByteString EncodeDigestInfo(const DigestInfo& info);

// DecodeDigestInfo: reads the algorithm identifier and the digest. Status:
// kMalformedDer for a wrong SEQUENCE, algorithm-identifier or OCTET STRING
// tag and for input that ends early; the algorithm identifier's own status.
// Bytes after the digest are ignored.
[[nodiscard]] DigestInfo DecodeDigestInfo(const ByteString& der);
[[nodiscard]] DigestInfo DecodeDigestInfo(std::span<const uint8_t> der);

// Pkcs1Digest: one digest that signatures can name.
struct Pkcs1Digest {
  const ObjectId& (*algorithm)();  // e.g. oid::id_sha256
  uint32_t digestLength;           // bytes
  // compute: writes the digest of the message into out[0, digestLength).
  void (*compute)(std::span<const uint8_t> message, std::span<uint8_t> out);
};

// Pkcs1Digests: the known digests in lookup order: SHA-1, MD5, MD2,
// SHA-256, SHA-512, SHA-384.
[[nodiscard]] std::span<const Pkcs1Digest> Pkcs1Digests();

// FindPkcs1Digest: the entry whose identifier has the same arcs, or nullptr.
[[nodiscard]] const Pkcs1Digest* FindPkcs1Digest(const ObjectId& algorithm);

// kMaxEmsaBlockLength: the longest block EncodeEmsaPkcs1 builds, k - 1 for
// the largest modulus a BigInteger holds.
inline constexpr uint32_t kMaxEmsaBlockLength = MaxLimbs * 4 - 1;

// EncodeEmsaPkcs1: the block 01 FF..FF 00 DigestInfo(digest, NULL, H(M)) of
// exactly block_length bytes (the PKCS #1 block without its leading 00, so
// signing and verification pass k - 1). The NULL parameters are written for
// every digest. On failure an empty buffer whose status is kUnknownDigest
// (digest not in the table), kEmsaBlockTooShort (block_length below the
// DigestInfo length + 10) or kPkcs1Failure (block_length above
// kMaxEmsaBlockLength, which no modulus needs).
[[nodiscard]] CryptoBuffer EncodeEmsaPkcs1(std::span<const uint8_t> message, uint32_t block_length,
                                           const ObjectId& digest);
[[nodiscard]] CryptoBuffer EncodeEmsaPkcs1(const CryptoBuffer& message, uint32_t block_length,
                                           const ObjectId& digest);

// RsaPublicOperation: x^e mod n. Zero with status kRsaPublicInputRange when
// x is negative or not below the modulus; zero with kPkcs1Failure for a key
// that cannot be exponentiated with (modulus even, zero or negative;
// exponent zero or negative).
[[nodiscard]] BigInteger RsaPublicOperation(const RsaPublicKey& key, const BigInteger& x);

// VerifyPkcs1: whether `signature` is a PKCS #1 v1.5 signature of `message`
// under `key` with a digest of the table. Returns 0, or:
// - kSignatureInvalid: a key that cannot verify anything (modulus even,
//   zero or negative, exponent zero or negative; rejected before any
//   exponentiation), a signature that is not exactly k bytes (k the byte
//   length of the modulus), a signature integer not below the modulus, a
//   block with no zero separator or no DigestInfo after it, or blocks that
//   differ;
// - kModulusTooShort: the modulus is too short for the digest named;
// - kPkcs1Failure: the signature names a digest not in the table.
// The key's own status is not looked at (VerifyRsaSignature does that).
[[nodiscard]] StatusCode VerifyPkcs1(const RsaPublicKey& key, std::span<const uint8_t> message,
                                     std::span<const uint8_t> signature);
[[nodiscard]] StatusCode VerifyPkcs1(const RsaPublicKey& key, const CryptoBuffer& message,
                                     const CryptoBuffer& signature);

// VerifyRsaSignature: the entry point of every verification. Returns
// kSignatureNotWholeBytes for a bit string that is not a whole number of
// bytes, else the key's status when it is non-zero (a key that did not
// decode), else VerifyPkcs1 of the first bitCount / 8 bytes.
[[nodiscard]] StatusCode VerifyRsaSignature(const RsaPublicKey& key, const ByteString& message,
                                            const BitString& signature);

// VerifySignatureBothForms: verification of a signature given either as raw
// bytes or as a whole DER BIT STRING (e.g. a certificate's signatureValue).
// When the input does not decode as a BIT STRING, it is verified as raw
// bytes. Otherwise the decoded form is verified first; on failure the raw
// form is tried, and when both fail the decoded form's status is returned.
[[nodiscard]] StatusCode VerifySignatureBothForms(const RsaPublicKey& key,
                                                  const ByteString& message,
                                                  std::span<const uint8_t> signature_input);

}  // namespace orrery

#endif  // ORRERY_RSA_PKCS1_H_
