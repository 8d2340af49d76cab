// Certificate holder operations: SetCertificate, Parsing, ReadAndSetCert and the twelve properties.
#include "component/tool_object.h"

namespace orrery {

using platform::E_NOTIMPL;

CLodestar::HRESULT CLodestar::SetCertificate(VARIANT /*i_VarCert*/, int32_t* /*o_longRCode*/) {
  return E_NOTIMPL;
}

CLodestar::HRESULT CLodestar::Parsing(int32_t* /*o_longRCode*/) { return E_NOTIMPL; }

CLodestar::HRESULT CLodestar::ReadAndSetCert(VARIANT /*i_VarFileName*/,
                                             int32_t* /*o_longRCode*/) {
  return E_NOTIMPL;
}

CLodestar::HRESULT CLodestar::get_derCertSN(VARIANT* /*pVal*/) { return E_NOTIMPL; }
CLodestar::HRESULT CLodestar::get_derPubKey(VARIANT* /*pVal*/) { return E_NOTIMPL; }
CLodestar::HRESULT CLodestar::get_derSubject(VARIANT* /*pVal*/) { return E_NOTIMPL; }
CLodestar::HRESULT CLodestar::get_derIssuer(VARIANT* /*pVal*/) { return E_NOTIMPL; }
CLodestar::HRESULT CLodestar::get_bstrCertSN(VARIANT* /*pVal*/) { return E_NOTIMPL; }
CLodestar::HRESULT CLodestar::get_bstrIssuer(VARIANT* /*pVal*/) { return E_NOTIMPL; }
CLodestar::HRESULT CLodestar::get_bstrSubject(VARIANT* /*pVal*/) { return E_NOTIMPL; }
CLodestar::HRESULT CLodestar::get_derCert(VARIANT* /*pVal*/) { return E_NOTIMPL; }
CLodestar::HRESULT CLodestar::get_bstrNotBefore(VARIANT* /*pVal*/) { return E_NOTIMPL; }
CLodestar::HRESULT CLodestar::get_bstrNotAfter(VARIANT* /*pVal*/) { return E_NOTIMPL; }
CLodestar::HRESULT CLodestar::get_bstrSubjectAltName(VARIANT* /*pVal*/) { return E_NOTIMPL; }
CLodestar::HRESULT CLodestar::get_derExtensions(VARIANT* /*pVal*/) { return E_NOTIMPL; }

}  // namespace orrery
