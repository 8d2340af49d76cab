// A library that exports DllGetClassObject and nothing else: the loader's
// tests copy it around to see which copies the loader agrees to load. It
// answers every request with CLASS_E_CLASSNOTAVAILABLE, so a load shows.
#include "platform/com.h"

extern "C" __attribute__((visibility("default"))) orrery::platform::HRESULT DllGetClassObject(
    orrery::platform::REFCLSID, orrery::platform::REFIID, void** ppv) {
  if (ppv != nullptr) *ppv = nullptr;
  return orrery::platform::CLASS_E_CLASSNOTAVAILABLE;
}
