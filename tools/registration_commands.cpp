// register / unregister: the library's DllRegisterServer and
// DllUnregisterServer, called in the library beside the tool as an
// installer would call them.
#include <dlfcn.h>

#include <memory>
#include <string>

#include "platform/file_trust.h"
#include "platform/loader.h"
#include "platform/registry.h"
#include "tools/automation_values.h"
#include "tools/commands.h"
#include "tools/input_files.h"
#include "tools/library_location.h"

namespace orrery::tools {
namespace {

struct RegistrationOptions {
  bool json = false;
  std::string library;
};

using ServerEntry = platform::HRESULT (*)();

int RunRegistration(const RegistrationOptions& options, bool do_register) {
  const char* entry_name = do_register ? "DllRegisterServer" : "DllUnregisterServer";
  const std::string library =
      options.library.empty() ? FindComponentLibrary() : ResolveLibraryPath(options.library);
  // The library runs with the caller's rights, as it would through object
  // creation: the loader's rule applies (no library, or directory, that
  // another user could have written).
  platform::ClearRefusedPath();
  std::string trusted;
  const platform::HRESULT checked = platform::TrustedLibraryPath(library, &trusted);
  if (checked == platform::E_ACCESSDENIED) {
    throw InputError("refused to load " + library + ": " + platform::LastRefusedPath().Describe());
  }
  if (platform::FAILED(checked)) {
    throw InputError("cannot load " + library + ": " + StatusLine(static_cast<uint32_t>(checked)));
  }
  void* handle = dlopen(trusted.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* error = dlerror();
    throw InputError("cannot load " + library + ": " + (error ? error : "unknown error"));
  }
  auto entry = reinterpret_cast<ServerEntry>(dlsym(handle, entry_name));
  if (entry == nullptr) {
    dlclose(handle);
    throw InputError(library + " does not export " + entry_name);
  }
  Call call;
  call.hr = entry();
  // The library stays loaded until the process ends, as it would in an
  // installer: what its entry point keeps (caches held by static pointers)
  // stays reachable rather than orphaned by an unload.

  const std::string store = platform::RegistryHivePath(platform::HKEY_CLASSES_ROOT);
  // A store another user could write is refused: name the path and the fix.
  const std::string refusal = call.hr == platform::E_ACCESSDENIED
                                  ? platform::RegistryStoreRefusal().Describe()
                                  : std::string();
  Report report;
  report.Status({entry_name}, entry_name, call, refusal);
  report.Value({"library"}, "library", library, library);
  report.Value({"store"}, "store", store, store.empty() ? "(cannot be determined)" : store);
  return Emit(report, options.json);
}

Subcommand AddRegistration(CLI::App& parent, bool do_register) {
  auto options = std::make_shared<RegistrationOptions>();
  CLI::App* app = parent.add_subcommand(
      do_register ? "register" : "unregister",
      do_register
          ? "Register the component library (DllRegisterServer) in the registry store, so that "
            "script hosts can create Orrery.Lodestar"
          : "Remove the component library's registration (DllUnregisterServer) from the "
            "registry store");
  app->add_flag("--json", options->json, "Print the status, library and store as JSON");
  app->add_option("--library", options->library,
                  "The library to call instead of the one beside the tool");
  app->footer(
      "The store is the directory named by ORRERY_REGISTRY_DIR, else "
      "$XDG_CONFIG_HOME/orrery/registry, else ~/.config/orrery/registry.\n"
      "The library is loaded under the rule object creation applies: it, its directory and "
      "the directory it is named in must not be writable by another user (owned by you or "
      "root, not writable by group or others); a refusal names the path and the fix.\n"
      "Exit status: 0 when the call reports success; 1 when it reports a failure (a Win32 "
      "error by its name); 2 for a usage error or a library that cannot be loaded or is "
      "refused.");
  return {app, [options, do_register] { return RunRegistration(*options, do_register); }};
}

}  // namespace

Subcommand AddRegisterCommand(CLI::App& parent) { return AddRegistration(parent, true); }
Subcommand AddUnregisterCommand(CLI::App& parent) { return AddRegistration(parent, false); }

}  // namespace orrery::tools
