/*
 * Implements a class object whose work is done by five function pointers taken at construction.
 * The reference count starts at one for the owner. AddRef runs the first-caller hook on the step
 * from one to two, Release runs the last-caller hook on the step from two to one, and the object
 * deletes itself at zero. QueryInterface answers only IUnknown and IClassFactory and counts its
 * answer through AddRef. CreateInstance checks its pointer and aggregation before calling the
 * creator, and LockServer forwards to one of two hooks.
 */
#include "component/class_factory.h"

namespace orrery {

using platform::HRESULT;
using platform::IID_IClassFactory;
using platform::IID_IUnknown;
using platform::S_OK;
using platform::ULONG;

ClassFactory::ClassFactory(InstanceCreator create_instance, Hook on_first_caller_reference,
                           Hook on_last_caller_reference, Hook lock_server, Hook unlock_server)
    : create_instance_(create_instance),
      on_first_caller_reference_(on_first_caller_reference),
      on_last_caller_reference_(on_last_caller_reference),
      lock_server_(lock_server),
      unlock_server_(unlock_server) {}

HRESULT ClassFactory::QueryInterface(platform::REFIID riid, void** object) {
  if (object == nullptr) {
    return platform::E_POINTER;
  }
  if (riid != IID_IUnknown && riid != IID_IClassFactory) {
    *object = nullptr;
    return platform::E_NOINTERFACE;
  }
  *object = static_cast<platform::IClassFactory*>(this);
  AddRef();
  return S_OK;
}

ULONG ClassFactory::AddRef() {
  const ULONG count = references_.fetch_add(1, std::memory_order_relaxed) + 1;
  // 2: the owner's reference and now the first caller's.
  if (count == 2) {
    on_first_caller_reference_();
  }
  return count;
}

ULONG ClassFactory::Release() {
  // Acquire-release ordering makes the other holders' last uses visible before the delete at zero.
  const ULONG count = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (count == 1) {
    on_last_caller_reference_();
  } else if (count == 0) {
    delete this;
  }
  return count;
}

HRESULT ClassFactory::CreateInstance(platform::IUnknown* outer, platform::REFIID riid,
                                     void** object) {
  if (object == nullptr) {
    return platform::E_POINTER;
  }
  *object = nullptr;
  // An aggregating outer object must take the inner IUnknown, nothing else.
  if (outer != nullptr && riid != IID_IUnknown) {
    return platform::CLASS_E_NOAGGREGATION;
  }
  return create_instance_(outer, riid, object);
}

HRESULT ClassFactory::LockServer(platform::BOOL lock) {
  if (lock) {
    lock_server_();
  } else {
    unlock_server_();
  }
  return S_OK;
}

}  // namespace orrery
