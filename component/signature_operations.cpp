// Signature operations: VerifySignatureByRSAPublicKey, VerifySignatureByCertificate, SignByToken.
#include "component/tool_object.h"

namespace orrery {

using platform::E_NOTIMPL;

CLodestar::HRESULT CLodestar::VerifySignatureByRSAPublicKey(VARIANT /*i_VarPlain*/,
                                                            VARIANT /*i_VarSignature*/,
                                                            VARIANT /*i_VarPubKey*/,
                                                            int32_t* /*o_longRCode*/) {
  return E_NOTIMPL;
}

CLodestar::HRESULT CLodestar::VerifySignatureByCertificate(VARIANT /*i_VarPlain*/,
                                                           VARIANT /*i_VarSignature*/,
                                                           VARIANT /*i_VarCert*/,
                                                           int32_t* /*o_longRCode*/) {
  return E_NOTIMPL;
}

CLodestar::HRESULT CLodestar::SignByToken(int32_t /*i_longTokenAddress*/, VARIANT /*PlainText*/,
                                          VARIANT* /*o_varSignature*/,
                                          int32_t* /*o_longRCode*/) {
  return E_NOTIMPL;
}

}  // namespace orrery
