// Automation values: HRESULT, BSTR, VARIANT and one-dimensional SAFEARRAY,
// with the OLE Automation functions that make, copy and free them.
//
// Names, layouts and semantics are those of the Windows originals so that
// the component reads as it would on Windows; widths are fixed for LP64.
// Only component/ and tools/ use these types.
//
// Ownership: a VARIANT owns the BSTR or SAFEARRAY it holds (and a counted
// reference on an interface pointer); VariantClear releases it. A VT_BYREF
// VARIANT owns nothing. SAFEARRAYs and BSTRs must come from the functions
// below: SafeArrayDestroy, SysFreeString and the capacity check read
// bookkeeping that these allocators keep beside the visible structure.
#ifndef ORRERY_PLATFORM_AUTOMATION_H_
#define ORRERY_PLATFORM_AUTOMATION_H_

#include <cstdint>

#include "platform/win32_types.h"

namespace orrery::platform {

class IUnknown;
class IDispatch;

// ---------------------------------------------------------------- HRESULT

using HRESULT = int32_t;
using SCODE = int32_t;

constexpr HRESULT MakeHresult(uint32_t pattern) { return static_cast<HRESULT>(pattern); }

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = MakeHresult(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = MakeHresult(0x80004002);
inline constexpr HRESULT E_POINTER = MakeHresult(0x80004003);
inline constexpr HRESULT E_ABORT = MakeHresult(0x80004004);
inline constexpr HRESULT E_FAIL = MakeHresult(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = MakeHresult(0x8000FFFF);
inline constexpr HRESULT E_ACCESSDENIED = MakeHresult(0x80070005);
inline constexpr HRESULT E_OUTOFMEMORY = MakeHresult(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = MakeHresult(0x80070057);

inline constexpr HRESULT DISP_E_UNKNOWNINTERFACE = MakeHresult(0x80020001);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = MakeHresult(0x80020003);
inline constexpr HRESULT DISP_E_PARAMNOTFOUND = MakeHresult(0x80020004);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = MakeHresult(0x80020005);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = MakeHresult(0x80020006);
inline constexpr HRESULT DISP_E_NONAMEDARGS = MakeHresult(0x80020007);
inline constexpr HRESULT DISP_E_BADVARTYPE = MakeHresult(0x80020008);
inline constexpr HRESULT DISP_E_EXCEPTION = MakeHresult(0x80020009);
inline constexpr HRESULT DISP_E_OVERFLOW = MakeHresult(0x8002000A);
inline constexpr HRESULT DISP_E_BADINDEX = MakeHresult(0x8002000B);
inline constexpr HRESULT DISP_E_ARRAYISLOCKED = MakeHresult(0x8002000D);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = MakeHresult(0x8002000E);
inline constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = MakeHresult(0x8002000F);
inline constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = MakeHresult(0x8002802B);
inline constexpr HRESULT TYPE_E_LIBNOTREGISTERED = MakeHresult(0x8002801D);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = MakeHresult(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = MakeHresult(0x80040111);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = MakeHresult(0x80040154);

inline constexpr uint32_t FACILITY_WIN32 = 7;

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// HRESULT_FROM_WIN32 maps a system error code into the Win32 facility;
// 0 stays S_OK and values that already look like HRESULTs pass through.
constexpr HRESULT HRESULT_FROM_WIN32(uint32_t error) {
  return static_cast<HRESULT>(error) <= 0
             ? static_cast<HRESULT>(error)
             : MakeHresult((error & 0xFFFF) | (FACILITY_WIN32 << 16) | 0x80000000u);
}

// ------------------------------------------------------------------- BSTR

using OLECHAR = char16_t;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
// A BSTR points at the first unit of a length-prefixed, NUL-terminated
// string of UTF-16 units; embedded NULs are part of the string.
using BSTR = OLECHAR*;

// SysAllocString copies text up to its NUL; null gives null.
[[nodiscard]] BSTR SysAllocString(const OLECHAR* text);
// SysAllocStringLen makes a string of `length` units copied from `text`, or
// zero units when `text` is null (null with 0 is a valid empty string).
// Gives null when memory runs out or the length cannot be represented.
[[nodiscard]] BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
// SysFreeString frees a BSTR; null is allowed.
void SysFreeString(BSTR text);
// SysStringLen gives the length in units (0 for null); SysStringByteLen in
// bytes.
UINT SysStringLen(BSTR text);
UINT SysStringByteLen(BSTR text);

// ---------------------------------------------------------------- VARTYPE

using VARTYPE = uint16_t;
using VARIANT_BOOL = int16_t;
using DATE = double;

inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

inline constexpr VARTYPE VT_EMPTY = 0;
inline constexpr VARTYPE VT_NULL = 1;
inline constexpr VARTYPE VT_I2 = 2;
inline constexpr VARTYPE VT_I4 = 3;
inline constexpr VARTYPE VT_R4 = 4;
inline constexpr VARTYPE VT_R8 = 5;
inline constexpr VARTYPE VT_CY = 6;
inline constexpr VARTYPE VT_DATE = 7;
inline constexpr VARTYPE VT_BSTR = 8;
inline constexpr VARTYPE VT_DISPATCH = 9;
inline constexpr VARTYPE VT_ERROR = 10;
inline constexpr VARTYPE VT_BOOL = 11;
inline constexpr VARTYPE VT_VARIANT = 12;
inline constexpr VARTYPE VT_UNKNOWN = 13;
inline constexpr VARTYPE VT_I1 = 16;
inline constexpr VARTYPE VT_UI1 = 17;
inline constexpr VARTYPE VT_UI2 = 18;
inline constexpr VARTYPE VT_UI4 = 19;
inline constexpr VARTYPE VT_I8 = 20;
inline constexpr VARTYPE VT_UI8 = 21;
inline constexpr VARTYPE VT_INT = 22;
inline constexpr VARTYPE VT_UINT = 23;
inline constexpr VARTYPE VT_ARRAY = 0x2000;
inline constexpr VARTYPE VT_BYREF = 0x4000;
inline constexpr VARTYPE VT_TYPEMASK = 0x0FFF;

// --------------------------------------------------------------- SAFEARRAY

struct SAFEARRAYBOUND {
  ULONG cElements;
  LONG lLbound;
};

// SAFEARRAY: the visible descriptor. rgsabound holds cDims bounds, the
// rightmost dimension first, as on Windows.
struct SAFEARRAY {
  USHORT cDims;
  USHORT fFeatures;
  ULONG cbElements;
  ULONG cLocks;
  PVOID pvData;
  SAFEARRAYBOUND rgsabound[1];
};

inline constexpr USHORT FADF_AUTO = 0x0001;
inline constexpr USHORT FADF_STATIC = 0x0002;
inline constexpr USHORT FADF_EMBEDDED = 0x0004;
inline constexpr USHORT FADF_FIXEDSIZE = 0x0010;
inline constexpr USHORT FADF_HAVEVARTYPE = 0x0080;
inline constexpr USHORT FADF_BSTR = 0x0100;
inline constexpr USHORT FADF_UNKNOWN = 0x0200;
inline constexpr USHORT FADF_DISPATCH = 0x0400;
inline constexpr USHORT FADF_VARIANT = 0x0800;

// ---------------------------------------------------------------- VARIANT

// VARIANT: a plain 16-byte value, the type tag and one union member. The
// VT_BYREF members point at storage the VARIANT does not own. On Windows it
// has the system's layout, which the record member (two pointers) makes 24
// bytes on 64-bit.
#ifdef _WIN32
#define ORRERY_VARIANT_ALIGNMENT
#else
#define ORRERY_VARIANT_ALIGNMENT alignas(16)
#endif
struct ORRERY_VARIANT_ALIGNMENT VARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    LONGLONG llVal;
    LONG lVal;
    BYTE bVal;
    SHORT iVal;
    FLOAT fltVal;
    DOUBLE dblVal;
    VARIANT_BOOL boolVal;
    SCODE scode;
    DATE date;
    BSTR bstrVal;
    IUnknown* punkVal;
    IDispatch* pdispVal;
    SAFEARRAY* parray;
    CHAR cVal;
    USHORT uiVal;
    ULONG ulVal;
    INT intVal;
    UINT uintVal;
    BYTE* pbVal;
    SHORT* piVal;
    LONG* plVal;
    FLOAT* pfltVal;
    DOUBLE* pdblVal;
    VARIANT_BOOL* pboolVal;
    SCODE* pscode;
    DATE* pdate;
    BSTR* pbstrVal;
    IUnknown** ppunkVal;
    IDispatch** ppdispVal;
    SAFEARRAY** pparray;
    VARIANT* pvarVal;
    INT* pintVal;
    UINT* puintVal;
    PVOID byref;
#ifdef _WIN32
    struct {
      PVOID pvRecord;
      PVOID pRecInfo;
    } brecVal;
#endif
  };
};
#ifdef _WIN64
static_assert(sizeof(VARIANT) == 24);
#else
static_assert(sizeof(VARIANT) == 16);
#endif

using VARIANTARG = VARIANT;

// VariantInit makes a VT_EMPTY VARIANT (its value bits zeroed).
void VariantInit(VARIANT* variant);
// VariantClear releases what the VARIANT owns (a BSTR, a SAFEARRAY with its
// elements, a reference on an interface) and leaves it VT_EMPTY. What a
// VT_BYREF VARIANT points to is never touched. Gives E_INVALIDARG for null,
// DISP_E_BADVARTYPE for an unknown type and DISP_E_ARRAYISLOCKED for a
// locked array (the VARIANT is then left as it was).
HRESULT VariantClear(VARIANT* variant);
// VariantCopy clears `destination`, then copies `source` deeply (a new BSTR,
// a new array with copied elements, an added reference). A VT_BYREF source
// is copied as the same reference. E_OUTOFMEMORY leaves `destination`
// VT_EMPTY.
HRESULT VariantCopy(VARIANT* destination, const VARIANT* source);

// SafeArrayCreate makes an array of `dims` dimensions (bounds given
// leftmost first), its elements zeroed (VT_EMPTY, null BSTRs). Supports
// VT_UI1, VT_I1, VT_I2, VT_UI2, VT_I4, VT_UI4, VT_INT, VT_UINT, VT_R4,
// VT_R8, VT_DATE, VT_ERROR, VT_BOOL, VT_BSTR, VT_VARIANT, VT_UNKNOWN and
// VT_DISPATCH. Gives null for other types, no dimensions, or no memory.
[[nodiscard]] SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, const SAFEARRAYBOUND* bounds);
// SafeArrayCreateVector makes a one-dimensional array; zero elements give a
// valid empty array, not null.
[[nodiscard]] SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lower_bound, ULONG elements);
// SafeArrayDestroy frees the array and what its elements own. Null is
// allowed; a locked array gives DISP_E_ARRAYISLOCKED and stays. It frees
// the elements the array was created with, whatever its descriptor says now.
HRESULT SafeArrayDestroy(SAFEARRAY* array);
// SafeArrayCopy makes a deep copy.
HRESULT SafeArrayCopy(SAFEARRAY* array, SAFEARRAY** copy);
UINT SafeArrayGetDim(SAFEARRAY* array);
UINT SafeArrayGetElemsize(SAFEARRAY* array);
// Dimension numbers start at 1; a bad one gives DISP_E_BADINDEX.
HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dimension, LONG* lower_bound);
HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dimension, LONG* upper_bound);
// SafeArrayAccessData locks the array and gives its data; every successful
// call needs one SafeArrayUnaccessData.
HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data);
HRESULT SafeArrayUnaccessData(SAFEARRAY* array);
HRESULT SafeArrayLock(SAFEARRAY* array);
HRESULT SafeArrayUnlock(SAFEARRAY* array);
// SafeArrayGetVartype gives the element type the array was created with.
HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* vt);

// SafeArrayCapacity (not a Windows function) gives the number of elements
// that the array's data really holds: the count it was created with, or 0
// when its pvData no longer points at that storage. Conversions use it so
// that a descriptor whose element count was altered is never believed.
[[nodiscard]] uint64_t SafeArrayCapacity(const SAFEARRAY* array);

}  // namespace orrery::platform

#endif  // ORRERY_PLATFORM_AUTOMATION_H_
