/*
 * Describes ILodestar to automation clients and carries out their late-bound calls. kBindings
 * turns each method's C++ signature into a list of parameter kinds and an invoker at compile time,
 * and static checks hold it to kLodestarTypeLibrary member by member, in the same order.
 * LodestarTypeInfoImpl builds its function descriptions from that description once, in its
 * constructor. Its Invoke coerces DISPPARAMS into ArgumentSlots, calls the bound method and copies
 * integer outputs back. TypeInfoHolder hands out one shared instance, created under a lock on
 * first request and only once the type library is found registered.
 */
#include "component/type_library.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "component/registration.h"
#include "component/tool_object.h"
#include "component/type_library_description.h"

namespace orrery {

using platform::BSTR;
using platform::DISPID;
using platform::DISPPARAMS;
using platform::DWORD;
using platform::E_INVALIDARG;
using platform::E_OUTOFMEMORY;
using platform::E_POINTER;
using platform::ELEMDESC;
using platform::EXCEPINFO;
using platform::FUNCDESC;
using platform::HRESULT;
using platform::IID_IUnknown;
using platform::ITypeInfo;
using platform::LPOLESTR;
using platform::MEMBERID;
using platform::S_OK;
using platform::TYPEATTR;
using platform::TYPEDESC;
using platform::UINT;
using platform::ULONG;
using platform::VARIANT;
using platform::VARTYPE;
using platform::WORD;

namespace {

// ----------------------------------------------------- binding to methods

// ArgumentSlot holds one coerced argument in the form its C++ parameter
// takes; only the member matching the parameter is used.
struct ArgumentSlot {
  // A bitwise copy of the caller's argument: the method borrows what it holds, and nothing here
  // frees it.
  VARIANT in_variant;
  int32_t in_integer;
  // Out pointers point into the caller's arguments, Invoke's locals or its integer_outputs, all of
  // which outlive the call.
  VARIANT* out_variant;
  int32_t* out_integer;
};

enum class CppParameter { kVariant, kInteger, kVariantPointer, kIntegerPointer };

// Only these four parameter types have a specialization, so a method taking any other type cannot
// be bound and kBindings fails to compile.
template <typename T>
struct ParameterOf;
template <>
struct ParameterOf<VARIANT> {
  static constexpr CppParameter kKind = CppParameter::kVariant;
  static VARIANT Get(const ArgumentSlot& slot) { return slot.in_variant; }
};
template <>
struct ParameterOf<int32_t> {
  static constexpr CppParameter kKind = CppParameter::kInteger;
  static int32_t Get(const ArgumentSlot& slot) { return slot.in_integer; }
};
template <>
struct ParameterOf<VARIANT*> {
  static constexpr CppParameter kKind = CppParameter::kVariantPointer;
  static VARIANT* Get(const ArgumentSlot& slot) { return slot.out_variant; }
};
template <>
struct ParameterOf<int32_t*> {
  static constexpr CppParameter kKind = CppParameter::kIntegerPointer;
  static int32_t* Get(const ArgumentSlot& slot) { return slot.out_integer; }
};

using Invoker = HRESULT (*)(ILodestar*, const ArgumentSlot*);

// One entry per dispatch member: its identifier, a function that calls the method with prepared
// slots, and the kinds of its parameters in declaration order.
struct MemberBinding {
  DISPID dispatch_id;
  Invoker invoke;
  const CppParameter* parameters;
  size_t parameter_count;
};

// Binding<&ILodestar::X> calls X with the slots in parameter order; its
// parameter kinds come from X's signature, so the compiler, not a table,
// says what each slot must hold.
template <auto Method>
struct Binding;

// The partial specialization deduces Args from the member-function pointer type, so only methods
// with this calling convention and an HRESULT result match.
template <typename... Args, HRESULT (STDMETHODCALLTYPE ILodestar::*Method)(Args...)>
struct Binding<Method> {
  static constexpr CppParameter kParameters[] = {ParameterOf<Args>::kKind...};

  static HRESULT Invoke(ILodestar* object, const ArgumentSlot* slots) {
    return Call(object, slots, std::index_sequence_for<Args...>{});
  }

  template <size_t... I>
  static HRESULT Call(ILodestar* object, const ArgumentSlot* slots, std::index_sequence<I...>) {
    return (object->*Method)(ParameterOf<Args>::Get(slots[I])...);
  }
};

template <DISPID kId, auto Method>
constexpr MemberBinding Bind() {
  return {kId, &Binding<Method>::Invoke, Binding<Method>::kParameters,
          std::size(Binding<Method>::kParameters)};
}

// Entries must follow the description's member order, not just carry its identifiers. The check
// below compares them by index, and Invoke picks a binding by the member's index.
constexpr MemberBinding kBindings[] = {
    Bind<1, &ILodestar::SetCertificate>(),
    Bind<2, &ILodestar::Parsing>(),
    Bind<3, &ILodestar::ReadAndSetCert>(),
    Bind<4, &ILodestar::get_derCertSN>(),
    Bind<5, &ILodestar::get_derPubKey>(),
    Bind<6, &ILodestar::get_derSubject>(),
    Bind<7, &ILodestar::get_derIssuer>(),
    Bind<8, &ILodestar::get_bstrCertSN>(),
    Bind<9, &ILodestar::get_bstrIssuer>(),
    Bind<10, &ILodestar::get_bstrSubject>(),
    Bind<11, &ILodestar::VerifyCertificate>(),
    Bind<12, &ILodestar::GetCardType>(),
    Bind<13, &ILodestar::GetUnifromOrganizationID>(),
    Bind<14, &ILodestar::VerifySignatureByRSAPublicKey>(),
    Bind<15, &ILodestar::get_derCert>(),
    Bind<16, &ILodestar::SHA1>(),
    Bind<17, &ILodestar::get_bstrNotBefore>(),
    Bind<18, &ILodestar::get_bstrNotAfter>(),
    Bind<19, &ILodestar::get_bstrSubjectAltName>(),
    Bind<20, &ILodestar::CheckCertStatusFromCRL>(),
    Bind<21, &ILodestar::SignByToken>(),
    Bind<22, &ILodestar::ComKeyGeneration>(),
    Bind<23, &ILodestar::SPKIKeyGeneration>(),
    Bind<24, &ILodestar::VerifySignatureByCertificate>(),
    Bind<25, &ILodestar::GetCertType>(),
    Bind<26, &ILodestar::get_derExtensions>(),
};

// An [in] parameter takes the C++ value type, and an [out] or [out, retval] one takes the pointer
// type. VT_I4 and VT_INT both map to int32_t.
constexpr bool ParameterFits(CppParameter cpp, const ParameterDescription& described) {
  const bool integer = described.type == platform::VT_I4 || described.type == platform::VT_INT;
  const bool variant = described.type == platform::VT_VARIANT;
  switch (cpp) {
    case CppParameter::kVariant: return described.direction == ParameterDirection::kIn && variant;
    case CppParameter::kInteger: return described.direction == ParameterDirection::kIn && integer;
    case CppParameter::kVariantPointer:
      return described.direction != ParameterDirection::kIn && variant;
    case CppParameter::kIntegerPointer:
      return described.direction != ParameterDirection::kIn && integer;
  }
  return false;
}

// The description and the vtable must agree member by member, and only the
// last parameter may be the [out, retval] one; a mismatch does not compile.
constexpr bool BindingsMatchDescription() {
  const auto& members = kLodestarTypeLibrary.members;
  if (members.size() != std::size(kBindings)) {
    return false;
  }
  for (size_t m = 0; m < members.size(); ++m) {
    const MemberBinding& binding = kBindings[m];
    const MemberDescription& member = members[m];
    if (binding.dispatch_id != member.dispatch_id ||
        binding.parameter_count != member.parameters.size()) {
      return false;
    }
    for (size_t p = 0; p < member.parameters.size(); ++p) {
      const bool last = p + 1 == member.parameters.size();
      if (!ParameterFits(binding.parameters[p], member.parameters[p]) ||
          (member.parameters[p].direction == ParameterDirection::kOutRetval && !last)) {
        return false;
      }
    }
    // A property get must have exactly one parameter, the retval, so it takes no arguments from
    // the caller.
    if (member.kind == MemberKind::kPropertyGet &&
        (member.parameters.size() != 1 ||
         member.parameters[0].direction != ParameterDirection::kOutRetval)) {
      return false;
    }
  }
  return true;
}
// Evaluated at compile time, so a description that drifts from the interface stops the build
// instead of misrouting calls.
static_assert(BindingsMatchDescription());

// Bounds the fixed arrays of ArgumentSlots in Invoke and of ELEMDESCs per function. The check
// below keeps every binding, and so every described member, within it.
constexpr size_t kMaxParameters = 4;
static_assert([] {
  for (const MemberBinding& binding : kBindings) {
    if (binding.parameter_count > kMaxParameters) return false;
  }
  return true;
}());

// ------------------------------------------------------------ utilities

// Names compare as automation names do: letters without regard to case.
// Only ASCII letters fold; the interface's names are ASCII.
bool NameEquals(const char16_t* text, std::string_view name) {
  // Only A-Z fold to lowercase (+32); every other code unit must match exactly.
  const auto fold = [](char32_t c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
  for (char c : name) {
    if (*text == 0 || fold(*text) != fold(static_cast<unsigned char>(c))) {
      return false;
    }
    ++text;
  }
  // The text must end exactly where the name does, so "SHA1x" does not match "SHA1", while "sha1"
  // does.
  return *text == 0;
}

BSTR AsciiToBstr(std::string_view text) {
  // Each char becomes one UTF-16 unit of the same value, which is exact for ASCII. GetNames and
  // GetDocumentation treat a null result as out of memory.
  std::u16string wide(text.begin(), text.end());
  return platform::SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

// The caller does not pass the retval parameter, so it is left out of the count that Invoke checks
// cArgs against.
size_t ArgumentCount(const MemberDescription& member) {
  size_t count = 0;
  for (const ParameterDescription& parameter : member.parameters) {
    if (parameter.direction != ParameterDirection::kOutRetval) {
      ++count;
    }
  }
  return count;
}

// ReadInteger coerces an argument for an [in] long or int. One
// VT_BYREF|VT_VARIANT indirection is followed, as scripting hosts pass
// variables so.
bool ReadInteger(const VARIANT& argument, bool follow_variant, int32_t* value) {
  using namespace platform;  // NOLINT: the VT_ names read as on Windows.
  switch (argument.vt) {
    // VT_BOOL passes its VARIANT_BOOL value through, so true arrives as -1.
    case VT_I2: *value = argument.iVal; return true;
    case VT_I4: *value = argument.lVal; return true;
    case VT_INT: *value = argument.intVal; return true;
    case VT_UI1: *value = argument.bVal; return true;
    case VT_BOOL: *value = argument.boolVal; return true;
  }
  // Beyond the plain types, only a non-null by-reference argument can still be read.
  if ((argument.vt & VT_BYREF) == 0 || argument.byref == nullptr) {
    return false;
  }
  switch (argument.vt & ~VT_BYREF) {
    case VT_I2: *value = *argument.piVal; return true;
    case VT_I4: *value = *argument.plVal; return true;
    case VT_INT: *value = *argument.pintVal; return true;
    case VT_UI1: *value = *argument.pbVal; return true;
    case VT_BOOL: *value = *argument.pboolVal; return true;
    // The nested call passes false, so a by-reference VARIANT that holds another by-reference
    // VARIANT is refused rather than followed further.
    case VT_VARIANT: return follow_variant && ReadInteger(*argument.pvarVal, false, value);
  }
  return false;
}

// ------------------------------------------------------------- type info

class LodestarTypeInfoImpl final : public ITypeInfo {
 public:
  // These three TYPEDESCs are the targets of every out-parameter's VT_PTR, one per integer or
  // VARIANT type, and all functions share them.
  LodestarTypeInfoImpl() {
    pointees_[0].vt = platform::VT_VARIANT;
    pointees_[1].vt = platform::VT_I4;
    pointees_[2].vt = platform::VT_INT;
    const auto& members = kLodestarTypeLibrary.members;
    for (size_t m = 0; m < members.size(); ++m) {
      const MemberDescription& member = members[m];
      Function& function = functions_[m];
      for (size_t p = 0; p < member.parameters.size(); ++p) {
        const ParameterDescription& parameter = member.parameters[p];
        ELEMDESC& element = function.parameters[p];
        element = {};
        switch (parameter.direction) {
          case ParameterDirection::kIn:
            element.tdesc.vt = parameter.type;
            element.paramdesc.wParamFlags = platform::PARAMFLAG_FIN;
            break;
          case ParameterDirection::kOut:
          case ParameterDirection::kOutRetval:
            element.tdesc.vt = platform::VT_PTR;
            // Out and retval parameters are described as pointers to their type, with the pointee
            // taken from pointees_ by type.
            element.tdesc.lptdesc = Pointee(parameter.type);
            element.paramdesc.wParamFlags =
                parameter.direction == ParameterDirection::kOut
                    ? platform::PARAMFLAG_FOUT
                    : static_cast<platform::USHORT>(platform::PARAMFLAG_FOUT |
                                                    platform::PARAMFLAG_FRETVAL);
            break;
        }
      }
      FUNCDESC& description = function.description;
      description = {};
      description.memid = member.dispatch_id;
      // The FUNCDESC points into this same Function's parameter array, so the object has to stay
      // at one address.
      description.lprgelemdescParam = function.parameters.data();
      description.funckind = platform::FUNC_DISPATCH;
      description.invkind =
          member.kind == MemberKind::kMethod ? platform::INVOKE_FUNC : platform::INVOKE_PROPERTYGET;
      description.callconv = platform::CC_STDCALL;
      description.cParams = static_cast<platform::SHORT>(member.parameters.size());
      // IUnknown's three and IDispatch's four slots come first.
      description.oVft =
          static_cast<platform::SHORT>((6 + member.dispatch_id) * static_cast<int>(sizeof(void*)));
      description.elemdescFunc.tdesc.vt = platform::VT_HRESULT;
    }
  }

  // A copy's FUNCDESCs would point at the original's parameter arrays.
  LodestarTypeInfoImpl(const LodestarTypeInfoImpl&) = delete;
  LodestarTypeInfoImpl& operator=(const LodestarTypeInfoImpl&) = delete;

#ifdef _WIN32
  // The members of the system's ITypeInfo that dispatch never needs.
  HRESULT STDMETHODCALLTYPE GetTypeComp(void**) override { return platform::E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetVarDesc(platform::UINT, void**) override {
    return platform::E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetRefTypeOfImplType(platform::UINT, platform::HREFTYPE*) override {
    return platform::E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetImplTypeFlags(platform::UINT, platform::INT*) override {
    return platform::E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetDllEntry(platform::MEMBERID, platform::INVOKEKIND, platform::BSTR*,
                                        platform::BSTR*, platform::WORD*) override {
    return platform::E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetRefTypeInfo(platform::HREFTYPE, ITypeInfo**) override {
    return platform::E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE AddressOfMember(platform::MEMBERID, platform::INVOKEKIND,
                                            platform::PVOID*) override {
    return platform::E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE CreateInstance(platform::IUnknown*, platform::REFIID,
                                           platform::PVOID*) override {
    return platform::E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetMops(platform::MEMBERID, platform::BSTR*) override {
    return platform::E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetContainingTypeLib(void**, platform::UINT*) override {
    return platform::E_NOTIMPL;
  }
  void STDMETHODCALLTYPE ReleaseVarDesc(void*) override {}
#endif

  HRESULT STDMETHODCALLTYPE QueryInterface(platform::REFIID riid, void** object) override {
    if (object == nullptr) {
      return E_POINTER;
    }
    // Only IUnknown and ITypeInfo are answered, both with the same pointer.
    if (riid != IID_IUnknown && riid != platform::IID_ITypeInfo) {
      *object = nullptr;
      return platform::E_NOINTERFACE;
    }
    *object = static_cast<ITypeInfo*>(this);
    AddRef();
    return S_OK;
  }

  // The module shares one type info between apartments: counts are atomic.
  ULONG STDMETHODCALLTYPE AddRef() override {
    return references_.fetch_add(1, std::memory_order_relaxed) + 1;
  }

  ULONG STDMETHODCALLTYPE Release() override {
    // acq_rel makes every earlier use by other threads visible before the last release deletes the
    // object.
    const ULONG remaining = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (remaining == 0) {
      delete this;
    }
    return remaining;
  }

  HRESULT STDMETHODCALLTYPE GetTypeAttr(TYPEATTR** attributes) override {
    if (attributes == nullptr) {
      return E_INVALIDARG;
    }
    // Allocated per call and handed to the caller, who must give it back through ReleaseTypeAttr,
    // which deletes it.
    auto* made = new (std::nothrow) TYPEATTR{};
    if (made == nullptr) {
      *attributes = nullptr;
      return E_OUTOFMEMORY;
    }
    made->guid = kLodestarTypeLibrary.interface_id;
    made->lcid = kLodestarTypeLibrary.locale;
    made->memidConstructor = platform::MEMBERID_NIL;
    made->memidDestructor = platform::MEMBERID_NIL;
    made->cbSizeInstance = sizeof(void*);
    made->typekind = platform::TKIND_DISPATCH;
    made->cFuncs = static_cast<WORD>(functions_.size());
    made->cImplTypes = 1;
    // The vtable holds IDispatch's seven slots plus one per function. With 26 functions on a
    // 64-bit build, (7 + 26) * 8 = 264 bytes.
    made->cbSizeVft = static_cast<WORD>((7 + functions_.size()) * sizeof(void*));
    made->cbAlignment = alignof(void*);
    made->wTypeFlags = platform::TYPEFLAG_FDUAL | platform::TYPEFLAG_FOLEAUTOMATION |
                       platform::TYPEFLAG_FDISPATCHABLE;
    made->wMajorVerNum = kLodestarTypeLibrary.major_version;
    made->wMinorVerNum = kLodestarTypeLibrary.minor_version;
    *attributes = made;
    return S_OK;
  }

  void STDMETHODCALLTYPE ReleaseTypeAttr(TYPEATTR* attributes) override { delete attributes; }

  HRESULT STDMETHODCALLTYPE GetFuncDesc(UINT index, FUNCDESC** description) override {
    if (description == nullptr) {
      return E_INVALIDARG;
    }
    // index is a position in the description, not a dispatch identifier: index 0 is the member
    // with identifier 1.
    if (index >= functions_.size()) {
      *description = nullptr;
      return platform::TYPE_E_ELEMENTNOTFOUND;
    }
    *description = &functions_[index].description;
    return S_OK;
  }

  // The descriptions belong to the type info; nothing to free.
  void STDMETHODCALLTYPE ReleaseFuncDesc(FUNCDESC* /*description*/) override {}

  HRESULT STDMETHODCALLTYPE GetNames(MEMBERID memid, BSTR* names, UINT max_names,
                                     UINT* count) override {
    if (names == nullptr || count == nullptr) {
      return E_INVALIDARG;
    }
    *count = 0;
    const MemberDescription* member = Find(memid);
    if (member == nullptr) {
      return platform::TYPE_E_ELEMENTNOTFOUND;
    }
    // names[0] is the member's name and the rest are its parameters' names in order, retval
    // included, capped at max_names. SHA1's three parameters with max_names 2 give its name and
    // its first parameter's.
    const UINT wanted = std::min<UINT>(max_names, static_cast<UINT>(1 + member->parameters.size()));
    for (UINT i = 0; i < wanted; ++i) {
      names[i] = AsciiToBstr(i == 0 ? member->name : member->parameters[i - 1].name);
      // On a failed allocation every name made so far is freed and nulled, and count stays 0.
      if (names[i] == nullptr) {
        for (UINT j = 0; j < i; ++j) {
          platform::SysFreeString(names[j]);
          names[j] = nullptr;
        }
        return E_OUTOFMEMORY;
      }
    }
    *count = wanted;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) override {
    if (names == nullptr || ids == nullptr || count == 0) {
      return E_INVALIDARG;
    }
    for (UINT i = 0; i < count; ++i) {
      // Every identifier starts as MEMBERID_NIL, so names that are not found are reported that way
      // even when others are found.
      ids[i] = platform::MEMBERID_NIL;
    }
    const MemberDescription* member = nullptr;
    if (names[0] != nullptr) {
      for (const MemberDescription& candidate : kLodestarTypeLibrary.members) {
        if (NameEquals(names[0], candidate.name)) {
          member = &candidate;
          break;
        }
      }
    }
    // The first name must be a member. Otherwise no parameter names are looked at and all ids stay
    // MEMBERID_NIL.
    if (member == nullptr) {
      return platform::DISP_E_UNKNOWNNAME;
    }
    ids[0] = member->dispatch_id;
    HRESULT result = S_OK;
    // The identifier of a parameter name is the parameter's position.
    for (UINT i = 1; i < count; ++i) {
      for (size_t p = 0; names[i] != nullptr && p < member->parameters.size(); ++p) {
        if (NameEquals(names[i], member->parameters[p].name)) {
          ids[i] = static_cast<MEMBERID>(p);
          break;
        }
      }
      // Unmatched or null parameter names stay MEMBERID_NIL and make the call return
      // DISP_E_UNKNOWNNAME, while the matched ones keep their positions.
      if (ids[i] == platform::MEMBERID_NIL) {
        result = platform::DISP_E_UNKNOWNNAME;
      }
    }
    return result;
  }

  HRESULT STDMETHODCALLTYPE GetDocumentation(MEMBERID memid, BSTR* name, BSTR* doc_string,
                                             DWORD* help_context, BSTR* help_file) override {
    const char* name_text = nullptr;
    const char* doc_text = nullptr;
    // MEMBERID_NIL asks about the interface itself rather than one member.
    if (memid == platform::MEMBERID_NIL) {
      name_text = kLodestarTypeLibrary.interface_name;
      doc_text = kLodestarTypeLibrary.interface_help_string;
    } else {
      const MemberDescription* member = Find(memid);
      if (member == nullptr) {
        return platform::TYPE_E_ELEMENTNOTFOUND;
      }
      name_text = member->name;
      doc_text = member->help_string;
    }
    // Only the outputs the caller asked for are allocated.
    BSTR made_name = name != nullptr ? AsciiToBstr(name_text) : nullptr;
    BSTR made_doc = doc_string != nullptr ? AsciiToBstr(doc_text) : nullptr;
    // If either allocation failed, both are freed, so no output is written and nothing leaks.
    if ((name != nullptr && made_name == nullptr) ||
        (doc_string != nullptr && made_doc == nullptr)) {
      platform::SysFreeString(made_name);
      platform::SysFreeString(made_doc);
      return E_OUTOFMEMORY;
    }
    if (name != nullptr) *name = made_name;
    if (doc_string != nullptr) *doc_string = made_doc;
    // There is no help file, so the context is 0 and the file is null.
    if (help_context != nullptr) *help_context = 0;
    if (help_file != nullptr) *help_file = nullptr;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Invoke(platform::PVOID instance, MEMBERID memid, WORD flags,
                                   DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                                   UINT* argument_error) override;

 private:
  struct Function {
    FUNCDESC description;
    std::array<ELEMDESC, kMaxParameters> parameters;
  };

  // Private, so the object can only be destroyed through Release.
  ~LodestarTypeInfoImpl() = default;

  static const MemberDescription* Find(MEMBERID memid) {
    for (const MemberDescription& member : kLodestarTypeLibrary.members) {
      if (member.dispatch_id == memid) {
        return &member;
      }
    }
    return nullptr;
  }

  TYPEDESC* Pointee(VARTYPE type) {
    for (TYPEDESC& pointee : pointees_) {
      if (pointee.vt == type) {
        return &pointee;
      }
    }
    // A type outside the three in pointees_ gives null.
    return nullptr;
  }

  // Starts at 1: the reference that CreateLodestarTypeInfo hands to its caller.
  std::atomic<ULONG> references_{1};
  std::array<TYPEDESC, 3> pointees_{};
  std::array<Function, std::size(kBindings)> functions_{};
};

// Does nothing without an EXCEPINFO. Otherwise it names the failed member and gives its HRESULT in
// eight hexadecimal digits.
void FillException(EXCEPINFO* exception, const MemberDescription& member, HRESULT failure) {
  if (exception == nullptr) {
    return;
  }
  *exception = {};
  exception->scode = failure;
  exception->bstrSource = AsciiToBstr("Orrery.Lodestar");
  char text[160];
  // snprintf truncates a description that is too long to fit the 160-byte buffer rather than
  // overrunning it.
  std::snprintf(text, sizeof text, "%s failed with 0x%08X", member.name,
                static_cast<unsigned>(failure));
  exception->bstrDescription = AsciiToBstr(text);
}

HRESULT LodestarTypeInfoImpl::Invoke(platform::PVOID instance, MEMBERID memid, WORD flags,
                                     DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                                     UINT* argument_error) {
  using namespace platform;  // NOLINT: the VT_ and DISP_ names read as on Windows.
  // instance is cast, not queried, so it must already be the ILodestar pointer.
  if (instance == nullptr || params == nullptr) {
    return E_INVALIDARG;
  }
  const MemberDescription* member = Find(memid);
  if (member == nullptr) {
    return DISP_E_MEMBERNOTFOUND;
  }
  const WORD kind = member->kind == MemberKind::kMethod ? DISPATCH_METHOD : DISPATCH_PROPERTYGET;
  // Any put is refused, and the caller's flags must include this member's kind. A property get
  // sent as DISPATCH_METHOD | DISPATCH_PROPERTYGET still passes.
  if ((flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0 || (flags & kind) == 0) {
    return DISP_E_MEMBERNOTFOUND;
  }
  if (params->cNamedArgs != 0) {
    return DISP_E_NONAMEDARGS;
  }
  const size_t expected = ArgumentCount(*member);
  // Arguments are never optional: the count must equal the number of non-retval parameters
  // exactly.
  if (params->cArgs != expected) {
    return DISP_E_BADPARAMCOUNT;
  }
  if (params->cArgs > 0 && params->rgvarg == nullptr) {
    return E_INVALIDARG;
  }

  // Zero-initialised, so slot members that a parameter does not use hold nothing stale.
  ArgumentSlot slots[kMaxParameters] = {};
  // Integer outputs that the caller passed as VT_BYREF|VT_VARIANT: the
  // method writes a plain integer, copied into the VARIANT afterwards.
  int32_t integer_outputs[kMaxParameters] = {};
  VARIANT* integer_targets[kMaxParameters] = {};
  int32_t retval_integer = 0;
  VARIANT discarded_result;
  VariantInit(&discarded_result);

  for (size_t p = 0; p < member->parameters.size(); ++p) {
    const ParameterDescription& parameter = member->parameters[p];
    ArgumentSlot& slot = slots[p];
    if (parameter.direction == ParameterDirection::kOutRetval) {
      if (parameter.type == VT_VARIANT) {
        // With no result VARIANT, a VARIANT retval lands in a local that is cleared after the
        // call.
        slot.out_variant = result != nullptr ? result : &discarded_result;
      } else {
        // An integer retval is written to a local first and moved into result as VT_I4 only after
        // the call succeeds.
        slot.out_integer = &retval_integer;
      }
      continue;
    }
    // DISPPARAMS stores arguments last first: with two arguments, parameter 0 is rgvarg[1] and
    // parameter 1 is rgvarg[0]. Counting p over the retval does no harm, since only the last
    // parameter may be one.
    const UINT position = params->cArgs - 1 - static_cast<UINT>(p);
    const VARIANT& argument = params->rgvarg[position];
    bool accepted = false;
    if (parameter.direction == ParameterDirection::kIn) {
      if (parameter.type == VT_VARIANT) {
        slot.in_variant = argument;
        accepted = true;
      } else {
        accepted = ReadInteger(argument, true, &slot.in_integer);
      }
    } else if (parameter.type == VT_VARIANT) {
      // A VARIANT output must arrive as a non-null VT_BYREF|VT_VARIANT, which the method then
      // writes directly.
      if (argument.vt == (VT_BYREF | VT_VARIANT) && argument.pvarVal != nullptr) {
        slot.out_variant = argument.pvarVal;
        accepted = true;
      }
    } else if ((argument.vt == (VT_BYREF | VT_I4) || argument.vt == (VT_BYREF | VT_INT)) &&
               argument.plVal != nullptr) {
      // A by-reference long or int is handed to the method as it is.
      slot.out_integer = argument.plVal;
      accepted = true;
    } else if (argument.vt == (VT_BYREF | VT_VARIANT) && argument.pvarVal != nullptr) {
      // The method's integer starts as the caller's value coerced to VT_I4
      // (nothing yet counts as 0), so that a value the method leaves alone,
      // as a failing call does, goes back as it came.
      const VARIANT& current = *argument.pvarVal;
      if (current.vt == VT_EMPTY || ReadInteger(current, false, &integer_outputs[p])) {
        slot.out_integer = &integer_outputs[p];
        integer_targets[p] = argument.pvarVal;
        accepted = true;
      }
    }
    if (!accepted) {
      // argument_error receives the rgvarg index of the refused argument, not the parameter
      // position.
      if (argument_error != nullptr) {
        *argument_error = position;
      }
      return DISP_E_TYPEMISMATCH;
    }
  }

  // The member's index in the description is also its binding's index, as the compile-time check
  // requires.
  const MemberBinding& binding = kBindings[member - kLodestarTypeLibrary.members.data()];
  const HRESULT outcome = binding.invoke(static_cast<ILodestar*>(instance), slots);
  // The discarded VARIANT retval is freed whether or not the call failed.
  VariantClear(&discarded_result);
  // On failure the integer outputs are not copied back, so the caller's by-reference VARIANTs keep
  // their values. The details go into exception, and DISP_E_EXCEPTION is returned.
  if (FAILED(outcome)) {
    FillException(exception, *member, outcome);
    return DISP_E_EXCEPTION;
  }
  // A VARIANT that cannot be cleared (a locked array) is left as it is
  // rather than overwritten, which would leak what it holds.
  for (size_t p = 0; p < member->parameters.size(); ++p) {
    if (integer_targets[p] != nullptr && SUCCEEDED(VariantClear(integer_targets[p]))) {
      integer_targets[p]->vt = VT_I4;
      integer_targets[p]->lVal = integer_outputs[p];
    }
  }
  // Only the last parameter may be the retval, so it is the only one checked.
  const ParameterDescription& last = member->parameters.back();
  // An integer retval replaces result's earlier contents only if those could be cleared.
  if (last.direction == ParameterDirection::kOutRetval && last.type != VT_VARIANT &&
      result != nullptr && SUCCEEDED(VariantClear(result))) {
    result->vt = VT_I4;
    result->lVal = retval_integer;
  }
  return S_OK;
}

}  // namespace

// The new object starts with one reference, which passes to the caller.
HRESULT CreateLodestarTypeInfo(ITypeInfo** type_info) {
  if (type_info == nullptr) {
    return E_POINTER;
  }
  *type_info = new (std::nothrow) LodestarTypeInfoImpl();
  return *type_info != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT TypeInfoHolder::GetTypeInfo(platform::LCID /*lcid*/, ITypeInfo** type_info) {
  if (type_info == nullptr) {
    return E_POINTER;
  }
  *type_info = nullptr;
  // The lock makes first-time creation happen once even when several apartments ask at the same
  // time, and keeps it apart from a concurrent Release.
  std::lock_guard<std::mutex> lock(mutex_);
  if (type_info_ == nullptr) {
    // The library has one locale, which serves callers of every locale;
    // what matters is that it is registered.
    std::string path;
    const HRESULT registered = QueryPathOfRegTypeLib(
        kLodestarTypeLibrary.library_id, kLodestarTypeLibrary.major_version,
        kLodestarTypeLibrary.minor_version, kLodestarTypeLibrary.locale, &path);
    // A failed registration check returns its error and caches nothing, so a later call tries
    // again.
    if (platform::FAILED(registered)) {
      return registered;
    }
    const HRESULT made = CreateLodestarTypeInfo(&type_info_);
    if (platform::FAILED(made)) {
      return made;
    }
  }
  // The holder keeps its own reference, and each caller gets another one to release.
  type_info_->AddRef();
  *type_info = type_info_;
  return S_OK;
}

void TypeInfoHolder::Release() {
  ITypeInfo* released = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The pointer is taken out under the lock but released after it, so the release, which may
    // delete the type info, runs without the mutex. The next GetTypeInfo builds a new one.
    std::swap(released, type_info_);
  }
  if (released != nullptr) {
    released->Release();
  }
}

TypeInfoHolder& LodestarTypeInfo() {
#ifdef _WIN32
  static TypeInfoHolder holder;
#else
  // constinit requires the holder to be initialised at compile time, so it is ready before any
  // dynamic initialisation runs. The Windows build uses an ordinary function-local static, built
  // on the first call.
  static constinit TypeInfoHolder holder;
#endif
  return holder;
}

}  // namespace orrery
