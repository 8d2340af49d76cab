// OS entropy: random bytes from the operating system's generator (getrandom
// here, the system's preferred generator on Windows). The random generator
// mixes them into every generation.
#ifndef ORRERY_PLATFORM_OS_ENTROPY_H_
#define ORRERY_PLATFORM_OS_ENTROPY_H_

#include <cstdint>
#include <span>

namespace orrery::platform {

// ReadOsEntropy fills `out` completely, or gives false (the bytes are then
// unspecified). May block until the system's generator is seeded.
[[nodiscard]] bool ReadOsEntropy(std::span<uint8_t> out);

}  // namespace orrery::platform

#endif  // ORRERY_PLATFORM_OS_ENTROPY_H_
