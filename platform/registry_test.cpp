/*
 * Tests the registry functions, which keep each hive's keys and values in its own text file inside
 * a store directory. The fixture gives every test a fresh store, and the small helpers wrap the
 * C-style calls so that tests can check return codes directly. Tests that fork or start threads
 * check that other processes see what one process wrote, and that updates made under RegistryLock
 * are never lost. The RegistryHiveTest cases call SerializeHive and ParseHive directly, with no
 * files involved, to check that the text form survives a round trip and that any cut-off copy of
 * it is rejected.
 */
#include "platform/registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "platform/registry_hive.h"
#include "tests/support/temporary_store.h"

namespace orrery::platform {
namespace {

using registry_internal::kMaxHiveFileBytes;

constexpr const char* kClassKey = "CLSID\\{3D8B2E41-7C65-4A09-B1F3-5E2A90C4D718}";

// Reads two hex digits at a time; the loop needs both digits of a pair, so an odd trailing digit
// is dropped. For example, "2a00" gives two bytes. A character that is not hex makes std::stoi
// throw.
std::vector<uint8_t> Hex(std::string_view hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

// By default a zero byte is appended, so Text("abc") is four bytes and Text("abc", false) is
// three, which gives an unterminated string.
std::vector<uint8_t> Text(std::string_view text, bool terminated = true) {
  std::vector<uint8_t> bytes(text.begin(), text.end());
  if (terminated) bytes.push_back(0);
  return bytes;
}

// Binary mode returns the bytes unchanged, so tests can compare files that hold zero bytes or
// carriage returns.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// Truncates and writes in binary mode, so the damaged-file rows reach the disk byte for byte.
void WriteFile(const std::string& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

// The mask keeps the permission and special bits and drops the file-type bits. A path that cannot
// be stat'ed gives 0, which never matches an expected mode.
mode_t ModeOf(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return 0;
  return status.st_mode & 07777;
}

// Each test gets a store of its own in a fresh directory that does not exist
// yet, so that the store creates it.
class RegistryTest : public testing::Test {
 protected:
  // For example, HiveFile("HKCU") gives store_ + "/HKCU.reg".
  std::string HiveFile(const char* stem) const { return store_ + "/" + stem + ".reg"; }

  // This member is declared before base_ and store_, so it is constructed first and the two
  // strings can be copied from it.
  test_support::TemporaryStore temporary_{"orrery-registry"};
  const std::string base_ = temporary_.base();
  const std::string store_ = temporary_.store();
};

// Uses EXPECT rather than ASSERT, so a failure is recorded but the test goes on with whatever
// handle came back, possibly null.
HKEY Create(HKEY parent, const char* path, uint32_t* disposition = nullptr) {
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyExA(parent, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                            nullptr, &key, disposition),
            ERROR_SUCCESS)
      << path;
  return key;
}

// Returns the result code rather than checking it, because many tests expect a failure.
int32_t Open(HKEY parent, const char* path, HKEY* key, REGSAM access = KEY_ALL_ACCESS) {
  return RegOpenKeyExA(parent, path, 0, access, key);
}

// An empty vector passes a size of zero, which is how the empty REG_BINARY rows are stored.
int32_t Set(HKEY key, const char* name, uint32_t type, const std::vector<uint8_t>& data) {
  return RegSetValueExA(key, name, 0, type, data.data(), static_cast<uint32_t>(data.size()));
}

// Asks for the size first, then reads, as callers of the real API do.
int32_t Query(HKEY key, const char* name, uint32_t* type, std::vector<uint8_t>* data) {
  // The first call passes a null buffer, so only the required size comes back in size.
  uint32_t size = 0;
  int32_t result = RegQueryValueExA(key, name, nullptr, type, nullptr, &size);
  if (result != ERROR_SUCCESS) return result;
  // Filling with 0xcc makes any byte the second call does not write stand out in comparisons.
  data->assign(size, 0xcc);
  result = RegQueryValueExA(key, name, nullptr, type, data->data(), &size);
  // Trims the buffer to the size the second call reported.
  data->resize(size);
  return result;
}

// Enumerates by index until ERROR_NO_MORE_ITEMS. Any other error is recorded and ends the list, so
// a handle that cannot enumerate yields the names read so far.
std::vector<std::string> SubkeyNames(HKEY key) {
  std::vector<std::string> names;
  for (uint32_t i = 0;; ++i) {
    char name[256];
    uint32_t size = sizeof name;
    int32_t result = RegEnumKeyExA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr);
    if (result == ERROR_NO_MORE_ITEMS) break;
    EXPECT_EQ(result, ERROR_SUCCESS);
    if (result != ERROR_SUCCESS) break;
    // On success the size holds the name's length without its terminator.
    names.emplace_back(name, size);
  }
  return names;
}

// Returns 0 when the value is absent or cannot be read, so the first increment stores 1.
uint32_t ReadCounter(HKEY key) {
  uint32_t value = 0;
  uint32_t size = sizeof value;
  if (RegQueryValueExA(key, "Counter", nullptr, nullptr, reinterpret_cast<uint8_t*>(&value),
                       &size) != ERROR_SUCCESS) {
    return 0;
  }
  return value;
}

// One read-modify-write of the shared counter under the hive's lock; true on
// success. Shared by the process and thread tests.
bool IncrementCounter() {
  // The lock is held from before the read until after the close. Without it, two writers could
  // read the same count and one increment would be lost.
  RegistryLock lock(HKEY_CURRENT_USER);
  if (lock.status() != ERROR_SUCCESS) return false;
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Marrow", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                      &key, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  uint32_t next = ReadCounter(key) + 1;
  bool stored =
      RegSetValueExA(key, "Counter", 0, REG_DWORD, reinterpret_cast<const uint8_t*>(&next),
                     sizeof next) == ERROR_SUCCESS;
  // The close is evaluated before the lock goes out of scope, so the write is finished while the
  // lock is still held.
  return RegCloseKey(key) == ERROR_SUCCESS && stored;
}

TEST_F(RegistryTest, CreateOpensExistingKeysAndNamesIgnoreCase) {
  uint32_t disposition = 0;
  HKEY key = Create(HKEY_CURRENT_USER, "Software\\Marrow", &disposition);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);

  // A different case and a trailing backslash still reach the key created above.
  key = Create(HKEY_CURRENT_USER, "SOFTWARE\\marrow\\", &disposition);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  ASSERT_EQ(Set(key, "Name", REG_SZ, Text("first")), ERROR_SUCCESS);
  // The value is the same under another case, and keeps its first spelling.
  ASSERT_EQ(Set(key, "NAME", REG_SZ, Text("second")), ERROR_SUCCESS);
  ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);

  HKEY opened = nullptr;
  ASSERT_EQ(Open(HKEY_CURRENT_USER, "software\\MARROW", &opened), ERROR_SUCCESS);
  uint32_t type = 0;
  std::vector<uint8_t> data;
  ASSERT_EQ(Query(opened, "name", &type, &data), ERROR_SUCCESS);
  // The second write replaced the data, even though it used another case of the name.
  EXPECT_EQ(data, Text("second"));
  char name[16];
  uint32_t size = sizeof name;
  ASSERT_EQ(RegEnumValueA(opened, 0, name, &size, nullptr, nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(std::string(name, size), "Name");
  EXPECT_EQ(RegCloseKey(opened), ERROR_SUCCESS);

  // Keys keep the case they were created with.
  EXPECT_EQ(SubkeyNames(HKEY_CURRENT_USER), std::vector<std::string>{"Software"});
  // Starts the out-parameter as non-null to show that a failed open clears it.
  HKEY missing = reinterpret_cast<HKEY>(1);
  EXPECT_EQ(Open(HKEY_CURRENT_USER, "Software\\Other", &missing), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(missing, nullptr);
  // The two hives are separate.
  EXPECT_EQ(Open(HKEY_CLASSES_ROOT, "Software", &missing), ERROR_FILE_NOT_FOUND);
  // An empty path on a root gives the root back.
  EXPECT_EQ(Open(HKEY_CURRENT_USER, "", &opened), ERROR_SUCCESS);
  EXPECT_EQ(opened, HKEY_CURRENT_USER);
}

// Each row is written and then read back through a newly opened handle. The rows cover zero bytes,
// empty data, a dword of the wrong size, an unterminated string, an unregistered type number and a
// name with control and high bytes.
TEST_F(RegistryTest, ValuesRoundTripThroughTheFile) {
  struct Row {
    const char* name;
    const char* value_name;  // null: the default value
    uint32_t type;
    std::vector<uint8_t> data;
  };
  // clang-format off
  const Row rows[] = {
      {"default string", nullptr, REG_SZ, Text("Lodestar Class")},
      {"seed record with zeros", "Seed", REG_SZ,
       Hex("00ff00e1a0b0c0d0e0f0000102030405060708090000")},
      {"binary", "Blob", REG_BINARY, Hex("000000ff00")},
      {"empty binary", "Empty", REG_BINARY, {}},
      {"dword", "Count", REG_DWORD, Hex("2a000000")},
      {"dword of odd size", "Short", REG_DWORD, Hex("2a00")},
      {"string without terminator", "Bare", REG_SZ, Text("abc", false)},
      {"string with escapes", "Pct", REG_EXPAND_SZ, Text("50% \"q\" C:\\x")},
      {"unnamed type", "Odd", 0x12345678, Hex("01")},
      {"name with every kind of byte", "a\x01%\"\\b\x7f\xff", REG_MULTI_SZ,
       Hex("610000")},
  };
  // clang-format on
  HKEY key = Create(HKEY_CURRENT_USER, "Software\\Marrow");
  // Every row writes to the same key, so earlier values stay in the file while later rows are
  // checked.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(Set(key, row.value_name, row.type, row.data), ERROR_SUCCESS);
    HKEY reopened = nullptr;
    ASSERT_EQ(Open(HKEY_CURRENT_USER, "Software\\Marrow", &reopened), ERROR_SUCCESS);
    uint32_t type = 0;
    std::vector<uint8_t> data;
    ASSERT_EQ(Query(reopened, row.value_name, &type, &data), ERROR_SUCCESS);
    EXPECT_EQ(type, row.type);
    EXPECT_EQ(data, row.data);
    EXPECT_EQ(RegCloseKey(reopened), ERROR_SUCCESS);
  }
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);

  // Another process reads what this one wrote.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child cannot report through the test framework, so it folds every check into its exit
  // status. _exit ends it without returning into the test runner or running exit handlers.
  if (child == 0) {
    bool same = true;
    for (const Row& row : rows) {
      HKEY opened = nullptr;
      uint32_t type = 0;
      std::vector<uint8_t> data;
      same = same && Open(HKEY_CURRENT_USER, "Software\\Marrow", &opened) == 0 &&
             Query(opened, row.value_name, &type, &data) == 0 && type == row.type &&
             data == row.data && RegCloseKey(opened) == 0;
    }
    _exit(same ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Writes the default value and then checks that its data is not taken as a value name.
TEST_F(RegistryTest, DefaultAndNamedValuesAreDistinct) {
  HKEY key = Create(HKEY_CLASSES_ROOT, "Orrery.Lodestar.1");
  ASSERT_EQ(Set(key, nullptr, REG_SZ, Text("Lodestar Class")), ERROR_SUCCESS);
  uint32_t type = 0;
  std::vector<uint8_t> data;
  // Null and empty names both mean the default value.
  ASSERT_EQ(Query(key, "", &type, &data), ERROR_SUCCESS);
  EXPECT_EQ(data, Text("Lodestar Class"));
  EXPECT_EQ(Query(key, "Lodestar Class", &type, &data), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(Set(key, "ThreadingModel", REG_SZ, Text("Apartment")), ERROR_SUCCESS);
  // Deleting the default value leaves the named value in place, and a second delete finds nothing.
  ASSERT_EQ(RegDeleteValueA(key, ""), ERROR_SUCCESS);
  EXPECT_EQ(Query(key, nullptr, &type, &data), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(Query(key, "ThreadingModel", &type, &data), ERROR_SUCCESS);
  EXPECT_EQ(data, Text("Apartment"));
  EXPECT_EQ(RegDeleteValueA(key, nullptr), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(RegistryTest, ShortBuffersGetMoreDataAndTheSizeNeeded) {
  HKEY key = Create(HKEY_CURRENT_USER, "Software\\Marrow");
  // The stored record is 21 bytes and holds a zero in its middle, so the length must come from the
  // size rather than a terminator.
  std::vector<uint8_t> record = Hex("0102030405060708090a0b0c0d0e0f101112131400");
  ASSERT_EQ(Set(key, nullptr, REG_SZ, record), ERROR_SUCCESS);
  struct Row {
    const char* name;
    uint32_t buffer_size;
    int32_t expected;
  };
  const Row rows[] = {
      {"empty buffer", 0, ERROR_MORE_DATA},
      {"one short", 20, ERROR_MORE_DATA},
      {"exact", 21, ERROR_SUCCESS},
      {"larger", 64, ERROR_SUCCESS},
  };
  // Every row starts from a buffer of 64 bytes of 0xcc. Only the size passed in varies, from none
  // to more than enough.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<uint8_t> buffer(64, 0xcc);
    uint32_t size = row.buffer_size;
    uint32_t type = 0;
    EXPECT_EQ(RegQueryValueExA(key, nullptr, nullptr, &type, buffer.data(), &size), row.expected);
    // The required size of 21 is reported whether or not the data fitted.
    EXPECT_EQ(size, 21u);
    EXPECT_EQ(type, REG_SZ);
    if (row.expected == ERROR_SUCCESS) {
      EXPECT_TRUE(std::equal(record.begin(), record.end(), buffer.begin()));
      // On success only 21 bytes are written; the byte after the data keeps its fill.
      EXPECT_EQ(buffer[21], 0xcc);
    } else {
      // When the buffer is too small, nothing at all is written into it.
      EXPECT_EQ(buffer, std::vector<uint8_t>(64, 0xcc));
    }
  }
  // The enumeration reports data sizes the same way, and names that do not
  // fit with their terminator.
  char name[8];
  // The eight-byte name buffer holds the default value's empty name, but the four-byte data buffer
  // is too small for the 21-byte record.
  uint32_t name_size = sizeof name;
  uint32_t size = 4;
  uint8_t small[4];
  EXPECT_EQ(RegEnumValueA(key, 0, name, &name_size, nullptr, nullptr, small, &size),
            ERROR_MORE_DATA);
  EXPECT_EQ(size, 21u);
  // The name "Exactly8" is eight characters and needs nine bytes with its terminator. It is value
  // index 1, after the default value.
  ASSERT_EQ(Set(key, "Exactly8", REG_DWORD, Hex("01000000")), ERROR_SUCCESS);
  name_size = sizeof name;
  EXPECT_EQ(RegEnumValueA(key, 1, name, &name_size, nullptr, nullptr, nullptr, nullptr),
            ERROR_MORE_DATA);
  // A data buffer with no size pointer is refused outright.
  EXPECT_EQ(RegQueryValueExA(key, nullptr, nullptr, nullptr, small, nullptr),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(RegistryTest, DeletingKeysAndTrees) {
  std::string class_key = kClassKey;
  // Creating these three keys also creates CLSID and the class key above them.
  for (const char* sub : {"\\InprocServer32", "\\ProgID", "\\Programmable"}) {
    ASSERT_EQ(RegCloseKey(Create(HKEY_CLASSES_ROOT, (class_key + sub).c_str())), ERROR_SUCCESS);
  }
  HKEY server = nullptr;
  ASSERT_EQ(Open(HKEY_CLASSES_ROOT, (class_key + "\\InprocServer32").c_str(), &server),
            ERROR_SUCCESS);
  ASSERT_EQ(Set(server, "ThreadingModel", REG_SZ, Text("Apartment")), ERROR_SUCCESS);

  // A key with subkeys cannot be deleted alone; a leaf can.
  EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, kClassKey), ERROR_ACCESS_DENIED);
  // Deletion matches the name without regard to case, so the second attempt finds nothing.
  EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, (class_key + "\\progid").c_str()), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, (class_key + "\\ProgID").c_str()),
            ERROR_FILE_NOT_FOUND);
  // An empty path names the root itself, which cannot be deleted; a null path is refused as a
  // parameter error.
  EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, ""), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, nullptr), ERROR_INVALID_PARAMETER);

  // A tree goes with everything under it; the handle into it then fails
  // cleanly.
  EXPECT_EQ(RegDeleteTreeA(HKEY_CLASSES_ROOT, kClassKey), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteTreeA(HKEY_CLASSES_ROOT, kClassKey), ERROR_FILE_NOT_FOUND);
  HKEY clsid = nullptr;
  ASSERT_EQ(Open(HKEY_CLASSES_ROOT, "CLSID", &clsid), ERROR_SUCCESS);
  EXPECT_TRUE(SubkeyNames(clsid).empty());
  uint32_t type = 0;
  std::vector<uint8_t> data;
  // The server handle still exists, but its key was removed with the tree, so reads, writes and
  // subkey creation through it all fail with ERROR_KEY_DELETED.
  EXPECT_EQ(Query(server, "ThreadingModel", &type, &data), ERROR_KEY_DELETED);
  EXPECT_EQ(Set(server, "ThreadingModel", REG_SZ, Text("Both")), ERROR_KEY_DELETED);
  HKEY child = nullptr;
  EXPECT_EQ(RegCreateKeyExA(server, "Sub", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, nullptr),
            ERROR_KEY_DELETED);
  EXPECT_EQ(RegCloseKey(server), ERROR_SUCCESS);
  // The first close released the handle, so closing it again is refused.
  EXPECT_EQ(RegCloseKey(server), ERROR_INVALID_HANDLE);

  // With no subkey name the tree call empties the key and keeps it.
  ASSERT_EQ(Set(clsid, nullptr, REG_SZ, Text("x")), ERROR_SUCCESS);
  ASSERT_EQ(RegCloseKey(Create(clsid, "A\\B")), ERROR_SUCCESS);
  // Removes the default value and the A\B subtree but leaves CLSID itself.
  EXPECT_EQ(RegDeleteTreeA(clsid, nullptr), ERROR_SUCCESS);
  EXPECT_TRUE(SubkeyNames(clsid).empty());
  EXPECT_EQ(Query(clsid, nullptr, &type, &data), ERROR_FILE_NOT_FOUND);
  // An empty subkey name deletes the handle's own key.
  EXPECT_EQ(RegDeleteKeyA(clsid, ""), ERROR_SUCCESS);
  EXPECT_EQ(SubkeyNames(HKEY_CLASSES_ROOT), std::vector<std::string>{});
  EXPECT_EQ(RegCloseKey(clsid), ERROR_SUCCESS);
}

TEST_F(RegistryTest, HandlesAreCheckedForValidityAndAccess) {
  // Closing a root handle succeeds and leaves it usable; the tests below go on using
  // HKEY_CURRENT_USER.
  EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
  HKEY bogus = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x12345678));
  HKEY key = nullptr;
  EXPECT_EQ(Open(bogus, "Software", &key), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(bogus), ERROR_INVALID_HANDLE);
  // A lock is checked against the same handle rules as the other calls.
  EXPECT_EQ(RegistryLock(bogus).status(), ERROR_INVALID_HANDLE);

  ASSERT_EQ(RegCloseKey(Create(HKEY_CURRENT_USER, "Software\\Marrow")), ERROR_SUCCESS);
  HKEY reader = nullptr;
  // A KEY_READ handle is refused every change but may query; the query finds no default value
  // because none has been written yet.
  ASSERT_EQ(Open(HKEY_CURRENT_USER, "Software\\Marrow", &reader, KEY_READ), ERROR_SUCCESS);
  EXPECT_EQ(Set(reader, nullptr, REG_SZ, Text("x")), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteValueA(reader, nullptr), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegCreateKeyExA(reader, "Sub", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_ACCESS_DENIED);
  uint32_t size = 0;
  EXPECT_EQ(RegQueryValueExA(reader, nullptr, nullptr, nullptr, nullptr, &size),
            ERROR_FILE_NOT_FOUND);
  HKEY writer = nullptr;
  // A KEY_SET_VALUE handle may write but not query or enumerate.
  ASSERT_EQ(Open(HKEY_CURRENT_USER, "Software\\Marrow", &writer, KEY_SET_VALUE), ERROR_SUCCESS);
  EXPECT_EQ(Set(writer, nullptr, REG_SZ, Text("x")), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueExA(writer, nullptr, nullptr, nullptr, nullptr, &size),
            ERROR_ACCESS_DENIED);
  EXPECT_TRUE(SubkeyNames(reader).empty());
  char name[8];
  uint32_t name_size = sizeof name;
  EXPECT_EQ(RegEnumKeyExA(writer, 0, name, &name_size, nullptr, nullptr, nullptr, nullptr),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegCloseKey(reader), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(writer), ERROR_SUCCESS);
}

TEST_F(RegistryTest, KeyPathsAreChecked) {
  struct Row {
    const char* name;
    std::string path;
    int32_t expected;
  };
  // A name may be 255 bytes but not 256. A single trailing backslash is allowed; a leading one, an
  // empty component or a doubled one is not.
  const Row rows[] = {
      {"plain", "A\\B", ERROR_SUCCESS},
      {"trailing backslash", "A\\C\\", ERROR_SUCCESS},
      {"255-byte name", std::string(255, 'n'), ERROR_SUCCESS},
      {"spaces and punctuation", "A\\ x [y] %z \"q\" ", ERROR_SUCCESS},
      {"leading backslash", "\\A", ERROR_BAD_PATHNAME},
      {"lone backslash", "\\", ERROR_BAD_PATHNAME},
      {"empty component", "A\\\\B", ERROR_BAD_PATHNAME},
      {"two trailing backslashes", "A\\\\", ERROR_BAD_PATHNAME},
      {"256-byte name", std::string(256, 'n'), ERROR_BAD_PATHNAME},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, row.path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              row.expected);
    EXPECT_EQ(key != nullptr, row.expected == ERROR_SUCCESS);
    if (key != nullptr) {
      EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
      // Every path that creates a key must also open it as written.
      EXPECT_EQ(Open(HKEY_CURRENT_USER, row.path.c_str(), &key), ERROR_SUCCESS);
      EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    }
  }
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, nullptr, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr),
            ERROR_INVALID_PARAMETER);
  // The depth limit holds for paths built up through handles too.
  std::string deep;
  // 511 "k\\" components plus a final "k" make 512 levels, which creation accepts.
  for (int i = 0; i < 511; ++i) deep += "k\\";
  deep += "k";
  key = Create(HKEY_CURRENT_USER, deep.c_str());
  HKEY deeper = nullptr;
  // Adding one level through the handle makes 513, so the depth limit is counted from the root and
  // not from the handle.
  EXPECT_EQ(RegCreateKeyExA(key, "k", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &deeper, nullptr),
            ERROR_BAD_PATHNAME);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(RegistryTest, StoreIsPrivateAndCreatedOnFirstWrite) {
  // Reading an absent store finds nothing and creates nothing.
  HKEY key = nullptr;
  EXPECT_EQ(Open(HKEY_CURRENT_USER, "Software\\Marrow", &key), ERROR_FILE_NOT_FOUND);
  uint32_t size = 0;
  EXPECT_EQ(RegQueryValueExA(HKEY_CURRENT_USER, nullptr, nullptr, nullptr, nullptr, &size),
            ERROR_FILE_NOT_FOUND);
  // Neither the failed open nor the failed query created the store directory.
  EXPECT_FALSE(std::filesystem::exists(store_));

  key = Create(HKEY_CURRENT_USER, "Software\\Marrow");
  ASSERT_EQ(Set(key, nullptr, REG_SZ, Text("seed")), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  // The first write creates the directory as 0700 and the hive and lock files as 0600.
  EXPECT_EQ(ModeOf(store_), 0700u);
  EXPECT_EQ(ModeOf(HiveFile("HKCU")), 0600u);
  EXPECT_EQ(ModeOf(store_ + "/HKCU.lock"), 0600u);
  // Only the hive that was written gets a file, and no .tmp file is left behind.
  EXPECT_FALSE(std::filesystem::exists(HiveFile("HKCR")));
  EXPECT_FALSE(std::filesystem::exists(HiveFile("HKCU") + ".tmp"));
  EXPECT_EQ(RegistryHivePath(HKEY_CURRENT_USER), HiveFile("HKCU"));
}

TEST_F(RegistryTest, LocationFallsBackToTheConfigDirectories) {
  // With the override removed, the location is built from XDG_CONFIG_HOME plus orrery/registry.
  unsetenv("ORRERY_REGISTRY_DIR");
  const char* saved_config = std::getenv("XDG_CONFIG_HOME");
  // The saved value is copied now, because setenv may invalidate the pointer that getenv returned.
  std::string saved = saved_config ? saved_config : "";
  setenv("XDG_CONFIG_HOME", (base_ + "/config").c_str(), 1);
  EXPECT_EQ(RegistryHivePath(HKEY_CLASSES_ROOT), base_ + "/config/orrery/registry/HKCR.reg");
  // Relative values are not base directories.
  setenv("XDG_CONFIG_HOME", "relative", 1);
  const char* home = std::getenv("HOME");
  // A relative XDG_CONFIG_HOME is ignored and HOME/.config is used instead; this is checked only
  // when HOME is an absolute path.
  if (home != nullptr && home[0] == '/') {
    EXPECT_EQ(RegistryHivePath(HKEY_CURRENT_USER),
              std::string(home) + "/.config/orrery/registry/HKCU.reg");
  }
  if (saved_config != nullptr) {
    setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }
}

// Comment lines are explanation for a reader; the rest is the format.
std::string WithoutComments(const std::string& text) {
  // Empty lines are kept. Every kept line gets a line feed, so a last line that lacked one gains
  // one.
  std::string kept;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] != ';') kept += line + "\n";
  }
  return kept;
}

TEST_F(RegistryTest, HiveFilesAreReadableText) {
  std::string class_key = kClassKey;
  HKEY key = Create(HKEY_CLASSES_ROOT, (class_key + "\\InprocServer32").c_str());
  ASSERT_EQ(Set(key, nullptr, REG_SZ, Text("/opt/orrery/liborrery.so")), ERROR_SUCCESS);
  ASSERT_EQ(Set(key, "ThreadingModel", REG_SZ, Text("Apartment")), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  key = Create(HKEY_CLASSES_ROOT, "Orrery.Lodestar\\CurVer");
  ASSERT_EQ(Set(key, nullptr, REG_SZ, Text("Orrery.Lodestar.1")), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  // The expected text shows a header naming the version and hive, then a bracketed full path for
  // every key, including the ones created implicitly. "@" stands for the default value, terminated
  // text is quoted without its zero, and the file ends with END. In this example the keys appear
  // in name order.
  EXPECT_EQ(WithoutComments(ReadFile(HiveFile("HKCR"))),
            "ORRERY REGISTRY 1 HKEY_CLASSES_ROOT\n"
            "\n[CLSID]\n"
            "\n[CLSID\\{3D8B2E41-7C65-4A09-B1F3-5E2A90C4D718}]\n"
            "\n[CLSID\\{3D8B2E41-7C65-4A09-B1F3-5E2A90C4D718}\\InprocServer32]\n"
            "@ REG_SZ \"/opt/orrery/liborrery.so\"\n"
            "\"ThreadingModel\" REG_SZ \"Apartment\"\n"
            "\n[Orrery.Lodestar]\n"
            "\n[Orrery.Lodestar\\CurVer]\n"
            "@ REG_SZ \"Orrery.Lodestar.1\"\n"
            "\nEND\n");

  // The root gets a value here, so HKCU has a "[]" section, while HKCR, whose root has none, does
  // not.
  ASSERT_EQ(Set(HKEY_CURRENT_USER, "Root", REG_DWORD, Hex("2a000000")), ERROR_SUCCESS);
  key = Create(HKEY_CURRENT_USER, "Software\\Marrow\\50%\\a\"b");
  ASSERT_EQ(Set(key, nullptr, REG_SZ, Hex("00ff410a00")), ERROR_SUCCESS);
  ASSERT_EQ(Set(key, "Bare", REG_SZ, Text("abc", false)), ERROR_SUCCESS);
  ASSERT_EQ(Set(key, "C:\\%", REG_SZ, Text("C:\\\"%\"")), ERROR_SUCCESS);
  ASSERT_EQ(Set(key, "Empty", REG_BINARY, {}), ERROR_SUCCESS);
  ASSERT_EQ(Set(key, "Odd", 0x20, Hex("01")), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  // The expected text shows that '%' and '"' are escaped as %25 and %22 in key names, value names
  // and text, while backslashes stay as they are. Data with a zero inside or no terminator is
  // written as hex. A dword's four bytes appear as eight hex digits in reversed byte order, and an
  // unregistered type is written as a ten-character hex number.
  EXPECT_EQ(WithoutComments(ReadFile(HiveFile("HKCU"))),
            "ORRERY REGISTRY 1 HKEY_CURRENT_USER\n"
            "\n[]\n"
            "\"Root\" REG_DWORD dword:0000002a\n"
            "\n[Software]\n"
            "\n[Software\\Marrow]\n"
            "\n[Software\\Marrow\\50%25]\n"
            "\n[Software\\Marrow\\50%25\\a%22b]\n"
            "@ REG_SZ hex:00ff410a00\n"
            "\"Bare\" REG_SZ hex:616263\n"
            "\"C:\\%25\" REG_SZ \"C:\\%22%25%22\"\n"
            "\"Empty\" REG_BINARY hex:\n"
            "\"Odd\" 0x00000020 hex:01\n"
            "\nEND\n");
}

TEST_F(RegistryTest, DamagedFilesAreReportedAndKept) {
  const std::string header = "ORRERY REGISTRY 1 HKEY_CURRENT_USER\n";
  std::string too_deep = header;
  std::string path;
  // Each path adds one "k" level and declares the parent first, so with 513 levels only the depth
  // is at fault.
  for (int i = 0; i < 513; ++i) {
    path += (i == 0 ? "" : "\\") + std::string("k");
    too_deep += "[" + path + "]\n";
  }
  too_deep += "END\n";
  struct Row {
    const char* name;
    std::string text;
    int32_t expected;
  };
  // clang-format off
  const Row rows[] = {
      {"sound file", header + "[A]\n@ REG_SZ \"x\"\n; note\n\nEND\n",
       ERROR_SUCCESS},
      {"empty file", "", ERROR_BADDB},
      {"another hive's file", "ORRERY REGISTRY 1 HKEY_CLASSES_ROOT\n[A]\nEND\n",
       ERROR_BADDB},
      {"unknown version", "ORRERY REGISTRY 2 HKEY_CURRENT_USER\n[A]\nEND\n",
       ERROR_BADDB},
      {"cut before END", header + "[A]\n", ERROR_BADDB},
      {"END without line feed", header + "[A]\nEND", ERROR_BADDB},
      {"lines after END", header + "[A]\nEND\n[B]\n", ERROR_BADDB},
      {"carriage returns", header + "[A]\r\nEND\n", ERROR_BADDB},
      {"zero byte", header + "[A]\n" + std::string(1, '\0') + "END\n",
       ERROR_BADDB},
      {"high byte", header + "[A\xe9]\nEND\n", ERROR_BADDB},
      {"child before parent", header + "[A\\B]\n[A]\nEND\n", ERROR_BADDB},
      {"same key twice in two cases", header + "[A]\n[a]\nEND\n", ERROR_BADDB},
      {"same value twice",
       header + "[A]\n\"v\" REG_SZ \"1\"\n\"V\" REG_SZ \"2\"\nEND\n",
       ERROR_BADDB},
      {"root declared twice", header + "[]\n[A]\n[]\nEND\n", ERROR_BADDB},
      {"value before any key", header + "@ REG_SZ \"x\"\n[A]\nEND\n",
       ERROR_BADDB},
      {"empty key name", header + "[A]\n[A\\]\nEND\n", ERROR_BADDB},
      {"escaped backslash in a key name", header + "[A%5CB]\nEND\n",
       ERROR_BADDB},
      {"escaped zero in a key name", header + "[A%00]\nEND\n", ERROR_BADDB},
      {"key name of 256 bytes",
       header + "[" + std::string(256, 'n') + "]\nEND\n", ERROR_BADDB},
      {"key nested too deep", too_deep, ERROR_BADDB},
      {"bad escape", header + "[A%G1]\nEND\n", ERROR_BADDB},
      {"cut escape", header + "[A]\n\"v%4\" REG_SZ \"x\"\nEND\n", ERROR_BADDB},
      {"default spelled as a quoted empty name",
       header + "[A]\n\"\" REG_SZ \"x\"\nEND\n", ERROR_BADDB},
      {"odd hex digits", header + "[A]\n@ REG_BINARY hex:abc\nEND\n",
       ERROR_BADDB},
      {"non-hex digits", header + "[A]\n@ REG_BINARY hex:zz\nEND\n",
       ERROR_BADDB},
      {"short dword", header + "[A]\n@ REG_DWORD dword:002a\nEND\n",
       ERROR_BADDB},
      {"unknown type name", header + "[A]\n@ REG_TEXT \"x\"\nEND\n",
       ERROR_BADDB},
      {"short type number", header + "[A]\n@ 0x20 hex:\nEND\n", ERROR_BADDB},
      {"unterminated text", header + "[A]\n@ REG_SZ \"x\nEND\n", ERROR_BADDB},
      {"quote inside text", header + "[A]\n@ REG_SZ \"x\"y\"\nEND\n",
       ERROR_BADDB},
      {"two spaces", header + "[A]\n@  REG_SZ \"x\"\nEND\n", ERROR_BADDB},
      {"missing data", header + "[A]\n@ REG_SZ\nEND\n", ERROR_BADDB},
      {"unknown line", header + "[A]\nA=B\nEND\n", ERROR_BADDB},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The store directory is created before the write because WriteFile does not create it.
    std::filesystem::create_directories(store_);
    WriteFile(HiveFile("HKCU"), row.text);
    HKEY key = nullptr;
    EXPECT_EQ(Open(HKEY_CURRENT_USER, "A", &key), row.expected);
    if (key != nullptr) {
      EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    }
    // The sound file needs no further checks; every damaged one goes on.
    if (row.expected != ERROR_BADDB) continue;
    uint32_t size = 0;
    EXPECT_EQ(RegQueryValueExA(HKEY_CURRENT_USER, nullptr, nullptr, nullptr, nullptr, &size),
              ERROR_BADDB);
    EXPECT_EQ(Set(HKEY_CURRENT_USER, nullptr, REG_SZ, Text("x")), ERROR_BADDB);
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "B", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_BADDB);
    EXPECT_EQ(RegDeleteTreeA(HKEY_CURRENT_USER, nullptr), ERROR_BADDB);
    // A hive found damaged is refused to queries, writes, key creation and tree deletion, and its
    // file is left byte for byte as it was.
    EXPECT_EQ(ReadFile(HiveFile("HKCU")), row.text);
    // The other hive is unaffected.
    EXPECT_EQ(Open(HKEY_CLASSES_ROOT, "A", &key), ERROR_FILE_NOT_FOUND);
  }
}

TEST_F(RegistryTest, FilesThatAreNotHivesAreReportedWithoutHanging) {
  std::filesystem::create_directories(store_);
  std::string hive = HiveFile("HKCU");
  HKEY key = nullptr;
  // Beyond the size limit: refused from its size alone.
  {
    int fd = open(hive.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // Creates a file one byte over the limit without writing any data, so only its size can cause
    // the refusal.
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(kMaxHiveFileBytes) + 1), 0);
    close(fd);
  }
  EXPECT_EQ(Open(HKEY_CURRENT_USER, "A", &key), ERROR_BADDB);
  ASSERT_EQ(unlink(hive.c_str()), 0);
  // A FIFO would block a plain open for reading.
  ASSERT_EQ(mkfifo(hive.c_str(), 0600), 0);
  // The call returns ERROR_BADDB rather than blocking on the FIFO, for reads and writes alike.
  EXPECT_EQ(Open(HKEY_CURRENT_USER, "A", &key), ERROR_BADDB);
  EXPECT_EQ(Set(HKEY_CURRENT_USER, nullptr, REG_SZ, Text("x")), ERROR_BADDB);
  ASSERT_EQ(unlink(hive.c_str()), 0);
  ASSERT_EQ(mkdir(hive.c_str(), 0700), 0);
  // A directory at the hive's path is also reported as damaged.
  EXPECT_EQ(Open(HKEY_CURRENT_USER, "A", &key), ERROR_BADDB);
  // A store location that cannot be a directory fails writes cleanly.
  setenv("ORRERY_REGISTRY_DIR", (hive + "/x/y").c_str(), 1);
  ASSERT_EQ(rmdir(hive.c_str()), 0);
  WriteFile(hive, "not a directory");
  EXPECT_EQ(Set(HKEY_CURRENT_USER, nullptr, REG_SZ, Text("x")), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(RegistryLock(HKEY_CURRENT_USER).status(), ERROR_PATH_NOT_FOUND);
}

// Builds a small tree with a default value, a binary value and two levels of subkeys, to get a
// full text form to cut.
TEST(RegistryHiveTest, EveryCutOfAHiveFileIsDamaged) {
  registry_internal::StoredKey root;
  root.values[""] = {REG_SZ, Text("x")};
  auto& child = root.subkeys["Software"];
  child = std::make_unique<registry_internal::StoredKey>();
  child->values["Seed"] = {REG_BINARY, Hex("00ff00")};
  child->subkeys["Marrow"] = std::make_unique<registry_internal::StoredKey>();
  std::string text;
  ASSERT_TRUE(SerializeHive(root, "HKEY_CURRENT_USER", &text));
  // Every proper prefix is tried, from empty to one byte short, and each must be rejected; only
  // the full text parses.
  for (size_t size = 0; size < text.size(); ++size) {
    registry_internal::StoredKey parsed;
    EXPECT_FALSE(ParseHive(text.substr(0, size), "HKEY_CURRENT_USER", &parsed)) << size;
  }
  registry_internal::StoredKey parsed;
  EXPECT_TRUE(ParseHive(text, "HKEY_CURRENT_USER", &parsed));
}

// Builds a random tree whose names and data use every byte they may hold.
void FillRandomKey(std::mt19937& random, int depth, registry_internal::StoredKey* key) {
  // Name bytes run from 1 to 255. Key names have at least one byte and skip backslashes, while
  // value names may be empty, which makes them the default value.
  auto random_name = [&](bool key_name) {
    std::string name;
    size_t length = random() % 12 + (key_name ? 1 : 0);
    while (name.size() < length) {
      char c = static_cast<char>(random() % 255 + 1);
      // A skipped backslash does not count, so the loop still reaches the chosen length.
      if (!(key_name && c == '\\')) name.push_back(c);
    }
    return name;
  };
  int values = static_cast<int>(random() % 4);
  for (int i = 0; i < values; ++i) {
    registry_internal::StoredValue value;
    // About one type in three is a random 32-bit number; the rest fall in 0 to 11.
    value.type = static_cast<uint32_t>(random() % 3 == 0 ? random() : random() % 12);
    size_t size = random() % 40;
    for (size_t j = 0; j < size; ++j) {
      // About one byte in three is forced to zero, so text types often hold zeros and must go out
      // in the hex form.
      value.data.push_back(static_cast<uint8_t>(random() % 3 == 0 ? 0 : random()));
    }
    // A repeated name overwrites the earlier entry, so a key ends up with at most three values.
    key->values[random_name(false)] = value;
  }
  if (depth == 0) return;
  // Recursion ends at depth 0, so a depth of 4 gives up to five levels of keys.
  int subkeys = static_cast<int>(random() % 4);
  for (int i = 0; i < subkeys; ++i) {
    auto child = std::make_unique<registry_internal::StoredKey>();
    FillRandomKey(random, depth - 1, child.get());
    key->subkeys[random_name(true)] = std::move(child);
  }
}

TEST(RegistryHiveTest, RandomHivesSurviveTheTextForm) {
  // The fixed seed makes every round, and any failure, repeat the same way.
  std::mt19937 random(20240611);
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE(round);
    registry_internal::StoredKey root;
    FillRandomKey(random, 4, &root);
    std::string text;
    ASSERT_TRUE(SerializeHive(root, "HKEY_CLASSES_ROOT", &text));
    registry_internal::StoredKey parsed;
    ASSERT_TRUE(ParseHive(text, "HKEY_CLASSES_ROOT", &parsed)) << text;
    std::string again;
    ASSERT_TRUE(SerializeHive(parsed, "HKEY_CLASSES_ROOT", &again));
    // Instead of comparing trees, the check requires that writing the parsed tree again gives
    // exactly the same text.
    EXPECT_EQ(again, text);
  }
}

TEST_F(RegistryTest, LockedUpdatesFromManyProcessesAreAllKept) {
  constexpr int kProcesses = 8;
  constexpr int kIncrements = 50;
  std::vector<pid_t> children;
  for (int i = 0; i < kProcesses; ++i) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      bool all = true;
      // A child keeps going after a failed increment but reports it in its exit status.
      for (int j = 0; j < kIncrements; ++j) all = IncrementCounter() && all;
      _exit(all ? 0 : 1);
    }
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  HKEY key = nullptr;
  ASSERT_EQ(Open(HKEY_CURRENT_USER, "Software\\Marrow", &key), ERROR_SUCCESS);
  // Eight processes times 50 increments makes 400. Any update lost between a read and a write
  // would leave the total lower.
  EXPECT_EQ(ReadCounter(key), uint32_t{kProcesses * kIncrements});
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(RegistryTest, LockedUpdatesFromManyThreadsAreAllKept) {
  constexpr int kThreads = 4;
  constexpr int kIncrements = 50;
  std::vector<std::thread> threads;
  std::vector<int> failures(kThreads, 0);
  threads.reserve(kThreads);
  for (int i = 0; i < kThreads; ++i) {
    // Each thread counts its failures only in its own slot, so the threads share no counter.
    threads.emplace_back([i, &failures] {
      for (int j = 0; j < kIncrements; ++j) {
        // Nested locks in one thread are one lock.
        RegistryLock outer(HKEY_CURRENT_USER);
        if (outer.status() != ERROR_SUCCESS || !IncrementCounter()) {
          ++failures[static_cast<size_t>(i)];
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
  HKEY key = nullptr;
  ASSERT_EQ(Open(HKEY_CURRENT_USER, "Software\\Marrow", &key), ERROR_SUCCESS);
  // Four threads times 50 increments makes 200.
  EXPECT_EQ(ReadCounter(key), uint32_t{kThreads * kIncrements});
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(RegistryTest, ReadersNeverSeeAHalfWrittenFile) {
  // Large values make a torn read likely if the file were written in place.
  const std::vector<uint8_t> first(200000, 0x11);
  const std::vector<uint8_t> second(150000, 0x22);
  // The writer alternates between 150000 and 200000 bytes, so a reader that caught a half-written
  // file would see mixed or cut-off data.
  ASSERT_EQ(Set(HKEY_CURRENT_USER, "Big", REG_BINARY, first), ERROR_SUCCESS);
  pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    bool all = true;
    for (int i = 0; i < 40; ++i) {
      all =
          Set(HKEY_CURRENT_USER, "Big", REG_BINARY, i % 2 == 0 ? second : first) == ERROR_SUCCESS &&
          all;
    }
    _exit(all ? 0 : 1);
  }
  int torn = 0;
  // The reader takes no lock. Its buffer holds the larger version, so a whole read of either
  // version always fits.
  for (int i = 0; i < 40; ++i) {
    std::vector<uint8_t> data(first.size());
    uint32_t size = static_cast<uint32_t>(data.size());
    if (RegQueryValueExA(HKEY_CURRENT_USER, "Big", nullptr, nullptr, data.data(), &size) !=
        ERROR_SUCCESS) {
      // A failed read is counted as torn too, since a whole file can always be read.
      ++torn;
      continue;
    }
    data.resize(size);
    // Only a complete copy of one of the two versions counts as a good read.
    if (data != first && data != second) ++torn;
  }
  int status = 0;
  ASSERT_EQ(waitpid(writer, &status, 0), writer);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(torn, 0);
}

}  // namespace
}  // namespace orrery::platform
