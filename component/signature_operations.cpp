// Signature operations: VerifySignatureByRSAPublicKey,
// VerifySignatureByCertificate, SignByToken.
#include <algorithm>

#include "certsvc/certificate_holder.h"
#include "component/automation_conversions.h"
#include "component/operation_guard.h"
#include "component/tool_object.h"
#include "der/byte_string.h"
#include "der/der_primitives.h"
#include "rsa/pkcs1.h"
#include "rsa/rsa_key.h"
#include "rsa/signing_token.h"
#include "x509/certificate.h"

namespace orrery {
namespace {

using platform::HRESULT;
using platform::VARIANT;

// Refused reports whether a conversion failure ends the operation. The two
// verification operations report a refused input in their status
// parameter and succeed; a platform failure fails the call and writes
// nothing.
bool Refused(const VariantBytes& input, HRESULT* hr, int32_t* o_longRCode) {
  if (input.status == 0) return false;
  if (input.status == kVariantTypeRejected) {
    *o_longRCode = static_cast<int32_t>(input.status);
    *hr = platform::S_OK;
  } else {
    *hr = static_cast<HRESULT>(input.status);
  }
  return true;
}

// VerifyMessage: the steps both verification operations end with, once
// they have a key: the message, the signature, then the signature in
// either of its two forms.
HRESULT VerifyMessage(const RsaPublicKey& key, const VARIANT& plain, const VARIANT& signature,
                      int32_t* o_longRCode) {
  HRESULT hr = platform::S_OK;
  const VariantBytes message = VariantToBytes(plain);
  if (Refused(message, &hr, o_longRCode)) return hr;
  const VariantBytes signature_bytes = VariantToBytes(signature);
  if (Refused(signature_bytes, &hr, o_longRCode)) return hr;
  *o_longRCode = static_cast<int32_t>(
      VerifySignatureBothForms(key, ByteString(message.bytes()), signature_bytes.bytes()));
  return platform::S_OK;
}

}  // namespace

CLodestar::HRESULT CLodestar::VerifySignatureByRSAPublicKey(VARIANT i_VarPlain,
                                                            VARIANT i_VarSignature,
                                                            VARIANT i_VarPubKey,
                                                            int32_t* o_longRCode) {
  if (o_longRCode == nullptr) return platform::E_POINTER;
  return GuardOperation([&]() -> HRESULT {
    HRESULT hr = platform::S_OK;
    const VariantBytes key_bytes = VariantToBytes(i_VarPubKey);
    if (Refused(key_bytes, &hr, o_longRCode)) return hr;
    // An RSAPublicKey, not a SubjectPublicKeyInfo.
    const RsaPublicKey key = DecodeRSAPublicKey(key_bytes.bytes());
    if (key.status != 0) {
      *o_longRCode = static_cast<int32_t>(key.status);
      return platform::S_OK;
    }
    return VerifyMessage(key, i_VarPlain, i_VarSignature, o_longRCode);
  });
}

CLodestar::HRESULT CLodestar::VerifySignatureByCertificate(VARIANT i_VarPlain,
                                                           VARIANT i_VarSignature,
                                                           VARIANT i_VarCert,
                                                           int32_t* o_longRCode) {
  if (o_longRCode == nullptr) return platform::E_POINTER;
  return GuardOperation([&]() -> HRESULT {
    HRESULT hr = platform::S_OK;
    const VariantBytes certificate_bytes = VariantToBytes(i_VarCert);
    if (Refused(certificate_bytes, &hr, o_longRCode)) return hr;
    // The object's own certificate is neither used nor changed.
    const Certificate certificate = DecodeCertificate(certificate_bytes.bytes());
    if (certificate.status != 0) {
      *o_longRCode = static_cast<int32_t>(certificate.status);
      return platform::S_OK;
    }
    // A key that does not decode is reported by the verification, which
    // looks at the key's status after the signature's form.
    const RsaPublicKey key = PublicKeyOfCertificate(certificate);
    return VerifyMessage(key, i_VarPlain, i_VarSignature, o_longRCode);
  });
}

CLodestar::HRESULT CLodestar::SignByToken(int32_t i_longTokenAddress, VARIANT PlainText,
                                          VARIANT* o_varSignature, int32_t* o_longRCode) {
  if (o_varSignature == nullptr || o_longRCode == nullptr) return platform::E_POINTER;
  return GuardOperation([&]() -> HRESULT {
    const VariantBytes message = VariantToBytes(PlainText);
    if (message.status != 0) return static_cast<HRESULT>(message.status);
    // The number is a handle of the signing-token table, never an address:
    // one that is not live calls nothing and gives kPkcs1Failure with an
    // empty signature.
    BitString signature;
    const StatusCode status =
        SignWithToken(i_longTokenAddress, ByteString(message.bytes()), &signature);
    const uint32_t whole_bytes = std::min<uint32_t>(signature.bitCount / 8, signature.byteCount());
    const HRESULT hr = BytesToVariant(signature.bytes.data(), whole_bytes, o_varSignature);
    if (platform::FAILED(hr)) return hr;
    *o_longRCode = static_cast<int32_t>(status);
    return platform::S_OK;
  });
}

}  // namespace orrery
