// Helpers for the RSA tests: integers from vector hex, and libcrypto as an
// independent oracle for the raw RSA operation, the digests and the
// PKCS #1 v1.5 block. For tests only; the libraries never use libcrypto.
#ifndef ORRERY_TESTS_SUPPORT_RSA_ORACLE_H_
#define ORRERY_TESTS_SUPPORT_RSA_ORACLE_H_

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/big_integer.h"
#include "der/byte_string.h"
#include "der/der_primitives.h"
#include "der/der_writer.h"
#include "tests/support/hex.h"
#include "tests/support/openssl.h"

namespace orrery::test_support {

using Octets = std::vector<uint8_t>;

// LeftPad: `bytes` right-aligned in `length` bytes (unchanged when longer).
inline Octets LeftPad(Octets bytes, size_t length) {
  if (bytes.size() < length) bytes.insert(bytes.begin(), length - bytes.size(), 0);
  return bytes;
}

// StripZeros: the magnitude without leading zero bytes.
inline Octets StripZeros(std::span<const uint8_t> bytes) {
  auto first = std::find_if(bytes.begin(), bytes.end(), [](uint8_t b) { return b != 0; });
  return Octets(first, bytes.end());
}

inline BigInteger Integer(std::string_view hex) { return BigInteger::FromBytes(HexNumber(hex)); }

// PublicKeyDer: a DER RSAPublicKey written here from the two magnitudes,
// for keys of any size (those above 2559 bits do not fit a BigInteger).
inline ByteString PublicKeyDer(std::span<const uint8_t> n, std::span<const uint8_t> e) {
  auto integer = [](std::span<const uint8_t> magnitude) {
    Octets content = StripZeros(magnitude);
    if (content.empty() || content[0] >= 0x80) content.insert(content.begin(), 0);
    return EncodeItem(kTagInteger, {std::span<const uint8_t>(content)});
  };
  return EncodeItem(kTagSequence, {integer(n), integer(e)});
}

// ---------------------------------------------------------------- libcrypto

// ModExp: base^exponent mod modulus as `length` big-endian bytes.
inline Octets ModExp(std::span<const uint8_t> base, std::span<const uint8_t> exponent,
                     std::span<const uint8_t> modulus, size_t length) {
  Bn b = ToBn(base), e = ToBn(exponent), m = ToBn(modulus), r(BN_new());
  BnCtx ctx(BN_CTX_new());
  if (!BN_mod_exp(r.get(), b.get(), e.get(), m.get(), ctx.get())) {
    throw std::runtime_error("BN_mod_exp failed");
  }
  Octets out(length);
  if (BN_bn2binpad(r.get(), out.data(), static_cast<int>(length)) < 0) {
    throw std::runtime_error("result does not fit");
  }
  return out;
}

// An oracle digest: name, libcrypto function and the DigestInfo prefix
// (the DER up to the digest bytes, with NULL parameters).
struct OracleDigest {
  const char* name;
  const EVP_MD* (*md)();
  const char* prefix;
};

inline const std::vector<OracleDigest>& OracleDigests() {
  static const std::vector<OracleDigest> digests = {
      {"md5", &EVP_md5, "3020300c06082a864886f70d020505000410"},
      {"sha1", &EVP_sha1, "3021300906052b0e03021a05000414"},
      {"sha256", &EVP_sha256, "3031300d060960864801650304020105000420"},
      {"sha384", &EVP_sha384, "3041300d060960864801650304020205000430"},
      {"sha512", &EVP_sha512, "3051300d060960864801650304020305000440"},
  };
  return digests;
}

inline const OracleDigest& OracleDigestNamed(std::string_view name) {
  for (const OracleDigest& digest : OracleDigests()) {
    if (name == digest.name) return digest;
  }
  throw std::runtime_error("no oracle digest " + std::string(name));
}

inline Octets Digest(const OracleDigest& digest, std::span<const uint8_t> message) {
  Octets out(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  if (!EVP_Digest(message.data(), message.size(), out.data(), &length, digest.md(), nullptr)) {
    throw std::runtime_error("EVP_Digest failed");
  }
  out.resize(length);
  return out;
}

// Pkcs1Block: 00 01 FF..FF 00 || info, k bytes (info as given, so tests can
// put any DigestInfo, well-formed or not, behind the padding).
inline Octets Pkcs1Block(std::span<const uint8_t> info, size_t k) {
  if (info.size() + 3 > k) throw std::runtime_error("block does not fit");
  Octets block(k, 0xFF);
  block[0] = 0x00;
  block[1] = 0x01;
  block[k - info.size() - 1] = 0x00;
  std::copy(info.begin(), info.end(), block.end() - static_cast<ptrdiff_t>(info.size()));
  return block;
}

inline Octets DigestInfoOf(const OracleDigest& digest, std::span<const uint8_t> message) {
  Octets info = HexBytes(digest.prefix);
  const Octets hash = Digest(digest, message);
  info.insert(info.end(), hash.begin(), hash.end());
  return info;
}

// OracleVerifies: whether `signature` is a PKCS #1 v1.5 signature of the
// message under one of the oracle's digests: k bytes, below n, and s^e mod n
// is exactly the block of that digest.
inline bool OracleVerifies(std::span<const uint8_t> n, std::span<const uint8_t> e,
                           std::span<const uint8_t> message, std::span<const uint8_t> signature) {
  const Octets modulus = StripZeros(n);
  const size_t k = modulus.size();
  if (k == 0 || signature.size() != k) return false;
  if (BN_cmp(ToBn(signature).get(), ToBn(modulus).get()) >= 0) return false;
  const Octets block = ModExp(signature, e, modulus, k);
  for (const OracleDigest& digest : OracleDigests()) {
    const Octets info = DigestInfoOf(digest, message);
    if (info.size() + 11 <= k && Pkcs1Block(info, k) == block) return true;
  }
  return false;
}

// OracleKey: a private key for signing test blocks with the raw operation.
struct OracleKey {
  Octets n;  // magnitude, no leading zero
  Octets e;
  Octets d;
  size_t k() const { return n.size(); }
  // RawSign: block^d mod n on k bytes.
  Octets RawSign(std::span<const uint8_t> block) const { return ModExp(block, d, n, k()); }
};

// GenerateOracleKey: a fresh key of `bits` bits from libcrypto.
inline OracleKey GenerateOracleKey(unsigned bits) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(EVP_RSA_gen(bits), &EVP_PKEY_free);
  if (!pkey) throw std::runtime_error("EVP_RSA_gen failed");
  auto get = [&](const char* name) {
    BIGNUM* bn = nullptr;
    if (!EVP_PKEY_get_bn_param(pkey.get(), name, &bn)) throw std::runtime_error(name);
    Bn owned(bn);
    Octets out(static_cast<size_t>(BN_num_bytes(bn)));
    BN_bn2bin(bn, out.data());
    return out;
  };
  return OracleKey{get("n"), get("e"), get("d")};
}

}  // namespace orrery::test_support

#endif  // ORRERY_TESTS_SUPPORT_RSA_ORACLE_H_
