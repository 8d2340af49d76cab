// Type information: ITypeInfo and the descriptions it hands out, under
// their Windows names and with their Windows meaning.
//
// Only the part that dispatch and a script host need is declared: the type's
// attributes, its function descriptions, member and parameter names,
// documentation, name lookup and late-bound invocation. The methods keep the
// relative order of the Windows interface, but the vtable is not slot-for-
// slot the Windows one (the omitted methods leave no slots).
//
// Memory: a TYPEATTR or FUNCDESC handed out stays valid until it is given
// back through ReleaseTypeAttr or ReleaseFuncDesc, and at most while the
// caller holds its reference on the ITypeInfo.
#ifndef ORRERY_PLATFORM_TYPE_INFO_H_
#define ORRERY_PLATFORM_TYPE_INFO_H_

#include <cstdint>

#include "platform/automation.h"
#include "platform/com.h"

namespace orrery::platform {

using MEMBERID = DISPID;
using HREFTYPE = DWORD;

inline constexpr MEMBERID MEMBERID_NIL = DISPID_UNKNOWN;

// Variant types that only type descriptions use.
inline constexpr VARTYPE VT_VOID = 24;
inline constexpr VARTYPE VT_HRESULT = 25;
inline constexpr VARTYPE VT_PTR = 26;

// The automation marshaler, named as ProxyStubClsid32 of dual interfaces.
inline constexpr CLSID CLSID_PSOAInterface = GuidLiteral("{00020424-0000-0000-C000-000000000046}");

enum TYPEKIND {
  TKIND_ENUM = 0,
  TKIND_RECORD = 1,
  TKIND_MODULE = 2,
  TKIND_INTERFACE = 3,
  TKIND_DISPATCH = 4,
  TKIND_COCLASS = 5,
  TKIND_ALIAS = 6,
  TKIND_UNION = 7,
};

enum FUNCKIND {
  FUNC_VIRTUAL = 0,
  FUNC_PUREVIRTUAL = 1,
  FUNC_NONVIRTUAL = 2,
  FUNC_STATIC = 3,
  FUNC_DISPATCH = 4,
};

enum INVOKEKIND {
  INVOKE_FUNC = 1,
  INVOKE_PROPERTYGET = 2,
  INVOKE_PROPERTYPUT = 4,
  INVOKE_PROPERTYPUTREF = 8,
};

enum CALLCONV {
  CC_FASTCALL = 0,
  CC_CDECL = 1,
  CC_PASCAL = 2,
  CC_MACPASCAL = 3,
  CC_STDCALL = 4,
};

inline constexpr USHORT PARAMFLAG_NONE = 0x00;
inline constexpr USHORT PARAMFLAG_FIN = 0x01;
inline constexpr USHORT PARAMFLAG_FOUT = 0x02;
inline constexpr USHORT PARAMFLAG_FLCID = 0x04;
inline constexpr USHORT PARAMFLAG_FRETVAL = 0x08;
inline constexpr USHORT PARAMFLAG_FOPT = 0x10;

inline constexpr WORD TYPEFLAG_FAPPOBJECT = 0x0001;
inline constexpr WORD TYPEFLAG_FCANCREATE = 0x0002;
inline constexpr WORD TYPEFLAG_FHIDDEN = 0x0010;
inline constexpr WORD TYPEFLAG_FDUAL = 0x0040;
inline constexpr WORD TYPEFLAG_FNONEXTENSIBLE = 0x0080;
inline constexpr WORD TYPEFLAG_FOLEAUTOMATION = 0x0100;
inline constexpr WORD TYPEFLAG_FDISPATCHABLE = 0x1000;

// Library flags as written to a type library's FLAGS key.
inline constexpr WORD LIBFLAG_FRESTRICTED = 0x1;
inline constexpr WORD LIBFLAG_FCONTROL = 0x2;
inline constexpr WORD LIBFLAG_FHIDDEN = 0x4;

// TYPEDESC: a type; VT_PTR points at the type pointed to in lptdesc.
struct TYPEDESC {
  union {
    TYPEDESC* lptdesc;
    HREFTYPE hreftype;
  };
  VARTYPE vt;
};

struct PARAMDESC {
  PVOID pparamdescex;
  USHORT wParamFlags;
};

struct IDLDESC {
  ULONGLONG dwReserved;
  USHORT wIDLFlags;
};

// ELEMDESC: a parameter's or a function result's type and flags.
struct ELEMDESC {
  TYPEDESC tdesc;
  PARAMDESC paramdesc;
};

// FUNCDESC: one member function. lprgelemdescParam holds cParams entries,
// the [out, retval] parameter included (flagged PARAMFLAG_FRETVAL); oVft is
// the byte offset of the function's vtable slot.
struct FUNCDESC {
  MEMBERID memid;
  SCODE* lprgscode;
  ELEMDESC* lprgelemdescParam;
  FUNCKIND funckind;
  INVOKEKIND invkind;
  CALLCONV callconv;
  SHORT cParams;
  SHORT cParamsOpt;
  SHORT oVft;
  SHORT cScodes;
  ELEMDESC elemdescFunc;
  WORD wFuncFlags;
};

struct TYPEATTR {
  GUID guid;
  LCID lcid;
  DWORD dwReserved;
  MEMBERID memidConstructor;
  MEMBERID memidDestructor;
  LPOLESTR lpstrSchema;
  ULONG cbSizeInstance;
  TYPEKIND typekind;
  WORD cFuncs;
  WORD cVars;
  WORD cImplTypes;
  WORD cbSizeVft;
  WORD cbAlignment;
  WORD wTypeFlags;
  WORD wMajorVerNum;
  WORD wMinorVerNum;
  TYPEDESC tdescAlias;
  IDLDESC idldescType;
};

// ITypeInfo: the description of one type.
//
// GetTypeAttr / ReleaseTypeAttr: the type's attributes.
// GetFuncDesc / ReleaseFuncDesc: function number `index` (0 to cFuncs - 1);
//   TYPE_E_ELEMENTNOTFOUND past the end.
// GetNames: the member's name, then its parameters' names, at most
//   cMaxNames of them; *pcNames tells how many were written.
// GetIDsOfNames: a member name, then names of its parameters (their
//   identifiers are their positions); names compare case-insensitively.
//   Unknown names get MEMBERID_NIL and the call DISP_E_UNKNOWNNAME.
// Invoke: calls member `memid` of the object `pvInstance` (an interface
//   pointer of the type described) with IDispatch::Invoke's conventions.
// GetDocumentation: name, help string, help context and help file of a
//   member, or of the type itself for MEMBERID_NIL; null outputs are
//   skipped.
class ITypeInfo : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE GetTypeAttr(TYPEATTR** ppTypeAttr) = 0;
#ifdef _WIN32
  // The system's ITypeInfo, slot for slot: the members this code never
  // calls keep their places with untyped parameters.
  virtual HRESULT STDMETHODCALLTYPE GetTypeComp(void** ppTComp) = 0;
#endif
  virtual HRESULT STDMETHODCALLTYPE GetFuncDesc(UINT index, FUNCDESC** ppFuncDesc) = 0;
#ifdef _WIN32
  virtual HRESULT STDMETHODCALLTYPE GetVarDesc(UINT index, void** ppVarDesc) = 0;
#endif
  virtual HRESULT STDMETHODCALLTYPE GetNames(MEMBERID memid, BSTR* rgBstrNames, UINT cMaxNames,
                                             UINT* pcNames) = 0;
#ifdef _WIN32
  virtual HRESULT STDMETHODCALLTYPE GetRefTypeOfImplType(UINT index, HREFTYPE* pRefType) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetImplTypeFlags(UINT index, INT* pImplTypeFlags) = 0;
#endif
  virtual HRESULT STDMETHODCALLTYPE GetIDsOfNames(LPOLESTR* rgszNames, UINT cNames,
                                                  MEMBERID* pMemId) = 0;
  virtual HRESULT STDMETHODCALLTYPE Invoke(PVOID pvInstance, MEMBERID memid, WORD wFlags,
                                           DISPPARAMS* pDispParams, VARIANT* pVarResult,
                                           EXCEPINFO* pExcepInfo, UINT* puArgErr) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDocumentation(MEMBERID memid, BSTR* pBstrName,
                                                     BSTR* pBstrDocString, DWORD* pdwHelpContext,
                                                     BSTR* pBstrHelpFile) = 0;
#ifdef _WIN32
  virtual HRESULT STDMETHODCALLTYPE GetDllEntry(MEMBERID memid, INVOKEKIND invKind,
                                                BSTR* pBstrDllName, BSTR* pBstrName,
                                                WORD* pwOrdinal) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRefTypeInfo(HREFTYPE hRefType, ITypeInfo** ppTInfo) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddressOfMember(MEMBERID memid, INVOKEKIND invKind,
                                                    PVOID* ppv) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* pUnkOuter, REFIID riid,
                                                   PVOID* ppvObj) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMops(MEMBERID memid, BSTR* pBstrMops) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetContainingTypeLib(void** ppTLib, UINT* pIndex) = 0;
#endif
  virtual void STDMETHODCALLTYPE ReleaseTypeAttr(TYPEATTR* pTypeAttr) = 0;
  virtual void STDMETHODCALLTYPE ReleaseFuncDesc(FUNCDESC* pFuncDesc) = 0;
#ifdef _WIN32
  virtual void STDMETHODCALLTYPE ReleaseVarDesc(void* pVarDesc) = 0;
#endif

 protected:
  ~ITypeInfo() = default;
};

}  // namespace orrery::platform

#endif  // ORRERY_PLATFORM_TYPE_INFO_H_
