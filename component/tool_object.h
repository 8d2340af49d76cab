// The tool object: ILodestar, the dual interface through which every
// operation of the component is called, and CLodestar, its one
// implementation.
//
// The vtable is IUnknown's three methods, IDispatch's four, then the 26
// members in dispatch-identifier order (1 to 26). A property is a get_X
// method; through dispatch its name is X. `long` and `int` parameters are
// 32-bit. Every method returns an HRESULT and, when it has one, reports its
// StatusCode in the last out-parameter as the same 32-bit pattern (so codes
// from 0x80000000 up read as negative numbers). Input VARIANTs arrive by
// value and are neither changed nor released; a null out-pointer gives
// E_POINTER.
//
// The operation bodies live in one file per family so that each family can
// be worked on alone: holder_operations.cpp, verification_operations.cpp,
// signature_operations.cpp, keygen_operations.cpp, sha1_operation.cpp; the
// dispatch and safe-for-scripting methods in dispatch.cpp.
#ifndef ORRERY_COMPONENT_TOOL_OBJECT_H_
#define ORRERY_COMPONENT_TOOL_OBJECT_H_

#include <cstdint>

#include "certsvc/certificate_holder.h"
#include "platform/automation.h"
#include "platform/com.h"

namespace orrery {

inline constexpr platform::IID IID_ILodestar =
    platform::GuidLiteral("{6F2D9B18-E4A3-47C5-9D60-1B8E3A7C52F4}");

class ILodestar : public platform::IDispatch {
 public:
  using HRESULT = platform::HRESULT;
  using VARIANT = platform::VARIANT;

  // 1
  virtual HRESULT STDMETHODCALLTYPE SetCertificate(VARIANT i_VarCert, int32_t* o_longRCode) = 0;
  // 2
  virtual HRESULT STDMETHODCALLTYPE Parsing(int32_t* o_longRCode) = 0;
  // 3
  virtual HRESULT STDMETHODCALLTYPE ReadAndSetCert(VARIANT i_VarFileName, int32_t* o_longRCode) = 0;
  // 4-10
  virtual HRESULT STDMETHODCALLTYPE get_derCertSN(VARIANT* pVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_derPubKey(VARIANT* pVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_derSubject(VARIANT* pVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_derIssuer(VARIANT* pVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_bstrCertSN(VARIANT* pVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_bstrIssuer(VARIANT* pVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_bstrSubject(VARIANT* pVal) = 0;
  // 11
  virtual HRESULT STDMETHODCALLTYPE VerifyCertificate(VARIANT i_VarPubKey,
                                                      int32_t* o_longRCode) = 0;
  // 12
  virtual HRESULT STDMETHODCALLTYPE GetCardType(VARIANT* o_VarCardType, int32_t* o_longRCode) = 0;
  // 13 (the name's spelling is part of the published interface)
  virtual HRESULT STDMETHODCALLTYPE GetUnifromOrganizationID(int32_t i_longAppType,
                                                             VARIANT* o_VarOrgID,
                                                             int32_t* o_longRCode) = 0;
  // 14
  virtual HRESULT STDMETHODCALLTYPE VerifySignatureByRSAPublicKey(VARIANT i_VarPlain,
                                                                  VARIANT i_VarSignature,
                                                                  VARIANT i_VarPubKey,
                                                                  int32_t* o_longRCode) = 0;
  // 15
  virtual HRESULT STDMETHODCALLTYPE get_derCert(VARIANT* pVal) = 0;
  // 16
  virtual HRESULT STDMETHODCALLTYPE SHA1(VARIANT i_VarInput, VARIANT* o_VarHashValue,
                                         int32_t* o_RetCode) = 0;
  // 17-19
  virtual HRESULT STDMETHODCALLTYPE get_bstrNotBefore(VARIANT* pVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_bstrNotAfter(VARIANT* pVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_bstrSubjectAltName(VARIANT* pVal) = 0;
  // 20
  virtual HRESULT STDMETHODCALLTYPE CheckCertStatusFromCRL(VARIANT i_VarCRList,
                                                           int32_t* o_intStatus,
                                                           int32_t* o_longRCode) = 0;
  // 21
  virtual HRESULT STDMETHODCALLTYPE SignByToken(int32_t i_longTokenAddress, VARIANT PlainText,
                                                VARIANT* o_varSignature, int32_t* o_longRCode) = 0;
  // 22
  virtual HRESULT STDMETHODCALLTYPE ComKeyGeneration(int32_t halfKeyLen, VARIANT* PubKeyDer,
                                                     VARIANT* PriKeyDer, int32_t* rcode) = 0;
  // 23
  virtual HRESULT STDMETHODCALLTYPE SPKIKeyGeneration(int32_t halfKeyLen, VARIANT* SPKIDer,
                                                      VARIANT* PriKeyDer, int32_t* rcode) = 0;
  // 24
  virtual HRESULT STDMETHODCALLTYPE VerifySignatureByCertificate(VARIANT i_VarPlain,
                                                                 VARIANT i_VarSignature,
                                                                 VARIANT i_VarCert,
                                                                 int32_t* o_longRCode) = 0;
  // 25
  virtual HRESULT STDMETHODCALLTYPE GetCertType(VARIANT* o_VarCertType, int32_t* o_longRCode) = 0;
  // 26
  virtual HRESULT STDMETHODCALLTYPE get_derExtensions(VARIANT* pVal) = 0;

 protected:
  ~ILodestar() = default;
};

// CLodestar: the creatable tool object (class Lodestar).
//
// Answers QueryInterface for IUnknown, ILodestar, IDispatch (the same
// pointer as ILodestar) and IObjectSafety. It may be aggregated: made with
// an outer object, its own IUnknown is a separate inner object and the
// IUnknown methods of its other interfaces go to the outer object.
// Reference counts are plain (the object lives in one apartment).
class CLodestar final : public ILodestar, public platform::IObjectSafety {
 public:
  using REFIID = platform::REFIID;
  using ULONG = platform::ULONG;
  using DWORD = platform::DWORD;

  // Create makes an object and queries it for `riid` into *ppvObject (set
  // to null first). Statuses: E_POINTER for a null ppvObject;
  // CLASS_E_NOAGGREGATION when `outer` is given with any `riid` but
  // IUnknown; E_OUTOFMEMORY; or the failure of QueryInterface, in which
  // case the object is destroyed again.
  static HRESULT Create(platform::IUnknown* outer, REFIID riid, void** ppvObject);
  static HRESULT Create(REFIID riid, void** ppvObject) { return Create(nullptr, riid, ppvObject); }

  // LiveObjects gives the number of CLodestar objects alive in the process;
  // the module adds it to its lock count.
  static int32_t LiveObjects();

  CLodestar(const CLodestar&) = delete;
  CLodestar& operator=(const CLodestar&) = delete;

  // IUnknown (shared by ILodestar and IObjectSafety).
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  // IDispatch.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(platform::UINT* pctinfo) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(platform::UINT iTInfo, platform::LCID lcid,
                                        platform::ITypeInfo** ppTInfo) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, platform::LPOLESTR* rgszNames,
                                          platform::UINT cNames, platform::LCID lcid,
                                          platform::DISPID* rgDispId) override;
  HRESULT STDMETHODCALLTYPE Invoke(platform::DISPID dispIdMember, REFIID riid, platform::LCID lcid,
                                   platform::WORD wFlags, platform::DISPPARAMS* pDispParams,
                                   VARIANT* pVarResult, platform::EXCEPINFO* pExcepInfo,
                                   platform::UINT* puArgErr) override;

  // IObjectSafety.
  HRESULT STDMETHODCALLTYPE GetInterfaceSafetyOptions(REFIID riid, DWORD* pdwSupportedOptions,
                                                      DWORD* pdwEnabledOptions) override;
  HRESULT STDMETHODCALLTYPE SetInterfaceSafetyOptions(REFIID riid, DWORD dwOptionSetMask,
                                                      DWORD dwEnabledOptions) override;

  // ILodestar.
  HRESULT STDMETHODCALLTYPE SetCertificate(VARIANT i_VarCert, int32_t* o_longRCode) override;
  HRESULT STDMETHODCALLTYPE Parsing(int32_t* o_longRCode) override;
  HRESULT STDMETHODCALLTYPE ReadAndSetCert(VARIANT i_VarFileName, int32_t* o_longRCode) override;
  HRESULT STDMETHODCALLTYPE get_derCertSN(VARIANT* pVal) override;
  HRESULT STDMETHODCALLTYPE get_derPubKey(VARIANT* pVal) override;
  HRESULT STDMETHODCALLTYPE get_derSubject(VARIANT* pVal) override;
  HRESULT STDMETHODCALLTYPE get_derIssuer(VARIANT* pVal) override;
  HRESULT STDMETHODCALLTYPE get_bstrCertSN(VARIANT* pVal) override;
  HRESULT STDMETHODCALLTYPE get_bstrIssuer(VARIANT* pVal) override;
  HRESULT STDMETHODCALLTYPE get_bstrSubject(VARIANT* pVal) override;
  HRESULT STDMETHODCALLTYPE VerifyCertificate(VARIANT i_VarPubKey, int32_t* o_longRCode) override;
  HRESULT STDMETHODCALLTYPE GetCardType(VARIANT* o_VarCardType, int32_t* o_longRCode) override;
  HRESULT STDMETHODCALLTYPE GetUnifromOrganizationID(int32_t i_longAppType, VARIANT* o_VarOrgID,
                                                     int32_t* o_longRCode) override;
  HRESULT STDMETHODCALLTYPE VerifySignatureByRSAPublicKey(VARIANT i_VarPlain,
                                                          VARIANT i_VarSignature,
                                                          VARIANT i_VarPubKey,
                                                          int32_t* o_longRCode) override;
  HRESULT STDMETHODCALLTYPE get_derCert(VARIANT* pVal) override;
  HRESULT STDMETHODCALLTYPE SHA1(VARIANT i_VarInput, VARIANT* o_VarHashValue,
                                 int32_t* o_RetCode) override;
  HRESULT STDMETHODCALLTYPE get_bstrNotBefore(VARIANT* pVal) override;
  HRESULT STDMETHODCALLTYPE get_bstrNotAfter(VARIANT* pVal) override;
  HRESULT STDMETHODCALLTYPE get_bstrSubjectAltName(VARIANT* pVal) override;
  HRESULT STDMETHODCALLTYPE CheckCertStatusFromCRL(VARIANT i_VarCRList, int32_t* o_intStatus,
                                                   int32_t* o_longRCode) override;
  HRESULT STDMETHODCALLTYPE SignByToken(int32_t i_longTokenAddress, VARIANT PlainText,
                                        VARIANT* o_varSignature, int32_t* o_longRCode) override;
  HRESULT STDMETHODCALLTYPE ComKeyGeneration(int32_t halfKeyLen, VARIANT* PubKeyDer,
                                             VARIANT* PriKeyDer, int32_t* rcode) override;
  HRESULT STDMETHODCALLTYPE SPKIKeyGeneration(int32_t halfKeyLen, VARIANT* SPKIDer,
                                              VARIANT* PriKeyDer, int32_t* rcode) override;
  HRESULT STDMETHODCALLTYPE VerifySignatureByCertificate(VARIANT i_VarPlain, VARIANT i_VarSignature,
                                                         VARIANT i_VarCert,
                                                         int32_t* o_longRCode) override;
  HRESULT STDMETHODCALLTYPE GetCertType(VARIANT* o_VarCertType, int32_t* o_longRCode) override;
  HRESULT STDMETHODCALLTYPE get_derExtensions(VARIANT* pVal) override;

 private:
  // InnerUnknown: the object's own, non-delegating IUnknown. It is the
  // identity the outer object holds when the object is aggregated.
  class InnerUnknown final : public platform::IUnknown {
   public:
    explicit InnerUnknown(CLodestar* owner) : owner_(owner) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

   private:
    CLodestar* owner_;
  };

  explicit CLodestar(platform::IUnknown* outer);
  ~CLodestar();

  // The ILodestar and IObjectSafety entries are the two base classes.

  // The IObjectSafety options currently enabled; options are only added.
  DWORD safetyOptions = 0;
  // The object's own reference count, kept by InnerUnknown.
  ULONG reference_count_ = 0;

  // The certificate the object works on, with its derived fields: the only
  // state that lasts from one call to the next.
  CertificateHolder holder;

  InnerUnknown inner_{this};
  // Where the IUnknown methods of ILodestar and IObjectSafety go: the
  // outer object when aggregated, else inner_.
  platform::IUnknown* controlling_unknown_;
};

}  // namespace orrery

#endif  // ORRERY_COMPONENT_TOOL_OBJECT_H_
