/*
 * Runs registration scripts and writes, reads and removes type-library registrations under
 * HKEY_CLASSES_ROOT. The exported functions build key paths with FormatGuid, Hex and VersionKey,
 * then go through small helpers: WriteKey to create a key and set its values, DeleteTree and
 * DeleteKeyIfUnused to remove keys, DeleteNamedValue, and ReadString for lookups. Each helper
 * opens and closes its own key handle and returns a store code. The exported functions stop at the
 * first code other than success and turn it into an HRESULT. Removal treats a key that is already
 * absent as success, so unregistering twice is not an error.
 */
#include "component/registration.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/type_info.h"

namespace orrery {

using platform::DWORD;
using platform::HKEY;
using platform::HKEY_CLASSES_ROOT;
using platform::HRESULT;
using platform::LONG;
using platform::S_OK;

namespace {

constexpr LONG kStoreSuccess = platform::ERROR_SUCCESS;
constexpr LONG kStoreNotFound = platform::ERROR_FILE_NOT_FOUND;

// Replaces every token from left to right and never rescans the inserted path, so a module path
// that itself holds %MODULE% stays literal. Example: "x %MODULE% y" with "/a/b.so" gives "x
// /a/b.so y". Data without the token comes back unchanged.
std::string ExpandModule(std::string_view data, std::string_view module_path) {
  constexpr std::string_view kToken = "%MODULE%";
  std::string expanded;
  size_t start = 0;
  for (size_t at = data.find(kToken); at != std::string_view::npos; at = data.find(kToken, start)) {
    expanded.append(data.substr(start, at - start));
    expanded.append(module_path);
    start = at + kToken.size();
  }
  expanded.append(data.substr(start));
  return expanded;
}

// SetString stores `data` as a REG_SZ with its terminating zero, as the
// Windows registry keeps strings.
LONG SetString(HKEY key, const char* name, std::string_view data) {
  // A string_view carries no terminator. The copy supplies one, so c_str() yields size()+1 bytes
  // ending in zero.
  const std::string stored(data);
  return platform::RegSetValueExA(key, name, 0, platform::REG_SZ,
                                  reinterpret_cast<const platform::BYTE*>(stored.c_str()),
                                  static_cast<DWORD>(stored.size() + 1));
}

// WriteKey creates `path` (and its parents) and sets its default value and,
// when given, one named value.
LONG WriteKey(const std::string& path, const char* default_value, const char* value_name,
              std::string_view value_data) {
  HKEY key = nullptr;
  LONG result = platform::RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0,
                                          platform::KEY_ALL_ACCESS, nullptr, &key, nullptr);
  if (result != kStoreSuccess) {
    return result;
  }
  if (default_value != nullptr) {
    result = SetString(key, nullptr, default_value);
  }
  // If the default value fails to write, the named value is skipped. The key is still closed
  // before the code is returned.
  if (result == kStoreSuccess && value_name != nullptr) {
    result = SetString(key, value_name, value_data);
  }
  platform::RegCloseKey(key);
  return result;
}

// A missing tree counts as removed, so force-removing a key that was never written succeeds.
LONG DeleteTree(const std::string& path) {
  const LONG result = platform::RegDeleteTreeA(HKEY_CLASSES_ROOT, path.c_str());
  return result == kStoreNotFound ? kStoreSuccess : result;
}

// DeleteKeyIfUnused deletes `path` unless it holds subkeys, or values other
// than an allowed default value: what someone else put there stays.
LONG DeleteKeyIfUnused(const std::string& path, bool default_value_is_ours) {
  HKEY key = nullptr;
  LONG result =
      platform::RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, platform::KEY_READ, &key);
  if (result == kStoreNotFound) {
    return kStoreSuccess;
  }
  if (result != kStoreSuccess) {
    return result;
  }
  DWORD subkeys = 0;
  DWORD values = 0;
  result = platform::RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                                      &values, nullptr, nullptr, nullptr, nullptr);
  bool has_default = false;
  // The default value is checked only when it is the single value. With no subkeys, the key is
  // deleted when it has no values, or exactly one value that is the default and the caller owns
  // it. Example: default only with ours true gives values 1 and has_default true, and 1 > 1 is
  // false, so the key goes. A default plus a named value keeps it.
  if (result == kStoreSuccess && values == 1 && default_value_is_ours) {
    has_default = platform::RegQueryValueExA(key, nullptr, nullptr, nullptr, nullptr, nullptr) ==
                  kStoreSuccess;
  }
  // The handle is closed before the query result is checked, so a failed query does not leak it.
  platform::RegCloseKey(key);
  if (result != kStoreSuccess) {
    return result;
  }
  if (subkeys != 0 || values > (has_default ? 1u : 0u)) {
    return kStoreSuccess;
  }
  result = platform::RegDeleteKeyA(HKEY_CLASSES_ROOT, path.c_str());
  return result == kStoreNotFound ? kStoreSuccess : result;
}

LONG DeleteNamedValue(const std::string& path, const char* value_name) {
  HKEY key = nullptr;
  LONG result =
      platform::RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, platform::KEY_ALL_ACCESS, &key);
  if (result == kStoreNotFound) {
    return kStoreSuccess;
  }
  if (result != kStoreSuccess) {
    return result;
  }
  // A value that is already gone counts as deleted.
  result = platform::RegDeleteValueA(key, value_name);
  platform::RegCloseKey(key);
  return result == kStoreNotFound ? kStoreSuccess : result;
}

// ReadString reads a REG_SZ default value of `path`, without its
// terminating zero; a value of another type, or with a zero inside, is
// treated as absent.
LONG ReadString(const std::string& path, std::string* text) {
  HKEY key = nullptr;
  LONG result =
      platform::RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, platform::KEY_QUERY_VALUE, &key);
  if (result != kStoreSuccess) {
    return result;
  }
  DWORD type = 0;
  DWORD size = 0;
  // The first query passes no buffer and only learns the type and byte size. If size is 0, the
  // second query is skipped and the empty data falls through to the type check.
  result = platform::RegQueryValueExA(key, nullptr, nullptr, &type, nullptr, &size);
  std::vector<platform::BYTE> data(size);
  if (result == kStoreSuccess && size > 0) {
    result = platform::RegQueryValueExA(key, nullptr, nullptr, &type, data.data(), &size);
  }
  platform::RegCloseKey(key);
  if (result != kStoreSuccess) {
    return result;
  }
  // The second query may report fewer bytes than the first.
  data.resize(size);
  // Strips every trailing zero, so "abc\0\0" becomes "abc". A zero left inside, as in "a\0b", then
  // rejects the value below.
  while (!data.empty() && data.back() == 0) {
    data.pop_back();
  }
  if (type != platform::REG_SZ || std::find(data.begin(), data.end(), 0) != data.end()) {
    return kStoreNotFound;
  }
  text->assign(data.begin(), data.end());
  return kStoreSuccess;
}

// Key names compare as the store compares them: ASCII letters without case.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (size_t i = 0; i < a.size(); ++i) {
    // Only 'A' to 'Z' are folded, by the ASCII distance of 32. All other bytes must match exactly.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) {
      return false;
    }
  }
  return true;
}

// Gives lowercase hexadecimal without leading zeros. Example: 0x409 gives "409" and 10 gives "a".
std::string Hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", value);
  return text;
}

// Example: major 1, minor 10 gives "TypeLib\{id}\1.a".
std::string VersionKey(platform::REFGUID library_id, platform::WORD major, platform::WORD minor) {
  return "TypeLib\\" + platform::FormatGuid(library_id) + "\\" + Hex(major) + "." + Hex(minor);
}

}  // namespace

HRESULT RegistryErrorToHresult(LONG error) {
  return platform::HRESULT_FROM_WIN32(static_cast<uint32_t>(error));
}

// Only '/' is searched for. "/usr/lib/x.so" gives "/usr/lib/", and "x.so" gives "".
std::string HelpDirectory(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

HRESULT UpdateRegistryFromScript(std::span<const RegistrationKey> script, bool register_entries,
                                 std::string_view module_path) {
  if (register_entries) {
    for (const RegistrationKey& entry : script) {
      const std::string path = entry.path;
      // Removing the tree first means subkeys from an earlier registration do not survive the
      // rewrite.
      if (entry.disposition == KeyDisposition::kForceRemove) {
        if (LONG result = DeleteTree(path); result != kStoreSuccess) {
          return RegistryErrorToHresult(result);
        }
      }
      // The empty string is only a placeholder. WriteKey is passed nullptr when the script has no
      // default, so an absent default stays distinct from an empty one.
      const std::string default_value =
          entry.default_value != nullptr ? ExpandModule(entry.default_value, module_path) : "";
      const std::string value_data =
          entry.value_data != nullptr ? ExpandModule(entry.value_data, module_path) : "";
      if (LONG result =
              WriteKey(path, entry.default_value != nullptr ? default_value.c_str() : nullptr,
                       entry.value_name, value_data);
          result != kStoreSuccess) {
        return RegistryErrorToHresult(result);
      }
    }
    return S_OK;
  }
  // Children before parents, so that a parent is empty when its turn comes.
  for (auto entry = script.rbegin(); entry != script.rend(); ++entry) {
    const std::string path = entry->path;
    LONG result = kStoreSuccess;
    switch (entry->disposition) {
      case KeyDisposition::kNoRemove: break;
      case KeyDisposition::kForceRemove: result = DeleteTree(path); break;
      case KeyDisposition::kCreate:
        // The named value is removed first, so a key holding only this script's values counts as
        // unused. For InprocServer32, ThreadingModel goes, then the key with only its default
        // goes.
        if (entry->value_name != nullptr) {
          result = DeleteNamedValue(path, entry->value_name);
        }
        if (result == kStoreSuccess) {
          // A default value counts as ours only when this entry defines one. Otherwise any default
          // left in the key keeps it.
          result = DeleteKeyIfUnused(path, entry->default_value != nullptr);
        }
        break;
    }
    if (result != kStoreSuccess) {
      return RegistryErrorToHresult(result);
    }
  }
  return S_OK;
}

HRESULT RegisterTypeLibrary(const TypeLibraryDescription& library, std::string_view library_path,
                            std::string_view help_directory) {
  const std::string version_key =
      VersionKey(library.library_id, library.major_version, library.minor_version);
  const std::string interface_key = "Interface\\" + platform::FormatGuid(library.interface_id);
  const std::string version = Hex(library.major_version) + "." + Hex(library.minor_version);
  struct Write {
    std::string path;
    std::string default_value;
    const char* value_name;
    std::string value_data;
  };
  // Every entry passes a default, so every key gets one, even an empty help directory. Only the
  // interface's TypeLib key also gets the named value "Version".
  const Write writes[] = {
      {version_key, library.library_help_string, nullptr, ""},
      {version_key + "\\FLAGS", "0", nullptr, ""},
      {version_key + "\\HELPDIR", std::string(help_directory), nullptr, ""},
      {version_key + "\\" + Hex(library.locale) + "\\" + kTypeLibrarySystemKind,
       std::string(library_path), nullptr, ""},
      {interface_key, library.interface_name, nullptr, ""},
      {interface_key + "\\ProxyStubClsid32", platform::FormatGuid(platform::CLSID_PSOAInterface),
       nullptr, ""},
      {interface_key + "\\TypeLib", platform::FormatGuid(library.library_id), "Version", version},
  };
  // The writes stop at the first failure, and keys already written remain.
  for (const Write& write : writes) {
    if (LONG result =
            WriteKey(write.path, write.default_value.c_str(), write.value_name, write.value_data);
        result != kStoreSuccess) {
      return RegistryErrorToHresult(result);
    }
  }
  return S_OK;
}

HRESULT UnRegisterTypeLib(platform::REFGUID library_id, platform::WORD major, platform::WORD minor,
                          platform::LCID lcid, platform::REFIID interface_id) {
  const std::string version_key = VersionKey(library_id, major, minor);
  const std::string locale_key = version_key + "\\" + Hex(lcid);
  LONG result = DeleteTree(locale_key + "\\" + kTypeLibrarySystemKind);
  if (result == kStoreSuccess) {
    // False means any default value left in the locale key keeps it.
    result = DeleteKeyIfUnused(locale_key, false);
  }
  // The version key goes when no locale is left under it: only FLAGS and
  // HELPDIR, which describe the version itself.
  if (result == kStoreSuccess) {
    HKEY key = nullptr;
    result = platform::RegOpenKeyExA(HKEY_CLASSES_ROOT, version_key.c_str(), 0, platform::KEY_READ,
                                     &key);
    if (result == kStoreSuccess) {
      bool other_subkeys = false;
      char name[256];
      for (DWORD index = 0;; ++index) {
        // The call overwrites length with the name's length, without the terminator, so it is
        // reset to the buffer size on each pass.
        DWORD length = sizeof name;
        const LONG enumerated =
            platform::RegEnumKeyExA(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (enumerated == platform::ERROR_NO_MORE_ITEMS) {
          break;
        }
        if (enumerated != kStoreSuccess) {
          result = enumerated;
          break;
        }
        const std::string_view subkey(name, length);
        if (!EqualsIgnoringCase(subkey, "FLAGS") && !EqualsIgnoringCase(subkey, "HELPDIR")) {
          other_subkeys = true;
        }
      }
      platform::RegCloseKey(key);
      // The version tree, with FLAGS and HELPDIR, is deleted only if no locale or other subkey
      // remains. An enumeration failure keeps it and is returned.
      if (result == kStoreSuccess && !other_subkeys) {
        result = DeleteTree(version_key);
      }
    } else if (result == kStoreNotFound) {
      result = kStoreSuccess;
    }
  }
  if (result == kStoreSuccess) {
    // The library key goes only when no other version is registered under it.
    result = DeleteKeyIfUnused("TypeLib\\" + platform::FormatGuid(library_id), false);
  }
  // The interface's keys go only when they belong to this library.
  if (result == kStoreSuccess) {
    const std::string interface_key = "Interface\\" + platform::FormatGuid(interface_id);
    std::string owner;
    // A missing TypeLib entry means there is nothing of this library to remove. An owner that does
    // not parse, or names another library, leaves the interface key in place.
    const LONG read = ReadString(interface_key + "\\TypeLib", &owner);
    if (read == kStoreSuccess) {
      const auto owner_id = platform::ParseGuid(owner);
      if (owner_id.has_value() && *owner_id == library_id) {
        result = DeleteTree(interface_key);
      }
    } else if (read != kStoreNotFound) {
      result = read;
    }
  }
  // Success maps to S_OK.
  return RegistryErrorToHresult(result);
}

HRESULT QueryPathOfRegTypeLib(platform::REFGUID library_id, platform::WORD major,
                              platform::WORD minor, platform::LCID lcid, std::string* path) {
  if (path == nullptr) {
    return platform::E_POINTER;
  }
  const std::string version_key = VersionKey(library_id, major, minor);
  // The locale asked for, its primary language, then the neutral locale.
  const platform::LCID primary_language = lcid & 0x3FF;
  const platform::LCID candidates[] = {lcid, primary_language, 0};
  for (size_t i = 0; i < std::size(candidates); ++i) {
    // Adjacent repeats are skipped. Example: lcid 9 probes 9 and 0, and lcid 0 probes 0 once.
    if (i > 0 && candidates[i] == candidates[i - 1]) {
      continue;
    }
    std::string file;
    const LONG result =
        ReadString(version_key + "\\" + Hex(candidates[i]) + "\\" + kTypeLibrarySystemKind, &file);
    // An empty file name is treated as absent, and the search moves on to the next locale.
    if (result == kStoreSuccess && !file.empty()) {
      *path = std::move(file);
      return S_OK;
    }
    // Any store error other than not-found ends the search at once.
    if (result != kStoreSuccess && result != kStoreNotFound) {
      return RegistryErrorToHresult(result);
    }
  }
  return platform::TYPE_E_LIBNOTREGISTERED;
}

}  // namespace orrery
