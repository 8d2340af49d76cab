// Registry store: the stand-in for the Windows registry.
//
// The Reg*A functions keep the names, parameters and results of the Windows
// functions they replace, with the LP64-safe types of win32_types.h (LONG is
// int32_t, DWORD uint32_t), so that code using them reads as it would on
// Windows. Error numbers are LONG, as the functions return them. Names
// are char strings; key and value names compare case-insensitively (ASCII
// letters only) and keep the case they were created with.
//
// Storage. Two hives, HKEY_CLASSES_ROOT and HKEY_CURRENT_USER, each one text
// file (HKCR.reg, HKCU.reg; format described in registry_hive.h) in the
// directory named by ORRERY_REGISTRY_DIR, else
// $XDG_CONFIG_HOME/orrery/registry, else ~/.config/orrery/registry. The
// location is looked up on every call. The directory (mode 0700) and the files
// (mode 0600: the random generator's seed record predicts its future keys) are
// created on the first write. Reading a hive whose file does not exist sees an
// empty hive. The directory and the hive files must pass the trust rule of
// file_trust.h (owned by the effective user or root, not writable by group
// or others); every call that would read or write a store that fails it
// gives ERROR_ACCESS_DENIED and leaves it alone.
//
// Consistency. Every call reads the hive file afresh; a call that changes the
// hive does so under an exclusive flock on the hive's lock file (HKCR.lock,
// HKCU.lock), then writes a temporary file in the same directory, fsyncs it
// and renames it over the hive file; the directory is not synced, so a power
// loss may undo the rename and leave the previous complete hive. Readers take
// no lock: the rename gives them the old file or the new one, never a torn
// one.
// A file that does not read back exactly (see registry_hive.h) is reported as
// ERROR_BADDB by every call that needs that hive, and left as it is.
//
// Handles. A key handle remembers its hive and path, not an open file, and
// holds no lock. When its key is deleted (by anyone), calls through it give
// ERROR_KEY_DELETED; a key created again under the same path is reached again.
// Handle values are never reused within a process; closing a handle twice, or
// passing a value that never was a handle, gives ERROR_INVALID_HANDLE.
//
// Transactions. RegistryLock holds a hive's exclusive lock, across processes
// and across the threads of this process, for its lifetime: a reader that
// decides what to write (the random generator reading its seed and writing the
// next one, the registration rewriting its keys) does both under one lock so
// that no concurrent update is lost. Reg* calls made by the thread that holds
// a RegistryLock reuse it (a per-hive recursion count in the process), so they
// do not deadlock on a second flock; other threads of the process wait for the
// lock's release on an in-process mutex. Take locks on both hives always in
// the same order (HKEY_CLASSES_ROOT first). A RegistryLock is released by the
// thread that took it (it is a scoped object, not to be handed on). Do not
// fork while any thread holds one: the child would share the flock.
//
//   {
//     RegistryLock lock(HKEY_CURRENT_USER);  // until the end of the scope
//     ... RegCreateKeyExA, RegQueryValueExA, RegSetValueExA, RegCloseKey ...
//   }
//
// Threads. All functions may be called from any thread.
#ifndef ORRERY_PLATFORM_REGISTRY_H_
#define ORRERY_PLATFORM_REGISTRY_H_

#include <cstdint>
#include <string>

#include "platform/file_trust.h"
#include "platform/win32_types.h"

namespace orrery::platform {

// An opaque key handle, never dereferenced.
struct HKEY__;
using HKEY = HKEY__*;
using REGSAM = DWORD;

// Accepted and ignored: the store keeps no security descriptors.
struct SECURITY_ATTRIBUTES;

// Last-write times are not kept; the enumeration functions write zero.
struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};

// The hive roots. Always open; RegCloseKey on them does nothing.
inline HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000000u));
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u));

// Results (Windows error numbers).
inline constexpr LONG ERROR_SUCCESS = 0;
// A key or value that does not exist.
inline constexpr LONG ERROR_FILE_NOT_FOUND = 2;
// The store's directory cannot be determined or is not a directory.
inline constexpr LONG ERROR_PATH_NOT_FOUND = 3;
// The handle lacks the access right the call needs; a key with subkeys given
// to RegDeleteKeyA; a hive root given for deletion; the file system refuses;
// the store's directory or a hive file fails the trust rule.
inline constexpr LONG ERROR_ACCESS_DENIED = 5;
inline constexpr LONG ERROR_INVALID_HANDLE = 6;
// The change would take the hive beyond the store's size limits.
inline constexpr LONG ERROR_OUTOFMEMORY = 14;
inline constexpr LONG ERROR_INVALID_PARAMETER = 87;
inline constexpr LONG ERROR_DISK_FULL = 112;
// An empty component in a key path ("a\\\\b", "\\a"), or a name too long.
inline constexpr LONG ERROR_BAD_PATHNAME = 161;
// The caller's buffer is too small; sizes report what is needed.
inline constexpr LONG ERROR_MORE_DATA = 234;
inline constexpr LONG ERROR_NO_MORE_ITEMS = 259;
// The hive file is damaged; it is left untouched.
inline constexpr LONG ERROR_BADDB = 1009;
// Reading or writing the hive file failed for another reason.
inline constexpr LONG ERROR_REGISTRY_IO_FAILED = 1016;
// The key behind the handle has been deleted.
inline constexpr LONG ERROR_KEY_DELETED = 1018;

// Value types.
inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_DWORD_LITTLE_ENDIAN = 4;
inline constexpr DWORD REG_DWORD_BIG_ENDIAN = 5;
inline constexpr DWORD REG_LINK = 6;
inline constexpr DWORD REG_MULTI_SZ = 7;
inline constexpr DWORD REG_QWORD = 11;

// Access rights. A handle opened without a right cannot do what needs it:
// KEY_QUERY_VALUE (RegQueryValueExA, RegEnumValueA, RegQueryInfoKeyA),
// KEY_SET_VALUE (RegSetValueExA, RegDeleteValueA), KEY_CREATE_SUB_KEY
// (RegCreateKeyExA through it), KEY_ENUMERATE_SUB_KEYS (RegEnumKeyExA).
// Deletion is not checked. The hive roots have every right.
inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_NOTIFY = 0x0010;
inline constexpr REGSAM KEY_CREATE_LINK = 0x0020;
inline constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
inline constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_WRITE = 0x20006;
inline constexpr REGSAM KEY_EXECUTE = KEY_READ;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

// RegCreateKeyExA options (all keys persist; REG_OPTION_VOLATILE is ignored)
// and dispositions.
inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
inline constexpr DWORD REG_OPTION_VOLATILE = 1;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Paths. lpSubKey is relative to hKey, components separated by backslashes,
// each 1..255 bytes; one trailing backslash is allowed. An empty lpSubKey
// means hKey's own key. Value names are up to 16383 bytes; a null or empty
// value name is the default value.

// RegCreateKeyExA opens lpSubKey, creating it and any missing parents, and
// stores a new handle in *phkResult (null on failure) and, when
// lpdwDisposition is not null, REG_CREATED_NEW_KEY or REG_OPENED_EXISTING_KEY.
// Writes the hive only when a key was created. Reserved, lpClass, dwOptions
// and lpSecurityAttributes are ignored. Results: ERROR_SUCCESS,
// ERROR_INVALID_PARAMETER (null lpSubKey or phkResult), ERROR_BAD_PATHNAME,
// ERROR_INVALID_HANDLE, ERROR_KEY_DELETED, ERROR_ACCESS_DENIED, ERROR_BADDB,
// ERROR_OUTOFMEMORY, file system failures.
LONG RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR lpClass, DWORD dwOptions,
                     REGSAM samDesired, const SECURITY_ATTRIBUTES* lpSecurityAttributes,
                     HKEY* phkResult, DWORD* lpdwDisposition);

// RegOpenKeyExA opens an existing key. A null or empty lpSubKey on a hive root
// gives back the root itself. Results: ERROR_SUCCESS, ERROR_FILE_NOT_FOUND,
// ERROR_INVALID_PARAMETER (null phkResult), ERROR_BAD_PATHNAME,
// ERROR_INVALID_HANDLE, ERROR_KEY_DELETED, ERROR_BADDB, file system failures.
LONG RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, HKEY* phkResult);

// RegCloseKey: ERROR_SUCCESS or ERROR_INVALID_HANDLE.
LONG RegCloseKey(HKEY hKey);

// RegQueryValueExA reads a value's type and bytes, exactly as stored (a
// string's terminator is there only if it was stored). With lpData null it
// reports the size in *lpcbData. When *lpcbData is smaller than the value,
// it gives ERROR_MORE_DATA, sets *lpcbData to the size needed and leaves
// lpData untouched. lpReserved must be null. Results: ERROR_SUCCESS,
// ERROR_FILE_NOT_FOUND, ERROR_MORE_DATA, ERROR_INVALID_PARAMETER (lpReserved
// not null, or lpData without lpcbData), ERROR_ACCESS_DENIED,
// ERROR_INVALID_HANDLE, ERROR_KEY_DELETED, ERROR_BADDB.
LONG RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, DWORD* lpReserved, DWORD* lpType, BYTE* lpData,
                      DWORD* lpcbData);

// RegSetValueExA stores cbData bytes from lpData (embedded zeros kept; a
// string's terminator is stored only when counted in cbData) with type
// dwType, replacing a value of the same name. Results: ERROR_SUCCESS,
// ERROR_INVALID_PARAMETER (lpData null with cbData not 0, name too long),
// ERROR_OUTOFMEMORY, ERROR_ACCESS_DENIED, ERROR_INVALID_HANDLE,
// ERROR_KEY_DELETED, ERROR_BADDB, file system failures.
LONG RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                    DWORD cbData);

// RegDeleteValueA: ERROR_SUCCESS, ERROR_FILE_NOT_FOUND, and the failures of
// RegSetValueExA.
LONG RegDeleteValueA(HKEY hKey, LPCSTR lpValueName);

// RegDeleteKeyA deletes lpSubKey, which must have no subkeys (else
// ERROR_ACCESS_DENIED); an empty lpSubKey deletes hKey's own key (not a hive
// root). Results: ERROR_SUCCESS, ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED,
// ERROR_INVALID_PARAMETER (null lpSubKey), ERROR_BAD_PATHNAME,
// ERROR_INVALID_HANDLE, ERROR_KEY_DELETED, ERROR_BADDB, file system failures.
LONG RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey);

// RegDeleteTreeA deletes lpSubKey with all its subkeys and values; a null or
// empty lpSubKey deletes hKey's subkeys and values but keeps the key itself.
// Results as RegDeleteKeyA, without the subkey restriction.
LONG RegDeleteTreeA(HKEY hKey, LPCSTR lpSubKey);

// RegEnumKeyExA gives the name of subkey number dwIndex (subkeys in
// case-insensitive name order) in lpName, whose size *lpcchName counts the
// terminating zero on entry and not on return. A name that does not fit gives
// ERROR_MORE_DATA with *lpcchName unchanged (256 always suffices). Keys have
// no class: lpClass, when given, receives an empty text. lpReserved must be
// null. Results: ERROR_SUCCESS, ERROR_NO_MORE_ITEMS, ERROR_MORE_DATA,
// ERROR_INVALID_PARAMETER, ERROR_ACCESS_DENIED, ERROR_INVALID_HANDLE,
// ERROR_KEY_DELETED, ERROR_BADDB.
LONG RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, DWORD* lpcchName, DWORD* lpReserved,
                   LPSTR lpClass, DWORD* lpcchClass, FILETIME* lpftLastWriteTime);

// RegEnumValueA gives value number dwIndex (values in case-insensitive name
// order, the default value first): its name as RegEnumKeyExA does, its type
// and data as RegQueryValueExA does. Results as RegEnumKeyExA.
LONG RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, DWORD* lpcchValueName,
                   DWORD* lpReserved, DWORD* lpType, BYTE* lpData, DWORD* lpcbData);

// RegQueryInfoKeyA reports, through each non-null pointer: the number of
// subkeys and of values, the longest subkey name and value name (without
// terminator) and the largest value's size. Class and security descriptor
// sizes are 0. Results: ERROR_SUCCESS, ERROR_INVALID_PARAMETER (lpReserved
// not null), ERROR_ACCESS_DENIED, ERROR_INVALID_HANDLE, ERROR_KEY_DELETED,
// ERROR_BADDB.
LONG RegQueryInfoKeyA(HKEY hKey, LPSTR lpClass, DWORD* lpcchClass, DWORD* lpReserved,
                      DWORD* lpcSubKeys, DWORD* lpcbMaxSubKeyLen, DWORD* lpcbMaxClassLen,
                      DWORD* lpcValues, DWORD* lpcbMaxValueNameLen, DWORD* lpcbMaxValueLen,
                      DWORD* lpcbSecurityDescriptor, FILETIME* lpftLastWriteTime);

// RegistryHivePath gives the file that holds the hive of `hKey` (a root or an
// open handle) at this moment's location, or an empty text when the handle is
// invalid or no location can be determined. For tools that show where the
// store lives.
std::string RegistryHivePath(HKEY hKey);

// RegistryStoreRefusal applies the trust rule of file_trust.h to the store's
// directory and hive files at this moment's location, as every call does,
// and gives the first one refused (empty when the store passes, or cannot
// be found). For tools that tell their user what to fix after a call gave
// ERROR_ACCESS_DENIED.
RefusedPath RegistryStoreRefusal();

// RegistryLock holds the exclusive lock of the hive of `hive` (a root or an
// open handle) from construction to destruction; see "Transactions" above.
// status() is ERROR_SUCCESS when the lock is held; otherwise
// ERROR_INVALID_HANDLE, ERROR_PATH_NOT_FOUND or a file system failure
// (creating the directory or the lock file), and nothing is held.
class RegistryLock {
 public:
  explicit RegistryLock(HKEY hive);
  ~RegistryLock();
  RegistryLock(const RegistryLock&) = delete;
  RegistryLock& operator=(const RegistryLock&) = delete;

  [[nodiscard]] LONG status() const { return status_; }

 private:
  int hive_index_ = -1;
  LONG status_ = ERROR_INVALID_HANDLE;
};

}  // namespace orrery::platform

#endif  // ORRERY_PLATFORM_REGISTRY_H_
