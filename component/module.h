// The module: the state of one loaded copy of the component library and
// the four server entry points, exported with C linkage.
//
// Lock count: +1 for every live CLodestar, +1 for every LockServer(TRUE)
// not yet matched by LockServer(FALSE), and +1 (once, however many
// references) while callers hold the cached class factory. The library may
// be unloaded when it is 0. Its parts change atomically: objects of all
// apartments share them.
//
// Loading sets up nothing that needs code (the state is constant-
// initialised); unloading releases the cached class factory and the kept
// type information.
#ifndef ORRERY_COMPONENT_MODULE_H_
#define ORRERY_COMPONENT_MODULE_H_

#include <cstdint>
#include <string>

#include "platform/automation.h"
#include "platform/com.h"

namespace orrery {

// ModuleLockCount gives the lock count described above.
int32_t ModuleLockCount();

// ModulePath gives the absolute path of the file this code was loaded from,
// symbolic links resolved: the shared library, or the executable when the
// component is linked into one. Empty when it cannot be determined.
std::string ModulePath();

// ModuleUnload does what unloading the library does: it gives back the
// module's reference on the cached class factory (which a caller may still
// hold) and releases the kept type information, so that the next use loads
// it again from the registered type library.
void ModuleUnload();

}  // namespace orrery

// The server entry points are exported by a version script from the shared
// library, and by a module-definition file, undecorated, from the DLL.
#ifdef _WIN32
#define ORRERY_SERVER_ENTRY_POINT(type) type STDMETHODCALLTYPE
#else
#define ORRERY_SERVER_ENTRY_POINT(type) __attribute__((visibility("default"))) type
#endif

extern "C" {

// DllGetClassObject hands out the class factory of class Lodestar, created
// on the first request under the module's class-object lock and kept until
// the library unloads. E_POINTER for a null `ppv` (otherwise set to null
// first); E_INVALIDARG when a C caller passes a null class or interface
// identifier (either may be unaligned); CLASS_E_CLASSNOTAVAILABLE for
// another class; E_OUTOFMEMORY; else
// the factory's QueryInterface for `riid` (IUnknown, IClassFactory).
ORRERY_SERVER_ENTRY_POINT(orrery::platform::HRESULT)
DllGetClassObject(orrery::platform::REFCLSID rclsid, orrery::platform::REFIID riid, void** ppv);

// DllCanUnloadNow: S_OK when the lock count is 0, S_FALSE otherwise.
ORRERY_SERVER_ENTRY_POINT(orrery::platform::HRESULT) DllCanUnloadNow();

// DllRegisterServer writes the class's registration entries under
// HKEY_CLASSES_ROOT with MODULE the library's own path (ModulePath), then
// registers the type library (its file the same path, its help directory
// that path's directory), all under the hive's lock. Returns S_OK or the
// first failure: HRESULT_FROM_WIN32 of a store error, or E_UNEXPECTED when
// the library's path cannot be determined.
ORRERY_SERVER_ENTRY_POINT(orrery::platform::HRESULT) DllRegisterServer();

// DllUnregisterServer removes what registration wrote, leaving the CLSID
// key itself, then unregisters the type library. Entries already absent are
// not an error. Returns S_OK or HRESULT_FROM_WIN32 of the first store
// failure (a damaged or unwritable hive).
ORRERY_SERVER_ENTRY_POINT(orrery::platform::HRESULT) DllUnregisterServer();

}  // extern "C"

#endif  // ORRERY_COMPONENT_MODULE_H_
