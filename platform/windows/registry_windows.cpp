// The registry on Windows: the platform's Reg*A functions are advapi32's.
// The platform's hive roots carry the 32-bit values of the system's
// predefined keys; every other handle is the system's own, passed through.
//
// RegistryLock serialises read-modify-write sequences (the random
// generator's seed record, registration) across processes with a named
// mutex per hive: the system registry keeps each call consistent but not a
// sequence of them.
#include <atomic>
#include <string>

#include "platform/registry.h"

// The platform's roots, named before the system headers make the same names
// macros for the system's values.
namespace orrery::platform {
namespace {
HKEY const kClassesRoot = HKEY_CLASSES_ROOT;
HKEY const kCurrentUser = HKEY_CURRENT_USER;
}  // namespace
}  // namespace orrery::platform

#include "platform/windows/windows_headers.h"

namespace {
const ::HKEY kSystemClassesRoot = HKEY_CLASSES_ROOT;
const ::HKEY kSystemCurrentUser = HKEY_CURRENT_USER;
}  // namespace

namespace orrery::platform {
namespace {

::HKEY System(HKEY key) {
  if (key == kClassesRoot) return kSystemClassesRoot;
  if (key == kCurrentUser) return kSystemCurrentUser;
  return reinterpret_cast<::HKEY>(key);
}

HKEY Platform(::HKEY key) { return reinterpret_cast<HKEY>(key); }

::DWORD* System(DWORD* value) { return reinterpret_cast<::DWORD*>(value); }

// HiveIndex: 0 for HKEY_CLASSES_ROOT, 1 for HKEY_CURRENT_USER, -1 for
// anything else (an open handle does not tell its hive here).
int HiveIndex(HKEY hive) {
  if (hive == kClassesRoot) return 0;
  if (hive == kCurrentUser) return 1;
  return -1;
}

// One mutex per hive for the process's life, made on first use.
::HANDLE HiveMutex(int index) {
  static std::atomic<::HANDLE> mutexes[2] = {nullptr, nullptr};
  ::HANDLE mutex = mutexes[index].load();
  if (mutex != nullptr) return mutex;
  const char* name = index == 0 ? "Local\\Orrery.Registry.HKCR" : "Local\\Orrery.Registry.HKCU";
  ::HANDLE created = ::CreateMutexA(nullptr, FALSE, name);
  if (created == nullptr) return nullptr;
  ::HANDLE expected = nullptr;
  if (!mutexes[index].compare_exchange_strong(expected, created)) {
    ::CloseHandle(created);
    return expected;
  }
  return created;
}

}  // namespace

LONG RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR lpClass, DWORD dwOptions,
                     REGSAM samDesired, const SECURITY_ATTRIBUTES* lpSecurityAttributes,
                     HKEY* phkResult, DWORD* lpdwDisposition) {
  if (lpSubKey == nullptr || phkResult == nullptr) return ERROR_INVALID_PARAMETER;
  ::HKEY result = nullptr;
  const ::LONG status =
      ::RegCreateKeyExA(System(hKey), lpSubKey, Reserved, lpClass, dwOptions, samDesired,
                        const_cast<::LPSECURITY_ATTRIBUTES>(
                            reinterpret_cast<const ::SECURITY_ATTRIBUTES*>(lpSecurityAttributes)),
                        &result, System(lpdwDisposition));
  *phkResult = status == ERROR_SUCCESS ? Platform(result) : nullptr;
  return status;
}

LONG RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired,
                   HKEY* phkResult) {
  if (phkResult == nullptr) return ERROR_INVALID_PARAMETER;
  ::HKEY result = nullptr;
  const ::LONG status = ::RegOpenKeyExA(System(hKey), lpSubKey, ulOptions, samDesired, &result);
  *phkResult = status == ERROR_SUCCESS ? Platform(result) : nullptr;
  return status;
}

LONG RegCloseKey(HKEY hKey) {
  if (HiveIndex(hKey) >= 0) return ERROR_SUCCESS;
  return ::RegCloseKey(System(hKey));
}

LONG RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, DWORD* lpReserved, DWORD* lpType, BYTE* lpData,
                      DWORD* lpcbData) {
  return ::RegQueryValueExA(System(hKey), lpValueName, System(lpReserved), System(lpType), lpData,
                            System(lpcbData));
}

LONG RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                    DWORD cbData) {
  return ::RegSetValueExA(System(hKey), lpValueName, Reserved, dwType, lpData, cbData);
}

LONG RegDeleteValueA(HKEY hKey, LPCSTR lpValueName) {
  return ::RegDeleteValueA(System(hKey), lpValueName);
}

LONG RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey) {
  if (lpSubKey == nullptr) return ERROR_INVALID_PARAMETER;
  return ::RegDeleteKeyA(System(hKey), lpSubKey);
}

LONG RegDeleteTreeA(HKEY hKey, LPCSTR lpSubKey) { return ::RegDeleteTreeA(System(hKey), lpSubKey); }

LONG RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, DWORD* lpcchName, DWORD* lpReserved,
                   LPSTR lpClass, DWORD* lpcchClass, FILETIME* lpftLastWriteTime) {
  return ::RegEnumKeyExA(System(hKey), dwIndex, lpName, System(lpcchName), System(lpReserved),
                         lpClass, System(lpcchClass),
                         reinterpret_cast<::FILETIME*>(lpftLastWriteTime));
}

LONG RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, DWORD* lpcchValueName,
                   DWORD* lpReserved, DWORD* lpType, BYTE* lpData, DWORD* lpcbData) {
  return ::RegEnumValueA(System(hKey), dwIndex, lpValueName, System(lpcchValueName),
                         System(lpReserved), System(lpType), lpData, System(lpcbData));
}

LONG RegQueryInfoKeyA(HKEY hKey, LPSTR lpClass, DWORD* lpcchClass, DWORD* lpReserved,
                      DWORD* lpcSubKeys, DWORD* lpcbMaxSubKeyLen, DWORD* lpcbMaxClassLen,
                      DWORD* lpcValues, DWORD* lpcbMaxValueNameLen, DWORD* lpcbMaxValueLen,
                      DWORD* lpcbSecurityDescriptor, FILETIME* lpftLastWriteTime) {
  return ::RegQueryInfoKeyA(System(hKey), lpClass, System(lpcchClass), System(lpReserved),
                            System(lpcSubKeys), System(lpcbMaxSubKeyLen), System(lpcbMaxClassLen),
                            System(lpcValues), System(lpcbMaxValueNameLen), System(lpcbMaxValueLen),
                            System(lpcbSecurityDescriptor),
                            reinterpret_cast<::FILETIME*>(lpftLastWriteTime));
}

// The system registry has no file a tool could show.
std::string RegistryHivePath(HKEY) { return {}; }

RegistryLock::RegistryLock(HKEY hive) {
  const int index = HiveIndex(hive);
  if (index < 0) return;
  ::HANDLE mutex = HiveMutex(index);
  if (mutex == nullptr) {
    status_ = static_cast<LONG>(::GetLastError());
    return;
  }
  // A mutex abandoned by a process that died holding it is ours now; the
  // registry itself is consistent after every call.
  const ::DWORD waited = ::WaitForSingleObject(mutex, INFINITE);
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
    status_ = static_cast<LONG>(::GetLastError());
    return;
  }
  hive_index_ = index;
  status_ = ERROR_SUCCESS;
}

RegistryLock::~RegistryLock() {
  if (hive_index_ >= 0) ::ReleaseMutex(HiveMutex(hive_index_));
}

}  // namespace orrery::platform
