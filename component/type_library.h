// Dispatch from the type library: the ITypeInfo of ILodestar, built from
// the compiled-in description (type_library_description.h), and the holder
// that loads it from the registered type library on first use.
//
// Invoke follows the automation conventions:
// - rgvarg holds the arguments last first; named arguments are refused
//   (DISP_E_NONAMEDARGS) and the count must be exactly that of the
//   member's parameters without its [out, retval] (DISP_E_BADPARAMCOUNT).
// - [in] VARIANT parameters get the argument as it is, VT_BYREF forms
//   included; the callee neither changes nor releases it.
// - [in] long / int accept VT_I2, VT_I4, VT_UI1, VT_INT and VT_BOOL, their
//   VT_BYREF forms and a VT_BYREF|VT_VARIANT holding one of them.
// - [out] VARIANT* parameters take VT_BYREF|VT_VARIANT; [out] long* / int*
//   take VT_BYREF|VT_I4, VT_BYREF|VT_INT or VT_BYREF|VT_VARIANT. Through a
//   VARIANT the method's integer starts from the VARIANT's value coerced to
//   VT_I4 (VT_EMPTY gives 0; the types an [in] long accepts are coerced,
//   any other is refused) and is written back as VT_I4 after a successful
//   call, so a value the method did not write returns unchanged. A null
//   reference is refused like a wrong type: nothing is ever written
//   through a null pointer.
// - A refused argument gives DISP_E_TYPEMISMATCH with *puArgErr set to its
//   index in rgvarg; nothing has been called then.
// - The [out, retval] value goes to *pVarResult (a status as VT_I4, a
//   property's value as the VARIANT the property gives); with no
//   pVarResult it is computed and released.
// - A member that fails (a failing HRESULT such as 0x8004F011 or
//   E_OUTOFMEMORY) makes Invoke return DISP_E_EXCEPTION with that HRESULT
//   as the scode of *pExcepInfo, a source and a description.
// - DISPATCH_PROPERTYPUT and DISPATCH_PROPERTYPUTREF find no member: the
//   properties are read-only (DISP_E_MEMBERNOTFOUND).
#ifndef ORRERY_COMPONENT_TYPE_LIBRARY_H_
#define ORRERY_COMPONENT_TYPE_LIBRARY_H_

#include <mutex>

#include "platform/automation.h"
#include "platform/com.h"
#include "platform/type_info.h"

namespace orrery {

// CreateLodestarTypeInfo makes a new ITypeInfo of ILodestar holding one
// reference. Gives S_OK, E_POINTER or E_OUTOFMEMORY. The type info is a
// dispatch view of the dual interface: TKIND_DISPATCH with the flags dual,
// OLE automation and dispatchable, one FUNC_DISPATCH function per member
// (its [out, retval] parameter listed last and flagged PARAMFLAG_FRETVAL,
// its result VT_HRESULT, oVft the byte offset of its vtable slot).
// pvInstance of its Invoke must be an ILodestar*.
platform::HRESULT CreateLodestarTypeInfo(platform::ITypeInfo** type_info);

// TypeInfoHolder loads ILodestar's type information on first use, from the
// registered type library, and keeps it until Release. Objects of all
// apartments share one holder; its calls may come from any thread.
class TypeInfoHolder {
 public:
#ifdef _WIN32
  // The Windows C++ runtime's std::mutex has no constant initialisation.
  TypeInfoHolder() = default;
#else
  constexpr TypeInfoHolder() = default;
#endif
  TypeInfoHolder(const TypeInfoHolder&) = delete;
  TypeInfoHolder& operator=(const TypeInfoHolder&) = delete;

  // GetTypeInfo gives the type information with a reference for the
  // caller. Loading requires the type library's registration entries in the
  // store (its identifier, version 1.0 and locale); while they are absent it
  // gives TYPE_E_LIBNOTREGISTERED and caches nothing. Once loaded, the
  // information is kept: later calls neither look at the store nor depend
  // on `lcid`. Also E_POINTER and E_OUTOFMEMORY.
  platform::HRESULT GetTypeInfo(platform::LCID lcid, platform::ITypeInfo** type_info);

  // Release drops the kept information; the next GetTypeInfo loads again.
  void Release();

 private:
  std::mutex mutex_;
  platform::ITypeInfo* type_info_ = nullptr;
};

// LodestarTypeInfo is the module's holder, which every object's IDispatch
// uses. Unloading the module releases it.
TypeInfoHolder& LodestarTypeInfo();

}  // namespace orrery

#endif  // ORRERY_COMPONENT_TYPE_LIBRARY_H_
