#include "platform/registry.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/file_trust.h"
#include "platform/registry_hive.h"

namespace orrery::platform {
namespace {

using registry_internal::IsValidValueName;
using registry_internal::kMaxHiveFileBytes;
using registry_internal::kMaxKeyDepth;
using registry_internal::kMaxKeyNameBytes;
using registry_internal::ParseHive;
using registry_internal::SerializeHive;
using registry_internal::StoredKey;
using registry_internal::StoredValue;

constexpr int kHiveCount = 2;
constexpr const char* kHiveNames[kHiveCount] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER"};
constexpr const char* kHiveFileStems[kHiveCount] = {"HKCR", "HKCU"};

int RootHive(HKEY key) {
  if (key == HKEY_CLASSES_ROOT) return 0;
  if (key == HKEY_CURRENT_USER) return 1;
  return -1;
}

int32_t ErrnoStatus(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
    case EROFS: return ERROR_ACCESS_DENIED;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case ENOENT:
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case ENOMEM: return ERROR_OUTOFMEMORY;
    default: return ERROR_REGISTRY_IO_FAILED;
  }
}

// ---------------------------------------------------------------------------
// Handles

struct KeyHandle {
  int hive = -1;
  // The path from the hive root, in the case the names are stored with.
  std::vector<std::string> path;
  REGSAM access = KEY_ALL_ACCESS;
  bool is_root = false;
};

struct HandleTable {
  std::mutex mutex;
  std::unordered_map<uintptr_t, KeyHandle> handles;
  uintptr_t next = 0x100;
};

HandleTable& Handles() {
  // An object rather than a leaked pointer: when the library is unloaded
  // (dlclose) its statics are destroyed, and a heap table would be lost.
  static HandleTable table;
  return table;
}

int32_t ResolveHandle(HKEY key, KeyHandle* out) {
  int hive = RootHive(key);
  if (hive >= 0) {
    out->hive = hive;
    out->path.clear();
    out->access = KEY_ALL_ACCESS;
    out->is_root = true;
    return ERROR_SUCCESS;
  }
  HandleTable& table = Handles();
  std::lock_guard<std::mutex> guard(table.mutex);
  auto found = table.handles.find(reinterpret_cast<uintptr_t>(key));
  if (found == table.handles.end()) return ERROR_INVALID_HANDLE;
  *out = found->second;
  return ERROR_SUCCESS;
}

HKEY NewHandle(KeyHandle handle) {
  handle.is_root = false;
  HandleTable& table = Handles();
  std::lock_guard<std::mutex> guard(table.mutex);
  uintptr_t id = table.next;
  // Values are never reused, so a stale handle cannot reach another key.
  while (RootHive(reinterpret_cast<HKEY>(id)) >= 0) id += 4;
  table.next = id + 4;
  table.handles.emplace(id, std::move(handle));
  return reinterpret_cast<HKEY>(id);
}

// Splits a relative key path into its components, appended to `path`.
int32_t AppendSubKeyPath(const char* sub_key, std::vector<std::string>* path) {
  if (sub_key == nullptr || *sub_key == '\0') return ERROR_SUCCESS;
  std::string_view rest(sub_key);
  if (rest.back() == '\\') rest.remove_suffix(1);
  for (;;) {
    size_t separator = rest.find('\\');
    std::string_view name = rest.substr(0, separator);
    if (name.empty() || name.size() > kMaxKeyNameBytes || path->size() >= kMaxKeyDepth) {
      return ERROR_BAD_PATHNAME;
    }
    path->emplace_back(name);
    if (separator == std::string_view::npos) return ERROR_SUCCESS;
    rest.remove_prefix(separator + 1);
  }
}

// Follows `path` from `root`; null when a component is missing. When
// `stored_names` is given it receives the names as stored.
StoredKey* FindKey(StoredKey* root, const std::vector<std::string>& path,
                   std::vector<std::string>* stored_names = nullptr) {
  StoredKey* key = root;
  for (const std::string& name : path) {
    auto found = key->subkeys.find(name);
    if (found == key->subkeys.end()) return nullptr;
    if (stored_names != nullptr) stored_names->push_back(found->first);
    key = found->second.get();
  }
  return key;
}

// ---------------------------------------------------------------------------
// Files

int32_t StoreDirectory(std::string* directory) {
  const char* configured = std::getenv("ORRERY_REGISTRY_DIR");
  if (configured != nullptr && *configured != '\0') {
    *directory = configured;
    return ERROR_SUCCESS;
  }
  // A relative XDG_CONFIG_HOME is invalid and ignored, as the base directory
  // convention asks.
  const char* config_home = std::getenv("XDG_CONFIG_HOME");
  if (config_home != nullptr && config_home[0] == '/') {
    *directory = std::string(config_home) + "/orrery/registry";
    return ERROR_SUCCESS;
  }
  std::string home;
  const char* home_variable = std::getenv("HOME");
  if (home_variable != nullptr && home_variable[0] == '/') {
    home = home_variable;
  } else {
    std::vector<char> buffer(16384);
    passwd entry;
    passwd* result = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 &&
        result != nullptr && result->pw_dir != nullptr && result->pw_dir[0] == '/') {
      home = result->pw_dir;
    }
  }
  if (home.empty()) return ERROR_PATH_NOT_FOUND;
  *directory = home + "/.config/orrery/registry";
  return ERROR_SUCCESS;
}

std::string HiveFile(const std::string& directory, int hive, const char* suffix) {
  return directory + "/" + kHiveFileStems[hive] + suffix;
}

// Creates the directory and its missing parents, each 0700.
int32_t EnsureDirectory(const std::string& directory) {
  struct stat status;
  if (stat(directory.c_str(), &status) == 0) {
    return S_ISDIR(status.st_mode) ? ERROR_SUCCESS : ERROR_PATH_NOT_FOUND;
  }
  if (errno != ENOENT) return ErrnoStatus(errno);
  // Parents that already exist answer EEXIST; any real failure shows up in
  // the last mkdir.
  for (size_t slash = directory.find('/', 1); slash != std::string::npos;
       slash = directory.find('/', slash + 1)) {
    mkdir(directory.substr(0, slash).c_str(), 0700);
  }
  if (mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
    return ErrnoStatus(errno);
  }
  if (stat(directory.c_str(), &status) != 0) return ErrnoStatus(errno);
  return S_ISDIR(status.st_mode) ? ERROR_SUCCESS : ERROR_PATH_NOT_FOUND;
}

// Refuses a store directory or hive file that another user could have
// written (file_trust.h): its InprocServer32 entries choose what gets loaded.
int32_t CheckStoreFile(const std::string& path, const struct stat& status) {
  return CheckTrust(path, status).empty() ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

// Checks the directory that `directory_fd` (opened on `directory`) is.
int32_t CheckStoreDirectory(const std::string& directory, int directory_fd) {
  struct stat status;
  if (fstat(directory_fd, &status) != 0) return ErrnoStatus(errno);
  return CheckStoreFile(directory, status);
}

// Reads and parses a hive file; a missing file (or directory) is an empty
// hive. The file is opened relative to the directory that was checked, so
// that the directory cannot be swapped between the check and the open.
int32_t LoadHive(const std::string& directory, int hive, StoredKey* root) {
  int directory_fd = open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (directory_fd < 0) {
    if (errno == ENOENT) return ERROR_SUCCESS;
    return ErrnoStatus(errno);
  }
  int32_t trusted = CheckStoreDirectory(directory, directory_fd);
  if (trusted != ERROR_SUCCESS) {
    close(directory_fd);
    return trusted;
  }
  std::string path = HiveFile(directory, hive, ".reg");
  std::string name = std::string(kHiveFileStems[hive]) + ".reg";
  // O_NONBLOCK: a FIFO planted in place of the file must not hang the open.
  int fd = openat(directory_fd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  int open_error = errno;
  close(directory_fd);
  if (fd < 0) {
    if (open_error == ENOENT) return ERROR_SUCCESS;
    return ErrnoStatus(open_error);
  }
  struct stat status;
  if (fstat(fd, &status) != 0) {
    int error = errno;
    close(fd);
    return ErrnoStatus(error);
  }
  if (!S_ISREG(status.st_mode) || status.st_size < 0 ||
      static_cast<uint64_t>(status.st_size) > kMaxHiveFileBytes) {
    close(fd);
    return ERROR_BADDB;
  }
  trusted = CheckStoreFile(path, status);
  if (trusted != ERROR_SUCCESS) {
    close(fd);
    return trusted;
  }
  std::string text(static_cast<size_t>(status.st_size) + 1, '\0');
  size_t used = 0;
  // Read one byte past the size seen by fstat: a file that grew meanwhile is
  // not ours (ours are replaced, never extended) and is reported damaged.
  while (used < text.size()) {
    ssize_t got = read(fd, text.data() + used, text.size() - used);
    if (got < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      close(fd);
      return ErrnoStatus(error);
    }
    if (got == 0) break;
    used += static_cast<size_t>(got);
  }
  close(fd);
  if (used > static_cast<size_t>(status.st_size)) return ERROR_BADDB;
  text.resize(used);
  if (!ParseHive(text, kHiveNames[hive], root)) return ERROR_BADDB;
  return ERROR_SUCCESS;
}

int32_t WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t written = write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return ErrnoStatus(errno);
    }
    text.remove_prefix(static_cast<size_t>(written));
  }
  return ERROR_SUCCESS;
}

// Replaces the hive file: temporary file, fsync, rename. The caller holds the
// hive's lock, so the temporary's name is ours alone.
//
// The directory is not synced after the rename. The fsync before it is what
// keeps a torn or empty hive from ever being seen; a rename that a power
// loss undoes leaves the previous complete hive in place, which is harmless
// for every writer (the seed record's successor is lost, and every
// generation mixes in fresh operating-system entropy anyway). Syncing the
// directory as well doubled the cost of every write, and the random
// generator writes once per generation.
int32_t SaveHive(const std::string& directory, int hive, const StoredKey& root) {
  std::string text;
  if (!SerializeHive(root, kHiveNames[hive], &text)) return ERROR_OUTOFMEMORY;
  std::string path = HiveFile(directory, hive, ".reg");
  std::string temporary = HiveFile(directory, hive, ".reg.tmp");
  // A temporary left by a writer that died is ours to replace; O_EXCL after
  // the unlink refuses to follow anything planted there meanwhile.
  unlink(temporary.c_str());
  int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) return ErrnoStatus(errno);
  int32_t result = ERROR_SUCCESS;
  // The umask may only have removed bits, but the mode is part of the
  // contract, so set it outright.
  if (fchmod(fd, 0600) != 0) result = ErrnoStatus(errno);
  if (result == ERROR_SUCCESS) result = WriteAll(fd, text);
  if (result == ERROR_SUCCESS && fsync(fd) != 0) result = ErrnoStatus(errno);
  if (close(fd) != 0 && result == ERROR_SUCCESS) result = ErrnoStatus(errno);
  if (result == ERROR_SUCCESS && rename(temporary.c_str(), path.c_str()) != 0) {
    result = ErrnoStatus(errno);
  }
  if (result != ERROR_SUCCESS) unlink(temporary.c_str());
  return result;
}

// ---------------------------------------------------------------------------
// Locks

// One per hive. The recursive mutex makes the other threads of the process
// wait; `depth` counts the holder thread's nested acquisitions so that only
// the outermost one takes and drops the flock. `fd` and `directory` are
// touched only by the thread holding the mutex.
struct HiveLockState {
  std::recursive_mutex mutex;
  int depth = 0;
  int fd = -1;
  std::string directory;
};

HiveLockState& LockState(int hive) {
  static HiveLockState states[kHiveCount];
  return states[hive];
}

int32_t OpenAndLock(const std::string& directory, int hive, int* fd_out) {
  std::string path = HiveFile(directory, hive, ".lock");
  // The lock has its own file because the hive file is replaced by rename: a
  // flock on it would guard an inode that is no longer the hive.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0600);
  if (fd < 0) return ErrnoStatus(errno);
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    return ERROR_BADDB;
  }
  while (flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    int error = errno;
    close(fd);
    return ErrnoStatus(error);
  }
  *fd_out = fd;
  return ERROR_SUCCESS;
}

int32_t AcquireHive(int hive) {
  HiveLockState& state = LockState(hive);
  state.mutex.lock();
  if (state.depth == 0) {
    std::string directory;
    int32_t result = StoreDirectory(&directory);
    if (result == ERROR_SUCCESS) result = EnsureDirectory(directory);
    if (result == ERROR_SUCCESS) {
      // Nothing is written into a directory another user could write.
      struct stat status;
      result = stat(directory.c_str(), &status) == 0 ? CheckStoreFile(directory, status)
                                                     : ErrnoStatus(errno);
    }
    int fd = -1;
    if (result == ERROR_SUCCESS) result = OpenAndLock(directory, hive, &fd);
    if (result != ERROR_SUCCESS) {
      state.mutex.unlock();
      return result;
    }
    state.fd = fd;
    state.directory = std::move(directory);
  }
  ++state.depth;
  return ERROR_SUCCESS;
}

void ReleaseHive(int hive) {
  HiveLockState& state = LockState(hive);
  if (--state.depth == 0) {
    flock(state.fd, LOCK_UN);
    close(state.fd);
    state.fd = -1;
  }
  state.mutex.unlock();
}

// A read-modify-write of one hive: holds the lock, loads the hive, and finds
// the key of `handle`.
class HiveUpdate {
 public:
  explicit HiveUpdate(const KeyHandle& handle) : hive_(handle.hive) {
    status_ = AcquireHive(hive_);
    if (status_ != ERROR_SUCCESS) return;
    held_ = true;
    status_ = LoadHive(LockState(hive_).directory, hive_, &root_);
    if (status_ != ERROR_SUCCESS) return;
    key_ = FindKey(&root_, handle.path);
    if (key_ == nullptr) status_ = ERROR_KEY_DELETED;
  }
  ~HiveUpdate() {
    if (held_) ReleaseHive(hive_);
  }
  HiveUpdate(const HiveUpdate&) = delete;
  HiveUpdate& operator=(const HiveUpdate&) = delete;

  int32_t status() const { return status_; }
  StoredKey* root() { return &root_; }
  StoredKey* key() { return key_; }
  int32_t Save() { return SaveHive(LockState(hive_).directory, hive_, root_); }

 private:
  int hive_;
  bool held_ = false;
  int32_t status_ = ERROR_SUCCESS;
  StoredKey root_;
  StoredKey* key_ = nullptr;
};

// A read of one hive without the lock: the rename that replaces the file
// makes each read see one whole version.
class HiveSnapshot {
 public:
  explicit HiveSnapshot(const KeyHandle& handle) {
    std::string directory;
    status_ = StoreDirectory(&directory);
    if (status_ != ERROR_SUCCESS) return;
    status_ = LoadHive(directory, handle.hive, &root_);
    if (status_ != ERROR_SUCCESS) return;
    key_ = FindKey(&root_, handle.path);
    if (key_ == nullptr) status_ = ERROR_KEY_DELETED;
  }

  int32_t status() const { return status_; }
  StoredKey* key() { return key_; }

 private:
  int32_t status_ = ERROR_SUCCESS;
  StoredKey root_;
  StoredKey* key_ = nullptr;
};

std::string ValueName(const char* name) {
  return name == nullptr ? std::string() : std::string(name);
}

// Copies a value's type and data out, the way RegQueryValueExA does.
int32_t CopyValueOut(const StoredValue& value, uint32_t* type, uint8_t* data, uint32_t* data_size) {
  if (type != nullptr) *type = value.type;
  // Values are bounded by the hive file size, far below 4 GiB.
  uint32_t size = static_cast<uint32_t>(value.data.size());
  if (data != nullptr) {
    if (*data_size < size) {
      *data_size = size;
      return ERROR_MORE_DATA;
    }
    if (size != 0) std::memcpy(data, value.data.data(), size);
  }
  if (data_size != nullptr) *data_size = size;
  return ERROR_SUCCESS;
}

// Copies a name out, the way the enumeration functions do: the size counts
// the terminator on entry and not on return.
int32_t CopyNameOut(const std::string& name, char* buffer, uint32_t* size) {
  if (name.size() >= *size) return ERROR_MORE_DATA;
  std::memcpy(buffer, name.data(), name.size());
  buffer[name.size()] = '\0';
  *size = static_cast<uint32_t>(name.size());
  return ERROR_SUCCESS;
}

void ClearLastWriteTime(FILETIME* time) {
  if (time != nullptr) *time = FILETIME{0, 0};
}

}  // namespace

LONG RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD /*Reserved*/, LPSTR /*lpClass*/,
                     DWORD /*dwOptions*/, REGSAM samDesired,
                     const SECURITY_ATTRIBUTES* /*lpSecurityAttributes*/, HKEY* phkResult,
                     DWORD* lpdwDisposition) {
  if (phkResult == nullptr) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  if (lpSubKey == nullptr) return ERROR_INVALID_PARAMETER;
  KeyHandle parent;
  int32_t result = ResolveHandle(hKey, &parent);
  if (result != ERROR_SUCCESS) return result;
  if ((parent.access & KEY_CREATE_SUB_KEY) == 0) return ERROR_ACCESS_DENIED;
  std::vector<std::string> path = parent.path;
  result = AppendSubKeyPath(lpSubKey, &path);
  if (result != ERROR_SUCCESS) return result;

  HiveUpdate update(parent);
  if (update.status() != ERROR_SUCCESS) return update.status();
  KeyHandle opened{parent.hive, parent.path, samDesired, false};
  StoredKey* key = update.key();
  bool created = false;
  for (size_t i = parent.path.size(); i < path.size(); ++i) {
    auto found = key->subkeys.find(path[i]);
    if (found == key->subkeys.end()) {
      found = key->subkeys.emplace(path[i], std::make_unique<StoredKey>()).first;
      created = true;
    }
    opened.path.push_back(found->first);
    key = found->second.get();
  }
  if (created) {
    result = update.Save();
    if (result != ERROR_SUCCESS) return result;
  }
  *phkResult = NewHandle(std::move(opened));
  if (lpdwDisposition != nullptr) {
    *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  }
  return ERROR_SUCCESS;
}

LONG RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD /*ulOptions*/, REGSAM samDesired,
                   HKEY* phkResult) {
  if (phkResult == nullptr) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  KeyHandle parent;
  int32_t result = ResolveHandle(hKey, &parent);
  if (result != ERROR_SUCCESS) return result;
  std::vector<std::string> path;
  result = AppendSubKeyPath(lpSubKey, &path);
  if (result != ERROR_SUCCESS) return result;
  if (path.size() + parent.path.size() > kMaxKeyDepth) {
    return ERROR_BAD_PATHNAME;
  }
  if (path.empty() && parent.is_root) {
    *phkResult = hKey;
    return ERROR_SUCCESS;
  }
  HiveSnapshot snapshot(parent);
  if (snapshot.status() != ERROR_SUCCESS) return snapshot.status();
  KeyHandle opened{parent.hive, parent.path, samDesired, false};
  if (FindKey(snapshot.key(), path, &opened.path) == nullptr) {
    return ERROR_FILE_NOT_FOUND;
  }
  *phkResult = NewHandle(std::move(opened));
  return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY hKey) {
  if (RootHive(hKey) >= 0) return ERROR_SUCCESS;
  HandleTable& table = Handles();
  std::lock_guard<std::mutex> guard(table.mutex);
  if (table.handles.erase(reinterpret_cast<uintptr_t>(hKey)) == 0) {
    return ERROR_INVALID_HANDLE;
  }
  return ERROR_SUCCESS;
}

LONG RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, DWORD* lpReserved, DWORD* lpType, BYTE* lpData,
                      DWORD* lpcbData) {
  if (lpReserved != nullptr) return ERROR_INVALID_PARAMETER;
  if (lpData != nullptr && lpcbData == nullptr) return ERROR_INVALID_PARAMETER;
  KeyHandle handle;
  int32_t result = ResolveHandle(hKey, &handle);
  if (result != ERROR_SUCCESS) return result;
  if ((handle.access & KEY_QUERY_VALUE) == 0) return ERROR_ACCESS_DENIED;
  HiveSnapshot snapshot(handle);
  if (snapshot.status() != ERROR_SUCCESS) return snapshot.status();
  const auto& values = snapshot.key()->values;
  auto found = values.find(ValueName(lpValueName));
  if (found == values.end()) return ERROR_FILE_NOT_FOUND;
  return CopyValueOut(found->second, lpType, lpData, lpcbData);
}

LONG RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD /*Reserved*/, DWORD dwType,
                    const BYTE* lpData, DWORD cbData) {
  if (lpData == nullptr && cbData != 0) return ERROR_INVALID_PARAMETER;
  std::string name = ValueName(lpValueName);
  if (!IsValidValueName(name)) return ERROR_INVALID_PARAMETER;
  // Written as hex, such a value alone would overflow the hive file.
  if (cbData > kMaxHiveFileBytes / 2) return ERROR_OUTOFMEMORY;
  KeyHandle handle;
  int32_t result = ResolveHandle(hKey, &handle);
  if (result != ERROR_SUCCESS) return result;
  if ((handle.access & KEY_SET_VALUE) == 0) return ERROR_ACCESS_DENIED;
  HiveUpdate update(handle);
  if (update.status() != ERROR_SUCCESS) return update.status();
  StoredValue value;
  value.type = dwType;
  if (cbData != 0) value.data.assign(lpData, lpData + cbData);
  auto& values = update.key()->values;
  auto found = values.find(name);
  if (found == values.end()) {
    values.emplace(std::move(name), std::move(value));
  } else {
    // The name keeps the case it was first stored with.
    found->second = std::move(value);
  }
  return update.Save();
}

LONG RegDeleteValueA(HKEY hKey, LPCSTR lpValueName) {
  KeyHandle handle;
  int32_t result = ResolveHandle(hKey, &handle);
  if (result != ERROR_SUCCESS) return result;
  if ((handle.access & KEY_SET_VALUE) == 0) return ERROR_ACCESS_DENIED;
  HiveUpdate update(handle);
  if (update.status() != ERROR_SUCCESS) return update.status();
  if (update.key()->values.erase(ValueName(lpValueName)) == 0) {
    return ERROR_FILE_NOT_FOUND;
  }
  return update.Save();
}

LONG RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey) {
  if (lpSubKey == nullptr) return ERROR_INVALID_PARAMETER;
  KeyHandle handle;
  int32_t result = ResolveHandle(hKey, &handle);
  if (result != ERROR_SUCCESS) return result;
  std::vector<std::string> path = handle.path;
  result = AppendSubKeyPath(lpSubKey, &path);
  if (result != ERROR_SUCCESS) return result;
  if (path.empty()) return ERROR_ACCESS_DENIED;
  HiveUpdate update(handle);
  if (update.status() != ERROR_SUCCESS) return update.status();
  std::string name = std::move(path.back());
  path.pop_back();
  StoredKey* parent = FindKey(update.root(), path);
  if (parent == nullptr) return ERROR_FILE_NOT_FOUND;
  auto found = parent->subkeys.find(name);
  if (found == parent->subkeys.end()) return ERROR_FILE_NOT_FOUND;
  if (!found->second->subkeys.empty()) return ERROR_ACCESS_DENIED;
  parent->subkeys.erase(found);
  return update.Save();
}

LONG RegDeleteTreeA(HKEY hKey, LPCSTR lpSubKey) {
  KeyHandle handle;
  int32_t result = ResolveHandle(hKey, &handle);
  if (result != ERROR_SUCCESS) return result;
  std::vector<std::string> path;
  result = AppendSubKeyPath(lpSubKey, &path);
  if (result != ERROR_SUCCESS) return result;
  if (path.size() + handle.path.size() > kMaxKeyDepth) {
    return ERROR_BAD_PATHNAME;
  }
  HiveUpdate update(handle);
  if (update.status() != ERROR_SUCCESS) return update.status();
  if (path.empty()) {
    StoredKey* key = update.key();
    if (key->values.empty() && key->subkeys.empty()) return ERROR_SUCCESS;
    key->values.clear();
    key->subkeys.clear();
    return update.Save();
  }
  std::string name = std::move(path.back());
  path.pop_back();
  StoredKey* parent = FindKey(update.key(), path);
  if (parent == nullptr) return ERROR_FILE_NOT_FOUND;
  if (parent->subkeys.erase(name) == 0) return ERROR_FILE_NOT_FOUND;
  return update.Save();
}

LONG RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, DWORD* lpcchName, DWORD* lpReserved,
                   LPSTR lpClass, DWORD* lpcchClass, FILETIME* lpftLastWriteTime) {
  if (lpReserved != nullptr || lpName == nullptr || lpcchName == nullptr ||
      (lpClass != nullptr && lpcchClass == nullptr)) {
    return ERROR_INVALID_PARAMETER;
  }
  KeyHandle handle;
  int32_t result = ResolveHandle(hKey, &handle);
  if (result != ERROR_SUCCESS) return result;
  if ((handle.access & KEY_ENUMERATE_SUB_KEYS) == 0) return ERROR_ACCESS_DENIED;
  HiveSnapshot snapshot(handle);
  if (snapshot.status() != ERROR_SUCCESS) return snapshot.status();
  const auto& subkeys = snapshot.key()->subkeys;
  if (dwIndex >= subkeys.size()) return ERROR_NO_MORE_ITEMS;
  result = CopyNameOut(std::next(subkeys.begin(), dwIndex)->first, lpName, lpcchName);
  if (result != ERROR_SUCCESS) return result;
  if (lpClass != nullptr && *lpcchClass != 0) lpClass[0] = '\0';
  if (lpcchClass != nullptr) *lpcchClass = 0;
  ClearLastWriteTime(lpftLastWriteTime);
  return ERROR_SUCCESS;
}

LONG RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, DWORD* lpcchValueName,
                   DWORD* lpReserved, DWORD* lpType, BYTE* lpData, DWORD* lpcbData) {
  if (lpReserved != nullptr || lpValueName == nullptr || lpcchValueName == nullptr ||
      (lpData != nullptr && lpcbData == nullptr)) {
    return ERROR_INVALID_PARAMETER;
  }
  KeyHandle handle;
  int32_t result = ResolveHandle(hKey, &handle);
  if (result != ERROR_SUCCESS) return result;
  if ((handle.access & KEY_QUERY_VALUE) == 0) return ERROR_ACCESS_DENIED;
  HiveSnapshot snapshot(handle);
  if (snapshot.status() != ERROR_SUCCESS) return snapshot.status();
  const auto& values = snapshot.key()->values;
  if (dwIndex >= values.size()) return ERROR_NO_MORE_ITEMS;
  auto entry = std::next(values.begin(), dwIndex);
  result = CopyNameOut(entry->first, lpValueName, lpcchValueName);
  if (result != ERROR_SUCCESS) return result;
  return CopyValueOut(entry->second, lpType, lpData, lpcbData);
}

LONG RegQueryInfoKeyA(HKEY hKey, LPSTR lpClass, DWORD* lpcchClass, DWORD* lpReserved,
                      DWORD* lpcSubKeys, DWORD* lpcbMaxSubKeyLen, DWORD* lpcbMaxClassLen,
                      DWORD* lpcValues, DWORD* lpcbMaxValueNameLen, DWORD* lpcbMaxValueLen,
                      DWORD* lpcbSecurityDescriptor, FILETIME* lpftLastWriteTime) {
  if (lpReserved != nullptr || (lpClass != nullptr && lpcchClass == nullptr)) {
    return ERROR_INVALID_PARAMETER;
  }
  KeyHandle handle;
  int32_t result = ResolveHandle(hKey, &handle);
  if (result != ERROR_SUCCESS) return result;
  if ((handle.access & KEY_QUERY_VALUE) == 0) return ERROR_ACCESS_DENIED;
  HiveSnapshot snapshot(handle);
  if (snapshot.status() != ERROR_SUCCESS) return snapshot.status();
  const StoredKey& key = *snapshot.key();
  size_t longest_subkey = 0;
  for (const auto& entry : key.subkeys) {
    longest_subkey = std::max(longest_subkey, entry.first.size());
  }
  size_t longest_name = 0;
  size_t largest_data = 0;
  for (const auto& [name, value] : key.values) {
    longest_name = std::max(longest_name, name.size());
    largest_data = std::max(largest_data, value.data.size());
  }
  // Counts and sizes are bounded by the hive limits, far below 4 Gi.
  if (lpClass != nullptr && *lpcchClass != 0) lpClass[0] = '\0';
  if (lpcchClass != nullptr) *lpcchClass = 0;
  if (lpcSubKeys != nullptr) {
    *lpcSubKeys = static_cast<uint32_t>(key.subkeys.size());
  }
  if (lpcbMaxSubKeyLen != nullptr) {
    *lpcbMaxSubKeyLen = static_cast<uint32_t>(longest_subkey);
  }
  if (lpcbMaxClassLen != nullptr) *lpcbMaxClassLen = 0;
  if (lpcValues != nullptr) *lpcValues = static_cast<uint32_t>(key.values.size());
  if (lpcbMaxValueNameLen != nullptr) {
    *lpcbMaxValueNameLen = static_cast<uint32_t>(longest_name);
  }
  if (lpcbMaxValueLen != nullptr) {
    *lpcbMaxValueLen = static_cast<uint32_t>(largest_data);
  }
  if (lpcbSecurityDescriptor != nullptr) *lpcbSecurityDescriptor = 0;
  ClearLastWriteTime(lpftLastWriteTime);
  return ERROR_SUCCESS;
}

std::string RegistryHivePath(HKEY hKey) {
  KeyHandle handle;
  if (ResolveHandle(hKey, &handle) != ERROR_SUCCESS) return std::string();
  std::string directory;
  if (StoreDirectory(&directory) != ERROR_SUCCESS) return std::string();
  return HiveFile(directory, handle.hive, ".reg");
}

RefusedPath RegistryStoreRefusal() {
  std::string directory;
  if (StoreDirectory(&directory) != ERROR_SUCCESS) return {};
  struct stat status;
  if (stat(directory.c_str(), &status) != 0) return {};
  RefusedPath refused = CheckTrust(directory, status);
  for (int hive = 0; hive < kHiveCount && refused.empty(); ++hive) {
    const std::string path = HiveFile(directory, hive, ".reg");
    if (stat(path.c_str(), &status) == 0) refused = CheckTrust(path, status);
  }
  return refused;
}

RegistryLock::RegistryLock(HKEY hive) {
  KeyHandle handle;
  status_ = ResolveHandle(hive, &handle);
  if (status_ != ERROR_SUCCESS) return;
  status_ = AcquireHive(handle.hive);
  if (status_ == ERROR_SUCCESS) hive_index_ = handle.hive;
}

RegistryLock::~RegistryLock() {
  if (status_ == ERROR_SUCCESS) ReleaseHive(hive_index_);
}

}  // namespace orrery::platform
