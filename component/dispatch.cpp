// IDispatch and IObjectSafety of the tool object.
//
// Dispatch is served from the type information of ILodestar, which the
// module loads from the registered type library on first use and keeps
// (component/type_library.h).
#include "component/tool_object.h"
#include "component/type_library.h"
#include "platform/type_info.h"

namespace orrery {

using platform::DISP_E_UNKNOWNINTERFACE;
using platform::E_FAIL;
using platform::E_POINTER;
using platform::FAILED;
using platform::IID_IDispatch;
using platform::IID_IPersistStorage;
using platform::IID_IPersistStreamInit;
using platform::IID_NULL;
using platform::INTERFACESAFE_FOR_UNTRUSTED_CALLER;
using platform::INTERFACESAFE_FOR_UNTRUSTED_DATA;
using platform::ITypeInfo;
using platform::S_OK;

namespace {

// TypeInfoReference releases the reference that the holder handed out.
class TypeInfoReference {
 public:
  // The holder's GetTypeInfo is called at construction and its result kept; on failure type_info_
  // stays null, so callers must check status() before using operator->.
  explicit TypeInfoReference(platform::LCID lcid)
      : status_(LodestarTypeInfo().GetTypeInfo(lcid, &type_info_)) {}
  // Gives back the one reference GetTypeInfo added, on every return path of the method that made
  // this object.
  ~TypeInfoReference() {
    if (type_info_ != nullptr) type_info_->Release();
  }
  TypeInfoReference(const TypeInfoReference&) = delete;
  TypeInfoReference& operator=(const TypeInfoReference&) = delete;

  platform::HRESULT status() const { return status_; }
  ITypeInfo* operator->() const { return type_info_; }

 private:
  ITypeInfo* type_info_ = nullptr;
  platform::HRESULT status_;
};

bool IsPersistence(platform::REFIID riid) {
  return riid == IID_IPersistStreamInit || riid == IID_IPersistStorage;
}

}  // namespace

// ---------------------------------------------------------------- IDispatch

CLodestar::HRESULT CLodestar::GetTypeInfoCount(platform::UINT* pctinfo) {
  if (pctinfo == nullptr) {
    return E_POINTER;
  }
  *pctinfo = 1;
  return S_OK;
}

CLodestar::HRESULT CLodestar::GetTypeInfo(platform::UINT iTInfo, platform::LCID lcid,
                                          ITypeInfo** ppTInfo) {
  if (ppTInfo == nullptr) {
    return E_POINTER;
  }
  *ppTInfo = nullptr;
  // GetTypeInfoCount reports one type info, so only index 0 exists.
  if (iTInfo != 0) {
    return platform::DISP_E_BADINDEX;
  }
  // The reference handed out belongs to the caller, who must release it; a failure from the
  // holder, such as an unregistered library, is returned unchanged.
  return LodestarTypeInfo().GetTypeInfo(lcid, ppTInfo);
}

CLodestar::HRESULT CLodestar::GetIDsOfNames(REFIID riid, platform::LPOLESTR* rgszNames,
                                            platform::UINT cNames, platform::LCID lcid,
                                            platform::DISPID* rgDispId) {
  // IDispatch reserves this argument as IID_NULL; anything else is refused before the type info is
  // loaded.
  if (riid != IID_NULL) {
    return DISP_E_UNKNOWNINTERFACE;
  }
  TypeInfoReference type_info(lcid);
  if (FAILED(type_info.status())) {
    return type_info.status();
  }
  return type_info->GetIDsOfNames(rgszNames, cNames, rgDispId);
}

CLodestar::HRESULT CLodestar::Invoke(platform::DISPID dispIdMember, REFIID riid,
                                     platform::LCID lcid, platform::WORD wFlags,
                                     platform::DISPPARAMS* pDispParams, VARIANT* pVarResult,
                                     platform::EXCEPINFO* pExcepInfo, platform::UINT* puArgErr) {
  if (riid != IID_NULL) {
    return DISP_E_UNKNOWNINTERFACE;
  }
  TypeInfoReference type_info(lcid);
  if (FAILED(type_info.status())) {
    return type_info.status();
  }
  // The object is passed as ILodestar, so the type info calls through that interface's table and
  // checks arguments against the declared members.
  return type_info->Invoke(static_cast<ILodestar*>(this), dispIdMember, wFlags, pDispParams,
                           pVarResult, pExcepInfo, puArgErr);
}

// ------------------------------------------------------------ IObjectSafety

// Only IDispatch is declared safe for untrusted callers; the persistence
// interfaces would be safe for untrusted data, but the object has none.
CLodestar::HRESULT CLodestar::GetInterfaceSafetyOptions(REFIID riid, DWORD* pdwSupportedOptions,
                                                        DWORD* pdwEnabledOptions) {
  if (pdwSupportedOptions == nullptr || pdwEnabledOptions == nullptr) {
    return E_FAIL;
  }
  *pdwSupportedOptions = 0;
  *pdwEnabledOptions = 0;
  // QueryInterface serves only to test that the object has riid; the reference it adds is given
  // back at once, and its failure code becomes the answer.
  platform::IUnknown* answered = nullptr;
  const HRESULT found = QueryInterface(riid, reinterpret_cast<void**>(&answered));
  if (FAILED(found)) {
    return found;
  }
  answered->Release();
  // Supported reports the one option for this interface; enabled reports it only if a Set call has
  // turned it on in safetyOptions, a single field shared by all interfaces.
  if (riid == IID_IDispatch) {
    *pdwSupportedOptions = INTERFACESAFE_FOR_UNTRUSTED_CALLER;
    *pdwEnabledOptions = safetyOptions & INTERFACESAFE_FOR_UNTRUSTED_CALLER;
    return S_OK;
  }
  if (IsPersistence(riid)) {
    *pdwSupportedOptions = INTERFACESAFE_FOR_UNTRUSTED_DATA;
    *pdwEnabledOptions = safetyOptions & INTERFACESAFE_FOR_UNTRUSTED_DATA;
    return S_OK;
  }
  // Any other interface the object has, IUnknown for one, gets both outputs zero and E_FAIL.
  return E_FAIL;
}

// Options are only ever added: a request to clear one leaves it set, and
// the answer then still reports the option as enabled.
CLodestar::HRESULT CLodestar::SetInterfaceSafetyOptions(REFIID riid, DWORD dwOptionSetMask,
                                                        DWORD dwEnabledOptions) {
  // A call that names no option at all fails before the interface is looked up.
  if (dwOptionSetMask == 0 && dwEnabledOptions == 0) {
    return E_FAIL;
  }
  platform::IUnknown* answered = nullptr;
  const HRESULT found = QueryInterface(riid, reinterpret_cast<void**>(&answered));
  if (FAILED(found)) {
    return found;
  }
  answered->Release();
  // Only bits set in both mask and enabled are added: a mask of CALLER and DATA with enabled
  // CALLER adds CALLER alone, and a DATA set earlier stays set.
  safetyOptions |= dwOptionSetMask & dwEnabledOptions;
  // Success needs the interface's own option afterwards: asking IDispatch for DATA alone stores
  // the bit, yet returns E_FAIL unless CALLER was already set.
  if (riid == IID_IDispatch && (safetyOptions & INTERFACESAFE_FOR_UNTRUSTED_CALLER) != 0) {
    return S_OK;
  }
  if (IsPersistence(riid) && (safetyOptions & INTERFACESAFE_FOR_UNTRUSTED_DATA) != 0) {
    return S_OK;
  }
  return E_FAIL;
}

}  // namespace orrery
