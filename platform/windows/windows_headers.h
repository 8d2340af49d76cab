// The system headers, for the files that map the platform names onto the
// Windows API. Include it after the platform headers: those declare the
// same names in orrery::platform, and the system headers define many of
// them as macros (S_OK, ERROR_SUCCESS, REG_SZ, ...), which would otherwise
// rewrite the platform declarations. After this header, code refers to
// the system's types and constants as ::NAME and to the platform's as
// platform::NAME; constants that are macros are the system's.
#ifndef ORRERY_PLATFORM_WINDOWS_WINDOWS_HEADERS_H_
#define ORRERY_PLATFORM_WINDOWS_WINDOWS_HEADERS_H_

#ifndef _WIN32
#error "platform/windows/ is the Windows build's platform layer"
#endif

// platform/com.h defined it with the same meaning; the system headers
// define it again unconditionally.
#undef STDMETHODCALLTYPE

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
// The component declares the server entry points with the platform's
// types; the system headers' declarations of the same C functions are
// renamed out of the way.
#define DllGetClassObject SystemHeaderDllGetClassObject
#define DllCanUnloadNow SystemHeaderDllCanUnloadNow
#define DllRegisterServer SystemHeaderDllRegisterServer
#define DllUnregisterServer SystemHeaderDllUnregisterServer
#include <windows.h>

// After windows.h, which it needs.
#include <oleauto.h>
#undef DllGetClassObject
#undef DllCanUnloadNow
#undef DllRegisterServer
#undef DllUnregisterServer

#endif  // ORRERY_PLATFORM_WINDOWS_WINDOWS_HEADERS_H_
