/*
 * Turns a member's type description into a call signature and a Python docstring, matches Python
 * call arguments to the member's [in] parameters, and converts them into a CallFrame of VARIANTs.
 * It then runs the caller's Invoker with the GIL released and under the object's lock, and
 * converts the [out, retval] value and the other [out] values back to Python. A failed HRESULT
 * becomes an orrery.ComError whose message and attributes are built here. MakeComErrorType must
 * run before RaiseComError, because the exception type stays null until then.
 */
#include "python/member_call.h"

#include <cstdio>
#include <utility>

#include "platform/loader.h"
#include "platform/status_codes.h"

namespace orrery::python {

using platform::HRESULT;

// Only the 26 ASCII capitals are folded; every other byte, including each byte of a multi-byte
// UTF-8 letter, stays as it is, so non-ASCII names match only when spelled identically.
std::string ToLower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The pointers point into `parameters`, so they are valid only while this signature lives and its
// vector is left unchanged; CallMember holds the signature as const for the whole call.
std::vector<const ParameterSignature*> MemberSignature::Inputs() const {
  std::vector<const ParameterSignature*> inputs;
  for (const ParameterSignature& parameter : parameters) {
    if (parameter.direction == ParameterDirection::kIn) inputs.push_back(&parameter);
  }
  return inputs;
}

// Only kOut parameters are counted; this number sizes CallFrame.outputs and the tuple that
// CallMember returns after the result.
size_t MemberSignature::OutputCount() const {
  size_t count = 0;
  for (const ParameterSignature& parameter : parameters) {
    if (parameter.direction == ParameterDirection::kOut) ++count;
  }
  return count;
}

namespace {

// An [in] VARIANT lists what ToVariant accepts, and an [out] VARIANT lists what FromVariant can
// give back; every other type is shown as int.
const char* PythonType(const ParameterSignature& parameter) {
  if (parameter.direction == ParameterDirection::kIn) {
    return parameter.type == platform::VT_VARIANT ? "bytes | str | int" : "int";
  }
  return parameter.type == platform::VT_VARIANT ? "bytes | str | None" : "int";
}

}  // namespace

// For a method M with an [in] VARIANT parameter a and one [out] parameter of another type, the
// line is "M(a: bytes | str | int) -> tuple[int, int]", then a blank line and the help string; a
// property skips the parenthesised list.
std::string MemberSignature::Doc() const {
  std::string line = name;
  if (!is_property) {
    line += "(";
    for (const ParameterSignature* input : Inputs()) {
      // The last character is '(' only right after the opening parenthesis, so commas go between
      // parameters and never before the first.
      if (line.back() != '(') line += ", ";
      line += input->name + ": " + PythonType(*input);
    }
    line += ")";
  }
  // A property's form is in its name: der* are DER bytes, bstr* texts.
  const std::string value = !is_property ? "int" : name.starts_with("der") ? "bytes" : "str";
  // Without [out] parameters the call returns the bare value, matching CallMember's early return.
  if (OutputCount() == 0) {
    line += " -> " + value;
  } else {
    line += " -> tuple[" + value;
    for (const ParameterSignature& parameter : parameters) {
      if (parameter.direction == ParameterDirection::kOut) {
        line += std::string(", ") + PythonType(parameter);
      }
    }
    line += "]";
  }
  return line + "\n\n" + help_string;
}

// Only property-get members become properties; every other kind is described as a method.
// Parameters are copied in declaration order, which CallFrame's input and output indices rely on.
MemberSignature SignatureOf(const MemberDescription& member) {
  MemberSignature signature;
  signature.name = member.name;
  signature.dispatch_id = member.dispatch_id;
  signature.is_property = member.kind == MemberKind::kPropertyGet;
  signature.help_string = member.help_string;
  for (const ParameterDescription& parameter : member.parameters) {
    signature.parameters.push_back({parameter.name, parameter.direction, parameter.type});
  }
  return signature;
}

// ------------------------------------------------------------------ errors

namespace {

// Null until MakeComErrorType succeeds; after that the module holds the reference that keeps it
// alive.
PyObject* com_error_type = nullptr;

// A null result for codes not listed lets Meaning fall back to its generic text.
const char* HresultName(uint32_t code) {
  switch (static_cast<HRESULT>(code)) {
    case platform::E_NOTIMPL: return "not implemented";
    case platform::E_NOINTERFACE: return "no such interface";
    case platform::E_POINTER: return "null pointer";
    case platform::E_FAIL: return "unspecified failure";
    case platform::E_UNEXPECTED: return "unexpected failure";
    case platform::E_ACCESSDENIED: return "access denied";
    case platform::DISP_E_MEMBERNOTFOUND: return "member not found";
    case platform::DISP_E_TYPEMISMATCH: return "type mismatch";
    case platform::DISP_E_UNKNOWNNAME: return "unknown name";
    case platform::DISP_E_NONAMEDARGS: return "no named arguments";
    case platform::DISP_E_BADVARTYPE: return "bad variant type";
    case platform::DISP_E_EXCEPTION: return "exception occurred";
    case platform::DISP_E_BADPARAMCOUNT: return "invalid number of parameters";
    case platform::TYPE_E_LIBNOTREGISTERED: return "the type library is not registered";
    case platform::REGDB_E_CLASSNOTREG: return "class not registered";
    case platform::CLASS_E_CLASSNOTAVAILABLE: return "class not available";
    case platform::CO_E_CLASSSTRING: return "invalid class string";
    case platform::CO_E_DLLNOTFOUND: return "the class's library cannot be loaded";
    case platform::CO_E_ERRORINDLL: return "the class's library lacks the server entry points";
    default: return nullptr;
  }
}

}  // namespace

py::handle ComErrorType() { return com_error_type; }

// If creation fails, the pending Python error is rethrown and com_error_type stays null. The class
// attributes default to None, so all four can be read on any instance.
void MakeComErrorType(py::module_& module) {
  com_error_type = PyErr_NewExceptionWithDoc(
      "orrery.ComError",
      "A member call that failed with an HRESULT.\n\n"
      "hresult: the HRESULT as an unsigned 32-bit number; member: the member's name (None "
      "outside a member); source, description: the exception information that dispatch "
      "reported (None for direct calls).",
      PyExc_Exception, nullptr);
  if (com_error_type == nullptr) throw py::error_already_set();
  py::handle type(com_error_type);
  for (const char* attribute : {"hresult", "member", "source", "description"}) {
    type.attr(attribute) = py::none();
  }
  // The module keeps the type alive for the life of the process.
  module.add_object("ComError", type);
}

// The status table is consulted first, so a code found in both tables gets its status name; the
// result is never empty.
std::string Meaning(uint32_t code) {
  if (const char* name = StatusName(code)) return name;
  if (const char* name = HresultName(code)) return name;
  return "unknown status";
}

// For member M, a code whose Meaning is X and a description D, the message is "M: 0x80004005 (X):
// D"; with no member the "M: " prefix is dropped.
void RaiseComError(HRESULT hresult, const std::string& member, const CallFailure& failure) {
  const auto code = static_cast<uint32_t>(hresult);
  char hex[16];
  // The cast to unsigned makes a negative HRESULT print as its 32-bit pattern. "0x" plus eight
  // digits plus the terminator fits in 16 bytes.
  std::snprintf(hex, sizeof hex, "0x%08x", code);
  std::string message =
      (member.empty() ? std::string() : member + ": ") + hex + " (" + Meaning(code) + ")";
  py::object source = py::none();
  py::object description = py::none();
  if (!failure.source.empty()) source = FromUtf16(failure.source.data(), failure.source.size());
  if (!failure.description.empty()) {
    description = FromUtf16(failure.description.data(), failure.description.size());
    message += ": " + std::string(py::str(description));
  }
  // The instance is made by calling the type with the message, its attributes are filled, and it
  // is then set as the pending error, so the error_already_set that follows carries this exact
  // object.
  py::object error = py::reinterpret_borrow<py::object>(com_error_type)(message);
  error.attr("hresult") = py::int_(code);
  error.attr("member") = member.empty() ? py::object(py::none()) : py::object(py::str(member));
  error.attr("source") = source;
  error.attr("description") = description;
  PyErr_SetObject(com_error_type, error.ptr());
  throw py::error_already_set();
}

// -------------------------------------------------------------------- call

py::object CallMember(const MemberSignature& member, const py::args& args, const py::kwargs& kwargs,
                      std::mutex& object_lock, const Invoker& invoke) {
  const std::vector<const ParameterSignature*> inputs = member.Inputs();
  // Surplus positional arguments are checked before any keyword, so the count error wins over
  // keyword errors.
  if (args.size() > inputs.size()) {
    throw py::type_error(member.name + "() takes " + std::to_string(inputs.size()) +
                         " argument(s) but " + std::to_string(args.size()) + " were given");
  }
  // Empty handles mark slots not yet filled. A keyword that names a slot already filled by
  // position or by an earlier keyword is rejected rather than overwritten.
  std::vector<py::handle> values(inputs.size());
  for (size_t i = 0; i < args.size(); ++i) values[i] = args[i];
  for (const auto& [key, value] : kwargs) {
    // The key is folded the same way as each parameter name, so "Data" and "data" both find a
    // parameter named "DATA".
    const std::string name = ToLower(py::str(key));
    size_t i = 0;
    while (i < inputs.size() && ToLower(inputs[i]->name) != name) ++i;
    if (i == inputs.size()) {
      throw py::type_error(member.name + "() got an unexpected keyword argument '" +
                           std::string(py::str(key)) + "'");
    }
    if (values[i]) {
      throw py::type_error(member.name + "() got multiple values for argument '" + inputs[i]->name +
                           "'");
    }
    values[i] = value;
  }
  CallFrame frame;
  frame.inputs.resize(inputs.size());
  frame.outputs.resize(member.OutputCount());
  // Slots are checked in declaration order, so the first missing parameter is the one named. If
  // ToVariant throws, the frame's OwnedVariants clear the inputs already converted.
  for (size_t i = 0; i < inputs.size(); ++i) {
    if (!values[i]) {
      throw py::type_error(member.name + "() missing required argument '" + inputs[i]->name + "'");
    }
    ToVariant(values[i], inputs[i]->name,
              inputs[i]->type == platform::VT_VARIANT ? InputKind::kVariant : InputKind::kInteger,
              frame.inputs[i].get());
  }

  CallFailure failure;
  HRESULT hresult;
  {
    // Objects of the component take no locks of their own; the object's lock
    // gives them the one-call-at-a-time of their apartment, while other
    // objects run on other threads.
    py::gil_scoped_release release;
    // The GIL is released before the lock is taken, so a thread waiting here for another call on
    // the same object does not stall other Python threads.
    std::lock_guard guard(object_lock);
    hresult = invoke(frame, failure);
  }
  // The failure is raised before any output is read; the frame's destructor clears whatever the
  // callee left in it.
  if (platform::FAILED(hresult)) RaiseComError(hresult, member.name, failure);

  // A method's retval is read as a status. For example, an lVal of -1 gives 4294967295, while a
  // property keeps its signed value.
  py::object result = FromVariant(*frame.retval, !member.is_property);
  if (frame.outputs.empty()) return result;
  py::tuple results(1 + frame.outputs.size());
  results[0] = result;
  size_t i = 0;
  // Parameters are walked again, so tuple slot 1 + i holds the i-th [out] parameter, in the same
  // order as frame.outputs.
  for (const ParameterSignature& parameter : member.parameters) {
    if (parameter.direction != ParameterDirection::kOut) continue;
    results[1 + i] = FromVariant(*frame.outputs[i], false);
    ++i;
  }
  return results;
}

}  // namespace orrery::python
