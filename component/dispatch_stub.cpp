// IDispatch and IObjectSafety of the tool object: not yet available.
#include "component/tool_object.h"

namespace orrery {

using platform::E_NOTIMPL;

CLodestar::HRESULT CLodestar::GetTypeInfoCount(platform::UINT* /*pctinfo*/) { return E_NOTIMPL; }

CLodestar::HRESULT CLodestar::GetTypeInfo(platform::UINT /*iTInfo*/, platform::LCID /*lcid*/,
                                          platform::ITypeInfo** /*ppTInfo*/) {
  return E_NOTIMPL;
}

CLodestar::HRESULT CLodestar::GetIDsOfNames(REFIID /*riid*/, platform::LPOLESTR* /*rgszNames*/,
                                            platform::UINT /*cNames*/, platform::LCID /*lcid*/,
                                            platform::DISPID* /*rgDispId*/) {
  return E_NOTIMPL;
}

CLodestar::HRESULT CLodestar::Invoke(platform::DISPID /*dispIdMember*/, REFIID /*riid*/,
                                     platform::LCID /*lcid*/, platform::WORD /*wFlags*/,
                                     platform::DISPPARAMS* /*pDispParams*/,
                                     VARIANT* /*pVarResult*/, platform::EXCEPINFO* /*pExcepInfo*/,
                                     platform::UINT* /*puArgErr*/) {
  return E_NOTIMPL;
}

CLodestar::HRESULT CLodestar::GetInterfaceSafetyOptions(REFIID /*riid*/,
                                                        DWORD* /*pdwSupportedOptions*/,
                                                        DWORD* /*pdwEnabledOptions*/) {
  return E_NOTIMPL;
}

CLodestar::HRESULT CLodestar::SetInterfaceSafetyOptions(REFIID /*riid*/,
                                                        DWORD /*dwOptionSetMask*/,
                                                        DWORD /*dwEnabledOptions*/) {
  return E_NOTIMPL;
}

}  // namespace orrery
