// Operating-system services on Windows: entropy from the system's
// preferred generator, and files opened by ANSI path in binary mode.
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdint>
#include <span>

#include "platform/file_access.h"
#include "platform/os_entropy.h"
#include "platform/windows/windows_headers.h"

// After the system headers: bcrypt.h needs their types.
#include <bcrypt.h>

namespace orrery::platform {

bool ReadOsEntropy(std::span<uint8_t> out) {
  // BCryptGenRandom takes a 32-bit count; larger requests go in pieces.
  size_t filled = 0;
  while (filled < out.size()) {
    const ::ULONG piece = static_cast<::ULONG>(std::min<size_t>(out.size() - filled, 1u << 30));
    if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, out.data() + filled, piece,
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
      return false;
    }
    filled += piece;
  }
  return true;
}

// The C runtime takes the name as ANSI bytes, as the file API does; binary
// mode keeps every byte, and the handle is not inherited by child processes.
int OpenAnsiPathForReading(const char* ansi_path) {
  if (ansi_path == nullptr) return -1;
  return ::_open(ansi_path, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

}  // namespace orrery::platform
