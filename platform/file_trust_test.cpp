// The store and the loader refuse what another user could have written: a
// planted hive names the library that the next object creation runs.
//
// Each case runs as the test's own user (root in CI, where files are
// chowned to nobody to play the other user) and, when the test runs as
// root, once more in a child process that has become nobody, with uid 1
// playing the other user.
#include "platform/file_trust.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "gtest/gtest.h"
#include "platform/loader.h"
#include "platform/registry.h"
#include "tests/support/temporary_store.h"

namespace orrery::platform {
namespace {

constexpr uid_t kNobody = 65534;
constexpr uid_t kDaemon = 1;
constexpr const char* kStems[2] = {"HKCR", "HKCU"};
const HKEY kHives[2] = {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// Runs `body` in a child process that has become uid and gid `uid`, and
// gives what it wrote to the pipe; "child failed" when it could not run.
template <typename Body>
std::string RunAs(uid_t uid, Body body) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return "pipe failed";
  const pid_t child = fork();
  if (child == 0) {
    close(pipe_ends[0]);
    if (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0) _exit(2);
    const std::string answer = body();
    const ssize_t written = write(pipe_ends[1], answer.data(), answer.size());
    _exit(written == static_cast<ssize_t>(answer.size()) ? 0 : 3);
  }
  close(pipe_ends[1]);
  std::string answer;
  char buffer[256];
  for (ssize_t got; (got = read(pipe_ends[0], buffer, sizeof buffer)) > 0;) {
    answer.append(buffer, static_cast<size_t>(got));
  }
  close(pipe_ends[0]);
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    return "child failed";
  }
  return answer;
}

// Chowns a whole tree, so that a child process of that user owns its store.
void ChownTree(const std::string& root, uid_t uid) {
  ASSERT_EQ(chown(root.c_str(), uid, uid), 0) << root;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    ASSERT_EQ(lchown(entry.path().c_str(), uid, uid), 0) << entry.path();
  }
}

// ---------------------------------------------------------------------------
// The store

struct StoreRow {
  const char* name;
  // "" for the store's directory, else a hive's file stem.
  const char* target;
  // The mode the target is given.
  mode_t mode;
  // Whether the target is handed to another user.
  bool other_owner;
  // Whether each hive (HKCR, HKCU) is then refused.
  bool refused[2];
};

const StoreRow kStoreRows[] = {
    {"private store", "", 0700, false, {false, false}},
    {"directory readable by all", "", 0755, false, {false, false}},
    {"hive readable by all", "HKCR", 0644, false, {false, false}},
    {"directory writable by its group", "", 0770, false, {true, true}},
    {"directory writable by others", "", 0703, false, {true, true}},
    {"directory sticky and writable by all", "", 01777, false, {true, true}},
    {"HKCR writable by its group", "HKCR", 0620, false, {true, false}},
    {"HKCU writable by others", "HKCU", 0602, false, {false, true}},
    {"directory of another user", "", 0700, true, {true, true}},
    {"HKCR of another user", "HKCR", 0600, true, {true, false}},
    {"HKCU of another user", "HKCU", 0644, true, {false, true}},
};

// What the store answers for each hive: a read of an existing key and a
// write of a new one, as "read/write" results.
std::string ProbeStore() {
  std::string answer;
  for (HKEY hive : kHives) {
    HKEY key = nullptr;
    const LONG read = RegOpenKeyExA(hive, "Software\\Probe", 0, KEY_READ, &key);
    if (key != nullptr) RegCloseKey(key);
    key = nullptr;
    const LONG write = RegCreateKeyExA(hive, "Software\\Written", 0, nullptr, 0, KEY_ALL_ACCESS,
                                       nullptr, &key, nullptr);
    if (key != nullptr) RegCloseKey(key);
    answer += std::to_string(read) + "/" + std::to_string(write) + " ";
  }
  return answer;
}

std::string ExpectedProbe(const StoreRow& row) {
  std::string answer;
  for (bool refused : row.refused) {
    answer += refused ? "5/5 " : "0/0 ";
  }
  return answer;
}

// A store holding the key Software\Probe in both hives, then changed as the
// row says, the other user being `other`.
void PrepareStore(const test_support::TemporaryStore& store, const StoreRow& row, uid_t other,
                  bool owned_by_nobody) {
  for (HKEY hive : kHives) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(hive, "Software\\Probe", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  if (owned_by_nobody) {
    ChownTree(store.base(), kNobody);
  }
  const std::string target =
      *row.target == '\0' ? store.store() : store.store() + "/" + row.target + ".reg";
  if (row.other_owner) {
    ASSERT_EQ(chown(target.c_str(), other, other), 0);
  }
  ASSERT_EQ(chmod(target.c_str(), row.mode), 0);
}

std::string RefusedTarget(const test_support::TemporaryStore& store, const StoreRow& row) {
  if (!row.refused[0] && !row.refused[1]) return {};
  return *row.target == '\0' ? store.store() : store.store() + "/" + row.target + ".reg";
}

TEST(FileTrustTest, StoreRefusesWhatAnotherUserCouldHaveWritten) {
  const bool root = geteuid() == 0;
  for (const StoreRow& row : kStoreRows) {
    SCOPED_TRACE(row.name);
    if (row.other_owner && !root) continue;  // only root can hand a file to another user
    test_support::TemporaryStore store("orrery-trust");
    PrepareStore(store, row, kNobody, false);
    const std::string target =
        row.refused[0] || row.refused[1] ? RefusedTarget(store, row) : std::string();
    std::string before[2];
    for (int hive = 0; hive < 2; ++hive) {
      before[hive] = ReadFile(store.store() + "/" + kStems[hive] + ".reg");
    }
    ClearRefusedPath();
    EXPECT_EQ(ProbeStore(), ExpectedProbe(row));
    EXPECT_EQ(LastRefusedPath().path, target);
    EXPECT_EQ(RegistryStoreRefusal().path, target);
    for (int hive = 0; hive < 2; ++hive) {
      if (row.refused[hive]) {
        EXPECT_EQ(ReadFile(store.store() + "/" + kStems[hive] + ".reg"), before[hive]);
      }
    }
  }
}

TEST(FileTrustTest, StoreRefusesWhatAnotherUserCouldHaveWrittenAsAnUnprivilegedUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to become nobody";
  for (const StoreRow& row : kStoreRows) {
    SCOPED_TRACE(row.name);
    test_support::TemporaryStore store("orrery-trust");
    PrepareStore(store, row, kDaemon, true);
    EXPECT_EQ(RunAs(kNobody, [] { return ProbeStore(); }), ExpectedProbe(row));
  }
  // A store that root made and nobody can read is trusted: root owns it.
  test_support::TemporaryStore store("orrery-trust");
  PrepareStore(store, kStoreRows[1], kNobody, false);
  ASSERT_EQ(chmod(store.base().c_str(), 0755), 0);
  for (const char* stem : kStems) {
    ASSERT_EQ(chmod((store.store() + "/" + stem + ".reg").c_str(), 0644), 0);
  }
  EXPECT_EQ(RunAs(kNobody,
                  [] {
                    HKEY key = nullptr;
                    const LONG read =
                        RegOpenKeyExA(HKEY_CLASSES_ROOT, "Software\\Probe", 0, KEY_READ, &key);
                    if (key != nullptr) RegCloseKey(key);
                    return std::to_string(read);
                  }),
            "0");
}

TEST(FileTrustTest, NothingIsWrittenIntoADirectoryOthersCanWrite) {
  test_support::TemporaryStore store("orrery-trust");
  ASSERT_EQ(mkdir(store.store().c_str(), 0700), 0);
  ASSERT_EQ(chmod(store.store().c_str(), 01777), 0);
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "CLSID", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(key, nullptr);
  const RegistryLock lock(HKEY_CURRENT_USER);
  EXPECT_EQ(lock.status(), ERROR_ACCESS_DENIED);
  // Not even the lock files.
  EXPECT_TRUE(std::filesystem::is_empty(store.store()));
  const RefusedPath refused = RegistryStoreRefusal();
  EXPECT_EQ(refused.path, store.store());
  EXPECT_EQ(refused.reason, "is writable by its group or by others (mode 1777)");
  EXPECT_EQ(refused.Describe(), store.store() +
                                    " is writable by its group or by others (mode 1777); fix: "
                                    "chmod go-w '" +
                                    store.store() + "'");
}

// ---------------------------------------------------------------------------
// The loader

constexpr CLSID kClass = GuidLiteral("{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}");
constexpr char kServerKey[] = "CLSID\\{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}\\InprocServer32";

// What the minimal server answers once loaded.
constexpr HRESULT kLoaded = CLASS_E_CLASSNOTAVAILABLE;

struct LibraryRow {
  const char* name;
  mode_t directory_mode;
  mode_t file_mode;
  bool directory_of_other;
  bool file_of_other;
  // Registered through a link in a private directory, or a link in this
  // directory to a library in a private one.
  enum { kDirect, kLinkToHere, kLinkFromHere } form;
  HRESULT result;
};

const LibraryRow kLibraryRows[] = {
    {"private library", 0755, 0755, false, false, LibraryRow::kDirect, kLoaded},
    {"library writable by its group", 0755, 0775, false, false, LibraryRow::kDirect,
     E_ACCESSDENIED},
    {"library writable by others", 0755, 0757, false, false, LibraryRow::kDirect, E_ACCESSDENIED},
    {"directory writable by its group", 0775, 0755, false, false, LibraryRow::kDirect,
     E_ACCESSDENIED},
    {"directory sticky and writable by all", 01777, 0755, false, false, LibraryRow::kDirect,
     E_ACCESSDENIED},
    {"link to a library in a directory writable by all", 01777, 0755, false, false,
     LibraryRow::kLinkToHere, E_ACCESSDENIED},
    {"link in a directory writable by all", 01777, 0755, false, false, LibraryRow::kLinkFromHere,
     E_ACCESSDENIED},
    {"private link to a private library", 0755, 0755, false, false, LibraryRow::kLinkToHere,
     kLoaded},
    {"library of another user", 0755, 0755, false, true, LibraryRow::kDirect, E_ACCESSDENIED},
    {"directory of another user", 0755, 0755, true, false, LibraryRow::kDirect, E_ACCESSDENIED},
};

void RegisterServer(const std::string& path) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, kServerKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                           static_cast<DWORD>(path.size() + 1)),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

TEST(FileTrustTest, LoaderRefusesLibrariesAnotherUserCouldHaveWritten) {
  const bool root = geteuid() == 0;
  test_support::TemporaryStore store("orrery-trust");
  for (const LibraryRow& row : kLibraryRows) {
    SCOPED_TRACE(row.name);
    if ((row.directory_of_other || row.file_of_other) && !root) continue;
    // A fresh directory per row: the loader keeps what it loaded by path.
    const std::string row_directory = store.base() + "/" + std::to_string(&row - kLibraryRows);
    const std::string directory = row_directory + "/lib";
    const std::string private_directory = row_directory + "/private";
    ASSERT_TRUE(std::filesystem::create_directories(directory));
    ASSERT_TRUE(std::filesystem::create_directories(private_directory));
    ASSERT_EQ(chmod(row_directory.c_str(), 0755), 0);
    ASSERT_EQ(chmod(private_directory.c_str(), 0755), 0);
    const std::string library = directory + "/server.so";
    std::filesystem::copy_file(ORRERY_MINIMAL_SERVER, library);
    std::string registered = library;
    if (row.form == LibraryRow::kLinkToHere) {
      registered = private_directory + "/server.so";
      std::filesystem::create_symlink(library, registered);
    } else if (row.form == LibraryRow::kLinkFromHere) {
      const std::string target = private_directory + "/real.so";
      std::filesystem::copy_file(ORRERY_MINIMAL_SERVER, target);
      ASSERT_EQ(chmod(target.c_str(), 0755), 0);
      registered = directory + "/link.so";
      std::filesystem::create_symlink(target, registered);
    }
    if (row.file_of_other) {
      ASSERT_EQ(chown(library.c_str(), kNobody, kNobody), 0);
    }
    if (row.directory_of_other) {
      ASSERT_EQ(chown(directory.c_str(), kNobody, kNobody), 0);
    }
    ASSERT_EQ(chmod(library.c_str(), row.file_mode), 0);
    ASSERT_EQ(chmod(directory.c_str(), row.directory_mode), 0);
    RegisterServer(registered);

    ClearRefusedPath();
    void* object = &object;
    EXPECT_EQ(CoCreateInstance(kClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
              row.result);
    EXPECT_EQ(object, nullptr);
    if (row.result == E_ACCESSDENIED) {
      EXPECT_FALSE(LastRefusedPath().empty());
    }
  }
}

}  // namespace
}  // namespace orrery::platform
