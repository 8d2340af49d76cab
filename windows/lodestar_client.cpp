// A compiled automation client of Orrery.dll: creates "Orrery.Lodestar"
// with CoCreateInstance and calls it through IDispatch by name, as a
// script engine does, over the sequence that the script clients run too.
// Prints one line per call (the line format of sequence.py), UTF-8.
//
//   lodestar_client.exe DATA_DIRECTORY
// reads ca1.der, national_org.der, leaf.der and crl_ca1_lists_leaf.der
// from DATA_DIRECTORY. Exit status 0 when every line could be produced.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

// After windows.h, which it needs.
#include <oleauto.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The IDispatch reference from CoCreateInstance in main; every Call goes through it, and it is
// released at the end of main.
IDispatch* g_object = nullptr;

std::vector<unsigned char> ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  // An unreadable file yields an empty vector, so the call still runs with an empty array.
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(file), {});
}

std::string Hex(const unsigned char* bytes, size_t count) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    // High nibble first: the byte 0x3c becomes "3c".
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

std::string Utf8(const wchar_t* text, UINT length) {
  // SysStringLen of a null BSTR is 0 too, so both empty and null strings print as nothing.
  if (length == 0) return {};
  // The first call only measures; the explicit length means embedded NULs are kept and no
  // terminator is counted.
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), size, nullptr,
                      nullptr);
  return out;
}

// Value: a result VARIANT as the sequence file writes it.
std::string Value(const VARIANT& value) {
  switch (value.vt) {
    case VT_EMPTY: return "empty";
    case VT_I4: return std::to_string(value.lVal);
    case VT_INT: return std::to_string(value.intVal);
    case VT_BSTR: return Utf8(value.bstrVal, SysStringLen(value.bstrVal));
    case VT_ARRAY | VT_UI1: {
      void* data = nullptr;
      // Locking the array can fail; a marker text then takes the place of the value.
      if (FAILED(SafeArrayAccessData(value.parray, &data))) return "inaccessible-array";
      const std::string text =
          Hex(static_cast<unsigned char*>(data), value.parray->rgsabound[0].cElements);
      SafeArrayUnaccessData(value.parray);
      return text;
    }
    // Other types print by number, e.g. VT_BOOL prints "vt11".
    default: return "vt" + std::to_string(value.vt);
  }
}

VARIANT Bytes(const std::vector<unsigned char>& bytes) {
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_ARRAY | VT_UI1;
  // A zero-element vector is valid for empty input, and in that case the memcpy below is skipped.
  value.parray = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
  void* data = nullptr;
  SafeArrayAccessData(value.parray, &data);
  if (!bytes.empty()) memcpy(data, bytes.data(), bytes.size());
  SafeArrayUnaccessData(value.parray);
  return value;
}

VARIANT Long(LONG number) {
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_I4;
  value.lVal = number;
  return value;
}

// Set only when a member name cannot be resolved; a failed Invoke is printed but leaves the exit
// status alone.
bool g_failed = false;

// Call invokes `member` with `inputs` and `outputs` (out parameter names, each
// passed as VT_BYREF|VT_VARIANT, in declaration order after the inputs) and
// prints: LABEL retval=... NAME=... (hresult=0x... only when the call fails).
void Call(const char* label, const wchar_t* member, WORD flags, std::vector<VARIANT> inputs,
          const std::vector<const char*>& outputs) {
  DISPID id = DISPID_UNKNOWN;
  LPOLESTR name = const_cast<LPOLESTR>(member);
  HRESULT hr = g_object->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(hr)) {
    std::printf("%s hresult=0x%08lx\n", label, static_cast<unsigned long>(hr));
    g_failed = true;
    return;
  }
  std::vector<VARIANT> results(outputs.size());
  for (VARIANT& result : results) VariantInit(&result);
  // rgvarg holds the arguments last first.
  std::vector<VARIANT> arguments;
  // rgvarg runs last argument first, and outputs follow inputs, so for input a and outputs x, y
  // the order is y, x, a.
  for (size_t i = outputs.size(); i-- > 0;) {
    VARIANT reference;
    VariantInit(&reference);
    reference.vt = VT_BYREF | VT_VARIANT;
    // `results` is never resized after this point, so these pointers stay valid through Invoke.
    reference.pvarVal = &results[i];
    arguments.push_back(reference);
  }
  // The inputs are copied bitwise; their arrays are freed once, by the VariantClear on `inputs` at
  // the end.
  for (size_t i = inputs.size(); i-- > 0;) arguments.push_back(inputs[i]);
  DISPPARAMS parameters = {arguments.data(), nullptr, static_cast<UINT>(arguments.size()), 0};
  VARIANT retval;
  VariantInit(&retval);
  EXCEPINFO exception = {};
  UINT argument_error = 0;
  hr = g_object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &parameters, &retval, &exception,
                        &argument_error);
  std::string line = label;
  if (FAILED(hr)) {
    char text[32];
    std::snprintf(text, sizeof text, " hresult=0x%08lx",
                  static_cast<unsigned long>(hr == DISP_E_EXCEPTION ? exception.scode : hr));
    line += text;
    // The caller owns the EXCEPINFO strings; SysFreeString on a null string does nothing.
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrHelpFile);
  } else {
    line += " retval=" + Value(retval);
    for (size_t i = 0; i < outputs.size(); ++i) {
      line += std::string(" ") + outputs[i] + "=" + Value(results[i]);
    }
  }
  std::printf("%s\n", line.c_str());
  VariantClear(&retval);
  for (VARIANT& result : results) VariantClear(&result);
  // Call owns its inputs, so the SAFEARRAYs built by Bytes are destroyed here, after Invoke has
  // used them.
  for (VARIANT& input : inputs) VariantClear(&input);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: lodestar_client DATA_DIRECTORY\n");
    return 2;
  }
  // Backslash joins the Windows paths below.
  const std::string data = std::string(argv[1]) + "\\";
  // COM must be initialized before the ProgID lookup and object creation.
  if (FAILED(CoInitialize(nullptr))) return 1;
  CLSID class_id;
  HRESULT hr = CLSIDFromProgID(L"Orrery.Lodestar", &class_id);
  if (SUCCEEDED(hr)) {
    hr = CoCreateInstance(class_id, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                          reinterpret_cast<void**>(&g_object));
  }
  if (FAILED(hr)) {
    std::printf("create hresult=0x%08lx\n", static_cast<unsigned long>(hr));
    return 1;
  }
  const WORD method = DISPATCH_METHOD;
  const WORD property = DISPATCH_PROPERTYGET;
  Call("SetCertificate(ca1)", L"SetCertificate", method, {Bytes(ReadFile(data + "ca1.der"))}, {});
  // The issuer's key, as the caller gets it: the derPubKey of its
  // certificate.
  std::vector<unsigned char> issuer_key;
  {
    DISPID id = DISPID_UNKNOWN;
    LPOLESTR name = const_cast<LPOLESTR>(L"derPubKey");
    // If the lookup fails, id stays DISPID_UNKNOWN, Invoke fails and issuer_key stays empty, so an
    // empty retval is printed.
    g_object->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id);
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    VARIANT key;
    VariantInit(&key);
    // This is read here rather than through Call, because Call prints its results without keeping
    // them.
    if (SUCCEEDED(g_object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, property, &none, &key,
                                   nullptr, nullptr)) &&
        key.vt == (VT_ARRAY | VT_UI1)) {
      void* bytes = nullptr;
      SafeArrayAccessData(key.parray, &bytes);
      const unsigned char* begin = static_cast<unsigned char*>(bytes);
      issuer_key.assign(begin, begin + key.parray->rgsabound[0].cElements);
      SafeArrayUnaccessData(key.parray);
    }
    VariantClear(&key);
  }
  // Printed in the same line format as Call so the sequence output stays uniform.
  std::printf("derPubKey(ca1) retval=%s\n", Hex(issuer_key.data(), issuer_key.size()).c_str());
  Call("SetCertificate(national_org)", L"SetCertificate", method,
       {Bytes(ReadFile(data + "national_org.der"))}, {});
  Call("bstrSubject", L"bstrSubject", property, {}, {});
  Call("GetCardType", L"GetCardType", method, {}, {"o_VarCardType"});
  Call("GetUnifromOrganizationID(1)", L"GetUnifromOrganizationID", method, {Long(1)},
       {"o_VarOrgID"});
  Call("GetUnifromOrganizationID(0)", L"GetUnifromOrganizationID", method, {Long(0)},
       {"o_VarOrgID"});
  // Checks the current certificate, national_org, against the key taken from ca1.
  Call("VerifyCertificate", L"VerifyCertificate", method, {Bytes(issuer_key)}, {});
  Call("CheckCertStatusFromCRL(national_org)", L"CheckCertStatusFromCRL", method,
       {Bytes(ReadFile(data + "crl_ca1_lists_leaf.der"))}, {"o_intStatus"});
  Call("SetCertificate(leaf)", L"SetCertificate", method, {Bytes(ReadFile(data + "leaf.der"))}, {});
  // The same CRL is applied again, now to leaf, which SetCertificate made the current certificate.
  Call("CheckCertStatusFromCRL(leaf)", L"CheckCertStatusFromCRL", method,
       {Bytes(ReadFile(data + "crl_ca1_lists_leaf.der"))}, {"o_intStatus"});
  Call("SHA1", L"SHA1", method, {Bytes({'a', 'b', 'c'})}, {"o_VarHashValue"});
  // Two out parameters, bound in declaration order: PubKeyDer, then PriKeyDer.
  Call("ComKeyGeneration", L"ComKeyGeneration", method, {Long(512)}, {"PubKeyDer", "PriKeyDer"});
  g_object->Release();
  CoUninitialize();
  std::printf("DONE\n");
  // Exit status 1 only when some member name failed to resolve.
  return g_failed ? 1 : 0;
}
