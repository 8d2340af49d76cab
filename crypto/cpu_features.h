// CpuFeatures: the instruction-set extensions this processor offers, read
// once with CPUID. Code that has a faster form for some extension compiles
// that form with a function-level target attribute and picks it here at run
// time, so the build itself needs no machine flags.
#ifndef ORRERY_CRYPTO_CPU_FEATURES_H_
#define ORRERY_CRYPTO_CPU_FEATURES_H_

namespace orrery {

struct CpuFeatures {
  bool ssse3 = false;
  bool sse41 = false;
  bool avx = false;   // AVX, and the system saves the vector registers
  bool bmi1 = false;  // ANDN
  bool bmi2 = false;  // MULX, RORX, SHRX
  bool adx = false;   // ADCX, ADOX
  bool sha = false;   // SHA-1 and SHA-256 instructions

  // AVX-512, each only where the system also saves the 512-bit registers.
  bool avx512f = false;   // the foundation
  bool avx512bw = false;  // byte and word instructions
};

// GetCpuFeatures: the features of the running processor; all false on
// processors other than x86.
const CpuFeatures& GetCpuFeatures();

// OverrideCpuFeatures: makes GetCpuFeatures report `features` instead. For
// checks run under an emulator whose CPUID hides extensions the processor
// has and the emulator executes (the constant-time check under Valgrind);
// call it first, before any digest or arithmetic, since the dispatchers
// keep their first answer. Naming a feature the processor lacks makes the
// code using it fault.
void OverrideCpuFeatures(const CpuFeatures& features);

}  // namespace orrery

#endif  // ORRERY_CRYPTO_CPU_FEATURES_H_
