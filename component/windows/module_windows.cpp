// The DLL's side of the module: its entry point, its own path, and
// self-registration against the system registry and the system's type
// library registration. The class factory and the lock count are the same
// code as on Linux (component/module.cpp).
#include <string>

#include "component/module.h"
#include "component/registration.h"
#include "component/registration_script.h"
#include "component/type_library_description.h"
#include "platform/registry.h"

namespace orrery {
namespace {
// Named before the system headers make the same name a macro.
const platform::HKEY kClassesRoot = platform::HKEY_CLASSES_ROOT;
}  // namespace
}  // namespace orrery

#include "platform/windows/windows_headers.h"

namespace orrery {
namespace {

// OwnModule: the DLL holding this code (not the executable that loaded it).
::HMODULE OwnModule() {
  ::HMODULE module = nullptr;
  if (!::GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<::LPCWSTR>(&OwnModule), &module)) {
    return nullptr;
  }
  return module;
}

std::wstring OwnModulePathWide() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const ::DWORD length =
        ::GetModuleFileNameW(OwnModule(), path.data(), static_cast<::DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    if (path.size() >= 32768) return {};
    path.resize(path.size() * 2);
  }
}

// The help directory: the path up to and including its last backslash,
// slash or colon.
std::wstring HelpDirectoryOf(const std::wstring& path) {
  const size_t end = path.find_last_of(L"\\/:");
  return end == std::wstring::npos ? std::wstring() : path.substr(0, end + 1);
}

// LoadOwnTypeLibrary loads the type library embedded in the DLL, or else
// the file beside it with the extension .tlb, without registering it.
::HRESULT LoadOwnTypeLibrary(const std::wstring& module_path, ::ITypeLib** library) {
  ::HRESULT loaded =
      ::LoadTypeLibEx(const_cast<::LPOLESTR>(module_path.c_str()), REGKIND_NONE, library);
  if (SUCCEEDED(loaded)) return loaded;
  std::wstring beside = module_path;
  const size_t dot = beside.find_last_of(L'.');
  const size_t separator = beside.find_last_of(L"\\/:");
  if (dot != std::wstring::npos && (separator == std::wstring::npos || dot > separator)) {
    beside.resize(dot);
  }
  beside += L".tlb";
  return ::LoadTypeLibEx(beside.data(), REGKIND_NONE, library);
}

}  // namespace

// ModulePath: the DLL's path in the ANSI code page, in its short (8.3) form
// where the file system has one, as the registration entries name it.
std::string ModulePath() {
  const std::wstring path = OwnModulePathWide();
  if (path.empty()) return {};
  std::wstring name = path;
  const ::DWORD short_length = ::GetShortPathNameW(path.c_str(), nullptr, 0);
  if (short_length != 0) {
    std::wstring short_name(short_length, L'\0');
    const ::DWORD written = ::GetShortPathNameW(path.c_str(), short_name.data(), short_length);
    if (written != 0 && written < short_length) {
      short_name.resize(written);
      name = short_name;
    }
  }
  const int bytes = ::WideCharToMultiByte(CP_ACP, 0, name.c_str(), static_cast<int>(name.size()),
                                          nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return {};
  std::string ansi(static_cast<size_t>(bytes), '\0');
  ::WideCharToMultiByte(CP_ACP, 0, name.c_str(), static_cast<int>(name.size()), ansi.data(), bytes,
                        nullptr, nullptr);
  return ansi;
}

}  // namespace orrery

extern "C" ::BOOL WINAPI DllMain(::HINSTANCE instance, ::DWORD reason, ::LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    ::DisableThreadLibraryCalls(instance);
  } else if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
    // Unloaded by FreeLibrary: give back the class factory and the type
    // information. At process exit (reserved not null) the system is
    // tearing down and nothing is released.
    orrery::ModuleUnload();
  }
  return TRUE;
}

extern "C" orrery::platform::HRESULT STDMETHODCALLTYPE DllRegisterServer() {
  using namespace orrery;  // NOLINT
  const std::string path = ModulePath();
  std::wstring wide_path = OwnModulePathWide();
  if (path.empty() || wide_path.empty()) return E_UNEXPECTED;
  {
    platform::RegistryLock lock(kClassesRoot);
    if (lock.status() != ERROR_SUCCESS) return RegistryErrorToHresult(lock.status());
    const platform::HRESULT written =
        UpdateRegistryFromScript(kLodestarRegistrationScript, true, path);
    if (FAILED(written)) return written;
  }
  ::ITypeLib* library = nullptr;
  const ::HRESULT loaded = LoadOwnTypeLibrary(wide_path, &library);
  if (FAILED(loaded)) return loaded;
  std::wstring help_directory = HelpDirectoryOf(wide_path);
  const ::HRESULT registered = ::RegisterTypeLib(library, wide_path.data(), help_directory.data());
  library->Release();
  return registered;
}

extern "C" orrery::platform::HRESULT STDMETHODCALLTYPE DllUnregisterServer() {
  using namespace orrery;  // NOLINT
  {
    platform::RegistryLock lock(kClassesRoot);
    if (lock.status() != ERROR_SUCCESS) return RegistryErrorToHresult(lock.status());
    const platform::HRESULT removed =
        UpdateRegistryFromScript(kLodestarRegistrationScript, false, "");
    if (FAILED(removed)) return removed;
  }
  const std::wstring wide_path = OwnModulePathWide();
  ::ITypeLib* library = nullptr;
  if (wide_path.empty() || FAILED(LoadOwnTypeLibrary(wide_path, &library))) return S_OK;
  ::TLIBATTR* attributes = nullptr;
  if (SUCCEEDED(library->GetLibAttr(&attributes))) {
    // Looked up at run time: a system without it simply keeps the entries.
    using UnRegisterFunction = ::HRESULT(WINAPI*)(REFGUID, ::WORD, ::WORD, ::LCID, ::SYSKIND);
    const ::HMODULE automation = ::GetModuleHandleW(L"oleaut32.dll");
    const auto unregister = automation == nullptr
                                ? nullptr
                                : reinterpret_cast<UnRegisterFunction>(reinterpret_cast<void*>(
                                      ::GetProcAddress(automation, "UnRegisterTypeLib")));
    if (unregister != nullptr) {
      (void)unregister(attributes->guid, attributes->wMajorVerNum, attributes->wMinorVerNum,
                       attributes->lcid, attributes->syskind);
    }
    library->ReleaseTLibAttr(attributes);
  }
  library->Release();
  return S_OK;
}
