#include "platform/file_access.h"

#include <fcntl.h>

#include <cerrno>
#include <string>

#include "platform/code_page.h"

namespace orrery::platform {

// O_NONBLOCK: opening a FIFO must not wait for a writer before the caller's
// type check refuses it.
int OpenAnsiPathForReading(const char* ansi_path) {
  if (ansi_path == nullptr) {
    errno = EINVAL;
    return -1;
  }
  const std::string path = AnsiPathToFileSystem(ansi_path);
  return open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

}  // namespace orrery::platform
