// The extension module orrery._orrery; the package orrery re-exports it.
#include "component/module.h"

#include <pybind11/pybind11.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/registry.h"
#include "platform/status_codes.h"
#include "python/bindings.h"
#include "python/member_call.h"

namespace orrery::python {
namespace {

// The store's directory as the registry stand-in sees it now (it follows
// ORRERY_REGISTRY_DIR at every call).
std::string StoreLocation() {
  // An empty hive path is returned unchanged as an empty location, rather than being turned into a
  // directory.
  std::string hive = platform::RegistryHivePath(platform::HKEY_CLASSES_ROOT);
  if (hive.empty()) return hive;
  // The store's directory is the one that holds the hive file.
  return std::filesystem::path(hive).parent_path().string();
}

// The entry point writes the registry store without the GIL. A failure is raised as ComError with
// the entry point's name in place of a member name.
std::string Registration(platform::HRESULT (*entry)(), const char* name) {
  platform::HRESULT hresult;
  {
    py::gil_scoped_release release;
    hresult = entry();
  }
  if (platform::FAILED(hresult)) RaiseComError(hresult, name);
  return StoreLocation();
}

}  // namespace
}  // namespace orrery::python

PYBIND11_MODULE(_orrery, module) {
  namespace py = pybind11;
  using namespace orrery::python;
  // Each docstring starts with the signature that the type library gives.
  py::options options;
  // pybind11's generated signature line is turned off, so each docstring's own first line serves
  // as the signature.
  options.disable_function_signatures();

  module.doc() =
      "Orrery's automation component for Python: Dispatch (late-bound, by program identifier) "
      "and Lodestar (direct calls).";
  // The exception type is made before the bindings and functions are registered, because
  // RaiseComError needs com_error_type to be set.
  MakeComErrorType(module);
  BindLodestar(module);
  BindDispatch(module);

  module.def(
      "status_text",
      [](const py::int_& code) -> py::object {
        const long long value = code.cast<long long>();
        // Accepts -2^31 through 2^32-1. A negative value keeps its 32-bit pattern, so -1 and
        // 4294967295 look up the same status.
        if (value < INT32_MIN || value > UINT32_MAX) {
          throw py::value_error("a status is a 32-bit number");
        }
        const char* name =
            orrery::StatusName(static_cast<orrery::StatusCode>(static_cast<uint32_t>(value)));
        // A code missing from the table gives None rather than a placeholder text.
        if (name == nullptr) return py::none();
        return py::str(name);
      },
      py::arg("code"),
      "status_text(code: int) -> str | None\n\n"
      "The meaning of a status code from the status table (0 is \"success\"); None for a code "
      "that the table does not hold. Negative numbers are read as their 32-bit pattern.");
  module.def(
      "register", [] { return Registration(&DllRegisterServer, "DllRegisterServer"); },
      "register() -> str\n\n"
      "Registers the component library (DllRegisterServer) in the registry store, so that "
      "Dispatch can create Orrery.Lodestar, and gives the store's directory: "
      "$ORRERY_REGISTRY_DIR, else $XDG_CONFIG_HOME/orrery/registry, else "
      "~/.config/orrery/registry. Raises ComError when the store cannot be written.");
  module.def(
      "unregister", [] { return Registration(&DllUnregisterServer, "DllUnregisterServer"); },
      "unregister() -> str\n\n"
      "Removes the component library's registration (DllUnregisterServer) from the registry "
      "store and gives the store's directory.");
}
