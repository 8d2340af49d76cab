// Object creation by class: the stand-in for CoCreateInstance and its
// helpers, driven by the registration entries in the store's
// HKEY_CLASSES_ROOT.
//
//   program identifier --CLSIDFromProgID--> class identifier
//   class identifier --CLSID\{id}\InprocServer32--> library path
//   library path --dlopen--> DllGetClassObject --> class factory
//   class factory --CreateInstance--> object
//
// Only in-process servers exist here. A library is loaded only from the
// absolute path that the store names (never searched for, and only when no
// other user could have written it or its directory), once per path,
// and stays loaded until CoFreeUnusedLibraries finds that its
// DllCanUnloadNow answers S_OK. All functions may be called from any thread.
#ifndef ORRERY_PLATFORM_LOADER_H_
#define ORRERY_PLATFORM_LOADER_H_

#include <cstddef>
#include <string>

#include "platform/automation.h"
#include "platform/com.h"
#include "platform/win32_types.h"

namespace orrery::platform {

inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
inline constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
inline constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
inline constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
inline constexpr DWORD CLSCTX_ALL =
    CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;

// Invalid class string: a program identifier that is malformed or names no
// registered class.
inline constexpr HRESULT CO_E_CLASSSTRING = MakeHresult(0x800401F3);
// The library a class names could not be loaded.
inline constexpr HRESULT CO_E_DLLNOTFOUND = MakeHresult(0x800401F8);
// The library lacks the server entry points.
inline constexpr HRESULT CO_E_ERRORINDLL = MakeHresult(0x800401F9);

// The server entry points a library exports with C linkage.
using LPFNGETCLASSOBJECT = HRESULT (*)(REFCLSID, REFIID, void**);
using LPFNCANUNLOADNOW = HRESULT (*)();

// CLSIDFromProgID gives the class identifier that program identifier
// `lpszProgID` names: HKEY_CLASSES_ROOT\<id>\CurVer is followed while
// present (at most 8 links), then the CLSID subkey's default value is read.
// E_INVALIDARG for null arguments; CO_E_CLASSSTRING when the identifier is
// empty, longer than 255 units, holds anything but printable ASCII other
// than a backslash, is not registered, or its chain of CurVer links is too
// long, loops, or ends without a well-formed class identifier; the store's
// error as HRESULT_FROM_WIN32 for a damaged hive.
HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, CLSID* lpclsid);

// CoGetClassObject loads the in-process server of class `rclsid` and asks
// its DllGetClassObject for `riid`. `pvReserved` must be null. Results:
// E_INVALIDARG (null ppv or pvReserved given; ppv is set to null first),
// REGDB_E_CLASSNOTREG (no InprocServer32 entry, or CLSCTX_INPROC_SERVER not
// in `dwClsContext`), CO_E_DLLNOTFOUND (the path is not absolute, or dlopen
// fails), E_ACCESSDENIED (the library, or its directory, fails the trust
// rule of file_trust.h: another user could have written it), CO_E_ERRORINDLL (no
// DllGetClassObject), HRESULT_FROM_WIN32 of a store failure, else what DllGetClassObject gives.
HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, void* pvReserved, REFIID riid,
                         void** ppv);

// CoCreateInstance gets the class factory as CoGetClassObject does, asks it
// for an object with CreateInstance(pUnkOuter, riid, ppv) and releases the
// factory. E_POINTER for a null ppv (otherwise set to null first).
HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid,
                         void** ppv);

// CoFreeUnusedLibraries unloads (dlclose) every loaded server whose
// DllCanUnloadNow answers S_OK. A server that exports no DllCanUnloadNow
// stays loaded.
void CoFreeUnusedLibraries();

// TrustedLibraryPath (not a Windows function) applies to a library path
// the rule CoGetClassObject applies before it loads one, for a caller that
// loads a library itself (a registration tool calling DllRegisterServer):
// the path must be absolute; its directory, the file it resolves to (links
// followed) and that file's own directory must pass the trust rule of
// file_trust.h. Gives S_OK and the resolved path, the one to give dlopen,
// in *resolved_path; CO_E_DLLNOTFOUND when the path is not absolute or
// cannot be examined; E_ACCESSDENIED when another user could have written
// one of them (the refusal is then the thread's LastRefusedPath);
// E_INVALIDARG for a null resolved_path.
HRESULT TrustedLibraryPath(const std::string& path, std::string* resolved_path);

// LoadedServerCount (not a Windows function) gives the number of server
// libraries the loader holds loaded.
size_t LoadedServerCount();

}  // namespace orrery::platform

#endif  // ORRERY_PLATFORM_LOADER_H_
