// Seed store: the one record in which the random generator keeps its state
// from one generation to the next. It is the default value of
// HKEY_CURRENT_USER\Software\Marrow in the registry store (registry.h),
// written with type REG_SZ; its bytes are the caller's (the state is binary).
//
// A generation reads the record and writes its successor while holding a
// SeedStoreLock, so that concurrent generations in the threads of a process
// or in several processes never start from the same record. The lock is the
// registry's lock on HKEY_CURRENT_USER: reads and writes made by the thread
// that holds it reuse it.
//
// Failures are reported, not repaired: the caller decides that a record
// that cannot be read or written is simply absent or lost.
//
// Threads: every function may be called from any thread.
#ifndef ORRERY_PLATFORM_SEED_STORE_H_
#define ORRERY_PLATFORM_SEED_STORE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace orrery::platform {

// kSeedStoreKey: the key under HKEY_CURRENT_USER whose default value is the
// record.
inline constexpr const char kSeedStoreKey[] = "Software\\Marrow";

// ReadSeedRecord: copies the record into the start of `record` and gives
// its length. nullopt when the key can be neither opened nor created (it is
// created when absent) or the value does not read: it is absent, or longer
// than `record` (the rest of `record` is then unspecified). The value's type
// is not checked.
[[nodiscard]] std::optional<size_t> ReadSeedRecord(std::span<uint8_t> record);

// WriteSeedRecord: stores `record` as the default value, type REG_SZ,
// creating the key when absent. False, with nothing stored, when the key can
// be neither opened nor created. Once the key is open a value that cannot
// be set is not reported (true): the store then keeps its previous record.
bool WriteSeedRecord(std::span<const uint8_t> record);

class RegistryLock;

// SeedStoreLock holds the store's exclusive lock, across processes and
// across the threads of this process, from construction to destruction. A
// lock that cannot be had (no store location) is silent: nothing is held,
// and reads and writes fail as they would without it. Release it on the
// thread that took it; do not fork while a thread holds it.
class SeedStoreLock {
 public:
  SeedStoreLock();
  ~SeedStoreLock();
  SeedStoreLock(const SeedStoreLock&) = delete;
  SeedStoreLock& operator=(const SeedStoreLock&) = delete;

 private:
  std::unique_ptr<RegistryLock> lock_;
};

}  // namespace orrery::platform

#endif  // ORRERY_PLATFORM_SEED_STORE_H_
