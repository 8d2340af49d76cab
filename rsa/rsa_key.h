// RSA key values and their PKCS #1 DER forms.
//
// Public keys arrive from callers and from certificates as DER RSAPublicKey
// and are decoded here; key generation builds both keys and writes them out.
// There is no private-key decoder: a private key exists only between its
// generation and its encoding.
//
// This library sits below the X.509 layer (public-key information stores an
// RSAPublicKey) and uses only der/ and crypto/; signatures, which need
// AlgorithmIdentifier, live in pkcs1.h above it.
#ifndef ORRERY_RSA_RSA_KEY_H_
#define ORRERY_RSA_RSA_KEY_H_

#include <cstdint>
#include <span>

#include "crypto/big_integer.h"
#include "der/byte_string.h"
#include "platform/status_codes.h"

namespace orrery {

// RsaPublicKey: n and e. A decoded key is usable only when `status` is 0;
// callers pass a non-zero status on unchanged as their own result.
struct RsaPublicKey {
  StatusCode status = 0;
  BigInteger modulus;
  BigInteger publicExponent;
};

// RsaPrivateKey: a two-prime key with its CRT values. When `crtForm` is
// non-zero the private operation uses prime1, prime2, exponent1, exponent2
// and coefficient. The secret integers are wiped when the value is
// destroyed.
struct RsaPrivateKey {
  RsaPrivateKey() = default;
  RsaPrivateKey(const RsaPrivateKey&) = default;
  RsaPrivateKey& operator=(const RsaPrivateKey&) = default;
  ~RsaPrivateKey();

  StatusCode status = 0;
  int32_t crtForm = 2;
  int32_t version = 0;
  BigInteger modulus;
  BigInteger publicExponent;
  BigInteger privateExponent;
  BigInteger prime1;
  BigInteger prime2;
  BigInteger exponent1;    // d mod (p - 1)
  BigInteger exponent2;    // d mod (q - 1)
  BigInteger coefficient;  // q^-1 mod p
};

// EncodeRSAPublicKey: SEQUENCE { modulus INTEGER, publicExponent INTEGER }
// with minimal two's complement integers (a modulus with its top bit set
// gets a 00 byte in front). Does not fail.
[[nodiscard]] ByteString EncodeRSAPublicKey(const RsaPublicKey& key);

// DecodeRSAPublicKey: the key of a DER RSAPublicKey. Lenient as the system
// is: the INTEGER tags are not tested (a SubjectPublicKeyInfo given here
// decodes, to a key made of its algorithm identifier and its BIT STRING),
// elements after the exponent are ignored, and the modulus and exponent are
// read as unsigned numbers. Status: kMalformedDer when the input is not a
// SEQUENCE, ends before the exponent or has an element running past its
// end; kIntegerTooLarge for an integer of more than 320 content bytes
// (moduli of 2560 bits and more, whose INTEGER needs a sign byte).
[[nodiscard]] RsaPublicKey DecodeRSAPublicKey(const ByteString& der);
[[nodiscard]] RsaPublicKey DecodeRSAPublicKey(std::span<const uint8_t> der);

// EncodeRSAPrivateKey: the PKCS #1 RSAPrivateKey without otherPrimeInfos:
// SEQUENCE { version, modulus, publicExponent, privateExponent, prime1,
// prime2, exponent1, exponent2, coefficient }. Does not fail.
[[nodiscard]] ByteString EncodeRSAPrivateKey(const RsaPrivateKey& key);

}  // namespace orrery

#endif  // ORRERY_RSA_RSA_KEY_H_
