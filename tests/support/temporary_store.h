// TemporaryStore: points ORRERY_REGISTRY_DIR at a fresh directory for the
// lifetime of a test, so that nothing in the suite touches the user's real
// store, and restores the variable and removes the directory afterwards.
#ifndef ORRERY_TESTS_SUPPORT_TEMPORARY_STORE_H_
#define ORRERY_TESTS_SUPPORT_TEMPORARY_STORE_H_

#include <optional>
#include <string>

namespace orrery::test_support {

class TemporaryStore {
 public:
  // The directory is named `prefix` plus a unique suffix; the store itself
  // is its subdirectory "store", which the registry creates on first write.
  explicit TemporaryStore(const std::string& prefix = "orrery-store");
  ~TemporaryStore();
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
