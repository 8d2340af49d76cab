/*
 * Decides whether a file described by stat may be trusted: its owner must be the effective user or
 * root, and neither group nor others may write it. CheckTrust turns a failure into a RefusedPath
 * with a reason and a shell fix, storing it in a thread-local slot that LastRefusedPath copies and
 * ClearRefusedPath resets; a pass leaves the slot as it was.
 */
#include "platform/file_trust.h"

#include <unistd.h>

#include <cstdio>

namespace orrery::platform {
namespace {

thread_local RefusedPath last_refusal;

// Quotes a path for a POSIX shell, so that the fix can be pasted as it is.
std::string ShellQuoted(const std::string& path) {
  std::string quoted = "'";
  for (char c : path) {
    if (c == '\'') {
      // Closes the quote, adds an escaped quote and reopens, so it's becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}

bool OwnerTrusted(const struct stat& status) {
  return status.st_uid == geteuid() || status.st_uid == 0;
}

bool ModeTrusted(const struct stat& status) { return (status.st_mode & (S_IWGRP | S_IWOTH)) == 0; }

}  // namespace

std::string RefusedPath::Describe() const {
  if (empty()) return {};
  return path + " " + reason + "; fix: " + fix;
}

std::string UntrustedReason(const struct stat& status) {
  char text[128];
  if (!OwnerTrusted(status)) {
    std::snprintf(text, sizeof text,
                  "is owned by uid %u, neither the effective user (uid %u) nor root",
                  static_cast<unsigned>(status.st_uid), static_cast<unsigned>(geteuid()));
    return text;
  }
  if (!ModeTrusted(status)) {
    std::snprintf(text, sizeof text, "is writable by its group or by others (mode %04o)",
                  static_cast<unsigned>(status.st_mode & 07777));
    return text;
  }
  return {};
}

RefusedPath CheckTrust(const std::string& path, const struct stat& status) {
  RefusedPath refused;
  refused.reason = UntrustedReason(status);
  if (refused.reason.empty()) return refused;
  refused.path = path;
  if (!OwnerTrusted(status)) {
    // Only root can give a file away; anyone else replaces it with their own.
    refused.fix = geteuid() == 0
                      ? "chown 0 " + ShellQuoted(path)
                      : "remove " + ShellQuoted(path) + " and create it again as yourself";
    // A wrong owner and a wrong mode chain both steps into one fix.
    if (!ModeTrusted(status)) refused.fix += ", then chmod go-w " + ShellQuoted(path);
  } else {
    refused.fix = "chmod go-w " + ShellQuoted(path);
  }
  last_refusal = refused;
  return refused;
}

RefusedPath LastRefusedPath() { return last_refusal; }

void ClearRefusedPath() { last_refusal = RefusedPath(); }

}  // namespace orrery::platform
