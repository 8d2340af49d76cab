// Registration: the registrar that runs a registration script against the
// store's HKEY_CLASSES_ROOT, and the type-library registration that the
// platform would otherwise do.
//
// A registered type library occupies, under HKEY_CLASSES_ROOT (the layout of
// the Windows registration, with "linux64" for the library file's system
// kind):
//   TypeLib\{library id}\<major>.<minor>            (default) help string
//   TypeLib\{library id}\<major>.<minor>\FLAGS      (default) "0"
//   TypeLib\{library id}\<major>.<minor>\HELPDIR    (default) help directory
//   TypeLib\{library id}\<major>.<minor>\<lcid>\linux64
//                                                   (default) library file
//   Interface\{interface id}                        (default) interface name
//   Interface\{interface id}\ProxyStubClsid32       (default) automation
//                                                   marshaler's class id
//   Interface\{interface id}\TypeLib                (default) library id,
//                                                   "Version" "<major>.<minor>"
// Version numbers and the locale are written in lowercase hexadecimal
// without leading zeros, as Windows writes them ("1.0", "409"). The TypeLib
// and Interface keys themselves are never removed.
//
// None of these functions takes the store's lock: a caller that runs
// several of them as one update holds RegistryLock(HKEY_CLASSES_ROOT)
// around them (the server entry points do).
#ifndef ORRERY_COMPONENT_REGISTRATION_H_
#define ORRERY_COMPONENT_REGISTRATION_H_

#include <span>
#include <string>
#include <string_view>

#include "component/registration_script.h"
#include "component/type_library_description.h"
#include "platform/automation.h"
#include "platform/com.h"

namespace orrery {

// The system-kind subkey under which a registered type library names its
// file.
#if defined(_WIN64)
inline constexpr const char* kTypeLibrarySystemKind = "win64";
#elif defined(_WIN32)
inline constexpr const char* kTypeLibrarySystemKind = "win32";
#else
inline constexpr const char* kTypeLibrarySystemKind = "linux64";
#endif

// UpdateRegistryFromScript runs `script` (see component/registration_script.h
// for what each disposition does) in register mode (`register_entries`
// true) or unregister mode, with %MODULE% replaced by `module_path` as it is.
// Registering writes REG_SZ values with their terminating zero. Keys and
// values already absent are not an error when unregistering. Returns S_OK or
// HRESULT_FROM_WIN32 of the first store failure, after which nothing more
// is done (what was written stays).
platform::HRESULT UpdateRegistryFromScript(std::span<const RegistrationKey> script,
                                           bool register_entries, std::string_view module_path);

// RegisterTypeLibrary writes the registration keys of `library` (above),
// naming `library_path` as its file and `help_directory` as its help
// directory. S_OK or HRESULT_FROM_WIN32 of the first store failure.
platform::HRESULT RegisterTypeLibrary(const TypeLibraryDescription& library,
                                      std::string_view library_path,
                                      std::string_view help_directory);

// UnRegisterTypeLib removes the registration of library `library_id`,
// version major.minor, locale `lcid`: its file entry, then the locale and
// version keys when nothing else is registered under them, then the
// library's key when empty; and the Interface key of `interface_id` when it
// names this library. Absent keys are not an error. S_OK or
// HRESULT_FROM_WIN32 of the first store failure.
platform::HRESULT UnRegisterTypeLib(platform::REFGUID library_id, platform::WORD major,
                                    platform::WORD minor, platform::LCID lcid,
                                    platform::REFIID interface_id);

// QueryPathOfRegTypeLib gives the file registered for library `library_id`
// version major.minor, looking for the locale `lcid`, then its primary
// language, then the neutral locale 0. TYPE_E_LIBNOTREGISTERED when none is
// registered (or the entry is not a non-empty REG_SZ); E_POINTER for a null
// `path`; HRESULT_FROM_WIN32 of a store failure (a damaged hive).
platform::HRESULT QueryPathOfRegTypeLib(platform::REFGUID library_id, platform::WORD major,
                                        platform::WORD minor, platform::LCID lcid,
                                        std::string* path);

// HelpDirectory gives the directory part of `path`: up to and including its
// last '/' (empty when there is none).
std::string HelpDirectory(std::string_view path);

// RegistryErrorToHresult maps a store result to an HRESULT (ERROR_SUCCESS
// to S_OK).
platform::HRESULT RegistryErrorToHresult(platform::LONG error);

}  // namespace orrery

#endif  // ORRERY_COMPONENT_REGISTRATION_H_
