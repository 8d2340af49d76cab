// The SHA1 operation of the tool object.
#include "component/automation_conversions.h"
#include "component/operation_guard.h"
#include "component/tool_object.h"
#include "crypto/crypto_buffer.h"
#include "crypto/digests.h"

namespace orrery {

CLodestar::HRESULT CLodestar::SHA1(VARIANT i_VarInput, VARIANT* o_VarHashValue,
                                   int32_t* o_RetCode) {
  if (o_VarHashValue == nullptr || o_RetCode == nullptr) {
    return platform::E_POINTER;
  }
  return GuardOperation([&]() -> HRESULT {
    // The digest only reads its input: a byte array is hashed in place.
    const VariantByteView input(i_VarInput);
    // A refused input is reported in the status parameter and the call
    // succeeds; a platform failure fails the call and writes nothing.
    if (input.status == kVariantTypeRejected) {
      *o_RetCode = static_cast<int32_t>(input.status);
      return platform::S_OK;
    }
    if (input.status != 0) {
      return static_cast<HRESULT>(input.status);
    }
    CryptoBuffer digest;
    digest.bytes.resize(kSha1DigestLength);
    Sha1(input.bytes(),
         std::span<uint8_t, kSha1DigestLength>(digest.bytes.data(), kSha1DigestLength));
    // BytesToVariant clears the out-parameter before writing it, so whatever
    // the caller left there (an earlier result) is released, not leaked.
    const HRESULT hr = BytesToVariant(digest.data(), digest.length(), o_VarHashValue);
    if (platform::FAILED(hr)) {
      return hr;
    }
    *o_RetCode = 0;
    return platform::S_OK;
  });
}

}  // namespace orrery
