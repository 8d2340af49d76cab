// Verification and classification operations: VerifyCertificate, GetCardType, GetUnifromOrganizationID, GetCertType, CheckCertStatusFromCRL.
#include "component/tool_object.h"

namespace orrery {

using platform::E_NOTIMPL;

CLodestar::HRESULT CLodestar::VerifyCertificate(VARIANT /*i_VarPubKey*/,
                                                int32_t* /*o_longRCode*/) {
  return E_NOTIMPL;
}

CLodestar::HRESULT CLodestar::GetCardType(VARIANT* /*o_VarCardType*/, int32_t* /*o_longRCode*/) {
  return E_NOTIMPL;
}

CLodestar::HRESULT CLodestar::GetUnifromOrganizationID(int32_t /*i_longAppType*/,
                                                       VARIANT* /*o_VarOrgID*/,
                                                       int32_t* /*o_longRCode*/) {
  return E_NOTIMPL;
}

CLodestar::HRESULT CLodestar::GetCertType(VARIANT* /*o_VarCertType*/, int32_t* /*o_longRCode*/) {
  return E_NOTIMPL;
}

CLodestar::HRESULT CLodestar::CheckCertStatusFromCRL(VARIANT /*i_VarCRList*/,
                                                     int32_t* /*o_intStatus*/,
                                                     int32_t* /*o_longRCode*/) {
  return E_NOTIMPL;
}

}  // namespace orrery
