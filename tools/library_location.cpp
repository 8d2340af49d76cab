/*
 * Locates the component library from the running executable's own path, read through the
 * /proc/self/exe link, trying the tool's directory first and then a library directory relative to
 * it. The first candidate that exists wins. A path the user gives is only made absolute and
 * normalized, and is kept as given when that fails.
 */
#include "tools/library_location.h"

#include <filesystem>
#include <system_error>

#include "tools/input_files.h"

#ifndef ORRERY_LIBRARY_FILE_NAME
#define ORRERY_LIBRARY_FILE_NAME "liborrery.so.1"
#endif
#ifndef ORRERY_RELATIVE_LIBRARY_DIR
#define ORRERY_RELATIVE_LIBRARY_DIR "../lib"
#endif

namespace orrery::tools {

std::string FindComponentLibrary() {
  std::error_code error;
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) {
    throw InputError("cannot find the tool's own directory: " + error.message());
  }
  const std::filesystem::path directory = executable.parent_path();
  const std::filesystem::path candidates[] = {
      directory / ORRERY_LIBRARY_FILE_NAME,
      (directory / ORRERY_RELATIVE_LIBRARY_DIR / ORRERY_LIBRARY_FILE_NAME).lexically_normal(),
  };
  for (const std::filesystem::path& candidate : candidates) {
    // exists reports false when it hits an error, so an unreadable candidate counts as absent and
    // the loop moves on to the next one.
    if (std::filesystem::exists(candidate, error)) return candidate.string();
  }
  throw InputError("cannot find the component library: neither " + candidates[0].string() +
                   " nor " + candidates[1].string() + " exists (use --library)");
}

std::string ResolveLibraryPath(const std::string& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return error ? path : absolute.lexically_normal().string();
}

}  // namespace orrery::tools
