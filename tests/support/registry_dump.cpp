/*
 * Walks HKEY_CLASSES_ROOT depth first and adds one line per key and per value to a set, so two
 * dumps compare equal whatever the enumeration order.
 */
#include "tests/support/registry_dump.h"

#include <gtest/gtest.h>

#include "platform/registry.h"

namespace orrery::test_support {

namespace {

void DumpKey(platform::HKEY key, const std::string& path, std::set<std::string>* lines) {
  using namespace platform;  // NOLINT
  // The root itself gets no line.
  if (!path.empty()) {
    lines->insert(path);
  }
  for (DWORD index = 0;; ++index) {
    char name[16384];
    DWORD name_length = sizeof name;
    DWORD type = 0;
    BYTE data[4096];
    DWORD size = sizeof data;
    if (RegEnumValueA(key, index, name, &name_length, nullptr, &type, data, &size) !=
        ERROR_SUCCESS) {
      break;
    }
    std::string text;
    if (type == REG_SZ) {
      // size includes the terminating zero, which is then dropped.
      text.assign(reinterpret_cast<const char*>(data), size);
      if (!text.empty() && text.back() == '\0') text.pop_back();
    } else {
      text = "type:" + std::to_string(type);
    }
    // name_length now holds the name's actual length.
    lines->insert(path + "|" + std::string(name, name_length) + "=" + text);
  }
  for (DWORD index = 0;; ++index) {
    char name[256];
    DWORD name_length = sizeof name;
    if (RegEnumKeyExA(key, index, name, &name_length, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS) {
      break;
    }
    const std::string child(name, name_length);
    HKEY subkey = nullptr;
    // On failure ASSERT_EQ returns from this DumpKey call only; the caller keeps enumerating its
    // other subkeys.
    ASSERT_EQ(RegOpenKeyExA(key, child.c_str(), 0, KEY_READ, &subkey), ERROR_SUCCESS);
    // Top-level keys have no prefix; deeper keys are joined to their parent's path with a
    // backslash.
    DumpKey(subkey, path.empty() ? child : path + "\\" + child, lines);
    RegCloseKey(subkey);
  }
}

}  // namespace

std::set<std::string> DumpClassesRoot() {
  std::set<std::string> lines;
  DumpKey(platform::HKEY_CLASSES_ROOT, "", &lines);
  return lines;
}

}  // namespace orrery::test_support
