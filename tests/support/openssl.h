// OpenSSL's BIGNUM in the tests, where libcrypto is the oracle: owning
// handles and conversions from bytes.
#ifndef ORRERY_TESTS_SUPPORT_OPENSSL_H_
#define ORRERY_TESTS_SUPPORT_OPENSSL_H_

#include <openssl/bn.h>

#include <memory>
#include <span>

namespace orrery::test_support {

struct BnDeleter {
  void operator()(BIGNUM* bn) const { BN_free(bn); }
};
using Bn = std::unique_ptr<BIGNUM, BnDeleter>;

struct BnCtxDeleter {
  void operator()(BN_CTX* ctx) const { BN_CTX_free(ctx); }
};
using BnCtx = std::unique_ptr<BN_CTX, BnCtxDeleter>;

// ToBn: the non-negative integer of big-endian bytes.
inline Bn ToBn(std::span<const uint8_t> bytes) {
  return Bn(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
}

}  // namespace orrery::test_support

#endif  // ORRERY_TESTS_SUPPORT_OPENSSL_H_
