/*
 * Each read or write opens the seed key through one create-or-open helper, makes a single call on
 * the key's default value, and closes the key before returning. SeedStoreLock only owns a
 * RegistryLock on HKEY_CURRENT_USER for its lifetime.
 */
#include "platform/seed_store.h"

#include "platform/registry.h"

namespace orrery::platform {
namespace {

// OpenSeedKey: create-or-open, as both reading and writing do; nullptr when
// neither is possible.
HKEY OpenSeedKey() {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kSeedStoreKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return nullptr;
  }
  return key;
}

}  // namespace

std::optional<size_t> ReadSeedRecord(std::span<uint8_t> record) {
  HKEY key = OpenSeedKey();
  if (key == nullptr) return std::nullopt;
  // size goes in as the buffer's capacity and comes back as the value's length: a 5-byte value
  // read into a 21-byte buffer gives 5.
  DWORD size = static_cast<DWORD>(record.size());
  DWORD type = 0;
  const LONG result = RegQueryValueExA(key, nullptr, nullptr, &type, record.data(), &size);
  (void)RegCloseKey(key);
  if (result != ERROR_SUCCESS) return std::nullopt;
  return size;
}

bool WriteSeedRecord(std::span<const uint8_t> record) {
  HKEY key = OpenSeedKey();
  if (key == nullptr) return false;
  (void)RegSetValueExA(key, nullptr, 0, REG_SZ, record.data(), static_cast<DWORD>(record.size()));
  (void)RegCloseKey(key);
  return true;
}

SeedStoreLock::SeedStoreLock() : lock_(std::make_unique<RegistryLock>(HKEY_CURRENT_USER)) {}

SeedStoreLock::~SeedStoreLock() = default;

}  // namespace orrery::platform
