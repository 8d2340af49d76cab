// Key generation operations: ComKeyGeneration, SPKIKeyGeneration.
#include "component/automation_conversions.h"
#include "component/operation_guard.h"
#include "component/tool_object.h"
#include "crypto/crypto_buffer.h"
#include "der/algorithm_identifier.h"
#include "der/byte_string.h"
#include "rsa/key_generation.h"
#include "rsa/rsa_key.h"
#include "x509/subject_public_key_info.h"

namespace orrery {
namespace {

using platform::HRESULT;
using platform::VARIANT;

// DiscardArray releases a byte array that was never handed out, wiping it
// first: it may hold the private key.
void DiscardArray(VARIANT* value) {
  if (value->vt == (platform::VT_ARRAY | platform::VT_UI1) && value->parray != nullptr &&
      value->parray->pvData != nullptr) {
    SecureZero(value->parray->pvData, value->parray->rgsabound[0].cElements);
  }
  (void)platform::VariantClear(value);
}

// WriteKeyPair hands out both encodings or neither: both arrays are built
// before either out-parameter is touched, so a failed allocation leaves the
// caller's VARIANTs as they were rather than half a key pair.
HRESULT WriteKeyPair(const ByteString& public_der, const ByteString& private_der,
                     VARIANT* public_out, VARIANT* private_out) {
  // One VARIANT for both keys would lose the first array when the second
  // is written over it.
  if (public_out == private_out) {
    return platform::E_INVALIDARG;
  }
  VARIANT public_value;
  VARIANT private_value;
  platform::VariantInit(&public_value);
  platform::VariantInit(&private_value);
  HRESULT hr = BytesToVariant(public_der.span(), &public_value);
  if (platform::SUCCEEDED(hr)) hr = BytesToVariant(private_der.span(), &private_value);
  if (platform::FAILED(hr)) {
    DiscardArray(&public_value);
    DiscardArray(&private_value);
    return hr;
  }
  if (platform::FAILED(ClearOutput(public_out)) || platform::FAILED(ClearOutput(private_out))) {
    DiscardArray(&public_value);
    DiscardArray(&private_value);
    return platform::E_INVALIDARG;
  }
  *public_out = public_value;
  *private_out = private_value;
  return platform::S_OK;
}

// GenerateKeyPair: the body both operations share; they differ only in how
// the public key is encoded.
template <typename EncodePublic>
HRESULT GenerateKeyPair(int32_t half_key_length, VARIANT* public_out, VARIANT* private_out,
                        int32_t* rcode, EncodePublic encode_public) {
  if (public_out == nullptr || private_out == nullptr || rcode == nullptr) {
    return platform::E_POINTER;
  }
  return GuardOperation([&]() -> HRESULT {
    RsaPublicKey public_key;
    RsaPrivateKey private_key;
    // 0 hands out the pair; kKeySelfTestFailed, kInvalidArgument (a half
    // length outside 1..1280) and kRandomGeneratorFailure leave the key
    // parameters untouched.
    const StatusCode status = GenerateRsaKeyPair(half_key_length, public_key, private_key);
    if (status != 0) {
      *rcode = static_cast<int32_t>(status);
      return platform::S_OK;
    }
    const ByteString public_der = encode_public(public_key);
    ByteString private_der = EncodeRSAPrivateKey(private_key);
    const HRESULT hr = WriteKeyPair(public_der, private_der, public_out, private_out);
    SecureZero(private_der.bytes.data(), private_der.bytes.size());
    if (platform::FAILED(hr)) return hr;
    *rcode = 0;
    return platform::S_OK;
  });
}

}  // namespace

CLodestar::HRESULT CLodestar::ComKeyGeneration(int32_t halfKeyLen, VARIANT* PubKeyDer,
                                               VARIANT* PriKeyDer, int32_t* rcode) {
  return GenerateKeyPair(halfKeyLen, PubKeyDer, PriKeyDer, rcode,
                         [](const RsaPublicKey& key) { return EncodeRSAPublicKey(key); });
}

CLodestar::HRESULT CLodestar::SPKIKeyGeneration(int32_t halfKeyLen, VARIANT* SPKIDer,
                                                VARIANT* PriKeyDer, int32_t* rcode) {
  return GenerateKeyPair(halfKeyLen, SPKIDer, PriKeyDer, rcode, [](const RsaPublicKey& key) {
    SubjectPublicKeyInfo info;
    info.SetAlgorithm(alg::rsaEncryptionWithNull());
    info.SetPublicKey(key);
    return EncodeSubjectPublicKeyInfo(info);
  });
}

}  // namespace orrery
