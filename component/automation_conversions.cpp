#include "component/automation_conversions.h"

#include <cstring>
#include <new>

#include "platform/code_page.h"

namespace orrery {

using platform::BSTR;
using platform::HRESULT;
using platform::SAFEARRAY;
using platform::VARIANT;
using platform::VARTYPE;
using platform::VT_ARRAY;
using platform::VT_BSTR;
using platform::VT_BYREF;
using platform::VT_EMPTY;
using platform::VT_I2;
using platform::VT_I4;
using platform::VT_TYPEMASK;
using platform::VT_UI1;
using platform::VT_VARIANT;

namespace {

// Scripting hosts pass inputs as one VT_BYREF|VT_VARIANT link; a few more
// are tolerated, but a chain that long, or one that loops, is refused.
constexpr int kMaxReferenceLinks = 4;

StatusCode AsStatus(HRESULT hr) { return static_cast<StatusCode>(hr); }

// HresultFromLastError reports the code-page conversion's failure as the
// caller sees it: memory exhaustion as E_OUTOFMEMORY, anything else in the
// Win32 facility (never as success).
HRESULT HresultFromLastError() {
  const platform::DWORD error = platform::GetLastError();
  if (error == platform::ERROR_NOT_ENOUGH_MEMORY) {
    return platform::E_OUTOFMEMORY;
  }
  const HRESULT hr = platform::HRESULT_FROM_WIN32(error);
  return platform::FAILED(hr) ? hr : platform::E_FAIL;
}

// AppendText appends the ANSI bytes of a BSTR up to its first NUL.
StatusCode AppendText(BSTR text, std::vector<uint8_t>& bytes) {
  if (text == nullptr) {
    return 0;
  }
  // The BSTR's own length bounds the search for the NUL.
  const platform::UINT length = platform::SysStringLen(text);
  platform::UINT units = 0;
  while (units < length && text[units] != 0) {
    ++units;
  }
  if (units == 0) {
    return 0;
  }
  const int32_t size = platform::WideCharToMultiByte(
      platform::CP_ACP, 0, text, static_cast<int32_t>(units), nullptr, 0, nullptr, nullptr);
  if (size <= 0) {
    return AsStatus(HresultFromLastError());
  }
  const size_t start = bytes.size();
  bytes.resize(start + static_cast<size_t>(size));
  const int32_t written = platform::WideCharToMultiByte(
      platform::CP_ACP, 0, text, static_cast<int32_t>(units),
      reinterpret_cast<char*>(bytes.data() + start), size, nullptr, nullptr);
  if (written != size) {
    return AsStatus(HresultFromLastError());
  }
  return 0;
}

uint32_t ElementSize(VARTYPE element_type) {
  switch (element_type) {
    case VT_UI1: return 1;
    case VT_I2: return 2;
    case VT_I4: return 4;
    case VT_VARIANT: return sizeof(VARIANT);
    default: return 0;
  }
}

// StorageElementSize: the bytes one element takes in an array created for
// `created` (the types SafeArrayCreate makes); 0 for any other.
uint64_t StorageElementSize(VARTYPE created) {
  switch (created) {
    case VT_UI1:
    case platform::VT_I1: return 1;
    case VT_I2:
    case platform::VT_UI2:
    case platform::VT_BOOL: return 2;
    case VT_I4:
    case platform::VT_UI4:
    case platform::VT_INT:
    case platform::VT_UINT:
    case platform::VT_R4:
    case platform::VT_ERROR: return 4;
    case platform::VT_R8:
    case platform::VT_DATE: return 8;
    case VT_BSTR:
    case platform::VT_UNKNOWN:
    case platform::VT_DISPATCH: return sizeof(void*);
    case VT_VARIANT: return sizeof(VARIANT);
    default: return 0;
  }
}

// ArrayAccess holds an array's data lock for the length of a read.
class ArrayAccess {
 public:
  explicit ArrayAccess(SAFEARRAY* array) : array_(array) {
    if (platform::FAILED(platform::SafeArrayAccessData(array, &data_))) {
      data_ = nullptr;
      array_ = nullptr;
    }
  }
  ~ArrayAccess() {
    if (array_ != nullptr) {
      platform::SafeArrayUnaccessData(array_);
    }
  }
  ArrayAccess(const ArrayAccess&) = delete;
  ArrayAccess& operator=(const ArrayAccess&) = delete;

  bool locked() const { return array_ != nullptr; }
  const uint8_t* data() const { return static_cast<const uint8_t*>(data_); }

 private:
  SAFEARRAY* array_;
  void* data_ = nullptr;
};

// CheckArray decides whether `array` may be read as `count` elements of
// `element_type`, before a single one is read. The count is the first
// bound's, read from the start of the data, and the elements with the
// stride of the VARIANT's type, whatever the array's dimensions or the type
// it was made for (a VT_INT or VT_UI4 array passed as VT_ARRAY|VT_I4 reads
// as the 32-bit integers it holds). The descriptor is the caller's, though:
// its element size must be that stride, and the elements read must lie
// within the storage the array was created with. A null array is empty.
StatusCode CheckArray(SAFEARRAY* array, VARTYPE element_type, uint32_t& count) {
  count = 0;
  if (array == nullptr) {
    return 0;
  }
  const uint32_t stride = ElementSize(element_type);
  if (array->cbElements != stride) {
    return kVariantTypeRejected;
  }
  const uint32_t elements = array->rgsabound[0].cElements;
  if (elements == 0) {
    return 0;
  }
  VARTYPE created;
  if (array->pvData == nullptr ||
      platform::FAILED(platform::SafeArrayGetVartype(array, &created)) ||
      uint64_t{elements} * stride >
          platform::SafeArrayCapacity(array) * StorageElementSize(created)) {
    return kVariantTypeRejected;
  }
  count = elements;
  return 0;
}

// AppendArray appends one byte per element: the element itself for bytes,
// its low-order byte for the integer types.
StatusCode AppendArray(SAFEARRAY* array, VARTYPE element_type, std::vector<uint8_t>& bytes) {
  uint32_t count = 0;
  const StatusCode checked = CheckArray(array, element_type, count);
  if (checked != 0 || count == 0) {
    return checked;
  }
  ArrayAccess access(array);
  if (!access.locked()) {
    return kVariantTypeRejected;
  }
  const uint8_t* data = access.data();
  const size_t start = bytes.size();
  // Room for the terminating zero byte too: appending it later must not
  // move a large input to a new buffer.
  bytes.reserve(start + count + 1);
  bytes.resize(start + count);
  uint8_t* out = bytes.data() + start;
  switch (element_type) {
    case VT_UI1: std::memcpy(out, data, count); break;
    case VT_I2:
      for (uint32_t i = 0; i < count; ++i) {
        int16_t value;
        std::memcpy(&value, data + size_t{i} * sizeof value, sizeof value);
        out[i] = static_cast<uint8_t>(value & 0xFF);
      }
      break;
    case VT_I4:
      for (uint32_t i = 0; i < count; ++i) {
        int32_t value;
        std::memcpy(&value, data + size_t{i} * sizeof value, sizeof value);
        out[i] = static_cast<uint8_t>(value & 0xFF);
      }
      break;
    case VT_VARIANT: {
      const auto* elements = reinterpret_cast<const VARIANT*>(data);
      for (uint32_t i = 0; i < count; ++i) {
        const VARIANT& element = elements[i];
        if (element.vt == VT_I2) {
          out[i] = static_cast<uint8_t>(element.iVal & 0xFF);
        } else if (element.vt == VT_I4) {
          out[i] = static_cast<uint8_t>(element.lVal & 0xFF);
        } else if (element.vt == VT_UI1) {
          out[i] = element.bVal;
        } else {
          return kVariantTypeRejected;
        }
      }
      break;
    }
    default: return kVariantTypeRejected;
  }
  return 0;
}

// FollowReferences gives the VARIANT at the end of a VT_BYREF|VT_VARIANT
// chain, or null for a chain that is refused.
const VARIANT* FollowReferences(const VARIANT& input) {
  const VARIANT* value = &input;
  for (int links = 0; value->vt == (VT_BYREF | VT_VARIANT); ++links) {
    if (links == kMaxReferenceLinks || value->pvarVal == nullptr) {
      return nullptr;
    }
    value = value->pvarVal;
  }
  return value;
}

StatusCode AppendVariant(const VARIANT& input, std::vector<uint8_t>& bytes) {
  const VARIANT* value = FollowReferences(input);
  if (value == nullptr) {
    return kVariantTypeRejected;
  }
  const VARTYPE vt = value->vt;
  switch (vt) {
    case VT_EMPTY: return 0;
    case VT_BSTR: return AppendText(value->bstrVal, bytes);
    case VT_BYREF | VT_BSTR:
      if (value->pbstrVal == nullptr) {
        return kVariantTypeRejected;
      }
      return AppendText(*value->pbstrVal, bytes);
    case VT_ARRAY | VT_I2:
    case VT_ARRAY | VT_I4:
    case VT_ARRAY | VT_VARIANT:
    case VT_ARRAY | VT_UI1: return AppendArray(value->parray, vt & VT_TYPEMASK, bytes);
    case VT_BYREF | VT_ARRAY | VT_I2:
    case VT_BYREF | VT_ARRAY | VT_I4:
    case VT_BYREF | VT_ARRAY | VT_VARIANT:
    case VT_BYREF | VT_ARRAY | VT_UI1:
      if (value->pparray == nullptr) {
        return kVariantTypeRejected;
      }
      return AppendArray(*value->pparray, vt & VT_TYPEMASK, bytes);
    default: return kVariantTypeRejected;
  }
}

}  // namespace

VariantBytes VariantToBytes(const VARIANT& input) {
  VariantBytes result;
  std::vector<uint8_t> bytes;
  try {
    const StatusCode status = AppendVariant(input, bytes);
    if (status != 0) {
      result.status = status;
      return result;
    }
    result.count = static_cast<uint32_t>(bytes.size());
    bytes.push_back(0);
  } catch (const std::bad_alloc&) {
    result.status = AsStatus(platform::E_OUTOFMEMORY);
    return result;
  }
  result.buffer = std::move(bytes);
  return result;
}

VariantByteView::VariantByteView(const VARIANT& input) {
  // Only a byte array already holds the bytes as they are; every other
  // accepted type is converted, exactly as VariantToBytes converts it.
  const VARIANT* value = FollowReferences(input);
  SAFEARRAY* array = nullptr;
  bool byte_array = false;
  if (value != nullptr) {
    if (value->vt == (VT_ARRAY | VT_UI1)) {
      array = value->parray;
      byte_array = true;
    } else if (value->vt == (VT_BYREF | VT_ARRAY | VT_UI1) && value->pparray != nullptr) {
      array = *value->pparray;
      byte_array = true;
    }
  }
  if (!byte_array) {
    converted_ = VariantToBytes(input);
    status = converted_.status;
    if (status == 0) {
      bytes_ = converted_.bytes();
    }
    return;
  }
  uint32_t count = 0;
  status = CheckArray(array, VT_UI1, count);
  if (status != 0 || count == 0) {
    return;
  }
  void* data = nullptr;
  if (platform::FAILED(platform::SafeArrayAccessData(array, &data))) {
    status = kVariantTypeRejected;
    return;
  }
  // The lock is held for as long as the bytes are read in place.
  locked_ = array;
  bytes_ = {static_cast<const uint8_t*>(data), count};
}

VariantByteView::~VariantByteView() {
  if (locked_ != nullptr) {
    platform::SafeArrayUnaccessData(locked_);
  }
}

HRESULT ClearOutput(VARIANT* output) {
  const HRESULT cleared = platform::VariantClear(output);
  if (cleared == platform::DISP_E_BADVARTYPE) {
    platform::VariantInit(output);
    return platform::S_OK;
  }
  return cleared;
}

HRESULT BytesToVariant(const uint8_t* bytes, uint32_t count, VARIANT* output) {
  if (output == nullptr) {
    return platform::E_POINTER;
  }
  if (bytes == nullptr && count != 0) {
    return platform::E_INVALIDARG;
  }
  // The array is filled before the output is cleared, in case the bytes
  // are the output's own.
  SAFEARRAY* array = platform::SafeArrayCreateVector(VT_UI1, 0, count);
  if (array == nullptr) {
    return platform::E_OUTOFMEMORY;
  }
  if (count != 0) {
    std::memcpy(array->pvData, bytes, count);
  }
  const HRESULT cleared = ClearOutput(output);
  if (platform::FAILED(cleared)) {
    (void)platform::SafeArrayDestroy(array);
    return cleared;
  }
  platform::VariantInit(output);
  output->vt = VT_ARRAY | VT_UI1;
  output->parray = array;
  return platform::S_OK;
}

HRESULT BytesToVariant(std::span<const uint8_t> bytes, VARIANT* output) {
  if (bytes.size() > UINT32_MAX) {
    return platform::E_INVALIDARG;
  }
  return BytesToVariant(bytes.data(), static_cast<uint32_t>(bytes.size()), output);
}

HRESULT TextToVariant(const char* text, uint32_t count, VARIANT* output) {
  if (output == nullptr) {
    return platform::E_POINTER;
  }
  if ((text == nullptr && count != 0) || count > INT32_MAX) {
    return platform::E_INVALIDARG;
  }
  BSTR converted = nullptr;
  if (count == 0) {
    converted = platform::SysAllocStringLen(nullptr, 0);
  } else {
    const int32_t units = platform::MultiByteToWideChar(
        platform::CP_ACP, platform::MB_PRECOMPOSED, text, static_cast<int32_t>(count), nullptr, 0);
    if (units <= 0) {
      return HresultFromLastError();
    }
    converted = platform::SysAllocStringLen(nullptr, static_cast<platform::UINT>(units));
    if (converted == nullptr) {
      return platform::E_OUTOFMEMORY;
    }
    if (platform::MultiByteToWideChar(platform::CP_ACP, platform::MB_PRECOMPOSED, text,
                                      static_cast<int32_t>(count), converted, units) != units) {
      const HRESULT hr = HresultFromLastError();
      platform::SysFreeString(converted);
      return hr;
    }
  }
  if (converted == nullptr) {
    return platform::E_OUTOFMEMORY;
  }
  const HRESULT cleared = ClearOutput(output);
  if (platform::FAILED(cleared)) {
    platform::SysFreeString(converted);
    return cleared;
  }
  platform::VariantInit(output);
  output->vt = VT_BSTR;
  output->bstrVal = converted;
  return platform::S_OK;
}

HRESULT TextToVariant(const char* text, VARIANT* output) {
  const size_t length = text == nullptr ? 0 : std::strlen(text);
  if (length > INT32_MAX) {
    return platform::E_INVALIDARG;
  }
  return TextToVariant(text, static_cast<uint32_t>(length), output);
}

}  // namespace orrery
