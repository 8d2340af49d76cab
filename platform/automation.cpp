/*
 * Implements the BSTR, SAFEARRAY and VARIANT calls with plain malloc and calloc storage. A BSTR is
 * a counted, NUL-ended block whose pointer sits past its byte count. A SAFEARRAY descriptor sits
 * behind a hidden header that CreateArray fills and that destruction, copying and capacity queries
 * read instead of the descriptor. VariantClear and VariantCopy dispatch on the variant type to
 * these string and array calls, while SafeArrayDestroy and SafeArrayCopy call back into them for
 * VARIANT elements, so nested arrays are released and copied recursively.
 */
#include "platform/automation.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "platform/com.h"

namespace orrery::platform {

// ------------------------------------------------------------------- BSTR
//
// Layout: a 32-bit byte count, the units, then one NUL unit that is not
// counted. The BSTR points just past the count.

namespace {

constexpr size_t kBstrPrefix = sizeof(uint32_t);

uint32_t BstrByteCount(BSTR text) {
  uint32_t bytes;
  // memcpy reads the prefix without assuming the BSTR pointer is aligned for a uint32_t four bytes
  // before it.
  std::memcpy(&bytes, reinterpret_cast<const char*>(text) - kBstrPrefix, sizeof bytes);
  return bytes;
}

}  // namespace

BSTR SysAllocString(const OLECHAR* text) {
  if (text == nullptr) {
    return nullptr;
  }
  size_t length = 0;
  while (text[length] != 0) {
    ++length;
  }
  // A count above the 32-bit UINT range is refused instead of being truncated by the cast below.
  if (length > UINT32_MAX) {
    return nullptr;
  }
  return SysAllocStringLen(text, static_cast<UINT>(length));
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
  // The byte count must fit the 32-bit prefix.
  if (length > (UINT32_MAX - kBstrPrefix - sizeof(OLECHAR)) / sizeof(OLECHAR)) {
    return nullptr;
  }
  // Cannot overflow: the check above keeps prefix, units and terminator within UINT32_MAX bytes.
  const uint32_t bytes = length * static_cast<uint32_t>(sizeof(OLECHAR));
  char* block = static_cast<char*>(std::malloc(kBstrPrefix + bytes + sizeof(OLECHAR)));
  if (block == nullptr) {
    return nullptr;
  }
  std::memcpy(block, &bytes, sizeof bytes);
  auto* units = reinterpret_cast<OLECHAR*>(block + kBstrPrefix);
  // A null text, or a zero length, yields a zero-filled string of the requested length, so
  // SysAllocStringLen(nullptr, n) allocates n NUL units.
  if (text != nullptr && length != 0) {
    std::memcpy(units, text, bytes);
  } else {
    std::memset(units, 0, bytes);
  }
  // The terminator lies beyond the stored byte count, so SysStringLen does not include it.
  units[length] = 0;
  return units;
}

void SysFreeString(BSTR text) {
  if (text != nullptr) {
    std::free(reinterpret_cast<char*>(text) - kBstrPrefix);
  }
}

// The length is derived from the byte count; 6 stored bytes with 2-byte units give 3.
UINT SysStringLen(BSTR text) { return text == nullptr ? 0 : BstrByteCount(text) / sizeof(OLECHAR); }

UINT SysStringByteLen(BSTR text) { return text == nullptr ? 0 : BstrByteCount(text); }

// --------------------------------------------------------------- SAFEARRAY
//
// Each descriptor is allocated behind a hidden header that records the
// element type, the storage the data was allocated as and its capacity.
// Destruction and the capacity check trust the header, never the visible
// descriptor, which callers can write to.

namespace {

constexpr uint64_t kArrayMagic = 0x59415252414f5352;  // "RSOARRAY"

// The header fields are written only by CreateArray, so they stay valid even when callers
// overwrite the descriptor's type, bounds or data pointer.
struct ArrayHeader {
  uint64_t magic;
  uint64_t capacity;
  void* data;
  VARTYPE vt;
  USHORT dims;
};

// Rounds the header up to a multiple of 16 so the descriptor after it keeps 16-byte alignment; a
// 28-byte header would take 32 bytes.
constexpr size_t kHeaderSize = (sizeof(ArrayHeader) + 15) / 16 * 16;

ArrayHeader* HeaderOf(const SAFEARRAY* array) {
  auto* header = reinterpret_cast<ArrayHeader*>(
      const_cast<char*>(reinterpret_cast<const char*>(array)) - kHeaderSize);
  // A pointer without the mark yields null, which the public calls turn into E_INVALIDARG or a
  // zero capacity.
  return header->magic == kArrayMagic ? header : nullptr;
}

// ElementSize gives the element size of a supported array type, 0 otherwise.
ULONG ElementSize(VARTYPE vt) {
  switch (vt) {
    case VT_UI1:
    case VT_I1: return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL: return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR: return 4;
    case VT_R8:
    case VT_DATE: return 8;
    case VT_BSTR:
    case VT_UNKNOWN:
    case VT_DISPATCH: return sizeof(void*);
    case VT_VARIANT: return sizeof(VARIANT);
    default: return 0;
  }
}

// Every array records its element type; pointer-like types also set the flag naming what their
// elements own.
USHORT FeaturesFor(VARTYPE vt) {
  switch (vt) {
    case VT_BSTR: return FADF_HAVEVARTYPE | FADF_BSTR;
    case VT_VARIANT: return FADF_HAVEVARTYPE | FADF_VARIANT;
    case VT_UNKNOWN: return FADF_HAVEVARTYPE | FADF_UNKNOWN;
    case VT_DISPATCH: return FADF_HAVEVARTYPE | FADF_DISPATCH;
    default: return FADF_HAVEVARTYPE;
  }
}

// CreateArray takes the bounds already in descriptor order (rightmost
// dimension first).
SAFEARRAY* CreateArray(VARTYPE vt, UINT dims, const SAFEARRAYBOUND* stored_bounds) {
  const ULONG element_size = ElementSize(vt);
  if (element_size == 0 || dims == 0 || dims > 0xFFFF || stored_bounds == nullptr) {
    return nullptr;
  }
  uint64_t count = 1;
  for (UINT i = 0; i < dims; ++i) {
    // The element count is the product of all dimensions, with overflow rejected; bounds of 3 and
    // 4 give 12 elements.
    if (__builtin_mul_overflow(count, uint64_t{stored_bounds[i].cElements}, &count)) {
      return nullptr;
    }
  }
  uint64_t data_bytes;
  if (__builtin_mul_overflow(count, uint64_t{element_size}, &data_bytes) ||
      data_bytes > PTRDIFF_MAX) {
    return nullptr;
  }
  const size_t descriptor_bytes =
      offsetof(SAFEARRAY, rgsabound) + size_t{dims} * sizeof(SAFEARRAYBOUND);
  // calloc zeroes the descriptor, and the block is never smaller than a full SAFEARRAY even when
  // its bound array is short.
  char* block = static_cast<char*>(std::calloc(
      1,
      kHeaderSize + (descriptor_bytes > sizeof(SAFEARRAY) ? descriptor_bytes : sizeof(SAFEARRAY))));
  if (block == nullptr) {
    return nullptr;
  }
  // Empty arrays get storage too, so that their data pointer is never null
  // (callers copy from it with memcpy).
  void* data = std::calloc(1, data_bytes == 0 ? 1 : static_cast<size_t>(data_bytes));
  if (data == nullptr) {
    std::free(block);
    return nullptr;
  }
  auto* header = reinterpret_cast<ArrayHeader*>(block);
  header->magic = kArrayMagic;
  header->capacity = count;
  header->data = data;
  header->vt = vt;
  header->dims = static_cast<USHORT>(dims);
  auto* array = reinterpret_cast<SAFEARRAY*>(block + kHeaderSize);
  array->cDims = static_cast<USHORT>(dims);
  array->fFeatures = FeaturesFor(vt);
  array->cbElements = element_size;
  array->cLocks = 0;
  array->pvData = data;
  std::memcpy(array->rgsabound, stored_bounds, size_t{dims} * sizeof(SAFEARRAYBOUND));
  return array;
}

// ReleaseElements frees what `count` elements of type `vt` own.
void ReleaseElements(VARTYPE vt, void* data, uint64_t count) {
  switch (vt) {
    case VT_BSTR: {
      auto* strings = static_cast<BSTR*>(data);
      for (uint64_t i = 0; i < count; ++i) {
        SysFreeString(strings[i]);
        strings[i] = nullptr;
      }
      break;
    }
    case VT_VARIANT: {
      auto* variants = static_cast<VARIANT*>(data);
      for (uint64_t i = 0; i < count; ++i) {
        VariantClear(&variants[i]);
      }
      break;
    }
    case VT_UNKNOWN:
    case VT_DISPATCH: {
      auto* interfaces = static_cast<IUnknown**>(data);
      for (uint64_t i = 0; i < count; ++i) {
        if (interfaces[i] != nullptr) {
          interfaces[i]->Release();
          interfaces[i] = nullptr;
        }
      }
      break;
    }
    default: break;
  }
}

bool IsValidVariantType(VARTYPE vt) {
  // Bits outside the base type, VT_ARRAY and VT_BYREF make the type invalid.
  if ((vt & ~(VT_TYPEMASK | VT_ARRAY | VT_BYREF)) != 0) {
    return false;
  }
  const VARTYPE base = vt & VT_TYPEMASK;
  switch (base) {
    case VT_EMPTY:
    // VT_EMPTY and VT_NULL are accepted only without the array or reference flag.
    case VT_NULL: return vt == base;
    case VT_VARIANT:
      // A VARIANT holds another VARIANT only by reference or in an array.
      return vt != base;
    case VT_I2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_ERROR:
    case VT_BOOL:
    case VT_UNKNOWN:
    case VT_I1:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_I8:
    case VT_UI8:
    case VT_INT:
    case VT_UINT: return true;
    default: return false;
  }
}

}  // namespace

// Callers list bounds leftmost dimension first; the descriptor stores them reversed.
SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, const SAFEARRAYBOUND* bounds) {
  if (bounds == nullptr || dims == 0 || dims > 0xFFFF) {
    return nullptr;
  }
  // The descriptor keeps the rightmost dimension first.
  SAFEARRAYBOUND stored[64];
  // Above 64 dimensions the fixed stack buffer cannot hold the bounds, so the call fails.
  if (dims > 64) {
    return nullptr;
  }
  for (UINT i = 0; i < dims; ++i) {
    stored[i] = bounds[dims - 1 - i];
  }
  return CreateArray(vt, dims, stored);
}

// A vector has one dimension, so its single bound needs no reversal.
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lower_bound, ULONG elements) {
  const SAFEARRAYBOUND bound = {elements, lower_bound};
  return CreateArray(vt, 1, &bound);
}

HRESULT SafeArrayDestroy(SAFEARRAY* array) {
  if (array == nullptr) {
    return S_OK;
  }
  ArrayHeader* header = HeaderOf(array);
  if (header == nullptr) {
    return E_INVALIDARG;
  }
  // A locked array, including one still held through SafeArrayAccessData, is left intact and
  // reported as locked.
  if (array->cLocks != 0) {
    return DISP_E_ARRAYISLOCKED;
  }
  // Held locked while its elements are released, so that an array that
  // (through a VARIANT element) contains itself is not destroyed twice.
  array->cLocks = 1;
  // The element count and type come from the header, not from the descriptor's bounds or
  // cbElements.
  ReleaseElements(header->vt, header->data, header->capacity);
  std::free(header->data);
  header->magic = 0;
  std::free(header);
  return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* array, SAFEARRAY** copy) {
  if (copy == nullptr) {
    return E_INVALIDARG;
  }
  *copy = nullptr;
  if (array == nullptr) {
    return S_OK;
  }
  ArrayHeader* header = HeaderOf(array);
  // The data pointer and dimension count must still match the header before the source is trusted.
  if (header == nullptr || array->pvData != header->data || array->cDims != header->dims) {
    return E_INVALIDARG;
  }
  // The source bounds are already stored in descriptor order, so CreateArray is called directly;
  // SafeArrayCreate would reverse them a second time.
  SAFEARRAY* result = CreateArray(header->vt, array->cDims, array->rgsabound);
  if (result == nullptr) {
    return E_OUTOFMEMORY;
  }
  const uint64_t count = HeaderOf(result)->capacity;
  // Bounds edited in the visible descriptor can describe more elements than were allocated; such a
  // copy is refused instead of reading past the source data.
  if (count > header->capacity) {
    SafeArrayDestroy(result);
    return E_INVALIDARG;
  }
  const VARTYPE vt = header->vt;
  if (vt == VT_BSTR) {
    auto* from = static_cast<BSTR*>(array->pvData);
    auto* to = static_cast<BSTR*>(result->pvData);
    for (uint64_t i = 0; i < count; ++i) {
      if (from[i] != nullptr) {
        // Each string is duplicated with its stored length, so embedded NULs survive; null slots
        // stay null in the zeroed result.
        to[i] = SysAllocStringLen(from[i], SysStringLen(from[i]));
        if (to[i] == nullptr) {
          SafeArrayDestroy(result);
          return E_OUTOFMEMORY;
        }
      }
    }
  } else if (vt == VT_VARIANT) {
    auto* from = static_cast<VARIANT*>(array->pvData);
    auto* to = static_cast<VARIANT*>(result->pvData);
    for (uint64_t i = 0; i < count; ++i) {
      // The destination slots start as VT_EMPTY, so VariantCopy's clear frees nothing; a failure
      // destroys the partial copy.
      HRESULT hr = VariantCopy(&to[i], &from[i]);
      if (FAILED(hr)) {
        SafeArrayDestroy(result);
        return hr;
      }
    }
  } else {
    // Interface pointers are copied bitwise and then AddRef'd, so each array holds its own
    // reference.
    std::memcpy(result->pvData, array->pvData, count * ElementSize(vt));
    if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
      auto* interfaces = static_cast<IUnknown**>(result->pvData);
      for (uint64_t i = 0; i < count; ++i) {
        if (interfaces[i] != nullptr) {
          interfaces[i]->AddRef();
        }
      }
    }
  }
  result->fFeatures = array->fFeatures;
  *copy = result;
  return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* array) { return array == nullptr ? 0 : array->cDims; }

UINT SafeArrayGetElemsize(SAFEARRAY* array) { return array == nullptr ? 0 : array->cbElements; }

HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dimension, LONG* lower_bound) {
  if (array == nullptr || lower_bound == nullptr) {
    return E_INVALIDARG;
  }
  if (dimension == 0 || dimension > array->cDims) {
    return DISP_E_BADINDEX;
  }
  *lower_bound = array->rgsabound[array->cDims - dimension].lLbound;
  return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dimension, LONG* upper_bound) {
  if (array == nullptr || upper_bound == nullptr) {
    return E_INVALIDARG;
  }
  if (dimension == 0 || dimension > array->cDims) {
    return DISP_E_BADINDEX;
  }
  const SAFEARRAYBOUND& bound = array->rgsabound[array->cDims - dimension];
  *upper_bound = static_cast<LONG>(static_cast<int64_t>(bound.lLbound) +
                                   static_cast<int64_t>(bound.cElements) - 1);
  return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY* array) {
  if (array == nullptr) {
    return E_INVALIDARG;
  }
  // The lock count is capped at 0xFFFF; further locks fail with E_UNEXPECTED.
  if (array->cLocks >= 0xFFFF) {
    return E_UNEXPECTED;
  }
  ++array->cLocks;
  return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* array) {
  if (array == nullptr) {
    return E_INVALIDARG;
  }
  if (array->cLocks == 0) {
    return E_UNEXPECTED;
  }
  --array->cLocks;
  return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data) {
  if (array == nullptr || data == nullptr) {
    return E_INVALIDARG;
  }
  // Access holds a lock until SafeArrayUnaccessData, so SafeArrayDestroy refuses the array in
  // between.
  HRESULT hr = SafeArrayLock(array);
  if (FAILED(hr)) {
    *data = nullptr;
    return hr;
  }
  *data = array->pvData;
  return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* array) { return SafeArrayUnlock(array); }

HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* vt) {
  if (array == nullptr || vt == nullptr) {
    return E_INVALIDARG;
  }
  ArrayHeader* header = HeaderOf(array);
  if (header == nullptr) {
    return E_INVALIDARG;
  }
  *vt = header->vt;
  return S_OK;
}

uint64_t SafeArrayCapacity(const SAFEARRAY* array) {
  if (array == nullptr) {
    return 0;
  }
  const ArrayHeader* header = HeaderOf(array);
  // A descriptor whose data pointer was replaced reports no capacity.
  if (header == nullptr || array->pvData != header->data) {
    return 0;
  }
  return header->capacity;
}

// ---------------------------------------------------------------- VARIANT

void VariantInit(VARIANT* variant) {
  if (variant != nullptr) {
    // All-zero bytes make the variant VT_EMPTY with no owned value.
    std::memset(static_cast<void*>(variant), 0, sizeof *variant);
  }
}

HRESULT VariantClear(VARIANT* variant) {
  if (variant == nullptr) {
    return E_INVALIDARG;
  }
  const VARTYPE vt = variant->vt;
  if (!IsValidVariantType(vt)) {
    return DISP_E_BADVARTYPE;
  }
  // A by-reference value is not owned, so only the type and value are reset.
  if ((vt & VT_BYREF) == 0) {
    if ((vt & VT_ARRAY) != 0) {
      HRESULT hr = SafeArrayDestroy(variant->parray);
      // A locked or unrecognised array makes the clear fail and leaves the variant unchanged.
      if (FAILED(hr)) {
        return hr;
      }
    } else if (vt == VT_BSTR) {
      SysFreeString(variant->bstrVal);
    } else if ((vt == VT_UNKNOWN || vt == VT_DISPATCH) && variant->punkVal != nullptr) {
      variant->punkVal->Release();
    }
  }
  variant->vt = VT_EMPTY;
  variant->llVal = 0;
  return S_OK;
}

HRESULT VariantCopy(VARIANT* destination, const VARIANT* source) {
  if (destination == nullptr || source == nullptr) {
    return E_INVALIDARG;
  }
  // Copying a variant onto itself returns at once, since clearing the destination would free the
  // source's value.
  if (destination == source) {
    return S_OK;
  }
  if (!IsValidVariantType(source->vt)) {
    return DISP_E_BADVARTYPE;
  }
  // The destination is cleared before anything is duplicated; if duplication then fails it is left
  // VT_EMPTY.
  HRESULT hr = VariantClear(destination);
  if (FAILED(hr)) {
    return hr;
  }
  const VARTYPE vt = source->vt;
  // Starts from a bitwise copy, which is final for numbers and references; owned strings, arrays
  // and interfaces are then duplicated or AddRef'd.
  VARIANT copy = *source;
  if ((vt & VT_BYREF) == 0) {
    if ((vt & VT_ARRAY) != 0) {
      hr = SafeArrayCopy(source->parray, &copy.parray);
      if (FAILED(hr)) {
        return hr;
      }
    } else if (vt == VT_BSTR && source->bstrVal != nullptr) {
      copy.bstrVal = SysAllocStringLen(source->bstrVal, SysStringLen(source->bstrVal));
      if (copy.bstrVal == nullptr) {
        return E_OUTOFMEMORY;
      }
    } else if ((vt == VT_UNKNOWN || vt == VT_DISPATCH) && source->punkVal != nullptr) {
      source->punkVal->AddRef();
    }
  }
  *destination = copy;
  return S_OK;
}

}  // namespace orrery::platform
