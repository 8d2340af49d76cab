#include "platform/loader.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "platform/file_trust.h"
#include "platform/registry.h"

namespace orrery::platform {

namespace {

constexpr int kMaxCurVerLinks = 8;
constexpr size_t kMaxKeyName = 255;

struct LoadedServer {
  std::string path;
  void* handle;
  LPFNGETCLASSOBJECT get_class_object;
  LPFNCANUNLOADNOW can_unload_now;
};

struct LoaderState {
  std::mutex lock;
  std::vector<LoadedServer> servers;
};

// Never destroyed: servers may still be loaded when the process exits, and
// static destruction order must not matter.
LoaderState& Loader() {
  static LoaderState* state = new LoaderState();
  return *state;
}

// ReadDefaultString reads the REG_SZ default value of HKEY_CLASSES_ROOT\path
// without its terminating zero. A value of another type, or with a zero
// inside, counts as absent (ERROR_FILE_NOT_FOUND).
LONG ReadDefaultString(const std::string& path, std::string* text) {
  HKEY key = nullptr;
  LONG result = RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_QUERY_VALUE, &key);
  if (result != ERROR_SUCCESS) {
    return result;
  }
  DWORD type = 0;
  DWORD size = 0;
  result = RegQueryValueExA(key, nullptr, nullptr, &type, nullptr, &size);
  std::string data(size, '\0');
  if (result == ERROR_SUCCESS && size > 0) {
    result =
        RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
  }
  RegCloseKey(key);
  if (result != ERROR_SUCCESS) {
    return result;
  }
  data.resize(size);
  while (!data.empty() && data.back() == '\0') {
    data.pop_back();
  }
  if (type != REG_SZ || data.find('\0') != std::string::npos) {
    return ERROR_FILE_NOT_FOUND;
  }
  *text = std::move(data);
  return ERROR_SUCCESS;
}

// A program identifier is one key name: printable ASCII, no backslash
// (which would reach into another key's subkeys).
bool IsProgIdText(std::string_view text) {
  if (text.empty() || text.size() > kMaxKeyName) {
    return false;
  }
  for (char c : text) {
    if (c < 0x20 || c > 0x7E || c == '\\') {
      return false;
    }
  }
  return true;
}

HRESULT StoreFailure(LONG error) { return HRESULT_FROM_WIN32(static_cast<uint32_t>(error)); }

// Applies the trust rule of file_trust.h to a path and the directory it
// is in: E_ACCESSDENIED when either fails it, CO_E_DLLNOTFOUND when either
// cannot be examined.
HRESULT CheckLibraryFile(const std::string& path) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) {
    return CO_E_DLLNOTFOUND;
  }
  if (!CheckTrust(path, status).empty()) {
    return E_ACCESSDENIED;
  }
  const std::string directory = path.substr(0, std::max<size_t>(path.rfind('/'), 1));
  if (stat(directory.c_str(), &status) != 0) {
    return CO_E_DLLNOTFOUND;
  }
  return CheckTrust(directory, status).empty() ? S_OK : E_ACCESSDENIED;
}

// Load gives the loaded server for `path`, loading it on first use. Called
// with the loader's lock held.
HRESULT Load(LoaderState& loader, const std::string& path, LoadedServer** server) {
  for (LoadedServer& loaded : loader.servers) {
    if (loaded.path == path) {
      *server = &loaded;
      return S_OK;
    }
  }
  std::string trusted_path;
  const HRESULT trusted = TrustedLibraryPath(path, &trusted_path);
  if (FAILED(trusted)) {
    return trusted;
  }
  void* handle = dlopen(trusted_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    return CO_E_DLLNOTFOUND;
  }
  auto get_class_object = reinterpret_cast<LPFNGETCLASSOBJECT>(dlsym(handle, "DllGetClassObject"));
  if (get_class_object == nullptr) {
    dlclose(handle);
    return CO_E_ERRORINDLL;
  }
  auto can_unload_now = reinterpret_cast<LPFNCANUNLOADNOW>(dlsym(handle, "DllCanUnloadNow"));
  loader.servers.push_back({path, handle, get_class_object, can_unload_now});
  *server = &loader.servers.back();
  return S_OK;
}

}  // namespace

// The library path the store names is resolved (links followed) into the
// file that dlopen is given after the named path's directory, the file and
// its own directory have passed the trust rule: another user's library, or
// one another user could replace, is never run.
HRESULT TrustedLibraryPath(const std::string& path, std::string* resolved_path) {
  if (resolved_path == nullptr) {
    return E_INVALIDARG;
  }
  // Only the file named: a bare name would be searched for along the
  // library path.
  if (path.empty() || path.front() != '/') {
    return CO_E_DLLNOTFOUND;
  }
  const std::string named_directory = path.substr(0, std::max<size_t>(path.rfind('/'), 1));
  struct stat status;
  if (stat(named_directory.c_str(), &status) != 0) {
    return CO_E_DLLNOTFOUND;
  }
  if (!CheckTrust(named_directory, status).empty()) {
    return E_ACCESSDENIED;
  }
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) {
    return CO_E_DLLNOTFOUND;
  }
  *resolved_path = resolved;
  std::free(resolved);
  return CheckLibraryFile(*resolved_path);
}

HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, CLSID* lpclsid) {
  if (lpszProgID == nullptr || lpclsid == nullptr) {
    return E_INVALIDARG;
  }
  std::string name;
  for (const OLECHAR* unit = lpszProgID; *unit != 0; ++unit) {
    if (*unit > 0x7F || name.size() > kMaxKeyName) {
      return CO_E_CLASSSTRING;
    }
    name.push_back(static_cast<char>(*unit));
  }
  if (!IsProgIdText(name)) {
    return CO_E_CLASSSTRING;
  }
  // A version-independent identifier names its current version in CurVer.
  for (int links = 0;; ++links) {
    std::string current;
    const LONG result = ReadDefaultString(name + "\\CurVer", &current);
    if (result == ERROR_FILE_NOT_FOUND) {
      break;
    }
    if (result != ERROR_SUCCESS) {
      return StoreFailure(result);
    }
    if (links == kMaxCurVerLinks || !IsProgIdText(current)) {
      return CO_E_CLASSSTRING;
    }
    name = std::move(current);
  }
  std::string text;
  const LONG result = ReadDefaultString(name + "\\CLSID", &text);
  if (result == ERROR_FILE_NOT_FOUND) {
    return CO_E_CLASSSTRING;
  }
  if (result != ERROR_SUCCESS) {
    return StoreFailure(result);
  }
  const std::optional<GUID> clsid = ParseGuid(text);
  if (!clsid.has_value()) {
    return CO_E_CLASSSTRING;
  }
  *lpclsid = *clsid;
  return S_OK;
}

HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, void* pvReserved, REFIID riid,
                         void** ppv) {
  if (ppv == nullptr) {
    return E_INVALIDARG;
  }
  *ppv = nullptr;
  if (pvReserved != nullptr) {
    return E_INVALIDARG;
  }
  if ((dwClsContext & CLSCTX_INPROC_SERVER) == 0) {
    return REGDB_E_CLASSNOTREG;
  }
  std::string path;
  const LONG result = ReadDefaultString("CLSID\\" + FormatGuid(rclsid) + "\\InprocServer32", &path);
  if (result == ERROR_FILE_NOT_FOUND) {
    return REGDB_E_CLASSNOTREG;
  }
  if (result != ERROR_SUCCESS) {
    return StoreFailure(result);
  }
  // Only the file the store names: a bare name would be searched for along
  // the library path.
  if (path.empty() || path.front() != '/') {
    return CO_E_DLLNOTFOUND;
  }
  LoaderState& loader = Loader();
  // The lock also keeps CoFreeUnusedLibraries from unloading the server
  // before DllGetClassObject has handed out its reference.
  std::lock_guard<std::mutex> lock(loader.lock);
  LoadedServer* server = nullptr;
  const HRESULT loaded = Load(loader, path, &server);
  if (FAILED(loaded)) {
    return loaded;
  }
  return server->get_class_object(rclsid, riid, ppv);
}

HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid,
                         void** ppv) {
  if (ppv == nullptr) {
    return E_POINTER;
  }
  *ppv = nullptr;
  IClassFactory* factory = nullptr;
  const HRESULT found = CoGetClassObject(rclsid, dwClsContext, nullptr, IID_IClassFactory,
                                         reinterpret_cast<void**>(&factory));
  if (FAILED(found)) {
    return found;
  }
  const HRESULT created = factory->CreateInstance(pUnkOuter, riid, ppv);
  factory->Release();
  return created;
}

void CoFreeUnusedLibraries() {
  LoaderState& loader = Loader();
  std::lock_guard<std::mutex> lock(loader.lock);
  std::erase_if(loader.servers, [](const LoadedServer& server) {
    if (server.can_unload_now == nullptr || server.can_unload_now() != S_OK) {
      return false;
    }
    dlclose(server.handle);
    return true;
  });
}

size_t LoadedServerCount() {
  LoaderState& loader = Loader();
  std::lock_guard<std::mutex> lock(loader.lock);
  return loader.servers.size();
}

}  // namespace orrery::platform
