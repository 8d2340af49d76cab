// The library's resources other than the type library and the registration
// script: its version information and its string table, with the resource
// identifiers the resource script gives them. All resources are in language
// 0x0404, Chinese (Traditional, Taiwan).
#ifndef ORRERY_COMPONENT_MODULE_RESOURCES_H_
#define ORRERY_COMPONENT_MODULE_RESOURCES_H_

#include <cstdint>

namespace orrery {

inline constexpr uint16_t kResourceLanguage = 0x0404;

inline constexpr int kTypeLibraryResourceId = 1;
inline constexpr int kProjectNameStringId = 100;
inline constexpr int kRegistrationScriptResourceId = 101;

// String 100.
inline constexpr const char* kProjectName = "Orrery";

// ModuleVersionInfo: the version resource. The numeric version is the one
// the texts spell out; the shared library carries 1.0.0 as its own version.
struct ModuleVersionInfo {
  uint16_t file_version[4];
  uint16_t product_version[4];
  const char* company_name;
  const char* file_description;
  const char* file_version_text;
  const char* internal_name;
  const char* original_filename;
  const char* product_name;
  const char* product_version_text;
  // Present and empty: it marks the library as self-registering.
  const char* ole_self_register;
  uint16_t translation_language;
  uint16_t translation_code_page;
};

inline constexpr ModuleVersionInfo kModuleVersionInfo = {
    .file_version = {1, 0, 0, 5},
    .product_version = {1, 0, 0, 5},
    .company_name = "Marrow",
    .file_description = "Orrery Module",
    .file_version_text = "1, 0, 0, 5",
    .internal_name = "Orrery",
    // The library's file name on this platform.
    .original_filename = "liborrery.so",
    .product_name = "Orrery Module",
    .product_version_text = "1, 0, 0, 5",
    .ole_self_register = "",
    .translation_language = 0x0409,
    .translation_code_page = 1200,
};

}  // namespace orrery

#endif  // ORRERY_COMPONENT_MODULE_RESOURCES_H_
