// orrery.Dispatch: a late-bound proxy, as a script host drives an
// automation object. Attribute access asks GetIDsOfNames for the member's
// identifier and the type information for its parameters; a property is
// read at once, a method comes back as a callable; both go through Invoke.
#include <pybind11/pybind11.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/loader.h"
#include "platform/type_info.h"
#include "python/bindings.h"
#include "python/member_call.h"
#include "python/variant_values.h"

namespace orrery::python {
namespace {

using platform::BSTR;
using platform::DISPID;
using platform::HRESULT;
using platform::VARIANT;

// TakeBstr takes over a BSTR: its units as a string, the BSTR freed.
std::u16string TakeBstr(BSTR text) {
  // A null BSTR counts as empty text; the BSTR is freed once its units are copied, so the caller
  // must not use it again.
  std::u16string units;
  if (text != nullptr) units.assign(text, platform::SysStringLen(text));
  platform::SysFreeString(text);
  return units;
}

// DispatchObject holds one reference on the object's IDispatch and, once it
// has been asked for, one on its type information.
class DispatchObject {
 public:
  explicit DispatchObject(const std::string& prog_id) : prog_id_(prog_id) {
    // The program identifier is converted to UTF-16 while the GIL is still held, because Utf16
    // reads a Python string; the lookup and the creation then run with the GIL released.
    const py::str text(prog_id);
    const std::u16string units = Utf16(text);
    platform::IDispatch* object = nullptr;
    HRESULT hresult;
    {
      py::gil_scoped_release release;
      platform::CLSID class_id{};
      hresult = platform::CLSIDFromProgID(units.c_str(), &class_id);
      // Creation is tried only when the program identifier resolves, and only as an in-process
      // server asked for IDispatch; a failed lookup's HRESULT is the one raised.
      if (platform::SUCCEEDED(hresult)) {
        hresult =
            platform::CoCreateInstance(class_id, nullptr, platform::CLSCTX_INPROC_SERVER,
                                       platform::IID_IDispatch, reinterpret_cast<void**>(&object));
      }
    }
    if (platform::FAILED(hresult)) RaiseComError(hresult, "");
    // object_ is set only after success, so a constructor that raises leaves no reference behind.
    object_ = object;
  }
  ~DispatchObject() {
    if (type_info_ != nullptr) type_info_->Release();
    object_->Release();
  }
  DispatchObject(const DispatchObject&) = delete;
  DispatchObject& operator=(const DispatchObject&) = delete;

  const std::string& prog_id() const { return prog_id_; }

  // Member finds the member called `name` (any case); null when the object
  // has no such member.
  std::shared_ptr<const MemberSignature> Member(const std::string& name) {
    // GetIDsOfNames does the case-insensitive match, so the cache is keyed by DISPID rather than
    // by name: asking for "Value" and then "value" gives one DISPID and reuses one
    // MemberSignature.
    const std::u16string units = Utf16(py::str(name));
    DISPID id = platform::DISPID_UNKNOWN;
    HRESULT hresult;
    {
      py::gil_scoped_release release;
      std::lock_guard guard(lock_);
      // GetIDsOfNames takes a non-const name array, so the name is passed from a private copy of
      // the units.
      std::u16string mutable_units = units;
      platform::LPOLESTR names[] = {mutable_units.data()};
      hresult =
          object_->GetIDsOfNames(platform::IID_NULL, names, 1, platform::LOCALE_USER_DEFAULT, &id);
    }
    // An unknown name is an ordinary miss that the callers turn into AttributeError; any other
    // failure is raised as ComError.
    if (hresult == platform::DISP_E_UNKNOWNNAME) return nullptr;
    if (platform::FAILED(hresult)) RaiseComError(hresult, name);
    // The cache is read and filled only after the GIL is taken back, which is what keeps it
    // consistent without lock_.
    const auto found = members_.find(id);
    if (found != members_.end()) return found->second;
    // Describe raises when the type information has no method or getter entry for this DISPID, and
    // then nothing is cached.
    auto member = std::make_shared<const MemberSignature>(Describe(id, name));
    members_[id] = member;
    return member;
  }

  // Names gives the names of all members, as the type information has them.
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    platform::ITypeInfo* info = TypeInfo("");
    platform::TYPEATTR* attributes = nullptr;
    // A failed attribute read gives an empty list; a failure to get the type information itself is
    // raised by TypeInfo.
    if (platform::FAILED(info->GetTypeAttr(&attributes))) return names;
    const unsigned count = attributes->cFuncs;
    info->ReleaseTypeAttr(attributes);
    for (unsigned i = 0; i < count; ++i) {
      platform::FUNCDESC* function = nullptr;
      // Entries that cannot be read are skipped rather than raised, so dir() shows what it can; a
      // property with both get and put entries can give its name once per entry.
      if (platform::FAILED(info->GetFuncDesc(i, &function))) continue;
      BSTR name = nullptr;
      platform::UINT written = 0;
      if (platform::SUCCEEDED(info->GetNames(function->memid, &name, 1, &written)) &&
          written == 1) {
        const std::u16string units = TakeBstr(name);
        names.push_back(FromUtf16(units.data(), units.size()));
      }
      info->ReleaseFuncDesc(function);
    }
    return names;
  }

  py::object Call(const MemberSignature& member, platform::WORD flags, const py::args& args,
                  const py::kwargs& kwargs) {
    platform::IDispatch* object = object_;
    // The same call path serves property reads and method calls; only the flags differ, chosen by
    // __getattr__ or DispatchMethod.
    return CallMember(member, args, kwargs, lock_,
                      [object, &member, flags](CallFrame& frame, CallFailure& failure) {
                        return Invoke(object, member, flags, frame, failure);
                      });
  }

  // Put assigns a property as a script host does: DISPATCH_PROPERTYPUT with
  // the one named argument DISPID_PROPERTYPUT.
  void Put(const MemberSignature& member, py::handle value) {
    OwnedVariant argument;
    // The value is converted with the GIL held and as kVariant, since the member's signature
    // describes its getter and has no parameter type for the put.
    ToVariant(value, member.name, InputKind::kVariant, argument.get());
    HRESULT hresult;
    CallFailure failure;
    {
      py::gil_scoped_release release;
      std::lock_guard guard(lock_);
      // DISPPARAMS points at a non-const VARIANT, so a copy of the converted argument's struct is
      // passed; no result is asked for, since a put returns none.
      VARIANT argument_value = *argument;
      DISPID named = platform::DISPID_PROPERTYPUT;
      platform::DISPPARAMS parameters{&argument_value, &named, 1, 1};
      platform::EXCEPINFO exception{};
      platform::UINT argument_error = 0;
      hresult = object_->Invoke(member.dispatch_id, platform::IID_NULL,
                                platform::LOCALE_USER_DEFAULT, platform::DISPATCH_PROPERTYPUT,
                                &parameters, nullptr, &exception, &argument_error);
      // The exception text is collected while the EXCEPINFO still exists, and the error is raised
      // only after the GIL is back.
      hresult = TakeException(hresult, exception, failure);
    }
    if (platform::FAILED(hresult)) RaiseComError(hresult, member.name, failure);
  }

 private:
  // The failing member's own HRESULT stands in the exception information;
  // reporting it, rather than DISP_E_EXCEPTION, makes a failure read the
  // same through dispatch as through a direct call.
  static HRESULT TakeException(HRESULT hresult, platform::EXCEPINFO& exception,
                               CallFailure& failure) {
    // A deferred fill-in, when the object supplies one, has to run before the fields are read, or
    // source and description may still be empty.
    if (exception.pfnDeferredFillIn != nullptr) (void)exception.pfnDeferredFillIn(&exception);
    // Both texts are taken over and the help file is freed unread, so no BSTR of the EXCEPINFO is
    // left after this call.
    failure.source = TakeBstr(exception.bstrSource);
    failure.description = TakeBstr(exception.bstrDescription);
    platform::SysFreeString(exception.bstrHelpFile);
    // Only scode is used: with scode E_INVALIDARG the result is E_INVALIDARG, while an object that
    // reports through wCode, leaving scode 0, keeps DISP_E_EXCEPTION.
    if (hresult == platform::DISP_E_EXCEPTION && exception.scode != 0) return exception.scode;
    return hresult;
  }

  static HRESULT Invoke(platform::IDispatch* object, const MemberSignature& member,
                        platform::WORD flags, CallFrame& frame, CallFailure& failure) {
    // rgvarg holds the arguments last first; [out] parameters are references
    // to the frame's VARIANTs, which start VT_EMPTY.
    std::vector<VARIANT> arguments(member.parameters.size());
    size_t count = 0;
    size_t input = 0;
    size_t output = 0;
    for (const ParameterSignature& parameter : member.parameters) {
      // The retval parameter is not an argument; Invoke delivers it through the result VARIANT,
      // frame.Value().
      if (parameter.direction == ParameterDirection::kOutRetval) continue;
      ++count;
    }
    // Filling from the top reverses the order. For parameters (in a, out b, retval r), count is 2:
    // a goes to arguments[1] from frame.In(0), b goes to arguments[0] as a reference to
    // frame.Out(0), and r is skipped.
    size_t position = count;
    for (const ParameterSignature& parameter : member.parameters) {
      if (parameter.direction == ParameterDirection::kOutRetval) continue;
      VARIANT& argument = arguments[--position];
      if (parameter.direction == ParameterDirection::kIn) {
        argument = frame.In(input++);
      } else {
        platform::VariantInit(&argument);
        argument.vt = platform::VT_BYREF | platform::VT_VARIANT;
        // The out argument points into the frame, so what the object writes there is what the
        // frame's outputs hold after the call.
        argument.pvarVal = frame.Out(output++);
      }
    }
    // arguments holds one more slot than count when there is a retval; cArgs limits the object to
    // the first count entries. No names are passed, so every argument is positional.
    platform::DISPPARAMS parameters{arguments.data(), nullptr, static_cast<platform::UINT>(count),
                                    0};
    platform::EXCEPINFO exception{};
    platform::UINT argument_error = 0;
    const HRESULT hresult =
        object->Invoke(member.dispatch_id, platform::IID_NULL, platform::LOCALE_USER_DEFAULT, flags,
                       &parameters, frame.Value(), &exception, &argument_error);
    return TakeException(hresult, exception, failure);
  }

  // TypeInfo gives the object's type information, asked for once and kept.
  platform::ITypeInfo* TypeInfo(const std::string& member) {
    // Set only on the first success and released by the destructor; later calls return the same
    // pointer.
    if (type_info_ != nullptr) return type_info_;
    platform::ITypeInfo* info = nullptr;
    HRESULT hresult;
    {
      py::gil_scoped_release release;
      std::lock_guard guard(lock_);
      // Only type information index 0 is asked for, and lock_ keeps the request from overlapping a
      // call in progress on another thread.
      hresult = object_->GetTypeInfo(0, platform::LOCALE_USER_DEFAULT, &info);
    }
    if (platform::FAILED(hresult)) RaiseComError(hresult, member);
    // Another thread may have asked for it while the GIL was released.
    if (type_info_ != nullptr) {
      info->Release();
      return type_info_;
    }
    type_info_ = info;
    return info;
  }

  // The first FUNCDESC with this memid that is a method or a property getter is taken, so a
  // property is described by its get entry and a put-only member raises DISP_E_MEMBERNOTFOUND.
  MemberSignature Describe(DISPID id, const std::string& requested_name) {
    platform::ITypeInfo* info = TypeInfo(requested_name);
    platform::TYPEATTR* attributes = nullptr;
    HRESULT hresult = info->GetTypeAttr(&attributes);
    if (platform::FAILED(hresult)) RaiseComError(hresult, requested_name);
    const unsigned count = attributes->cFuncs;
    info->ReleaseTypeAttr(attributes);
    for (unsigned i = 0; i < count; ++i) {
      platform::FUNCDESC* function = nullptr;
      hresult = info->GetFuncDesc(i, &function);
      if (platform::FAILED(hresult)) RaiseComError(hresult, requested_name);
      if (function->memid != id ||
          (function->invkind & (platform::INVOKE_FUNC | platform::INVOKE_PROPERTYGET)) == 0) {
        info->ReleaseFuncDesc(function);
        continue;
      }
      MemberSignature member;
      member.dispatch_id = id;
      // is_property needs invkind to be exactly INVOKE_PROPERTYGET; for a method entry it is
      // false, and __getattr__ then hands the member out as a callable.
      member.is_property = function->invkind == platform::INVOKE_PROPERTYGET;
      const auto parameter_count = static_cast<size_t>(function->cParams);
      // GetNames gives the member's name first and then one name per parameter, hence 1 + cParams
      // slots; written can be smaller when names are missing.
      std::vector<BSTR> names(1 + parameter_count, nullptr);
      platform::UINT written = 0;
      hresult =
          info->GetNames(id, names.data(), static_cast<platform::UINT>(names.size()), &written);
      std::vector<std::string> texts;
      for (platform::UINT n = 0; n < written; ++n) {
        const std::u16string units = TakeBstr(names[n]);
        texts.push_back(FromUtf16(units.data(), units.size()));
      }
      member.name = texts.empty() ? requested_name : texts[0];
      for (size_t p = 0; p < parameter_count; ++p) {
        const platform::ELEMDESC& element = function->lprgelemdescParam[p];
        const platform::USHORT flags = element.paramdesc.wParamFlags;
        const platform::TYPEDESC& type = element.tdesc;
        ParameterSignature parameter;
        // Names are positional: the parameter at p takes texts[p + 1], and a missing one is made
        // from its 1-based position, so an unnamed third parameter becomes argument3.
        parameter.name = p + 1 < texts.size() ? texts[p + 1] : "argument" + std::to_string(p + 1);
        // FRETVAL is tested before FOUT, so an [out, retval] parameter is the return value and not
        // an output argument.
        parameter.direction = (flags & platform::PARAMFLAG_FRETVAL) ? ParameterDirection::kOutRetval
                              : (flags & platform::PARAMFLAG_FOUT)  ? ParameterDirection::kOut
                                                                    : ParameterDirection::kIn;
        // A pointer type records what it points at: a BSTR* parameter records VT_BSTR, and any
        // other type keeps its own vt.
        parameter.type =
            type.vt == platform::VT_PTR && type.lptdesc != nullptr ? type.lptdesc->vt : type.vt;
        member.parameters.push_back(parameter);
      }
      // Released only after the parameters are read, because lprgelemdescParam points into the
      // FUNCDESC.
      info->ReleaseFuncDesc(function);
      BSTR help = nullptr;
      if (platform::SUCCEEDED(info->GetDocumentation(id, nullptr, &help, nullptr, nullptr))) {
        const std::u16string units = TakeBstr(help);
        member.help_string = FromUtf16(units.data(), units.size());
      }
      return member;
    }
    RaiseComError(platform::DISP_E_MEMBERNOTFOUND, requested_name);
  }

  std::string prog_id_;
  platform::IDispatch* object_ = nullptr;
  platform::ITypeInfo* type_info_ = nullptr;
  // Guards the object's calls (see CallMember); the member cache and the
  // type information are only touched with the GIL held.
  std::mutex lock_;
  // Signatures by DISPID, each shared with every DispatchMethod handed out for that member.
  std::map<DISPID, std::shared_ptr<const MemberSignature>> members_;
};

// DispatchMethod: a method of one proxy, as attribute access hands it out.
struct DispatchMethod {
  py::object owner;  // the proxy, kept alive while the method is
  std::shared_ptr<const MemberSignature> member;
};

// Protocol names such as __len__ never reach GetIDsOfNames; Python probes them on the proxy and
// expects AttributeError. Four underscores alone, at 4 characters, are not counted.
bool IsSpecialName(const std::string& name) {
  return name.size() > 4 && name.starts_with("__") && name.ends_with("__");
}

}  // namespace

void BindDispatch(py::module_& module) {
  // dynamic_attr gives each DispatchMethod an instance dictionary, which is what lets __getattr__
  // set __name__ and __doc__ on it.
  py::class_<DispatchMethod>(module, "DispatchMethod",
                             "A method of a Dispatch proxy; calling it calls Invoke.",
                             py::dynamic_attr())
      .def("__call__",
           [](DispatchMethod& self, const py::args& args, const py::kwargs& kwargs) {
             auto& object = self.owner.cast<DispatchObject&>();
             return object.Call(*self.member, platform::DISPATCH_METHOD, args, kwargs);
           })
      .def("__repr__", [](DispatchMethod& self) {
        return "<orrery.DispatchMethod " + self.member->name + ">";
      });

  py::class_<DispatchObject>(
      module, "Dispatch",
      "Dispatch(progid='Orrery.Lodestar'): creates the object registered for the program "
      "identifier through the loader and drives it late-bound, by name, through IDispatch. "
      "Raises ComError when it cannot be created (CO_E_CLASSSTRING: not registered).")
      .def(py::init<const std::string&>(), py::arg("progid") = "Orrery.Lodestar")
      .def("__getattr__",
           [](const py::object& self, const std::string& name) -> py::object {
             // __getattr__ runs only after normal lookup fails, so names the class defines, such
             // as __repr__, never get here.
             if (IsSpecialName(name)) throw py::attribute_error(name);
             auto& object = self.cast<DispatchObject&>();
             std::shared_ptr<const MemberSignature> member = object.Member(name);
             if (member == nullptr) {
               throw py::attribute_error("'" + object.prog_id() + "' object has no member '" +
                                         name + "'");
             }
             // Only a property with no inputs is read at once; a property that takes arguments
             // comes back as a DispatchMethod, as a method does.
             if (member->is_property && member->Inputs().empty()) {
               return object.Call(*member, platform::DISPATCH_PROPERTYGET, py::args(),
                                  py::kwargs());
             }
             // The method holds self, the proxy's Python object, so the proxy stays alive as long
             // as any method taken from it.
             py::object method = py::cast(DispatchMethod{self, member});
             method.attr("__name__") = member->name;
             method.attr("__doc__") = member->Doc();
             return method;
           })
      .def("__setattr__",
           [](const py::object& self, const std::string& name, py::handle value) {
             auto& object = self.cast<DispatchObject&>();
             // Every assignment goes here, so the proxy keeps no Python attributes: an unknown
             // name raises AttributeError and a known one becomes a property put.
             std::shared_ptr<const MemberSignature> member = object.Member(name);
             if (member == nullptr) {
               throw py::attribute_error("'" + object.prog_id() + "' object has no member '" +
                                         name + "'");
             }
             object.Put(*member, value);
           })
      .def("__dir__",
           [](DispatchObject& self) {
             py::list names;
             for (const std::string& name : self.Names()) names.append(name);
             return names;
           })
      .def("__repr__",
           [](DispatchObject& self) { return "<orrery.Dispatch " + self.prog_id() + ">"; });
}

}  // namespace orrery::python
