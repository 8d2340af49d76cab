#include "component/tool_object.h"

#include <atomic>
#include <new>

namespace orrery {

using platform::CLASS_E_NOAGGREGATION;
using platform::E_NOINTERFACE;
using platform::E_OUTOFMEMORY;
using platform::E_POINTER;
using platform::FAILED;
using platform::IID_IDispatch;
using platform::IID_IObjectSafety;
using platform::IID_IUnknown;
using platform::IUnknown;
using platform::S_OK;

namespace {
// Objects of different apartments share this count.
std::atomic<int32_t> live_objects{0};
}  // namespace

CLodestar::CLodestar(IUnknown* outer)
    : controlling_unknown_(outer != nullptr ? outer : static_cast<IUnknown*>(&inner_)) {
  live_objects.fetch_add(1, std::memory_order_relaxed);
}

CLodestar::~CLodestar() { live_objects.fetch_sub(1, std::memory_order_relaxed); }

int32_t CLodestar::LiveObjects() { return live_objects.load(std::memory_order_relaxed); }

CLodestar::HRESULT CLodestar::Create(IUnknown* outer, REFIID riid, void** ppvObject) {
  if (ppvObject == nullptr) {
    return E_POINTER;
  }
  *ppvObject = nullptr;
  // An aggregating outer object must hold the inner IUnknown, nothing else.
  if (outer != nullptr && riid != IID_IUnknown) {
    return CLASS_E_NOAGGREGATION;
  }
  auto* object = new (std::nothrow) CLodestar(outer);
  if (object == nullptr) {
    return E_OUTOFMEMORY;
  }
  // The count starts at 0: a reference taken and dropped around the query
  // destroys the object if the query fails.
  object->inner_.AddRef();
  HRESULT hr = object->inner_.QueryInterface(riid, ppvObject);
  object->inner_.Release();
  return hr;
}

// ------------------------------------------------------------ InnerUnknown

CLodestar::HRESULT CLodestar::InnerUnknown::QueryInterface(REFIID riid, void** ppvObject) {
  if (ppvObject == nullptr) {
    return E_POINTER;
  }
  if (riid == IID_IUnknown) {
    *ppvObject = static_cast<IUnknown*>(this);
  } else if (riid == IID_ILodestar || riid == IID_IDispatch) {
    *ppvObject = static_cast<ILodestar*>(owner_);
  } else if (riid == IID_IObjectSafety) {
    *ppvObject = static_cast<platform::IObjectSafety*>(owner_);
  } else {
    *ppvObject = nullptr;
    return E_NOINTERFACE;
  }
  // The reference goes through the interface handed out, so that an
  // aggregated object's interfaces count on the outer object.
  static_cast<IUnknown*>(*ppvObject)->AddRef();
  return S_OK;
}

CLodestar::ULONG CLodestar::InnerUnknown::AddRef() { return ++owner_->reference_count_; }

CLodestar::ULONG CLodestar::InnerUnknown::Release() {
  const ULONG remaining = --owner_->reference_count_;
  if (remaining == 0) {
    delete owner_;
  }
  return remaining;
}

// --------------------------------------------------------------- IUnknown

CLodestar::HRESULT CLodestar::QueryInterface(REFIID riid, void** ppvObject) {
  return controlling_unknown_->QueryInterface(riid, ppvObject);
}

CLodestar::ULONG CLodestar::AddRef() { return controlling_unknown_->AddRef(); }

CLodestar::ULONG CLodestar::Release() { return controlling_unknown_->Release(); }

}  // namespace orrery
