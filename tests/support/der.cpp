/*
 * Builds DER elements byte by byte and splices a new RSA key into an existing certificate. Tlv
 * writes the tag, the length and the content. The list form of Tlv joins its parts and passes them
 * to the span form, and RsaPublicKeyOf and WithRsaPublicKey nest those calls. WithRsaPublicKey
 * reads the certificate with Elements and rebuilds every enclosing SEQUENCE, so the outer lengths
 * follow the new key's size.
 */
#include "tests/support/der.h"

#include "crypto/big_integer.h"

namespace orrery::test_support {

std::vector<uint8_t> Tlv(uint8_t tag, std::span<const uint8_t> content, LengthForm form) {
  std::vector<uint8_t> out = {tag};
  const size_t length = content.size();
  if (form == LengthForm::kShortest && length < 0x80) {
    out.push_back(static_cast<uint8_t>(length));
  } else {
    // Long form: kFourBytes always writes four length bytes, while kShortest counts the bytes the
    // length needs, e.g. 300 (0x012C) gives 82 01 2C.
    int bytes = 4;
    if (form == LengthForm::kShortest) {
      bytes = 1;
      while (bytes < 8 && (length >> (8 * bytes)) != 0) ++bytes;
    }
    out.push_back(static_cast<uint8_t>(0x80 | bytes));
    for (int i = bytes; i-- > 0;) out.push_back(static_cast<uint8_t>(length >> (8 * i)));
  }
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

std::vector<uint8_t> Tlv(uint8_t tag, std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> content;
  for (const std::vector<uint8_t>& part : parts)
    content.insert(content.end(), part.begin(), part.end());
  return Tlv(tag, content);
}

std::vector<uint8_t> OverCapModulus() {
  std::vector<uint8_t> modulus(1 + 4 * size_t{MaxLimbs}, 0xC3);
  modulus[0] = 0x00;
  return modulus;
}

std::vector<uint8_t> RsaPublicKeyOf(std::span<const uint8_t> modulus) {
  return Tlv(0x30, {Tlv(0x02, modulus), {0x02, 0x03, 0x01, 0x00, 0x01}});
}

std::vector<uint8_t> WithRsaPublicKey(std::span<const uint8_t> certificate,
                                      std::span<const uint8_t> rsa_public_key) {
  const auto copy = [](std::span<const uint8_t> bytes) {
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
  };
  // Certificate ::= SEQUENCE { tbsCertificate, signatureAlgorithm, signature }
  const std::vector<std::span<const uint8_t>> parts = Elements(certificate);
  // The key info follows version (when present), serial, signature,
  // issuer, validity and subject.
  const std::vector<std::span<const uint8_t>> fields = Elements(parts.at(0));
  // A version field, tagged A0, shifts SubjectPublicKeyInfo from index 5 to index 6.
  const size_t key_info = fields.at(0)[0] == 0xA0 ? 6 : 5;
  std::vector<uint8_t> tbs_content;
  for (size_t i = 0; i < fields.size(); ++i) {
    std::vector<uint8_t> field = copy(fields[i]);
    if (i == key_info) {
      // SubjectPublicKeyInfo ::= SEQUENCE { algorithm, subjectPublicKey BIT STRING }
      std::vector<uint8_t> bits = {0x00};
      bits.insert(bits.end(), rsa_public_key.begin(), rsa_public_key.end());
      field = Tlv(0x30, {copy(Elements(fields[i]).at(0)), Tlv(0x03, bits)});
    }
    tbs_content.insert(tbs_content.end(), field.begin(), field.end());
  }
  // On a malformed certificate Elements returns nothing, and the at calls throw std::out_of_range.
  return Tlv(0x30, {Tlv(0x30, tbs_content), copy(parts.at(1)), copy(parts.at(2))});
}

}  // namespace orrery::test_support
