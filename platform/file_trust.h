// File trust: who may have written a file before the store reads it or the
// loader runs it.
//
// The store's hive files name the libraries that object creation loads, so
// a hive, the store's directory, a library and the library's directory are
// trusted only when no other user could have written them: each must be
// owned by the effective user or by root, and must not be writable by its
// group or by others (a sticky, world-writable directory such as /tmp is
// refused too: anyone may add files there). What fails the rule is refused
// with ERROR_ACCESS_DENIED, never read or loaded.
//
// A refusal is recorded for the calling thread (LastRefusedPath), so that a
// tool can tell its user which path to fix and how.
#ifndef ORRERY_PLATFORM_FILE_TRUST_H_
#define ORRERY_PLATFORM_FILE_TRUST_H_

#include <sys/stat.h>

#include <string>

namespace orrery::platform {

// RefusedPath: a path that failed the rule, why, and the command that
// fixes it. All empty when nothing was refused.
struct RefusedPath {
  std::string path;
  // "is owned by uid 65534, neither the effective user (uid 0) nor root",
  // "is writable by its group or by others (mode 1777)".
  std::string reason;
  // "chmod go-w '/tmp/store'", "chown 0 '/tmp/store/HKCR.reg'".
  std::string fix;

  bool empty() const { return path.empty(); }
  // Describe: "<path> <reason>; fix: <fix>".
  std::string Describe() const;
};

// UntrustedReason gives why a file with `status` (from stat or fstat) fails
// the rule, or an empty text when it passes.
std::string UntrustedReason(const struct stat& status);

// CheckTrust applies the rule to `status`, which describes `path`: an empty
// RefusedPath when it passes; otherwise the refusal, also recorded as the
// thread's last refusal.
RefusedPath CheckTrust(const std::string& path, const struct stat& status);

// LastRefusedPath gives the calling thread's most recent refusal by the
// store or the loader (empty when there was none); ClearRefusedPath forgets
// it.
RefusedPath LastRefusedPath();
void ClearRefusedPath();

}  // namespace orrery::platform

#endif  // ORRERY_PLATFORM_FILE_TRUST_H_
