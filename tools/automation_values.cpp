/*
 * Converts between C++ values and platform VARIANTs, and turns status codes into text. ByteArray
 * and Bstr build owned VARIANTs to pass in. BytesOf and TextOf copy data out of returned ones, and
 * text goes both ways through the code-page functions. ScopedVariant::Wipe overwrites a byte
 * array's storage before freeing it. StatusMeaning checks the component's status table first, then
 * platform HRESULTs, then Win32 codes wrapped as 0x8007xxxx; StatusLine puts the hex form in
 * front. Printable escapes control characters before text reaches a terminal.
 */
#include "tools/automation_values.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>

#include "platform/code_page.h"
#include "platform/status_codes.h"

namespace orrery::tools {

using platform::VARIANT;

namespace {

// The one VARIANT type that these helpers read or write as raw bytes: an array of unsigned bytes.
constexpr platform::VARTYPE kByteArray = platform::VT_ARRAY | platform::VT_UI1;

// Meanings of the platform's own HRESULTs that a caller meets: failed
// calls, dispatch errors and object creation. The status table covers the
// component's codes.
const char* HresultName(uint32_t code) {
  // Returns nullptr for an unlisted code, which lets StatusMeaning move on to its next test.
  switch (code) {
    case 0x80004001: return "not implemented";
    case 0x80004002: return "no such interface";
    case 0x80004003: return "invalid pointer";
    case 0x80004005: return "unspecified failure";
    case 0x8000FFFF: return "unexpected failure";
    case 0x80020003: return "member not found";
    case 0x80020004: return "parameter not found";
    case 0x80020005: return "type mismatch";
    case 0x80020006: return "unknown name";
    case 0x80020007: return "named arguments are not supported";
    case 0x80020008: return "bad variable type";
    case 0x80020009: return "exception occurred";
    case 0x8002000E: return "wrong number of parameters";
    case 0x8002000F: return "parameter not optional";
    case 0x8002801D: return "the type library is not registered";
    case 0x80040110: return "class does not support aggregation";
    case 0x80040111: return "class not available";
    case 0x80040154: return "class not registered";
    case 0x800401F3: return "invalid class string (program identifier not registered)";
    case 0x800401F8: return "the library of the class cannot be loaded";
    case 0x800401F9: return "the library lacks the server entry points";
    default: return nullptr;
  }
}

// Win32 error codes, as the platform's stand-ins report them inside
// HRESULT_FROM_WIN32 (0x8007xxxx): the name that a Windows programmer
// looks up, with its meaning.
const char* Win32ErrorName(uint32_t code) {
  // Receives only the low 16 bits of a 0x8007xxxx HRESULT, as StatusMeaning passes them. Returns
  // nullptr for an unlisted code.
  switch (code) {
    case 1: return "ERROR_INVALID_FUNCTION: incorrect function";
    case 2: return "ERROR_FILE_NOT_FOUND: the system cannot find the file or key";
    case 3: return "ERROR_PATH_NOT_FOUND: the store's directory cannot be found";
    case 4: return "ERROR_TOO_MANY_OPEN_FILES: too many open files";
    case 5: return "ERROR_ACCESS_DENIED: access denied";
    case 6: return "ERROR_INVALID_HANDLE: the handle is invalid";
    case 8: return "ERROR_NOT_ENOUGH_MEMORY: not enough memory";
    case 13: return "ERROR_INVALID_DATA: the data is invalid";
    case 14: return "ERROR_OUTOFMEMORY: not enough storage";
    case 19: return "ERROR_WRITE_PROTECT: the medium is write protected";
    case 32: return "ERROR_SHARING_VIOLATION: the file is in use by another process";
    case 33: return "ERROR_LOCK_VIOLATION: another process has locked a part of the file";
    case 39: return "ERROR_HANDLE_DISK_FULL: the disk is full";
    case 50: return "ERROR_NOT_SUPPORTED: the request is not supported";
    case 80: return "ERROR_FILE_EXISTS: the file exists";
    case 87: return "ERROR_INVALID_PARAMETER: the parameter is incorrect";
    case 112: return "ERROR_DISK_FULL: there is not enough space on the disk";
    case 122: return "ERROR_INSUFFICIENT_BUFFER: the data area is too small";
    case 161: return "ERROR_BAD_PATHNAME: the path is invalid";
    case 183: return "ERROR_ALREADY_EXISTS: the file already exists";
    case 206: return "ERROR_FILENAME_EXCED_RANGE: the file name is too long";
    case 234: return "ERROR_MORE_DATA: more data is available";
    case 259: return "ERROR_NO_MORE_ITEMS: no more data is available";
    case 1004: return "ERROR_INVALID_FLAGS: invalid flags";
    case 1009: return "ERROR_BADDB: the registry store is damaged";
    case 1010: return "ERROR_BADKEY: the registry key is invalid";
    case 1011: return "ERROR_CANTOPEN: the registry key cannot be opened";
    case 1012: return "ERROR_CANTREAD: the registry key cannot be read";
    case 1013: return "ERROR_CANTWRITE: the registry key cannot be written";
    case 1015: return "ERROR_REGISTRY_CORRUPT: the registry is corrupt";
    case 1016:
      return "ERROR_REGISTRY_IO_FAILED: an input or output operation of the registry failed";
    case 1018: return "ERROR_KEY_DELETED: the registry key is marked for deletion";
    case 1113: return "ERROR_NO_UNICODE_TRANSLATION: no mapping for the Unicode character";
    default: return nullptr;
  }
}

}  // namespace

void ScopedVariant::Wipe() {
  // Only a byte array is zeroed; any other type is just cleared. If data access fails, the bytes
  // are freed without being overwritten.
  if (value_.vt == kByteArray && value_.parray != nullptr) {
    void* data = nullptr;
    if (platform::SUCCEEDED(platform::SafeArrayAccessData(value_.parray, &data))) {
      // Uses the same SafeArrayCapacity bound that BytesOf reads within, not the descriptor's
      // element count.
      const uint64_t count = platform::SafeArrayCapacity(value_.parray);
      if (data != nullptr && count != 0) {
        // volatile keeps the stores from being dropped as dead before free.
        volatile uint8_t* bytes = static_cast<volatile uint8_t*>(data);
        for (uint64_t i = 0; i < count; ++i) bytes[i] = 0;
      }
      (void)platform::SafeArrayUnaccessData(value_.parray);
    }
  }
  (void)platform::VariantClear(&value_);
}

ScopedVariant ByteArray(std::span<const uint8_t> bytes) {
  // A byte array counts its elements in 32 bits; a larger input would be
  // cut to a smaller array and then copied whole past its end.
  if (bytes.size() > UINT32_MAX) {
    // The cut-off is exact: UINT32_MAX bytes are accepted, and one byte more is refused.
    throw std::length_error("input larger than 4 GiB");
  }
  ScopedVariant out;
  // A one-dimensional array with lower bound 0 and one element per input byte.
  platform::SAFEARRAY* array = platform::SafeArrayCreateVector(
      platform::VT_UI1, 0, static_cast<platform::ULONG>(bytes.size()));
  // Any failure to create the array is reported as memory exhaustion.
  if (array == nullptr) throw std::bad_alloc();
  // An empty input skips data access. The result is then a real array with zero elements, not a
  // null parray.
  if (!bytes.empty()) {
    void* data = nullptr;
    // On failure the array is destroyed here, because out does not own it yet.
    if (platform::FAILED(platform::SafeArrayAccessData(array, &data))) {
      (void)platform::SafeArrayDestroy(array);
      throw std::bad_alloc();
    }
    std::memcpy(data, bytes.data(), bytes.size());
    (void)platform::SafeArrayUnaccessData(array);
  }
  // The array is attached only after it is filled. An exception before this point leaves out as
  // VT_EMPTY, with nothing for its destructor to free.
  out->vt = kByteArray;
  out->parray = array;
  return out;
}

ScopedVariant Bstr(std::string_view text) {
  ScopedVariant out;
  // Converts to UTF-16 first. The explicit length passed to SysAllocStringLen keeps any embedded
  // NUL characters.
  const std::u16string wide = Utf8ToUtf16(text);
  platform::BSTR bstr =
      platform::SysAllocStringLen(wide.data(), static_cast<platform::UINT>(wide.size()));
  if (bstr == nullptr) throw std::bad_alloc();
  out->vt = platform::VT_BSTR;
  out->bstrVal = bstr;
  return out;
}

std::optional<std::vector<uint8_t>> BytesOf(const VARIANT& value) {
  // Any other type gives nullopt. A byte-array type with a null array gives an empty vector, so
  // callers can tell a wrong type from empty data.
  if (value.vt != kByteArray) return std::nullopt;
  std::vector<uint8_t> bytes;
  platform::SAFEARRAY* array = value.parray;
  if (array == nullptr) return bytes;
  void* data = nullptr;
  // A failure to access the data is treated like a wrong type.
  if (platform::FAILED(platform::SafeArrayAccessData(array, &data))) return std::nullopt;
  // The capacity, not the descriptor's count, bounds the read.
  uint64_t count = array->rgsabound[0].cElements;
  const uint64_t capacity = platform::SafeArrayCapacity(array);
  // For example, a descriptor claiming 100 elements over a capacity of 64 yields 64 bytes.
  if (count > capacity) count = capacity;
  if (data != nullptr && count != 0) {
    const auto* begin = static_cast<const uint8_t*>(data);
    bytes.assign(begin, begin + count);
  }
  (void)platform::SafeArrayUnaccessData(array);
  return bytes;
}

std::optional<std::string> TextOf(const VARIANT& value) {
  if (value.vt != platform::VT_BSTR) return std::nullopt;
  // The length comes from SysStringLen, so embedded NULs are converted too. A null bstrVal comes
  // back as an empty string through Utf16ToUtf8's check.
  return Utf16ToUtf8(value.bstrVal, platform::SysStringLen(value.bstrVal));
}

std::string Utf16ToUtf8(const char16_t* text, size_t length) {
  // Null or empty input returns an empty string without calling the converter.
  if (text == nullptr || length == 0) return {};
  const int32_t units = static_cast<int32_t>(length);
  // The first call, with no buffer, asks for the output size in bytes. The second call writes into
  // a string of exactly that size.
  const int32_t needed = platform::WideCharToMultiByte(platform::CP_UTF8, 0, text, units, nullptr,
                                                       0, nullptr, nullptr);
  if (needed <= 0) return {};
  std::string out(static_cast<size_t>(needed), '\0');
  const int32_t written = platform::WideCharToMultiByte(platform::CP_UTF8, 0, text, units,
                                                        out.data(), needed, nullptr, nullptr);
  // If the second call fails, the string shrinks to empty rather than keeping NUL padding.
  out.resize(written > 0 ? static_cast<size_t>(written) : 0);
  return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  if (text.empty()) return {};
  const int32_t bytes = static_cast<int32_t>(text.size());
  // Uses the same two-pass pattern as Utf16ToUtf8, with sizes counted in UTF-16 code units.
  const int32_t needed =
      platform::MultiByteToWideChar(platform::CP_UTF8, 0, text.data(), bytes, nullptr, 0);
  if (needed <= 0) return {};
  std::u16string out(static_cast<size_t>(needed), u'\0');
  const int32_t written =
      platform::MultiByteToWideChar(platform::CP_UTF8, 0, text.data(), bytes, out.data(), needed);
  // If the second call fails, the result is empty rather than a run of NUL units.
  out.resize(written > 0 ? static_cast<size_t>(written) : 0);
  return out;
}

std::string StatusHex(uint32_t code) {
  // Eleven bytes: "0x" plus eight hex digits, then the terminating NUL. For example, 0x800000fa
  // fits exactly.
  char text[11];
  std::snprintf(text, sizeof text, "0x%08x", code);
  return text;
}

std::string StatusMeaning(uint32_t code) {
  // Order matters: a code found in both the component's table and the HRESULT table gets the
  // component's meaning.
  if (const char* name = StatusName(code)) return name;
  if (const char* name = HresultName(code)) return name;
  // A Win32 error wrapped as an HRESULT. For example, 0x80070070 masks to 112, ERROR_DISK_FULL. An
  // unlisted 0x80070457 becomes "Win32 error 1111".
  if ((code & 0xFFFF0000u) == 0x80070000u) {
    if (const char* name = Win32ErrorName(code & 0xFFFFu)) return name;
    return "Win32 error " + std::to_string(code & 0xFFFFu);
  }
  return "unknown status";
}

std::string StatusLine(uint32_t code) { return StatusHex(code) + ": " + StatusMeaning(code); }

std::string Printable(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  char escape[16];
  for (size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    // C0 controls and DEL become \xNN; a tab, for instance, becomes \x09.
    if (c < 0x20 || c == 0x7f) {
      std::snprintf(escape, sizeof escape, "\\x%02x", c);
      out += escape;
    } else if (c == 0xc2 && i + 1 < utf8.size() &&
               static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(utf8[i + 1]) <= 0x9f) {
      // U+0080..U+009F, the C1 controls (CSI among them).
      std::snprintf(escape, sizeof escape, "\\u{%04x}", static_cast<unsigned char>(utf8[i + 1]));
      out += escape;
      // Skips the continuation byte that the escape has already covered.
      ++i;
    } else {
      // Every other byte, including those of other multibyte UTF-8 sequences, is copied unchanged.
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace orrery::tools
