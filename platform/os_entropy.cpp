#include "platform/os_entropy.h"

#include <sys/random.h>

#include <cerrno>

namespace orrery::platform {

bool ReadOsEntropy(std::span<uint8_t> out) {
  size_t filled = 0;
  while (filled < out.size()) {
    const ssize_t got = getrandom(out.data() + filled, out.size() - filled, 0);
    if (got < 0 && errno == EINTR) continue;
    // getrandom never returns 0 for a non-empty request; treating it as a
    // failure keeps the loop finite whatever the kernel does.
    if (got <= 0) return false;
    filled += static_cast<size_t>(got);
  }
  return true;
}

}  // namespace orrery::platform
