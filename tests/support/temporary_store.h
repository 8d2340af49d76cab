// TemporaryStore: points ORRERY_REGISTRY_DIR at a fresh directory for the
// lifetime of a test, so that nothing in the suite touches the user's real
// store, and restores the variable and removes the directory afterwards.
#ifndef ORRERY_TESTS_SUPPORT_TEMPORARY_STORE_H_
#define ORRERY_TESTS_SUPPORT_TEMPORARY_STORE_H_

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace orrery::test_support {

class TemporaryStore {
 public:
  // The directory is named `prefix` plus a unique suffix; the store itself
  // is its subdirectory "store", which the registry creates on first write.
  explicit TemporaryStore(const std::string& prefix = "orrery-store") {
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
  ~TemporaryStore() {
    if (previous_) {
      setenv("ORRERY_REGISTRY_DIR", previous_->c_str(), 1);
    } else {
      unsetenv("ORRERY_REGISTRY_DIR");
    }
    std::error_code ignored;
    std::filesystem::remove_all(base_, ignored);
  }
  TemporaryStore(const TemporaryStore&) = delete;
  TemporaryStore& operator=(const TemporaryStore&) = delete;

  // base: the fresh directory, free for a test's other files.
  const std::string& base() const { return base_; }
  // store: the directory ORRERY_REGISTRY_DIR names.
  std::string store() const { return base_ + "/store"; }

 private:
  std::string base_;
  std::optional<std::string> previous_;
};

}  // namespace orrery::test_support

#endif  // ORRERY_TESTS_SUPPORT_TEMPORARY_STORE_H_
