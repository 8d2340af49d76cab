// Win32 base types and the thread's last-error value, under their Windows
// names. The system error numbers themselves are declared beside the
// functions that report them (registry.h, code_page.h).
//
// The interface's `long` and `int` are 32-bit: LONG, ULONG and DWORD are
// fixed-width here, never C++ `long` (64-bit on LP64). Redeclaring one of
// these aliases elsewhere with the same type is harmless.
#ifndef ORRERY_PLATFORM_WIN32_TYPES_H_
#define ORRERY_PLATFORM_WIN32_TYPES_H_

#include <cstdint>

namespace orrery::platform {

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using SHORT = int16_t;
using USHORT = uint16_t;
using LONG = int32_t;
using ULONG = uint32_t;
using LONGLONG = int64_t;
using ULONGLONG = uint64_t;
using INT = int32_t;
using UINT = uint32_t;
using BOOL = int32_t;
using CHAR = char;
using WCHAR = char16_t;
using FLOAT = float;
using DOUBLE = double;
using PVOID = void*;
using LPSTR = char*;
using LPCSTR = const char*;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;

// GetLastError gives the calling thread's last error code, as set by the
// last stand-in function that reported one. SetLastError sets it.
DWORD GetLastError();
void SetLastError(DWORD error);

}  // namespace orrery::platform

#endif  // ORRERY_PLATFORM_WIN32_TYPES_H_
