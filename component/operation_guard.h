// The boundary every operation of the tool object runs inside: no C++
// exception may cross into the automation caller, which knows only
// HRESULTs.
#ifndef ORRERY_COMPONENT_OPERATION_GUARD_H_
#define ORRERY_COMPONENT_OPERATION_GUARD_H_

#include <new>

#include "platform/automation.h"

namespace orrery {

// GuardOperation runs `body` (returning an HRESULT) and turns an exception
// into a failed call: std::bad_alloc into E_OUTOFMEMORY, anything else into
// E_UNEXPECTED. Out-parameters are written only after the work that can
// fail, so a failed call leaves them as they were.
template <typename Body>
platform::HRESULT GuardOperation(Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return platform::E_OUTOFMEMORY;
  } catch (...) {
    return platform::E_UNEXPECTED;
  }
}

}  // namespace orrery

#endif  // ORRERY_COMPONENT_OPERATION_GUARD_H_
