// Code pages on Windows: the system's conversions, its ANSI code page (950
// on a Big5 system) and its thread last-error value.
#include <string>

#include "platform/code_page.h"
#include "platform/win32_types.h"
#include "platform/windows/windows_headers.h"

namespace orrery::platform {

DWORD GetLastError() { return ::GetLastError(); }

void SetLastError(DWORD error) { ::SetLastError(error); }

// The platform's contract: an empty text converts to an empty text with last
// error 0, where the system reports ERROR_INVALID_PARAMETER, so that callers
// can tell it from a failure.
int32_t MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr,
                            int32_t cbMultiByte, LPWSTR lpWideCharStr, int32_t cchWideChar) {
  if (cbMultiByte == 0) {
    ::SetLastError(0);
    return 0;
  }
  return ::MultiByteToWideChar(CodePage, dwFlags, lpMultiByteStr, cbMultiByte,
                               reinterpret_cast<::LPWSTR>(lpWideCharStr), cchWideChar);
}

int32_t WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr,
                            int32_t cchWideChar, LPSTR lpMultiByteStr, int32_t cbMultiByte,
                            LPCSTR lpDefaultChar, BOOL* lpUsedDefaultChar) {
  if (cchWideChar == 0) {
    ::SetLastError(0);
    return 0;
  }
  return ::WideCharToMultiByte(CodePage, dwFlags, reinterpret_cast<::LPCWSTR>(lpWideCharStr),
                               cchWideChar, lpMultiByteStr, cbMultiByte, lpDefaultChar,
                               reinterpret_cast<::BOOL*>(lpUsedDefaultChar));
}

UINT GetACP() { return ::GetACP(); }

std::string AnsiCodeSet() { return "CP" + std::to_string(::GetACP()); }

// The system's code page is fixed for the process; there is nothing to read
// again.
void ReloadAnsiCodePage() {}

// The C runtime opens ANSI paths through the system's ANSI file API, which
// does the conversion itself.
std::string AnsiPathToFileSystem(const char* ansi) {
  return ansi == nullptr ? std::string() : std::string(ansi);
}

}  // namespace orrery::platform
