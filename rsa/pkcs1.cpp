#include "rsa/pkcs1.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "crypto/digests.h"
#include "crypto/modular_arithmetic.h"
#include "der/der_writer.h"
#include "der/oid_constants.h"

namespace orrery {
namespace {

// Adapts a fixed-length digest to the table's one signature.
template <size_t N, void (*Digest)(std::span<const uint8_t>, std::span<uint8_t, N>)>
void ComputeInto(std::span<const uint8_t> message, std::span<uint8_t> out) {
  Digest(message, out.first<N>());
}

// Lookup order is part of the behaviour: the first entry with equal arcs
// wins.
const std::array<Pkcs1Digest, 6> kDigests = {{
    {&oid::id_sha1, kSha1DigestLength, &ComputeInto<kSha1DigestLength, &Sha1>},
    {&oid::id_md5, kMd5DigestLength, &ComputeInto<kMd5DigestLength, &Md5>},
    {&oid::id_md2, kMd2DigestLength, &ComputeInto<kMd2DigestLength, &Md2>},
    {&oid::id_sha256, kSha256DigestLength, &ComputeInto<kSha256DigestLength, &Sha256>},
    {&oid::id_sha512, kSha512DigestLength, &ComputeInto<kSha512DigestLength, &Sha512>},
    {&oid::id_sha384, kSha384DigestLength, &ComputeInto<kSha384DigestLength, &Sha384>},
}};

// A key from a caller or a certificate can hold anything. Exponentiation
// is defined only for an odd (hence non-zero) positive modulus and a
// positive exponent; with any other key nothing can verify, and the
// length arithmetic below (k - 1) must never see k = 0. An exponent of 1
// makes the public operation the identity: the padded block itself would
// verify as its own signature, so anyone could sign for such a key.
bool IsUsableKey(const RsaPublicKey& key) {
  return !key.modulus.IsNegative() && key.modulus.IsOdd() && !key.publicExponent.IsNegative() &&
         key.publicExponent.BitLength() >= 2;
}

// The signature's bytes checked against an already decoded key.
StatusCode VerifyWithKey(const RsaPublicKey& key, std::span<const uint8_t> message,
                         std::span<const uint8_t> signature) {
  if (key.status != 0) {
    return key.status;
  }
  return VerifyPkcs1(key, message, signature);
}

}  // namespace

ByteString EncodeDigestInfo(const DigestInfo& info) {
  return EncodeItem(kTagSequence, {EncodeAlgorithmIdentifier(info.digestAlgorithm),
                                   EncodeOctetString(info.digest)});
}

DigestInfo DecodeDigestInfo(const ByteString& der) { return DecodeDigestInfo(der.span()); }

DigestInfo DecodeDigestInfo(std::span<const uint8_t> der) {
  DigestInfo info;
  // DigestInfo ::= SEQUENCE {
  const DerView content = SequenceContentView(der);
  if (content.status != 0) {
    info.status = content.status;
    return info;
  }
  uint32_t offset = 0;
  //   digestAlgorithm AlgorithmIdentifier,
  const DerView algorithm = NextElementView(content.bytes, &offset);
  if (algorithm.status != 0) {
    info.status = algorithm.status;
    return info;
  }
  info.digestAlgorithm = DecodeAlgorithmIdentifier(algorithm.bytes);
  if (info.digestAlgorithm.status != 0) {
    info.status = info.digestAlgorithm.status;
    return info;
  }
  //   digest OCTET STRING }
  const DerView digest = NextElementView(content.bytes, &offset);
  if (digest.status != 0) {
    info.status = digest.status;
    return info;
  }
  info.digest = DecodeOctetString(digest.bytes);
  if (info.digest.status != 0) {
    info.status = info.digest.status;
    return info;
  }
  return info;
}

std::span<const Pkcs1Digest> Pkcs1Digests() { return kDigests; }

const Pkcs1Digest* FindPkcs1Digest(const ObjectId& algorithm) {
  for (const Pkcs1Digest& entry : kDigests) {
    if (entry.algorithm().Equals(algorithm)) {
      return &entry;
    }
  }
  return nullptr;
}

CryptoBuffer EncodeEmsaPkcs1(const CryptoBuffer& message, uint32_t block_length,
                             const ObjectId& digest) {
  return EncodeEmsaPkcs1(message.span(), block_length, digest);
}

CryptoBuffer EncodeEmsaPkcs1(std::span<const uint8_t> message, uint32_t block_length,
                             const ObjectId& digest) {
  CryptoBuffer block;
  const Pkcs1Digest* entry = FindPkcs1Digest(digest);
  if (entry == nullptr) {
    block.status = kUnknownDigest;
    return block;
  }
  // No modulus this system holds needs a longer block; a length computed
  // from a broken key must not turn into a huge allocation.
  if (block_length > kMaxEmsaBlockLength) {
    block.status = kPkcs1Failure;
    return block;
  }
  DigestInfo info;
  info.digestAlgorithm = AlgorithmIdentifier(digest, DerNull());
  info.digest.bytes.resize(entry->digestLength);
  entry->compute(message, info.digest.bytes);
  const ByteString encoded_info = EncodeDigestInfo(info);
  if (encoded_info.status != 0) {
    block.status = kPkcs1Failure;
    return block;
  }
  // At least eight FF bytes of padding: 01, 8 x FF and 00 around the
  // DigestInfo.
  const uint32_t info_length = encoded_info.length();
  if (static_cast<uint64_t>(block_length) < static_cast<uint64_t>(info_length) + 10) {
    block.status = kEmsaBlockTooShort;
    return block;
  }
  block.bytes.assign(block_length, 0xFF);
  block.bytes[0] = 0x01;
  block.bytes[block_length - info_length - 1] = 0x00;
  std::memcpy(block.bytes.data() + (block_length - info_length), encoded_info.data(), info_length);
  return block;
}

BigInteger RsaPublicOperation(const RsaPublicKey& key, const BigInteger& x) {
  BigInteger result;
  if (!IsUsableKey(key)) {
    result.status = kPkcs1Failure;
    return result;
  }
  if (x.IsNegative() || IsAtLeast(x, key.modulus)) {
    result.status = kRsaPublicInputRange;
    return result;
  }
  return ModExp(x, key.publicExponent, key.modulus);
}

StatusCode VerifyPkcs1(const RsaPublicKey& key, const CryptoBuffer& message,
                       const CryptoBuffer& signature) {
  return VerifyPkcs1(key, message.span(), signature.span());
}

StatusCode VerifyPkcs1(const RsaPublicKey& key, std::span<const uint8_t> message,
                       std::span<const uint8_t> signature) {
  if (!IsUsableKey(key)) {
    return kSignatureInvalid;
  }
  // An odd modulus is at least 1, so k >= 1 and k - 1 cannot wrap; a
  // BigInteger holds at most 320 bytes, so k - 1 fits every block.
  const uint32_t k = key.modulus.ByteLength();
  if (signature.size() != k) {
    return kSignatureInvalid;
  }
  const BigInteger s = BigInteger::FromBytes(signature);
  const BigInteger m = RsaPublicOperation(key, s);
  if (m.status != 0) {
    // s is not below the modulus: such a signature is never valid.
    return kSignatureInvalid;
  }
  const CryptoBuffer recovered = m.ToBytes(k - 1);
  if (recovered.status == kIntegerTooLongForLength) {
    return kSignatureInvalid;
  }
  if (recovered.status != 0) {
    return kPkcs1Failure;
  }
  const auto separator = std::find(recovered.bytes.begin(), recovered.bytes.end(), 0x00);
  if (separator == recovered.bytes.end()) {
    return kSignatureInvalid;
  }
  // Only the digest identifier is taken from the recovered block; the rest
  // of it is checked by the whole-block comparison below.
  const DigestInfo info =
      DecodeDigestInfo(std::span<const uint8_t>(separator + 1, recovered.bytes.end()));
  if (info.status != 0) {
    return kSignatureInvalid;
  }
  const CryptoBuffer expected = EncodeEmsaPkcs1(message, k - 1, info.digestAlgorithm.algorithm);
  if (expected.status == kEmsaBlockTooShort) {
    return kModulusTooShort;
  }
  if (expected.status != 0) {
    return kPkcs1Failure;
  }
  return Differs(expected, recovered) ? kSignatureInvalid : kSuccess;
}

StatusCode VerifyRsaSignature(const RsaPublicKey& key, const ByteString& message,
                              const BitString& signature) {
  if (signature.bitCount % 8 != 0) {
    return kSignatureNotWholeBytes;
  }
  // A hand-made bit string may claim more bits than it holds; only what it
  // holds is read (and then fails the length test).
  const size_t count = std::min<size_t>(signature.bitCount / 8, signature.bytes.size());
  return VerifyWithKey(key, message.span(), std::span<const uint8_t>(signature.bytes).first(count));
}

StatusCode VerifySignatureBothForms(const RsaPublicKey& key, const ByteString& message,
                                    std::span<const uint8_t> signature_input) {
  // The raw form is every input byte as a whole number of bytes; it is
  // verified straight from the input, so no bit count is computed that
  // could overflow for a huge input.
  const BitString decoded = DecodeBitString(signature_input);
  if (decoded.status != 0) {
    return VerifyWithKey(key, message.span(), signature_input);
  }
  const StatusCode decoded_status = VerifyRsaSignature(key, message, decoded);
  if (decoded_status == kSuccess) {
    return kSuccess;
  }
  // A raw signature may happen to begin with 03 and parse as a BIT STRING.
  const StatusCode raw_status = VerifyWithKey(key, message.span(), signature_input);
  return raw_status == kSuccess ? kSuccess : decoded_status;
}

}  // namespace orrery
