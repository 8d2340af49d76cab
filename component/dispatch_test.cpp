/*
 * Tests the ILodestar type information and the dispatch built on it. The first two suites read the
 * type information directly: member layout, names, parameter descriptions and case-insensitive
 * GetIDsOfNames. InvokeTest drives ITypeInfo::Invoke against RecordingLodestar, a fake that logs
 * each call and writes fixed outputs, to check argument coercion, refusal, output writing,
 * exceptions and call-shape errors. ObjectDispatchTest goes through a real CLodestar and the
 * module's type-info holder, releasing the holder around each test so each starts unloaded, and
 * registers the type library itself.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "component/module.h"
#include "component/registration.h"
#include "component/tool_object.h"
#include "component/type_library.h"
#include "component/type_library_description.h"
#include "platform/status_codes.h"
#include "platform/type_info.h"
#include "tests/support/registry_dump.h"
#include "tests/support/temporary_store.h"

namespace orrery {
namespace {

using namespace platform;  // NOLINT: the automation names read as on Windows.

// TypeInfo holds one reference on a fresh ILodestar type info.
struct TypeInfo {
  // EXPECT rather than ASSERT, as a fatal assertion cannot be used in a constructor; on failure
  // info stays null and the destructor skips Release.
  TypeInfo() { EXPECT_EQ(CreateLodestarTypeInfo(&info), S_OK); }
  ~TypeInfo() {
    if (info != nullptr) info->Release();
  }
  ITypeInfo* operator->() const { return info; }
  ITypeInfo* info = nullptr;
};

// Copies each UTF-16 unit into a char, which keeps the ASCII names and help strings of this
// interface intact.
std::string Narrow(BSTR text) {
  std::string narrow;
  for (UINT i = 0; i < SysStringLen(text); ++i) narrow.push_back(static_cast<char>(text[i]));
  return narrow;
}

// Renders the types this interface uses, recursing through VT_PTR; any other type prints as "vt"
// and its number, so an unexpected type still fails with a readable difference.
std::string TypeText(const TYPEDESC& type) {
  switch (type.vt) {
    case VT_VARIANT: return "VARIANT";
    case VT_I4: return "long";
    case VT_INT: return "int";
    case VT_PTR: return TypeText(*type.lptdesc) + "*";
  }
  return "vt" + std::to_string(type.vt);
}

// The published interface, member by member: what a script host reads from
// the type information.
TEST(LodestarTypeInfoTest, DescribesThePublishedInterface) {
  // One row per member in function-index order: dispatch id, name, kind, help string and
  // parameters written as an IDL-like line. Some help strings differ from the names, such as
  // szIssuer, SHA_1 and Extensions, and the rows keep them as published.
  struct Row {
    DISPID id;
    const char* name;
    INVOKEKIND kind;
    const char* help;
    const char* parameters;
  };
  const Row rows[] = {
      {1, "SetCertificate", INVOKE_FUNC, "method SetCertificate",
       "[in] VARIANT i_VarCert, [out, retval] long* o_longRCode"},
      {2, "Parsing", INVOKE_FUNC, "method Parsing", "[out, retval] long* o_longRCode"},
      {3, "ReadAndSetCert", INVOKE_FUNC, "method ReadAndSetCert",
       "[in] VARIANT i_VarFileName, [out, retval] long* o_longRCode"},
      {4, "derCertSN", INVOKE_PROPERTYGET, "property derCertSN", "[out, retval] VARIANT* pVal"},
      {5, "derPubKey", INVOKE_PROPERTYGET, "property derPubKey", "[out, retval] VARIANT* pVal"},
      {6, "derSubject", INVOKE_PROPERTYGET, "property derSubject", "[out, retval] VARIANT* pVal"},
      {7, "derIssuer", INVOKE_PROPERTYGET, "property derIssuer", "[out, retval] VARIANT* pVal"},
      {8, "bstrCertSN", INVOKE_PROPERTYGET, "property bstrCertSN", "[out, retval] VARIANT* pVal"},
      {9, "bstrIssuer", INVOKE_PROPERTYGET, "property szIssuer", "[out, retval] VARIANT* pVal"},
      {10, "bstrSubject", INVOKE_PROPERTYGET, "property bstrSubject",
       "[out, retval] VARIANT* pVal"},
      {11, "VerifyCertificate", INVOKE_FUNC, "method VerifyCertificate",
       "[in] VARIANT i_VarPubKey, [out, retval] long* o_longRCode"},
      {12, "GetCardType", INVOKE_FUNC, "method GetCardType",
       "[out] VARIANT* o_VarCardType, [out, retval] long* o_longRCode"},
      {13, "GetUnifromOrganizationID", INVOKE_FUNC, "method GetUnifromOrganizationID",
       "[in] long i_longAppType, [out] VARIANT* o_VarOrgID, [out, retval] long* o_longRCode"},
      {14, "VerifySignatureByRSAPublicKey", INVOKE_FUNC, "method VerifySignatureByRSAPublicKey",
       "[in] VARIANT i_VarPlain, [in] VARIANT i_VarSignature, [in] VARIANT i_VarPubKey, "
       "[out, retval] long* o_longRCode"},
      {15, "derCert", INVOKE_PROPERTYGET, "property derCert", "[out, retval] VARIANT* pVal"},
      {16, "SHA1", INVOKE_FUNC, "method SHA_1",
       "[in] VARIANT i_VarInput, [out] VARIANT* o_VarHashValue, [out, retval] long* o_RetCode"},
      {17, "bstrNotBefore", INVOKE_PROPERTYGET, "property bstrNotBefore",
       "[out, retval] VARIANT* pVal"},
      {18, "bstrNotAfter", INVOKE_PROPERTYGET, "property bstrNotAfter",
       "[out, retval] VARIANT* pVal"},
      {19, "bstrSubjectAltName", INVOKE_PROPERTYGET, "property bstrSubjectAltName",
       "[out, retval] VARIANT* pVal"},
      {20, "CheckCertStatusFromCRL", INVOKE_FUNC, "method CheckCertStatusFromCRL",
       "[in] VARIANT i_VarCRList, [out] int* o_intStatus, [out, retval] long* o_longRCode"},
      {21, "SignByToken", INVOKE_FUNC, "method SignByToken",
       "[in] long i_longTokenAddress, [in] VARIANT PlainText, [out] VARIANT* o_varSignature, "
       "[out, retval] long* o_longRCode"},
      {22, "ComKeyGeneration", INVOKE_FUNC, "method ComKeyGeneration",
       "[in] int halfKeyLen, [out] VARIANT* PubKeyDer, [out] VARIANT* PriKeyDer, "
       "[out, retval] long* rcode"},
      {23, "SPKIKeyGeneration", INVOKE_FUNC, "method SPKIKeyGeneration",
       "[in] int halfKeyLen, [out] VARIANT* SPKIDer, [out] VARIANT* PriKeyDer, "
       "[out, retval] long* rcode"},
      {24, "VerifySignatureByCertificate", INVOKE_FUNC, "method VerifySignatureByCertificate",
       "[in] VARIANT i_VarPlain, [in] VARIANT i_VarSignature, [in] VARIANT i_VarCert, "
       "[out, retval] long* o_longRCode"},
      {25, "GetCertType", INVOKE_FUNC, "method GetCertType",
       "[out] VARIANT* o_VarCertType, [out, retval] long* o_longRCode"},
      {26, "derExtensions", INVOKE_PROPERTYGET, "property Extensions",
       "[out, retval] VARIANT* pVal"},
  };
  TypeInfo type_info;
  TYPEATTR* attributes = nullptr;
  ASSERT_EQ(type_info->GetTypeAttr(&attributes), S_OK);
  EXPECT_EQ(attributes->guid, IID_ILodestar);
  EXPECT_EQ(attributes->typekind, TKIND_DISPATCH);
  EXPECT_EQ(attributes->wTypeFlags & TYPEFLAG_FDUAL, TYPEFLAG_FDUAL);
  EXPECT_EQ(attributes->wTypeFlags & TYPEFLAG_FOLEAUTOMATION, TYPEFLAG_FOLEAUTOMATION);
  EXPECT_EQ(attributes->wMajorVerNum, 1);
  EXPECT_EQ(attributes->wMinorVerNum, 0);
  // Asserted so that the loop below, which indexes functions by row, never asks past the last one;
  // with 26 rows the indexes run from 0 to 25.
  ASSERT_EQ(attributes->cFuncs, std::size(rows));
  type_info->ReleaseTypeAttr(attributes);

  BSTR name = nullptr;
  BSTR help = nullptr;
  // MEMBERID_NIL asks for the interface's own name and help string rather than a member's.
  ASSERT_EQ(type_info->GetDocumentation(MEMBERID_NIL, &name, &help, nullptr, nullptr), S_OK);
  EXPECT_EQ(Narrow(name), "ILodestar");
  EXPECT_EQ(Narrow(help), "ILodestar Interface");
  SysFreeString(name);
  SysFreeString(help);

  for (UINT index = 0; index < std::size(rows); ++index) {
    const Row& row = rows[index];
    SCOPED_TRACE(row.name);
    FUNCDESC* function = nullptr;
    // Function index and dispatch id are separate keys: the index runs from 0 and the row's id
    // from 1, and both are checked.
    ASSERT_EQ(type_info->GetFuncDesc(index, &function), S_OK);
    EXPECT_EQ(function->memid, row.id);
    EXPECT_EQ(function->invkind, row.kind);
    // Dispatch identifier n sits in vtable slot 6 + n.
    EXPECT_EQ(function->oVft, static_cast<SHORT>((6 + row.id) * static_cast<int>(sizeof(void*))));

    // Eight entries exceed the member name plus the four parameters of the largest members; unused
    // entries stay null from the initializer for the freeing loop below.
    BSTR names[8] = {};
    UINT count = 0;
    ASSERT_EQ(type_info->GetNames(row.id, names, 8, &count), S_OK);
    // GetNames returns the member name, then each parameter name with the [out, retval] one
    // included, so the count is one more than cParams.
    ASSERT_EQ(count, static_cast<UINT>(function->cParams + 1));
    EXPECT_EQ(Narrow(names[0]), row.name);
    std::string parameters;
    for (SHORT p = 0; p < function->cParams; ++p) {
      const ELEMDESC& element = function->lprgelemdescParam[p];
      const USHORT flags = element.paramdesc.wParamFlags;
      if (!parameters.empty()) parameters += ", ";
      // FRETVAL is tested first so that a parameter marked both out and retval prints as retval.
      parameters += (flags & PARAMFLAG_FRETVAL) != 0 ? "[out, retval] "
                    : (flags & PARAMFLAG_FOUT) != 0  ? "[out] "
                                                     : "[in] ";
      parameters += TypeText(element.tdesc) + " " + Narrow(names[p + 1]);
    }
    EXPECT_EQ(parameters, row.parameters);
    for (BSTR& text : names) SysFreeString(text);
    type_info->ReleaseFuncDesc(function);

    BSTR member_name = nullptr;
    BSTR member_help = nullptr;
    ASSERT_EQ(type_info->GetDocumentation(row.id, &member_name, &member_help, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(Narrow(member_name), row.name);
    EXPECT_EQ(Narrow(member_help), row.help);
    SysFreeString(member_name);
    SysFreeString(member_help);
  }
  // The out pointer starts non-null so the test shows that GetFuncDesc clears it when asked for
  // index 26, one past the last.
  FUNCDESC placeholder{};
  FUNCDESC* past_end = &placeholder;
  EXPECT_EQ(type_info->GetFuncDesc(26, &past_end), TYPE_E_ELEMENTNOTFOUND);
  EXPECT_EQ(past_end, nullptr);
  // Dispatch id 27 is one past the last member id, 26.
  EXPECT_EQ(type_info->GetDocumentation(27, nullptr, nullptr, nullptr, nullptr),
            TYPE_E_ELEMENTNOTFOUND);
}

// Rows give names in call order and the ids expected back. The first name is looked up among the
// members without regard to case. Any further names are looked up among that member's parameters
// and give their positions, so for GetUnifromOrganizationID i_longAppType is 0, o_VarOrgID 1 and
// o_longRCode 2. An unknown name gets -1 and fails the call, while the known ones are still filled
// in.
TEST(LodestarTypeInfoTest, GetIDsOfNamesMatchesWithoutCase) {
  struct Row {
    std::vector<std::u16string> names;
    HRESULT result;
    std::vector<MEMBERID> ids;
  };
  const Row rows[] = {
      {{u"SHA1"}, S_OK, {16}},
      {{u"sha1"}, S_OK, {16}},
      {{u"DERCERT"}, S_OK, {15}},
      {{u"bstrissuer"}, S_OK, {9}},
      {{u"GetUnifromOrganizationID"}, S_OK, {13}},
      // A property is named without its accessor prefix; help strings are
      // not names; nor are near misses.
      {{u"get_derCert"}, DISP_E_UNKNOWNNAME, {-1}},
      {{u"szIssuer"}, DISP_E_UNKNOWNNAME, {-1}},
      {{u"Extensions"}, DISP_E_UNKNOWNNAME, {-1}},
      {{u"SHA1 "}, DISP_E_UNKNOWNNAME, {-1}},
      {{u"SHA"}, DISP_E_UNKNOWNNAME, {-1}},
      {{u""}, DISP_E_UNKNOWNNAME, {-1}},
      {{u"GetUnifromOrganizationID", u"o_VarOrgID", u"I_LONGAPPTYPE", u"o_longRCode"},
       S_OK,
       {13, 1, 0, 2}},
      {{u"GetUnifromOrganizationID", u"i_VarCert", u"o_VarOrgID"}, DISP_E_UNKNOWNNAME, {13, -1, 1}},
      {{u"Nothing", u"pVal"}, DISP_E_UNKNOWNNAME, {-1, -1}},
  };
  TypeInfo type_info;
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.names[0].begin(), row.names[0].end()));
    // LPOLESTR points to mutable text, so each row's names are copied before their pointers are
    // taken.
    std::vector<std::u16string> copies = row.names;
    std::vector<LPOLESTR> names;
    names.reserve(copies.size());
    for (std::u16string& name : copies) names.push_back(name.data());
    // 12345 starts in every slot, so the comparison proves each one was written, -1 included.
    std::vector<MEMBERID> ids(names.size(), 12345);
    EXPECT_EQ(type_info->GetIDsOfNames(names.data(), static_cast<UINT>(names.size()), ids.data()),
              row.result);
    EXPECT_EQ(ids, row.ids);
  }
  // A null name inside a counted array is an unknown name and still writes -1; a zero count or a
  // null array is an invalid argument.
  LPOLESTR null_name = nullptr;
  MEMBERID id = 0;
  EXPECT_EQ(type_info->GetIDsOfNames(&null_name, 1, &id), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(id, -1);
  EXPECT_EQ(type_info->GetIDsOfNames(&null_name, 0, &id), E_INVALIDARG);
  EXPECT_EQ(type_info->GetIDsOfNames(nullptr, 1, &id), E_INVALIDARG);
}

// RecordingLodestar writes down each call it receives and answers with
// fixed outputs, so that Invoke's marshalling can be seen on its own.
class RecordingLodestar final : public ILodestar {
 public:
  // Each call appends its member name and inputs here; tests clear it between calls.
  std::string log;
  // An answer other than S_OK is returned by every member after logging, before any output or
  // status is written.
  HRESULT answer = S_OK;

  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  // AddRef and Release count nothing, as the fake lives inside the fixture and is never freed
  // through them.
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }

  HRESULT SetCertificate(VARIANT in, int32_t* status) override {
    return Record("SetCertificate", {&in}, {}, status);
  }
  HRESULT Parsing(int32_t* status) override { return Record("Parsing", {}, {}, status); }
  HRESULT ReadAndSetCert(VARIANT in, int32_t* status) override {
    return Record("ReadAndSetCert", {&in}, {}, status);
  }
  HRESULT get_derCertSN(VARIANT* value) override { return Property("derCertSN", value); }
  HRESULT get_derPubKey(VARIANT* value) override { return Property("derPubKey", value); }
  HRESULT get_derSubject(VARIANT* value) override { return Property("derSubject", value); }
  HRESULT get_derIssuer(VARIANT* value) override { return Property("derIssuer", value); }
  HRESULT get_bstrCertSN(VARIANT* value) override { return Property("bstrCertSN", value); }
  HRESULT get_bstrIssuer(VARIANT* value) override { return Property("bstrIssuer", value); }
  HRESULT get_bstrSubject(VARIANT* value) override { return Property("bstrSubject", value); }
  HRESULT VerifyCertificate(VARIANT in, int32_t* status) override {
    return Record("VerifyCertificate", {&in}, {}, status);
  }
  HRESULT GetCardType(VARIANT* out, int32_t* status) override {
    return Record("GetCardType", {}, {out}, status);
  }
  HRESULT GetUnifromOrganizationID(int32_t type, VARIANT* out, int32_t* status) override {
    // Integer parameters are written into the log here, since Record logs only VARIANT inputs; the
    // empty name keeps Record from repeating the member name. An argument of -2 logs
    // GetUnifromOrganizationID(-2).
    log += "GetUnifromOrganizationID(" + std::to_string(type) + ")";
    return Record("", {}, {out}, status);
  }
  HRESULT VerifySignatureByRSAPublicKey(VARIANT a, VARIANT b, VARIANT c, int32_t* status) override {
    return Record("VerifySignatureByRSAPublicKey", {&a, &b, &c}, {}, status);
  }
  HRESULT get_derCert(VARIANT* value) override { return Property("derCert", value); }
  HRESULT SHA1(VARIANT in, VARIANT* out, int32_t* status) override {
    return Record("SHA1", {&in}, {out}, status);
  }
  HRESULT get_bstrNotBefore(VARIANT* value) override { return Property("bstrNotBefore", value); }
  HRESULT get_bstrNotAfter(VARIANT* value) override { return Property("bstrNotAfter", value); }
  HRESULT get_bstrSubjectAltName(VARIANT* value) override {
    return Property("bstrSubjectAltName", value);
  }
  HRESULT CheckCertStatusFromCRL(VARIANT in, int32_t* revoked, int32_t* status) override {
    // The [out] int is written only on success, after Record, as 1, so tests can see how Invoke
    // hands it back.
    Record("CheckCertStatusFromCRL", {&in}, {}, status);
    if (answer == S_OK) *revoked = 1;
    return answer;
  }
  HRESULT SignByToken(int32_t token, VARIANT in, VARIANT* out, int32_t* status) override {
    log += "SignByToken(" + std::to_string(token) + ")";
    return Record("", {&in}, {out}, status);
  }
  HRESULT ComKeyGeneration(int32_t half, VARIANT* a, VARIANT* b, int32_t* status) override {
    log += "ComKeyGeneration(" + std::to_string(half) + ")";
    return Record("", {}, {a, b}, status);
  }
  HRESULT SPKIKeyGeneration(int32_t half, VARIANT* a, VARIANT* b, int32_t* status) override {
    log += "SPKIKeyGeneration(" + std::to_string(half) + ")";
    return Record("", {}, {a, b}, status);
  }
  HRESULT VerifySignatureByCertificate(VARIANT a, VARIANT b, VARIANT c, int32_t* status) override {
    return Record("VerifySignatureByCertificate", {&a, &b, &c}, {}, status);
  }
  HRESULT GetCertType(VARIANT* out, int32_t* status) override {
    return Record("GetCertType", {}, {out}, status);
  }
  HRESULT get_derExtensions(VARIANT* value) override { return Property("derExtensions", value); }

 private:
  // Inputs are logged as their variant type; every [out] VARIANT receives
  // VT_I4 100, 101, ...; the status is 7.
  HRESULT Record(const char* name, const std::vector<const VARIANT*>& inputs,
                 const std::vector<VARIANT*>& outputs, int32_t* status) {
    log += name;
    for (const VARIANT* input : inputs) {
      char text[16];
      // Each input is logged as its vt in four hex digits: a byte array (VT_ARRAY|VT_UI1) gives
      // [2011], a VARIANT reference [400c] and VT_EMPTY [0000].
      std::snprintf(text, sizeof text, "[%04x]", input->vt);
      log += text;
    }
    // Inputs are logged before the answer is checked, so a failing call still shows in the log.
    if (answer != S_OK) return answer;
    int32_t value = 100;
    for (VARIANT* output : outputs) {
      // VariantClear releases whatever the [out] VARIANT held before it is overwritten.
      VariantClear(output);
      output->vt = VT_I4;
      output->lVal = value++;
    }
    *status = 7;
    return S_OK;
  }

  HRESULT Property(const char* name, VARIANT* value) {
    log += name;
    if (answer != S_OK) return answer;
    VariantClear(value);
    value->vt = VT_BSTR;
    // The BSTR belongs to the property's caller, who frees it with VariantClear.
    value->bstrVal = SysAllocString(u"value");
    return S_OK;
  }
};

// Builds a value VARIANT by setting the union member that matches vt; every other type, VT_I4,
// VT_INT, VT_EMPTY and VT_R8 among them, takes lVal, and VT_R8 callers write dblVal over it
// afterwards.
VARIANT Integer(VARTYPE vt, int32_t value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = vt;
  switch (vt) {
    case VT_I2: v.iVal = static_cast<SHORT>(value); break;
    case VT_UI1: v.bVal = static_cast<BYTE>(value); break;
    case VT_BOOL: v.boolVal = static_cast<VARIANT_BOOL>(value); break;
    default: v.lVal = value;
  }
  return v;
}

// The VARIANT borrows target and owns nothing, so it is never cleared; a null target is used on
// purpose by the refusal tests.
VARIANT Reference(VARTYPE vt, void* target) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BYREF | vt;
  v.byref = target;
  return v;
}

// Invocation lays out the arguments of one Invoke, given in dispatch order.
struct Invocation {
  // DISPPARAMS holds arguments last first, so {a, b} is stored as rgvarg[0] = b and rgvarg[1] = a.
  // params points into arguments, so an Invocation is used where it was made: a copy's params
  // would still point at the original's vector. No named arguments are set.
  explicit Invocation(std::vector<VARIANT> arguments_in_order) {
    arguments.assign(arguments_in_order.rbegin(), arguments_in_order.rend());
    params = {arguments.data(), nullptr, static_cast<UINT>(arguments.size()), 0};
  }
  std::vector<VARIANT> arguments;
  DISPPARAMS params;
};

class InvokeTest : public testing::Test {
 protected:
  // Calls the type info's Invoke directly with the fake as the instance, leaving the fake's own
  // IDispatch members out of the path.
  HRESULT Invoke(DISPID id, WORD flags, Invocation& invocation, VARIANT* result,
                 UINT* argument_error = nullptr, EXCEPINFO* exception = nullptr) {
    return type_info_->Invoke(static_cast<ILodestar*>(&object_), id, flags, &invocation.params,
                              result, exception, argument_error);
  }

  TypeInfo type_info_;
  RecordingLodestar object_;
};

// Member 13 takes an [in] long, then an [out] VARIANT. Each row's argument must reach the method
// as the long in its log: VT_BOOL true arrives as -1, and a VT_BYREF|VT_VARIANT is followed one
// level to the VT_UI1 200 it points at. The output gets the fake's first value, 100, and the
// result is the status, 7.
TEST_F(InvokeTest, IntegerArgumentsAreCoerced) {
  SHORT short_value = 9;
  int32_t long_value = 10;
  VARIANT_BOOL true_value = VARIANT_TRUE;
  VARIANT referenced = Integer(VT_UI1, 200);
  struct Row {
    const char* name;
    VARIANT argument;
    const char* log;
  };
  const Row rows[] = {
      {"VT_I2", Integer(VT_I2, -2), "GetUnifromOrganizationID(-2)"},
      {"VT_I4", Integer(VT_I4, 0x12345678), "GetUnifromOrganizationID(305419896)"},
      {"VT_INT", Integer(VT_INT, -5), "GetUnifromOrganizationID(-5)"},
      {"VT_UI1", Integer(VT_UI1, 255), "GetUnifromOrganizationID(255)"},
      {"VT_BOOL", Integer(VT_BOOL, VARIANT_TRUE), "GetUnifromOrganizationID(-1)"},
      {"VT_BYREF|VT_I2", Reference(VT_I2, &short_value), "GetUnifromOrganizationID(9)"},
      {"VT_BYREF|VT_I4", Reference(VT_I4, &long_value), "GetUnifromOrganizationID(10)"},
      {"VT_BYREF|VT_BOOL", Reference(VT_BOOL, &true_value), "GetUnifromOrganizationID(-1)"},
      {"VT_BYREF|VT_VARIANT", Reference(VT_VARIANT, &referenced), "GetUnifromOrganizationID(200)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    object_.log.clear();
    VARIANT organisation;
    VariantInit(&organisation);
    Invocation invocation({row.argument, Reference(VT_VARIANT, &organisation)});
    VARIANT result;
    VariantInit(&result);
    ASSERT_EQ(Invoke(13, DISPATCH_METHOD, invocation, &result), S_OK);
    EXPECT_EQ(object_.log, row.log);
    EXPECT_EQ(organisation.vt, VT_I4);
    EXPECT_EQ(organisation.lVal, 100);
    EXPECT_EQ(result.vt, VT_I4);
    EXPECT_EQ(result.lVal, 7);
  }
}

// Each row is refused with DISP_E_TYPEMISMATCH before the method runs: the log stays empty, the
// result keeps its 55 and the shared output VARIANT stays empty, even where an earlier argument
// was acceptable. argument_error is the rgvarg index, counted from the last argument: the long of
// member 13 is the first of two arguments, so its index is 1.
TEST_F(InvokeTest, RefusedArgumentsCallNothing) {
  VARIANT twice_referenced = Integer(VT_I4, 1);
  VARIANT referenced = Reference(VT_VARIANT, &twice_referenced);
  VARIANT output;
  VariantInit(&output);
  int32_t integer = 0;
  SHORT short_value = 0;
  VARIANT text;
  VariantInit(&text);
  text.vt = VT_BSTR;
  text.bstrVal = nullptr;
  // Integer sets lVal; the double is then written over it.
  VARIANT double_value = Integer(VT_R8, 0);
  double_value.dblVal = 1.0;
  struct Row {
    const char* name;
    DISPID id;
    std::vector<VARIANT> arguments;  // dispatch order
    UINT argument_error;             // index in rgvarg (last argument first)
  };
  // clang-format off
  const Row rows[] = {
      {"VT_R8 for a long", 13, {Integer(VT_R8, 0), Reference(VT_VARIANT, &output)}, 1},
      {"text for an int",
       22,
       {text, Reference(VT_VARIANT, &output), Reference(VT_VARIANT, &output)},
       2},
      {"two references deep",
       13,
       {Reference(VT_VARIANT, &referenced), Reference(VT_VARIANT, &output)},
       1},
      {"null reference for a long",
       13,
       {Reference(VT_I4, nullptr), Reference(VT_VARIANT, &output)},
       1},
      {"value for an [out] VARIANT", 12, {Integer(VT_I4, 0)}, 0},
      {"null [out] VARIANT", 12, {Reference(VT_VARIANT, nullptr)}, 0},
      {"VT_BYREF|VT_I4 for an [out] VARIANT", 12, {Reference(VT_I4, &integer)}, 0},
      {"VT_BYREF|VT_I2 for an [out] int",
       20,
       {Integer(VT_EMPTY, 0), Reference(VT_I2, &short_value)},
       0},
      {"null [out] int", 20, {Integer(VT_EMPTY, 0), Reference(VT_I4, nullptr)}, 0},
      {"null [out] int as VARIANT", 20, {Integer(VT_EMPTY, 0), Reference(VT_VARIANT, nullptr)}, 0},
      // The integer starts from the VARIANT's value, which must be one.
      {"[out] int as a VARIANT holding text", 20, {Integer(VT_EMPTY, 0), Reference(VT_VARIANT, &text)},
       0},
      {"[out] int as a VARIANT holding a double",
       20,
       {Integer(VT_EMPTY, 0), Reference(VT_VARIANT, &double_value)},
       0},
      {"second output wrong",
       23,
       {Integer(VT_I4, 256), Reference(VT_VARIANT, &output), Integer(VT_EMPTY, 0)},
       0},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    object_.log.clear();
    Invocation invocation(row.arguments);
    VARIANT result = Integer(VT_I4, 55);
    // 999 shows that puArgErr is written on refusal.
    UINT argument_error = 999;
    EXPECT_EQ(Invoke(row.id, DISPATCH_METHOD, invocation, &result, &argument_error),
              DISP_E_TYPEMISMATCH);
    EXPECT_EQ(argument_error, row.argument_error);
    EXPECT_EQ(object_.log, "");
    EXPECT_EQ(result.vt, VT_I4);
    EXPECT_EQ(result.lVal, 55);
    EXPECT_EQ(output.vt, VT_EMPTY);
  }
}

TEST_F(InvokeTest, OutputsAndInputsTravelAsDeclared) {
  // [in] VARIANTs reach the method as they are, references included.
  VARIANT plain = Integer(VT_I4, 1);
  VARIANT by_reference = Reference(VT_VARIANT, &plain);
  VARIANT array;
  VariantInit(&array);
  array.vt = VT_ARRAY | VT_UI1;
  array.parray = SafeArrayCreateVector(VT_UI1, 0, 3);
  // Member 14 takes three [in] VARIANTs; the log shows them in dispatch order as [2011], [400c]
  // and [0000], the reference passed without being followed.
  Invocation verify({array, by_reference, Integer(VT_EMPTY, 0)});
  VARIANT result;
  VariantInit(&result);
  ASSERT_EQ(Invoke(14, DISPATCH_METHOD, verify, &result), S_OK);
  EXPECT_EQ(object_.log, "VerifySignatureByRSAPublicKey[2011][400c][0000]");
  EXPECT_EQ(result.vt, VT_I4);
  EXPECT_EQ(result.lVal, 7);
  // The caller's argument is neither changed nor released.
  EXPECT_EQ(verify.arguments[2].vt, VT_ARRAY | VT_UI1);
  // Arguments are stored reversed, so the array given first is arguments[2]; its parray is the
  // same pointer, and the test, which owns it, clears it next.
  EXPECT_EQ(verify.arguments[2].parray, array.parray);
  VariantClear(&array);

  // [out] int as VT_BYREF|VT_I4 is written in place; as VT_BYREF|VT_VARIANT
  // it becomes VT_I4, whatever integer type the VARIANT held before.
  int32_t revoked = -1;
  Invocation by_integer({Integer(VT_EMPTY, 0), Reference(VT_I4, &revoked)});
  object_.log.clear();
  // A null result pointer skips the [out, retval]; revoked goes from -1 to the fake's 1.
  ASSERT_EQ(Invoke(20, DISPATCH_METHOD, by_integer, nullptr), S_OK);
  EXPECT_EQ(revoked, 1);
  VARIANT revoked_variant;
  VariantInit(&revoked_variant);
  revoked_variant.vt = VT_I2;
  revoked_variant.iVal = 5;
  Invocation by_variant({Integer(VT_EMPTY, 0), Reference(VT_VARIANT, &revoked_variant)});
  ASSERT_EQ(Invoke(20, DISPATCH_METHOD, by_variant, &result), S_OK);
  EXPECT_EQ(revoked_variant.vt, VT_I4);
  EXPECT_EQ(revoked_variant.lVal, 1);

  // Two [out] VARIANTs in order; the [out, retval] skipped without a
  // result.
  VARIANT public_key;
  VARIANT private_key;
  VariantInit(&public_key);
  VariantInit(&private_key);
  // The VT_I2 512 is coerced to the int halfKeyLen; the two outputs get 100 and 101 in declaration
  // order.
  Invocation generate({Integer(VT_I2, 512), Reference(VT_VARIANT, &public_key),
                       Reference(VT_VARIANT, &private_key)});
  object_.log.clear();
  ASSERT_EQ(Invoke(23, DISPATCH_METHOD, generate, nullptr), S_OK);
  EXPECT_EQ(object_.log, "SPKIKeyGeneration(512)");
  EXPECT_EQ(public_key.lVal, 100);
  EXPECT_EQ(private_key.lVal, 101);

  // A property's value is the result; scripting hosts ask with both flags.
  VARIANT value = Integer(VT_I4, 3);
  Invocation property({});
  // The result held VT_I4 3 and is replaced by the fake's BSTR, which the test then frees.
  ASSERT_EQ(Invoke(26, DISPATCH_PROPERTYGET | DISPATCH_METHOD, property, &value), S_OK);
  ASSERT_EQ(value.vt, VT_BSTR);
  EXPECT_EQ(std::u16string(value.bstrVal), u"value");
  VariantClear(&value);
  // Without a result the value is made and released.
  ASSERT_EQ(Invoke(26, DISPATCH_PROPERTYGET, property, nullptr), S_OK);
}

// The fake answers every call with the rejection status, so Record returns before writing outputs.
// Invoke turns the failing HRESULT into DISP_E_EXCEPTION and fills the EXCEPINFO: scode holds the
// member's HRESULT, wCode is 0, and the description names the member and the code. The description
// and source strings belong to the caller.
TEST_F(InvokeTest, FailingMemberRaisesAnException) {
  object_.answer = static_cast<HRESULT>(kVariantTypeRejected);
  VARIANT result = Integer(VT_I4, 55);
  VARIANT hash;
  VariantInit(&hash);
  // A VT_R8 is accepted for SHA1's [in] VARIANT, so the call reaches the fake.
  Invocation invocation({Integer(VT_R8, 0), Reference(VT_VARIANT, &hash)});
  EXCEPINFO exception;
  // A non-zero fill means the fields checked below must have been written by Invoke.
  std::memset(&exception, 0xAB, sizeof exception);
  ASSERT_EQ(Invoke(16, DISPATCH_METHOD, invocation, &result, nullptr, &exception),
            DISP_E_EXCEPTION);
  EXPECT_EQ(static_cast<uint32_t>(exception.scode), 0x8004F011u);
  EXPECT_EQ(exception.wCode, 0);
  EXPECT_EQ(exception.pfnDeferredFillIn, nullptr);
  ASSERT_NE(exception.bstrDescription, nullptr);
  EXPECT_EQ(std::u16string(exception.bstrDescription), u"SHA1 failed with 0x8004F011");
  ASSERT_NE(exception.bstrSource, nullptr);
  SysFreeString(exception.bstrDescription);
  SysFreeString(exception.bstrSource);
  // Nothing is written on failure.
  EXPECT_EQ(result.vt, VT_I4);
  EXPECT_EQ(result.lVal, 55);
  EXPECT_EQ(hash.vt, VT_EMPTY);
  // Without an EXCEPINFO the failure is still an exception.
  EXPECT_EQ(Invoke(16, DISPATCH_METHOD, invocation, &result), DISP_E_EXCEPTION);
  // A failing property leaves the result alone.
  Invocation property({});
  // Member 15, derCert, is a property; its failure leaves result as VT_I4.
  EXPECT_EQ(Invoke(15, DISPATCH_PROPERTYGET, property, &result), DISP_E_EXCEPTION);
  EXPECT_EQ(result.vt, VT_I4);
}

// Rows break the call's shape rather than its types, and each is refused before the fake runs.
// Member 16 needs two arguments besides its retval; Parsing, member 2, takes only its retval, so
// any argument is too many; a property get takes none. Put and put-by-reference carry the named
// argument, yet the answer is DISP_E_MEMBERNOTFOUND, as it is for a mismatched kind and for ids
// outside 1 to 26.
TEST_F(InvokeTest, CallShapeIsChecked) {
  VARIANT output;
  VariantInit(&output);
  DISPID named = 0;
  struct Row {
    const char* name;
    DISPID id;
    WORD flags;
    std::vector<VARIANT> arguments;
    bool named_argument;
    HRESULT result;
  };
  const Row rows[] = {
      {"too few", 16, DISPATCH_METHOD, {Integer(VT_EMPTY, 0)}, false, DISP_E_BADPARAMCOUNT},
      {"retval passed as argument",
       2,
       DISPATCH_METHOD,
       {Reference(VT_VARIANT, &output)},
       false,
       DISP_E_BADPARAMCOUNT},
      {"argument to a property",
       4,
       DISPATCH_PROPERTYGET,
       {Integer(VT_I4, 0)},
       false,
       DISP_E_BADPARAMCOUNT},
      {"named argument", 1, DISPATCH_METHOD, {Integer(VT_EMPTY, 0)}, true, DISP_E_NONAMEDARGS},
      {"property put", 4, DISPATCH_PROPERTYPUT, {Integer(VT_I4, 0)}, true, DISP_E_MEMBERNOTFOUND},
      {"property put by reference",
       4,
       DISPATCH_PROPERTYPUTREF,
       {Integer(VT_I4, 0)},
       true,
       DISP_E_MEMBERNOTFOUND},
      {"method called as property", 2, DISPATCH_PROPERTYGET, {}, false, DISP_E_MEMBERNOTFOUND},
      {"property called as method", 4, DISPATCH_METHOD, {}, false, DISP_E_MEMBERNOTFOUND},
      {"dispatch identifier 0", 0, DISPATCH_METHOD, {}, false, DISP_E_MEMBERNOTFOUND},
      {"dispatch identifier 27", 27, DISPATCH_METHOD, {}, false, DISP_E_MEMBERNOTFOUND},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Invocation invocation(row.arguments);
    if (row.named_argument) {
      invocation.params.rgdispidNamedArgs = &named;
      invocation.params.cNamedArgs = 1;
    }
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(Invoke(row.id, row.flags, invocation, &result), row.result);
    // No refusal touches the result.
    EXPECT_EQ(result.vt, VT_EMPTY);
  }
  EXPECT_EQ(object_.log, "");

  // The argument array is never believed beyond what it is.
  DISPPARAMS missing_array = {nullptr, nullptr, 1, 0};
  EXPECT_EQ(type_info_->Invoke(static_cast<ILodestar*>(&object_), 1, DISPATCH_METHOD,
                               &missing_array, nullptr, nullptr, nullptr),
            E_INVALIDARG);
  EXPECT_EQ(type_info_->Invoke(static_cast<ILodestar*>(&object_), 1, DISPATCH_METHOD, nullptr,
                               nullptr, nullptr, nullptr),
            E_INVALIDARG);
}

// Dispatch on the real object, through the module's holder.
class ObjectDispatchTest : public testing::Test {
 protected:
  // Releasing the holder first makes each test start with no type info loaded, whatever order the
  // tests run in; the object is then created for IDispatch.
  void SetUp() override {
    // Whatever an earlier test loaded is dropped, as unloading would.
    LodestarTypeInfo().Release();
    void* object = nullptr;
    ASSERT_EQ(CLodestar::Create(IID_IDispatch, &object), S_OK);
    dispatch_ = static_cast<IDispatch*>(object);
  }
  // The holder is released again so no later test inherits a loaded type info.
  void TearDown() override {
    if (dispatch_ != nullptr) dispatch_->Release();
    LodestarTypeInfo().Release();
  }

  // Calls member 16 with an [in] VARIANT and an [out] VARIANT for the hash, through the object's
  // own Invoke with IID_NULL.
  HRESULT CallSha1(VARIANT input, VARIANT* hash, VARIANT* result) {
    Invocation invocation({input, Reference(VT_VARIANT, hash)});
    return dispatch_->Invoke(16, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &invocation.params,
                             result, nullptr, nullptr);
  }

  test_support::TemporaryStore store_;
  IDispatch* dispatch_ = nullptr;
};

// Before registration every call that needs the type info fails with TYPE_E_LIBNOTREGISTERED,
// while GetTypeInfoCount still answers 1 and GetTypeInfo clears its out pointer. After
// registration names resolve, and once loaded the information outlives unregistration until the
// holder is released.
TEST_F(ObjectDispatchTest, NeedsTheRegisteredTypeLibraryUntilLoaded) {
  UINT count = 0;
  EXPECT_EQ(dispatch_->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  ITypeInfo* type_info = nullptr;
  EXPECT_EQ(dispatch_->GetTypeInfo(0, LOCALE_USER_DEFAULT, &type_info), TYPE_E_LIBNOTREGISTERED);
  EXPECT_EQ(type_info, nullptr);
  std::u16string name = u"SHA1";
  LPOLESTR names[] = {name.data()};
  DISPID id = 0;
  EXPECT_EQ(dispatch_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id),
            TYPE_E_LIBNOTREGISTERED);
  VARIANT input;
  VariantInit(&input);
  VARIANT hash;
  VariantInit(&hash);
  VARIANT result;
  VariantInit(&result);
  EXPECT_EQ(CallSha1(input, &hash, &result), TYPE_E_LIBNOTREGISTERED);
  EXPECT_EQ(hash.vt, VT_EMPTY);

  ASSERT_EQ(RegisterTypeLibrary(kLodestarTypeLibrary, "/opt/orrery/liborrery.so", "/opt/orrery/"),
            S_OK);
  ASSERT_EQ(dispatch_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), S_OK);
  EXPECT_EQ(id, 16);
  EXPECT_EQ(dispatch_->GetIDsOfNames(IID_IDispatch, names, 1, LOCALE_USER_DEFAULT, &id),
            DISP_E_UNKNOWNINTERFACE);

  // Loaded once, the information is kept though the library is removed.
  ASSERT_EQ(UnRegisterTypeLib(LIBID_ORRERYLib, 1, 0, 0x409, IID_ILodestar), S_OK);
  // An empty input hashes with status 0 into a 20-byte array, the length of a SHA-1 digest.
  ASSERT_EQ(CallSha1(input, &hash, &result), S_OK);
  EXPECT_EQ(result.vt, VT_I4);
  EXPECT_EQ(result.lVal, 0);
  ASSERT_EQ(hash.vt, VT_ARRAY | VT_UI1);
  EXPECT_EQ(hash.parray->rgsabound[0].cElements, 20u);
  VariantClear(&hash);
  ASSERT_EQ(dispatch_->GetTypeInfo(0, 0x0404, &type_info), S_OK);
  type_info->Release();
  EXPECT_EQ(dispatch_->GetTypeInfo(1, 0x0404, &type_info), DISP_E_BADINDEX);
  // invalid is never initialised: the riid check returns before the arguments or the result are
  // touched, as the null DISPPARAMS here also shows.
  VARIANT invalid;
  EXPECT_EQ(
      dispatch_->Invoke(16, IID_IDispatch, 0, DISPATCH_METHOD, nullptr, &invalid, nullptr, nullptr),
      DISP_E_UNKNOWNINTERFACE);

  // Unloading drops it: the library must be registered again.
  LodestarTypeInfo().Release();
  EXPECT_EQ(CallSha1(input, &hash, &result), TYPE_E_LIBNOTREGISTERED);
}

// A VT_R8 passes the type info, since the parameter is a VARIANT, and the object refuses it
// itself: Invoke returns S_OK, the refusal arrives as the [out, retval] status
// kVariantTypeRejected, and the hash is not written. A failing HRESULT, by contrast, becomes
// DISP_E_EXCEPTION.
TEST_F(ObjectDispatchTest, RefusedInputStatusReachesTheResult) {
  ASSERT_EQ(RegisterTypeLibrary(kLodestarTypeLibrary, "/opt/orrery/liborrery.so", "/opt/orrery/"),
            S_OK);
  VARIANT input = Integer(VT_R8, 0);
  input.dblVal = 1.5;
  VARIANT hash;
  VariantInit(&hash);
  VARIANT result;
  VariantInit(&result);
  ASSERT_EQ(CallSha1(input, &hash, &result), S_OK);
  EXPECT_EQ(result.vt, VT_I4);
  EXPECT_EQ(static_cast<uint32_t>(result.lVal), kVariantTypeRejected);
  EXPECT_EQ(hash.vt, VT_EMPTY);
}

// A script's variable passed for an [out] int keeps its value when the
// method does not write it: here CheckCertStatusFromCRL without a
// certificate, which reports its status alone.
TEST_F(ObjectDispatchTest, IntegerOutputTheMethodLeavesReturnsAsItWent) {
  ASSERT_EQ(RegisterTypeLibrary(kLodestarTypeLibrary, "/opt/orrery/liborrery.so", "/opt/orrery/"),
            S_OK);
  std::ifstream file(ORRERY_TEST_DATA_DIR "/crl_ca1_lists_leaf.der", std::ios::binary);
  const std::vector<uint8_t> list_bytes{std::istreambuf_iterator<char>(file), {}};
  // A missing or empty data file fails here rather than as a parsing status later.
  ASSERT_FALSE(list_bytes.empty());
  VARIANT list;
  VariantInit(&list);
  list.vt = VT_ARRAY | VT_UI1;
  // The bytes are copied into a one-dimensional byte SAFEARRAY indexed from 0, which VariantClear
  // frees at the end.
  list.parray = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(list_bytes.size()));
  std::memcpy(list.parray->pvData, list_bytes.data(), list_bytes.size());
  struct Row {
    const char* name;
    VARIANT before;
    int32_t after;
  };
  // Each row's VARIANT comes back as VT_I4 holding its old value converted: VT_BOOL true gives -1
  // and VT_EMPTY gives 0.
  const Row rows[] = {
      {"VT_I4", Integer(VT_I4, 1), 1},
      {"VT_I2", Integer(VT_I2, 1), 1},
      {"VT_BOOL", Integer(VT_BOOL, VARIANT_TRUE), -1},
      {"VT_EMPTY", Integer(VT_EMPTY, 0), 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row starts from its own copy of a VARIANT that owns no data, so no row affects another.
    VARIANT revoked = row.before;
    Invocation invocation({list, Reference(VT_VARIANT, &revoked)});
    VARIANT result;
    VariantInit(&result);
    ASSERT_EQ(dispatch_->Invoke(20, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD,
                                &invocation.params, &result, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(result.vt, VT_I4);
    // The object fresh from SetUp has no certificate set, so the status is kNoCertificate.
    EXPECT_EQ(static_cast<uint32_t>(result.lVal), kNoCertificate);
    EXPECT_EQ(revoked.vt, VT_I4);
    EXPECT_EQ(revoked.lVal, row.after);
  }
  VariantClear(&list);
}

}  // namespace
}  // namespace orrery
