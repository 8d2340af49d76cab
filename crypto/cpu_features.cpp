#include "crypto/cpu_features.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace orrery {

namespace {

CpuFeatures ReadCpuFeatures() {
  CpuFeatures features;
#if defined(__x86_64__) || defined(__i386__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return features;
  features.ssse3 = (ecx & (1u << 9)) != 0;
  features.sse41 = (ecx & (1u << 19)) != 0;
  // AVX instructions fault unless the system has enabled the saving of the
  // XMM and YMM registers (XCR0 bits 1 and 2), which OSXSAVE lets us read.
  const bool osxsave = (ecx & (1u << 27)) != 0;
  const bool avx = (ecx & (1u << 28)) != 0;
  // AVX-512 needs, besides, the opmask registers and both halves of the
  // upper ZMM state (XCR0 bits 5, 6 and 7).
  bool avx512_state = false;
  if (osxsave && avx) {
    unsigned xcr0_low = 0, xcr0_high = 0;
    __asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
    features.avx = (xcr0_low & 6u) == 6u;
    avx512_state = (xcr0_low & 0xe6u) == 0xe6u;
  }
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return features;
  features.bmi1 = (ebx & (1u << 3)) != 0;
  features.bmi2 = (ebx & (1u << 8)) != 0;
  features.adx = (ebx & (1u << 19)) != 0;
  features.sha = (ebx & (1u << 29)) != 0;
  features.avx512f = avx512_state && (ebx & (1u << 16)) != 0;
  features.avx512bw = avx512_state && (ebx & (1u << 30)) != 0;
#endif
  return features;
}

CpuFeatures& Features() {
  static CpuFeatures features = ReadCpuFeatures();
  return features;
}

}  // namespace

const CpuFeatures& GetCpuFeatures() { return Features(); }

void OverrideCpuFeatures(const CpuFeatures& features) { Features() = features; }

}  // namespace orrery
