// Code-page conversion between the ANSI code page and UTF-16, with the
// signatures and counting conventions of the Windows functions, built on
// glibc's iconv.
//
// The ANSI code page (CP_ACP) is CP950 (Big5) unless the environment
// variable ORRERY_ACP names another iconv code set (UTF-8, CP1252, ...) for
// the whole process. Conversion never fails on content: bytes invalid in
// the code page become U+FFFD and characters the code page lacks become the
// default character "?". An empty text converts to an empty text: a
// zero-length input gives 0 with last error 0 (Windows would report
// ERROR_INVALID_PARAMETER), so callers can tell it from a failure.
//
// Thread-safe: each thread keeps its own iconv descriptors.
#ifndef ORRERY_PLATFORM_CODE_PAGE_H_
#define ORRERY_PLATFORM_CODE_PAGE_H_

#include <cstdint>
#include <string>

// The registry store declares the error numbers it shares with these
// functions (ERROR_INVALID_PARAMETER).
#include "platform/registry.h"
#include "platform/win32_types.h"

namespace orrery::platform {

// System error numbers these functions leave in GetLastError, typed as the
// registry store's are.
inline constexpr int32_t ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr int32_t ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr int32_t ERROR_INVALID_FLAGS = 1004;
inline constexpr int32_t ERROR_NO_UNICODE_TRANSLATION = 1113;

inline constexpr UINT CP_ACP = 0;
inline constexpr UINT CP_OEMCP = 1;
inline constexpr UINT CP_THREAD_ACP = 3;
inline constexpr UINT CP_UTF8 = 65001;

inline constexpr DWORD MB_PRECOMPOSED = 0x01;
inline constexpr DWORD MB_COMPOSITE = 0x02;
inline constexpr DWORD MB_USEGLYPHCHARS = 0x04;
inline constexpr DWORD MB_ERR_INVALID_CHARS = 0x08;

inline constexpr DWORD WC_DISCARDNS = 0x010;
inline constexpr DWORD WC_SEPCHARS = 0x020;
inline constexpr DWORD WC_DEFAULTCHAR = 0x040;
inline constexpr DWORD WC_ERR_INVALID_CHARS = 0x080;
inline constexpr DWORD WC_COMPOSITECHECK = 0x200;
inline constexpr DWORD WC_NO_BEST_FIT_CHARS = 0x400;

// MultiByteToWideChar converts `cbMultiByte` bytes (-1: up to and including
// the NUL) of code page `CodePage` to UTF-16. With `cchWideChar` 0 it only
// counts. Gives the number of units written (or needed), or 0 with the last
// error set: ERROR_INVALID_PARAMETER (null or overlapping buffers, negative
// sizes, unknown code page), ERROR_INVALID_FLAGS, ERROR_INSUFFICIENT_BUFFER,
// ERROR_NO_UNICODE_TRANSLATION (invalid bytes with MB_ERR_INVALID_CHARS),
// ERROR_NOT_ENOUGH_MEMORY. MB_PRECOMPOSED is the natural form here and
// MB_COMPOSITE / MB_USEGLYPHCHARS are accepted and ignored.
int32_t MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr,
                            int32_t cbMultiByte, LPWSTR lpWideCharStr, int32_t cchWideChar);

// WideCharToMultiByte converts `cchWideChar` UTF-16 units (-1: up to and
// including the NUL) to code page `CodePage`; with `cbMultiByte` 0 it only
// counts. Characters the code page lacks become `lpDefaultChar` (its first
// one or two bytes) or "?", and set *lpUsedDefaultChar. Toward UTF-8 an
// unpaired surrogate becomes U+FFFD, or fails with
// ERROR_NO_UNICODE_TRANSLATION under WC_ERR_INVALID_CHARS. Errors as for
// MultiByteToWideChar; CP_UTF8 with a default character or its flag gives
// ERROR_INVALID_PARAMETER, as on Windows.
int32_t WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr,
                            int32_t cchWideChar, LPSTR lpMultiByteStr, int32_t cbMultiByte,
                            LPCSTR lpDefaultChar, BOOL* lpUsedDefaultChar);

// GetACP gives the number of the ANSI code page (950 by default; 65001 for
// UTF-8; the digits of names like CP1252 or WINDOWS-1252; 0 when the
// configured code set has no number).
UINT GetACP();

// AnsiCodeSet gives the iconv name of the ANSI code page in use.
std::string AnsiCodeSet();

// ReloadAnsiCodePage reads ORRERY_ACP again. The code page is otherwise
// read once, on first use; tests that switch it call this after setenv.
void ReloadAnsiCodePage();

// AnsiPathToFileSystem converts a NUL-terminated file name in the ANSI code
// page to the file system's encoding (UTF-8), as the Windows file functions
// do before they open a file. When the ANSI code page is UTF-8 the bytes are
// used unchanged; null gives an empty name.
std::string AnsiPathToFileSystem(const char* ansi);

}  // namespace orrery::platform

#endif  // ORRERY_PLATFORM_CODE_PAGE_H_
