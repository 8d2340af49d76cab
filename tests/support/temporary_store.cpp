/*
 * Gives each test its own registry directory. The constructor makes a unique temporary directory,
 * saves any earlier ORRERY_REGISTRY_DIR and points the variable at the store subdirectory. The
 * destructor puts the variable back, or unsets it, and then deletes the whole directory.
 */
#include "tests/support/temporary_store.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace orrery::test_support {

TemporaryStore::TemporaryStore(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp failed";
  }
  base_ = pattern;
  if (const char* previous = std::getenv("ORRERY_REGISTRY_DIR")) {
    previous_ = previous;
  }
  setenv("ORRERY_REGISTRY_DIR", store().c_str(), 1);
}

TemporaryStore::~TemporaryStore() {
  if (previous_) {
    setenv("ORRERY_REGISTRY_DIR", previous_->c_str(), 1);
  } else {
    unsetenv("ORRERY_REGISTRY_DIR");
  }
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing inside a destructor.
  std::filesystem::remove_all(base_, ignored);
}

}  // namespace orrery::test_support
