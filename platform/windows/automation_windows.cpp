// Automation values on Windows: the platform's BSTR, VARIANT and SAFEARRAY
// functions are OLE Automation's own (oleaut32), so that what the component
// allocates a script host can free, and the reverse. The platform types
// have the system's layout; the checks below hold them to it.
#include <cstddef>

#include "platform/automation.h"
#include "platform/com.h"
#include "platform/windows/windows_headers.h"

namespace orrery::platform {
namespace {

// The casts below treat platform objects as the system's own, in place; these checks tie that to
// equal sizes and to the offsets of the members read through the casts, so a change of layout
// stops the build.
static_assert(sizeof(VARIANT) == sizeof(::VARIANT));
static_assert(offsetof(VARIANT, parray) == offsetof(::VARIANT, parray));
static_assert(offsetof(VARIANT, bstrVal) == offsetof(::VARIANT, bstrVal));
static_assert(sizeof(SAFEARRAY) == sizeof(::SAFEARRAY));
static_assert(offsetof(SAFEARRAY, pvData) == offsetof(::SAFEARRAY, pvData));
static_assert(offsetof(SAFEARRAY, rgsabound) == offsetof(::SAFEARRAY, rgsabound));
static_assert(sizeof(SAFEARRAYBOUND) == sizeof(::SAFEARRAYBOUND));
static_assert(sizeof(OLECHAR) == sizeof(::OLECHAR));
static_assert(sizeof(DISPPARAMS) == sizeof(::DISPPARAMS));
static_assert(sizeof(EXCEPINFO) == sizeof(::EXCEPINFO));
static_assert(sizeof(GUID) == sizeof(::GUID));

::VARIANT* System(VARIANT* variant) { return reinterpret_cast<::VARIANT*>(variant); }
const ::VARIANT* System(const VARIANT* variant) {
  return reinterpret_cast<const ::VARIANT*>(variant);
}
::SAFEARRAY* System(SAFEARRAY* array) { return reinterpret_cast<::SAFEARRAY*>(array); }
// Platform turns a pointer returned by oleaut32 back into the platform type without copying; a
// null result stays null.
SAFEARRAY* Platform(::SAFEARRAY* array) { return reinterpret_cast<SAFEARRAY*>(array); }
::BSTR System(BSTR text) { return reinterpret_cast<::BSTR>(text); }
BSTR Platform(::BSTR text) { return reinterpret_cast<BSTR>(text); }

}  // namespace

BSTR SysAllocString(const OLECHAR* text) {
  return Platform(::SysAllocString(reinterpret_cast<const ::OLECHAR*>(text)));
}

// length counts characters, not bytes: a length of 3 allocates three OLECHARs.
BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
  return Platform(::SysAllocStringLen(reinterpret_cast<const ::OLECHAR*>(text), length));
}

void SysFreeString(BSTR text) { ::SysFreeString(System(text)); }

// Counts characters, while SysStringByteLen counts bytes, so a three-character string gives 3 here
// and 6 there, OLECHAR being two bytes.
UINT SysStringLen(BSTR text) { return ::SysStringLen(System(text)); }

UINT SysStringByteLen(BSTR text) { return ::SysStringByteLen(System(text)); }

void VariantInit(VARIANT* variant) { ::VariantInit(System(variant)); }

HRESULT VariantClear(VARIANT* variant) { return ::VariantClear(System(variant)); }

HRESULT VariantCopy(VARIANT* destination, const VARIANT* source) {
  // The const_cast only adapts the pointer to the system function's parameter type.
  return ::VariantCopy(System(destination), const_cast<::VARIANT*>(System(source)));
}

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, const SAFEARRAYBOUND* bounds) {
  return Platform(::SafeArrayCreate(
      vt, dims, const_cast<::SAFEARRAYBOUND*>(reinterpret_cast<const ::SAFEARRAYBOUND*>(bounds))));
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lower_bound, ULONG elements) {
  return Platform(::SafeArrayCreateVector(vt, lower_bound, elements));
}

HRESULT SafeArrayDestroy(SAFEARRAY* array) { return ::SafeArrayDestroy(System(array)); }

HRESULT SafeArrayCopy(SAFEARRAY* array, SAFEARRAY** copy) {
  return ::SafeArrayCopy(System(array), reinterpret_cast<::SAFEARRAY**>(copy));
}

UINT SafeArrayGetDim(SAFEARRAY* array) { return ::SafeArrayGetDim(System(array)); }

UINT SafeArrayGetElemsize(SAFEARRAY* array) { return ::SafeArrayGetElemsize(System(array)); }

// The bound goes through a local of the system's LONG and reaches the caller only on success, so a
// failed call leaves *lower_bound as it was.
HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dimension, LONG* lower_bound) {
  ::LONG bound = 0;
  const ::HRESULT result = ::SafeArrayGetLBound(System(array), dimension, &bound);
  if (SUCCEEDED(result)) *lower_bound = bound;
  return result;
}

// As in SafeArrayGetLBound, *upper_bound changes only on success.
HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dimension, LONG* upper_bound) {
  ::LONG bound = 0;
  const ::HRESULT result = ::SafeArrayGetUBound(System(array), dimension, &bound);
  if (SUCCEEDED(result)) *upper_bound = bound;
  return result;
}

// Each successful access pairs with one SafeArrayUnaccessData; data is valid until then.
HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data) {
  return ::SafeArrayAccessData(System(array), data);
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* array) { return ::SafeArrayUnaccessData(System(array)); }

HRESULT SafeArrayLock(SAFEARRAY* array) { return ::SafeArrayLock(System(array)); }

HRESULT SafeArrayUnlock(SAFEARRAY* array) { return ::SafeArrayUnlock(System(array)); }

HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* vt) {
  return ::SafeArrayGetVartype(System(array), vt);
}

// The system keeps no record of an array's allocation that could be read
// here; its descriptor is the system's own and is believed.
uint64_t SafeArrayCapacity(const SAFEARRAY* array) {
  // A null array or one with no data block counts as holding nothing.
  if (array == nullptr || array->pvData == nullptr) return 0;
  // The capacity is the product of every dimension's cElements, counted in 64 bits so that two
  // 32-bit counts cannot wrap; bounds of 3 and 4 give 12, and any empty dimension gives 0.
  uint64_t count = 1;
  for (USHORT dimension = 0; dimension < array->cDims; ++dimension) {
    count *= array->rgsabound[dimension].cElements;
  }
  return count;
}

}  // namespace orrery::platform
