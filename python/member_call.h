// One member call, the same for both ways of reaching the object: Python
// arguments matched to the member's [in] parameters and converted, the call
// made with the GIL released, the [out, retval] value as the result and
// the other [out] values after it in a tuple, a failed HRESULT raised as
// orrery.ComError.
#ifndef ORRERY_PYTHON_MEMBER_CALL_H_
#define ORRERY_PYTHON_MEMBER_CALL_H_

#include <pybind11/pybind11.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "component/type_library_description.h"
#include "platform/automation.h"
#include "platform/com.h"
#include "python/variant_values.h"

namespace orrery::python {

struct ParameterSignature {
  std::string name;
  ParameterDirection direction;
  // For [out] parameters the type pointed to.
  platform::VARTYPE type;
};

// MemberSignature: what the type information says of one member.
struct MemberSignature {
  std::string name;
  platform::DISPID dispatch_id = 0;
  bool is_property = false;
  std::string help_string;
  // In declaration order, the [out, retval] parameter (always last) included.
  std::vector<ParameterSignature> parameters;

  std::vector<const ParameterSignature*> Inputs() const;
  size_t OutputCount() const;
  // Doc: the Python signature line, then the help string.
  std::string Doc() const;
};

MemberSignature SignatureOf(const MemberDescription& member);

// CallFrame: the VARIANTs of one call. `inputs` and `outputs` follow the
// declaration order of the [in] and the [out] (not retval) parameters.
struct CallFrame {
  std::vector<OwnedVariant> inputs;
  std::vector<OwnedVariant> outputs;
  OwnedVariant retval;

  platform::VARIANT In(size_t i) { return *inputs.at(i); }
  int32_t InInteger(size_t i) { return (*inputs.at(i)).lVal; }
  platform::VARIANT* Out(size_t i) { return outputs.at(i).get(); }
  int32_t* OutInteger(size_t i) {
    platform::VARIANT* out = outputs.at(i).get();
    out->vt = platform::VT_I4;
    return &out->lVal;
  }
  int32_t* Status() {
    retval.get()->vt = platform::VT_I4;
    return &retval.get()->lVal;
  }
  platform::VARIANT* Value() { return retval.get(); }
};

// CallFailure: what a failed call tells beyond its HRESULT (dispatch fills
// it from EXCEPINFO).
struct CallFailure {
  std::u16string source;
  std::u16string description;
};

// Invoker makes the call. It runs without the GIL, under the object's lock.
using Invoker = std::function<platform::HRESULT(CallFrame&, CallFailure&)>;

// CallMember matches `args` and `kwargs` to the member's [in] parameters
// (keywords by parameter name, case-insensitively), converts them, runs
// `invoke` and converts the results. Raises TypeError for a missing,
// surplus or unconvertible argument, ComError for a failed HRESULT.
py::object CallMember(const MemberSignature& member, const py::args& args, const py::kwargs& kwargs,
                      std::mutex& object_lock, const Invoker& invoke);

// ComError: the exception type, made once by the module.
py::handle ComErrorType();
void MakeComErrorType(py::module_& module);

// RaiseComError raises ComError for `hresult` (reported as its unsigned
// 32-bit pattern) from `member` (empty: none).
[[noreturn]] void RaiseComError(platform::HRESULT hresult, const std::string& member,
                                const CallFailure& failure = {});

// ToLower folds ASCII letters, as member names compare.
std::string ToLower(std::string text);

}  // namespace orrery::python

#endif  // ORRERY_PYTHON_MEMBER_CALL_H_
