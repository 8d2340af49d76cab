// ClassFactory: the class object that the module hands out for a creatable
// class.
#ifndef ORRERY_COMPONENT_CLASS_FACTORY_H_
#define ORRERY_COMPONENT_CLASS_FACTORY_H_

#include <atomic>

#include "platform/automation.h"
#include "platform/com.h"

namespace orrery {

// ClassFactory answers QueryInterface for IUnknown and IClassFactory.
//
// The module keeps the factory it caches by the reference the factory is
// made with. References beyond that one are the callers': when the first
// of them is taken, `on_first_caller_reference` runs, and when the last is
// given back, `on_last_caller_reference` runs (the module counts a held
// factory as one lock, however many references are held). Its counts may be
// used from any thread.
class ClassFactory final : public platform::IClassFactory {
 public:
  using InstanceCreator = platform::HRESULT (*)(platform::IUnknown* outer, platform::REFIID riid,
                                                void** object);
  using Hook = void (*)();

  // The new factory holds one reference, its owner's.
  ClassFactory(InstanceCreator create_instance, Hook on_first_caller_reference,
               Hook on_last_caller_reference, Hook lock_server, Hook unlock_server);
  ClassFactory(const ClassFactory&) = delete;
  ClassFactory& operator=(const ClassFactory&) = delete;

  platform::HRESULT STDMETHODCALLTYPE QueryInterface(platform::REFIID riid, void** object) override;
  platform::ULONG STDMETHODCALLTYPE AddRef() override;
  platform::ULONG STDMETHODCALLTYPE Release() override;

  // CreateInstance: E_POINTER for a null `object` (otherwise set to null
  // first); CLASS_E_NOAGGREGATION for an outer object with any interface
  // but IUnknown; else what the instance creator gives (E_OUTOFMEMORY,
  // E_NOINTERFACE, ...).
  platform::HRESULT STDMETHODCALLTYPE CreateInstance(platform::IUnknown* outer,
                                                     platform::REFIID riid, void** object) override;
  // LockServer runs the lock hook for TRUE and the unlock hook for FALSE;
  // S_OK.
  platform::HRESULT STDMETHODCALLTYPE LockServer(platform::BOOL lock) override;

 private:
  ~ClassFactory() = default;

  std::atomic<platform::ULONG> references_{1};
  InstanceCreator create_instance_;
  Hook on_first_caller_reference_;
  Hook on_last_caller_reference_;
  Hook lock_server_;
  Hook unlock_server_;
};

}  // namespace orrery

#endif  // ORRERY_COMPONENT_CLASS_FACTORY_H_
