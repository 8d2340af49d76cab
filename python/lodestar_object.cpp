// orrery.Lodestar: the members called directly through the interface, with
// the Python signatures that dispatch gives them.
#include <pybind11/pybind11.h>

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "component/tool_object.h"
#include "component/type_library_description.h"
#include "python/bindings.h"
#include "python/member_call.h"

namespace orrery::python {
namespace {

using platform::HRESULT;

using DirectCall = HRESULT (*)(ILodestar*, CallFrame&);

// The vtable call of each member, by name; arguments in the order of the
// type library's parameters.
const std::map<std::string, DirectCall>& DirectCalls() {
  // The map is made once and never destroyed. Inputs are numbered across In and InInteger together
  // and outputs separately, with Status or Value taking the trailing result: SignByToken reads its
  // integer from input 0 and its data from input 1, and writes output 0.
  static const auto* calls = new std::map<std::string, DirectCall>{
      {"SetCertificate",
       [](ILodestar* o, CallFrame& f) { return o->SetCertificate(f.In(0), f.Status()); }},
      {"Parsing", [](ILodestar* o, CallFrame& f) { return o->Parsing(f.Status()); }},
      {"ReadAndSetCert",
       [](ILodestar* o, CallFrame& f) { return o->ReadAndSetCert(f.In(0), f.Status()); }},
      {"derCertSN", [](ILodestar* o, CallFrame& f) { return o->get_derCertSN(f.Value()); }},
      {"derPubKey", [](ILodestar* o, CallFrame& f) { return o->get_derPubKey(f.Value()); }},
      {"derSubject", [](ILodestar* o, CallFrame& f) { return o->get_derSubject(f.Value()); }},
      {"derIssuer", [](ILodestar* o, CallFrame& f) { return o->get_derIssuer(f.Value()); }},
      {"bstrCertSN", [](ILodestar* o, CallFrame& f) { return o->get_bstrCertSN(f.Value()); }},
      {"bstrIssuer", [](ILodestar* o, CallFrame& f) { return o->get_bstrIssuer(f.Value()); }},
      {"bstrSubject", [](ILodestar* o, CallFrame& f) { return o->get_bstrSubject(f.Value()); }},
      {"VerifyCertificate",
       [](ILodestar* o, CallFrame& f) { return o->VerifyCertificate(f.In(0), f.Status()); }},
      {"GetCardType",
       [](ILodestar* o, CallFrame& f) { return o->GetCardType(f.Out(0), f.Status()); }},
      {"GetUnifromOrganizationID",
       [](ILodestar* o, CallFrame& f) {
         return o->GetUnifromOrganizationID(f.InInteger(0), f.Out(0), f.Status());
       }},
      {"VerifySignatureByRSAPublicKey",
       [](ILodestar* o, CallFrame& f) {
         return o->VerifySignatureByRSAPublicKey(f.In(0), f.In(1), f.In(2), f.Status());
       }},
      {"derCert", [](ILodestar* o, CallFrame& f) { return o->get_derCert(f.Value()); }},
      {"SHA1", [](ILodestar* o, CallFrame& f) { return o->SHA1(f.In(0), f.Out(0), f.Status()); }},
      {"bstrNotBefore", [](ILodestar* o, CallFrame& f) { return o->get_bstrNotBefore(f.Value()); }},
      {"bstrNotAfter", [](ILodestar* o, CallFrame& f) { return o->get_bstrNotAfter(f.Value()); }},
      {"bstrSubjectAltName",
       [](ILodestar* o, CallFrame& f) { return o->get_bstrSubjectAltName(f.Value()); }},
      {"CheckCertStatusFromCRL",
       [](ILodestar* o, CallFrame& f) {
         // The output here is an integer, so it is bound through OutInteger(0) rather than Out(0).
         return o->CheckCertStatusFromCRL(f.In(0), f.OutInteger(0), f.Status());
       }},
      {"SignByToken",
       [](ILodestar* o, CallFrame& f) {
         return o->SignByToken(f.InInteger(0), f.In(1), f.Out(0), f.Status());
       }},
      {"ComKeyGeneration",
       [](ILodestar* o, CallFrame& f) {
         // Both key-generation members take one integer and fill two outputs, Out(0) and Out(1),
         // in the type library's order.
         return o->ComKeyGeneration(f.InInteger(0), f.Out(0), f.Out(1), f.Status());
       }},
      {"SPKIKeyGeneration",
       [](ILodestar* o, CallFrame& f) {
         return o->SPKIKeyGeneration(f.InInteger(0), f.Out(0), f.Out(1), f.Status());
       }},
      {"VerifySignatureByCertificate",
       [](ILodestar* o, CallFrame& f) {
         return o->VerifySignatureByCertificate(f.In(0), f.In(1), f.In(2), f.Status());
       }},
      {"GetCertType",
       [](ILodestar* o, CallFrame& f) { return o->GetCertType(f.Out(0), f.Status()); }},
      {"derExtensions", [](ILodestar* o, CallFrame& f) { return o->get_derExtensions(f.Value()); }},
  };
  return *calls;
}

// LodestarObject holds one reference on an object of class Lodestar.
class LodestarObject {
 public:
  LodestarObject() {
    void* raw = nullptr;
    // The object is made in-process by CLodestar::Create, with no loader or registered program
    // identifier as Dispatch needs; a failure raises ComError with no member name.
    const HRESULT hresult = CLodestar::Create(IID_ILodestar, &raw);
    if (platform::FAILED(hresult)) RaiseComError(hresult, "");
    object_ = static_cast<ILodestar*>(raw);
  }
  ~LodestarObject() { object_->Release(); }
  LodestarObject(const LodestarObject&) = delete;
  LodestarObject& operator=(const LodestarObject&) = delete;

  py::object Call(const MemberSignature& member, DirectCall call, const py::args& args,
                  const py::kwargs& kwargs) {
    ILodestar* object = object_;
    // A direct call gives no exception information, so the CallFailure is left untouched; lock_
    // serialises the object's calls as in the dispatch proxy.
    return CallMember(member, args, kwargs, lock_, [object, call](CallFrame& frame, CallFailure&) {
      return call(object, frame);
    });
  }

 private:
  ILodestar* object_ = nullptr;
  std::mutex lock_;
};

// Docstrings live as long as the functions that point at them.
const char* KeepText(std::string text) {
  // A deque keeps its existing elements in place as new ones are added, so every pointer returned
  // stays valid; the texts are never freed.
  static auto* texts = new std::deque<std::string>;
  return texts->emplace_back(std::move(text)).c_str();
}

}  // namespace

void BindLodestar(py::module_& module) {
  // The class name, its docstring and its members all come from kLodestarTypeLibrary, so the
  // Python class has the members the type library lists.
  const TypeLibraryDescription& library = kLodestarTypeLibrary;
  py::class_<LodestarObject> lodestar(
      module, library.class_name,
      KeepText(std::string(library.class_help_string) + " (" + library.interface_help_string +
               "): a new object, its members called directly through the interface."));
  lodestar.def(py::init<>());

  // Member names compare case-insensitively, as they do through dispatch.
  auto* canonical = new std::map<std::string, std::string>;
  for (const MemberDescription& description : library.members) {
    const MemberSignature member = SignatureOf(description);
    // at throws std::out_of_range when a library member has no entry in DirectCalls, so both must
    // spell every member the same way.
    const DirectCall call = DirectCalls().at(member.name);
    (*canonical)[ToLower(member.name)] = member.name;
    const char* doc = KeepText(member.Doc());
    // A property becomes a read-only Python property called with no arguments; a method takes any
    // positional and keyword arguments and leaves matching them to CallMember.
    if (member.is_property) {
      lodestar.def_property_readonly(member.name.c_str(),
                                     py::cpp_function(
                                         [member, call](LodestarObject& self) {
                                           return self.Call(member, call, py::args(), py::kwargs());
                                         },
                                         doc));
    } else {
      lodestar.def(
          member.name.c_str(),
          [member, call](LodestarObject& self, const py::args& args, const py::kwargs& kwargs) {
            return self.Call(member, call, args, kwargs);
          },
          doc);
    }
  }
  // __getattr__ runs only after normal lookup fails, so it serves names that differ from a
  // member's only in case: "bstrsubject" becomes self.attr("bstrSubject"). canonical maps lower
  // case to the exact name and lives for the process.
  lodestar.def("__getattr__",
               [canonical](const py::object& self, const std::string& name) -> py::object {
                 const auto found = canonical->find(ToLower(name));
                 // When the lower-cased name maps back to the same name, normal lookup has already
                 // failed for it; redirecting would call __getattr__ again without end, so it
                 // raises.
                 if (found == canonical->end() || found->second == name) {
                   throw py::attribute_error("'Lodestar' object has no member '" + name + "'");
                 }
                 return self.attr(found->second.c_str());
               });
}

}  // namespace orrery::python
