// A library that exports DllGetClassObject and nothing else: the loader's
// tests copy it around to see which copies the loader agrees to load. It
// answers every request with CLASS_E_CLASSNOTAVAILABLE, so a load shows.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) int32_t DllGetClassObject(const void*,
                                                                            const void*,
                                                                            void** ppv) {
  if (ppv != nullptr) *ppv = nullptr;
  return static_cast<int32_t>(0x80040111u);
}
