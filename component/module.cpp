#include "component/module.h"

#ifndef _WIN32
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>
#endif

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <span>
#include <utility>

#include "component/class_factory.h"
#include "component/registration.h"
#include "component/registration_script.h"
#include "component/tool_object.h"
#include "component/type_library.h"
#include "component/type_library_description.h"
#include "platform/registry.h"

namespace orrery {

using platform::HRESULT;
using platform::S_OK;

namespace {

// ClassEntry: one creatable class of the module.
struct ClassEntry {
  const platform::CLSID* class_id;
  std::span<const RegistrationKey> registration_script;
  ClassFactory::InstanceCreator create_instance;
};

const ClassEntry kClassTable[] = {
    {&CLSID_Lodestar, kLodestarRegistrationScript,
     static_cast<ClassFactory::InstanceCreator>(&CLodestar::Create)},
};

struct ModuleState {
  std::atomic<int32_t> server_locks{0};
  std::atomic<int32_t> factory_held{0};
  std::mutex class_object_lock;
  ClassFactory* factory = nullptr;
};

// The Windows C++ runtime's std::mutex has no constant initialisation; the
// DLL's state is initialised when it loads, before any entry point runs.
#ifndef _WIN32
constinit
#endif
    ModuleState module_state;

void LockServer() { module_state.server_locks.fetch_add(1, std::memory_order_relaxed); }

// An unmatched LockServer(FALSE) is ignored: a count below zero would let
// the library be unloaded under a live object.
void UnlockServer() {
  int32_t locks = module_state.server_locks.load(std::memory_order_relaxed);
  while (locks > 0 && !module_state.server_locks.compare_exchange_weak(locks, locks - 1,
                                                                       std::memory_order_relaxed)) {
  }
}

void FactoryHeld() { module_state.factory_held.fetch_add(1, std::memory_order_relaxed); }
void FactoryReleased() { module_state.factory_held.fetch_sub(1, std::memory_order_relaxed); }

// The DLL's entry point does this on process detach (windows/).
#ifndef _WIN32
__attribute__((destructor)) void OnUnload() { ModuleUnload(); }
#endif

}  // namespace

int32_t ModuleLockCount() {
  return module_state.server_locks.load(std::memory_order_relaxed) +
         module_state.factory_held.load(std::memory_order_relaxed) + CLodestar::LiveObjects();
}

// The DLL finds its path, and registers itself, through the system
// (component/windows/module_windows.cpp).
#ifndef _WIN32
std::string ModulePath() {
  Dl_info info{};
  link_map* map = nullptr;
  if (dladdr1(reinterpret_cast<void*>(&ModulePath), &info, reinterpret_cast<void**>(&map),
              RTLD_DL_LINKMAP) == 0 ||
      map == nullptr) {
    return {};
  }
  // The executable's own entry has an empty name.
  if (map->l_name == nullptr || map->l_name[0] == '\0') {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof path) {
      return {};
    }
    return std::string(path, static_cast<size_t>(length));
  }
  char* resolved = realpath(map->l_name, nullptr);
  if (resolved == nullptr) {
    return {};
  }
  std::string path(resolved);
  std::free(resolved);
  return path;
}

#endif  // _WIN32

void ModuleUnload() {
  ClassFactory* factory = nullptr;
  {
    std::lock_guard<std::mutex> lock(module_state.class_object_lock);
    std::swap(factory, module_state.factory);
  }
  if (factory != nullptr) {
    factory->Release();
  }
  LodestarTypeInfo().Release();
}

}  // namespace orrery

using orrery::platform::HRESULT;

extern "C" HRESULT STDMETHODCALLTYPE DllGetClassObject(orrery::platform::REFCLSID rclsid,
                                                       orrery::platform::REFIID riid, void** ppv) {
  using namespace orrery;  // NOLINT
  if (ppv == nullptr) {
    return platform::E_POINTER;
  }
  *ppv = nullptr;
  // Called from C, REFCLSID and REFIID are plain pointers that may be null
  // or point at a GUID that is not 4-byte aligned; a C++ reference promises
  // neither. The addresses pass through volatiles so that the null tests
  // are not folded away, and the GUIDs are copied as bytes, never read as
  // members in place.
  const void* volatile clsid_address = &rclsid;
  const void* volatile iid_address = &riid;
  const void* const clsid_bytes = clsid_address;
  const void* const iid_bytes = iid_address;
  if (clsid_bytes == nullptr || iid_bytes == nullptr) {
    return platform::E_INVALIDARG;
  }
  platform::CLSID clsid;
  platform::IID iid;
  std::memcpy(&clsid, clsid_bytes, sizeof clsid);
  std::memcpy(&iid, iid_bytes, sizeof iid);
  for (const ClassEntry& entry : kClassTable) {
    if (*entry.class_id != clsid) {
      continue;
    }
    ClassFactory* factory = nullptr;
    {
      std::lock_guard<std::mutex> lock(module_state.class_object_lock);
      if (module_state.factory == nullptr) {
        module_state.factory = new (std::nothrow) ClassFactory(
            entry.create_instance, &FactoryHeld, &FactoryReleased, &LockServer, &UnlockServer);
        if (module_state.factory == nullptr) {
          return platform::E_OUTOFMEMORY;
        }
      }
      factory = module_state.factory;
    }
    return factory->QueryInterface(iid, ppv);
  }
  return platform::CLASS_E_CLASSNOTAVAILABLE;
}

extern "C" HRESULT STDMETHODCALLTYPE DllCanUnloadNow() {
  return orrery::ModuleLockCount() == 0 ? orrery::platform::S_OK : orrery::platform::S_FALSE;
}

#ifndef _WIN32
extern "C" HRESULT STDMETHODCALLTYPE DllRegisterServer() {
  using namespace orrery;  // NOLINT
  const std::string path = ModulePath();
  if (path.empty()) {
    return platform::E_UNEXPECTED;
  }
  platform::RegistryLock lock(platform::HKEY_CLASSES_ROOT);
  if (lock.status() != platform::ERROR_SUCCESS) {
    return RegistryErrorToHresult(lock.status());
  }
  for (const ClassEntry& entry : kClassTable) {
    const HRESULT written = UpdateRegistryFromScript(entry.registration_script, true, path);
    if (platform::FAILED(written)) {
      return written;
    }
  }
  return RegisterTypeLibrary(kLodestarTypeLibrary, path, HelpDirectory(path));
}

extern "C" HRESULT STDMETHODCALLTYPE DllUnregisterServer() {
  using namespace orrery;  // NOLINT
  platform::RegistryLock lock(platform::HKEY_CLASSES_ROOT);
  if (lock.status() != platform::ERROR_SUCCESS) {
    return RegistryErrorToHresult(lock.status());
  }
  for (const ClassEntry& entry : kClassTable) {
    const HRESULT removed = UpdateRegistryFromScript(entry.registration_script, false, "");
    if (platform::FAILED(removed)) {
      return removed;
    }
  }
  return UnRegisterTypeLib(kLodestarTypeLibrary.library_id, kLodestarTypeLibrary.major_version,
                           kLodestarTypeLibrary.minor_version, kLodestarTypeLibrary.locale,
                           kLodestarTypeLibrary.interface_id);
}
#endif  // _WIN32
