#include "platform/seed_store.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry.h"
#include "tests/support/temporary_store.h"

namespace orrery::platform {
namespace {

using Bytes = std::vector<uint8_t>;

// StoredValue: the default value of the seed key as the registry holds it.
struct StoredValue {
  DWORD type = 0;
  Bytes data;
  bool operator==(const StoredValue&) const = default;
};

std::optional<StoredValue> ReadStoredValue() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kSeedStoreKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  StoredValue value;
  value.data.resize(64);
  DWORD size = static_cast<DWORD>(value.data.size());
  const LONG result =
      RegQueryValueExA(key, nullptr, nullptr, &value.type, value.data.data(), &size);
  (void)RegCloseKey(key);
  if (result != ERROR_SUCCESS) return std::nullopt;
  value.data.resize(size);
  return value;
}

void StoreValue(DWORD type, const Bytes& data) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kSeedStoreKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(key, nullptr, 0, type, data.data(), static_cast<DWORD>(data.size())),
            ERROR_SUCCESS);
  (void)RegCloseKey(key);
}

class SeedStoreTest : public testing::Test {
 protected:
  test_support::TemporaryStore store_{"orrery-seed-store"};
};

// Reading an empty store finds nothing but leaves the key behind, as the
// generator's create-or-open always has.
TEST_F(SeedStoreTest, ReadingAnEmptyStoreCreatesTheKey) {
  Bytes record(21);
  EXPECT_EQ(ReadSeedRecord(record), std::nullopt);
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kSeedStoreKey, 0, KEY_READ, &key), ERROR_SUCCESS);
  (void)RegCloseKey(key);
}

TEST_F(SeedStoreTest, WrittenRecordIsTheDefaultValueAsText) {
  const Bytes written = {0x00, 0xFF, 0x10, 0x00, 0x7F};
  EXPECT_TRUE(WriteSeedRecord(written));
  EXPECT_EQ(ReadStoredValue(), (StoredValue{REG_SZ, written}));
  Bytes record(21, 0xEE);
  EXPECT_EQ(ReadSeedRecord(record), written.size());
  EXPECT_EQ(Bytes(record.begin(), record.begin() + 5), written);
}

// Whatever the stored type, a value that fits reads; one longer than the
// caller's buffer does not.
TEST_F(SeedStoreTest, ReadsByLengthNotByType) {
  const struct {
    const char* name;
    DWORD type;
    size_t length;
    std::optional<size_t> read;
  } rows[] = {
      {"text that fills the buffer", REG_SZ, 21, 21},
      {"binary", REG_BINARY, 21, 21},
      {"empty", REG_SZ, 0, 0},
      {"one byte too long", REG_SZ, 22, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    StoreValue(row.type, Bytes(row.length, 0x42));
    Bytes record(21);
    EXPECT_EQ(ReadSeedRecord(record), row.read);
  }
}

// A store that cannot be used (its location is a file) reads nothing,
// writes nothing, and its lock is had by nobody without failing.
TEST_F(SeedStoreTest, UnusableStoreIsReported) {
  const std::string file = store_.base() + "/not-a-directory";
  FILE* f = fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fclose(f);
  setenv("ORRERY_REGISTRY_DIR", file.c_str(), 1);
  const SeedStoreLock lock;
  Bytes record(21);
  EXPECT_EQ(ReadSeedRecord(record), std::nullopt);
  EXPECT_FALSE(WriteSeedRecord(record));
}

// A write from another thread waits for the holder's release, so it lands
// after the holder's own write.
TEST_F(SeedStoreTest, LockHoldsOffOtherWriters) {
  std::thread other;
  {
    const SeedStoreLock lock;
    other = std::thread([] { EXPECT_TRUE(WriteSeedRecord(Bytes{2})); });
    EXPECT_TRUE(WriteSeedRecord(Bytes{1}));
  }
  other.join();
  EXPECT_EQ(ReadStoredValue(), (StoredValue{REG_SZ, Bytes{2}}));
}

}  // namespace
}  // namespace orrery::platform
