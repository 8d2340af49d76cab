/*
 * Converts RSA keys between their in-memory BigInteger form and PKCS #1 DER. Public keys are
 * written by EncodeRSAPublicKey and read back by DecodeRSAPublicKey. The decoder walks the
 * SEQUENCE content with one shared offset, stops at the first non-zero status and copies that
 * status into the returned key. Private keys are only encoded, and both the encoder and the
 * destructor wipe the secret integers with SecureZero.
 */
#include "rsa/rsa_key.h"

#include <array>

#include "crypto/crypto_buffer.h"
#include "der/der_primitives.h"
#include "der/der_writer.h"

namespace orrery {

// Each secret member is wiped in place across its whole struct size; modulus and publicExponent
// are public and are left as they are.
RsaPrivateKey::~RsaPrivateKey() {
  SecureZero(&privateExponent, sizeof(privateExponent));
  SecureZero(&prime1, sizeof(prime1));
  SecureZero(&prime2, sizeof(prime2));
  SecureZero(&exponent1, sizeof(exponent1));
  SecureZero(&exponent2, sizeof(exponent2));
  SecureZero(&coefficient, sizeof(coefficient));
}

ByteString EncodeRSAPublicKey(const RsaPublicKey& key) {
  return EncodeItem(kTagSequence,
                    {EncodeBigInteger(key.modulus), EncodeBigInteger(key.publicExponent)});
}

RsaPublicKey DecodeRSAPublicKey(const ByteString& der) { return DecodeRSAPublicKey(der.span()); }

RsaPublicKey DecodeRSAPublicKey(std::span<const uint8_t> der) {
  RsaPublicKey key;
  // RSAPublicKey ::= SEQUENCE {
  const DerView content = SequenceContentView(der);
  if (content.status != 0) {
    key.status = content.status;
    return key;
  }
  // Each NextElementView call advances offset, so the exponent is read from where the modulus
  // element ended.
  uint32_t offset = 0;
  //   modulus INTEGER,
  const DerView modulus = NextElementView(content.bytes, &offset);
  if (modulus.status != 0) {
    key.status = modulus.status;
    return key;
  }
  key.modulus = DecodeBigInteger(modulus.bytes);
  if (key.modulus.status != 0) {
    key.status = key.modulus.status;
    return key;
  }
  //   publicExponent INTEGER }
  const DerView exponent = NextElementView(content.bytes, &offset);
  if (exponent.status != 0) {
    key.status = exponent.status;
    return key;
  }
  key.publicExponent = DecodeBigInteger(exponent.bytes);
  if (key.publicExponent.status != 0) {
    key.status = key.publicExponent.status;
    return key;
  }
  // Whatever follows the exponent is ignored.
  return key;
}

ByteString EncodeRSAPrivateKey(const RsaPrivateKey& key) {
  std::array<ByteString, 9> fields = {
      EncodeInteger32(static_cast<uint32_t>(key.version)),
      EncodeBigInteger(key.modulus),
      EncodeBigInteger(key.publicExponent),
      EncodeBigInteger(key.privateExponent),
      EncodeBigInteger(key.prime1),
      EncodeBigInteger(key.prime2),
      EncodeBigInteger(key.exponent1),
      EncodeBigInteger(key.exponent2),
      EncodeBigInteger(key.coefficient),
  };
  const std::array<DerPiece, 9> pieces = {fields[0], fields[1], fields[2], fields[3], fields[4],
                                          fields[5], fields[6], fields[7], fields[8]};
  ByteString der = EncodeItem(kTagSequence, std::span<const DerPiece>(pieces));
  // The pieces hold secret integers and are freed here; leave nothing of
  // them in released memory.
  for (ByteString& field : fields) {
    // The wipe happens in place before the ByteStrings are destroyed, so it covers every encoded
    // field, the version included.
    SecureZero(field.bytes.data(), field.bytes.size());
  }
  return der;
}

}  // namespace orrery
