// Certificate holder operations: SetCertificate, Parsing, ReadAndSetCert and
// the twelve properties.
#include <string>
#include <utility>

#include "certsvc/certificate_holder.h"
#include "component/automation_conversions.h"
#include "component/operation_guard.h"
#include "component/tool_object.h"
#include "der/byte_string.h"
#include "x509/certificate.h"

namespace orrery {
namespace {

using platform::HRESULT;
using platform::VARIANT;

// The properties hand out what the last Parse stored; they have no status.
HRESULT DerProperty(const ByteString& field, VARIANT* pVal) {
  // The conversion's HRESULT is the property's result, and pVal reaches BytesToVariant as is, null
  // included.
  return GuardOperation([&] { return BytesToVariant(field.span(), pVal); });
}

HRESULT TextProperty(const std::string& field, VARIANT* pVal) {
  // The text is passed as pointer and explicit length, so zero bytes inside field are not treated
  // as its end.
  return GuardOperation(
      [&] { return TextToVariant(field.data(), static_cast<uint32_t>(field.size()), pVal); });
}

}  // namespace

// The null check runs before GuardOperation, so a missing out pointer returns E_POINTER without
// converting the input. Otherwise the call's HRESULT reports only conversion or guard failures,
// and the certificate outcome goes to o_longRCode. For example, a load failure yields S_OK with
// that load code in o_longRCode.
CLodestar::HRESULT CLodestar::SetCertificate(VARIANT i_VarCert, int32_t* o_longRCode) {
  if (o_longRCode == nullptr) return platform::E_POINTER;
  return GuardOperation([&]() -> HRESULT {
    const VariantBytes input = VariantToBytes(i_VarCert);
    // A refused input fails the call itself, with the holder untouched.
    if (input.status != 0) return static_cast<HRESULT>(input.status);
    // Parse runs only when loading returned zero, so a load error code reaches o_longRCode and
    // Parse never overwrites it.
    StatusCode status = holder.LoadCertificate(input.bytes());
    if (status == 0) status = holder.Parse();
    *o_longRCode = static_cast<int32_t>(status);
    return platform::S_OK;
  });
}

// Parses again whatever the holder already holds; its status code, not the HRESULT, tells success.
CLodestar::HRESULT CLodestar::Parsing(int32_t* o_longRCode) {
  if (o_longRCode == nullptr) return platform::E_POINTER;
  return GuardOperation([&]() -> HRESULT {
    *o_longRCode = static_cast<int32_t>(holder.Parse());
    return platform::S_OK;
  });
}

// Same split as SetCertificate: a conversion failure becomes the HRESULT, and any file or decoding
// code becomes o_longRCode.
CLodestar::HRESULT CLodestar::ReadAndSetCert(VARIANT i_VarFileName, int32_t* o_longRCode) {
  if (o_longRCode == nullptr) return platform::E_POINTER;
  return GuardOperation([&]() -> HRESULT {
    const VariantBytes input = VariantToBytes(i_VarFileName);
    if (input.status != 0) return static_cast<HRESULT>(input.status);
    // The bytes, up to their first zero byte, are the file name in the
    // ANSI code page.
    Certificate decoded;
    // The read fills a local Certificate rather than the holder, so a failed read cannot leave the
    // holder half replaced.
    StatusCode status = ReadCertificateFile(input.c_str(), &decoded);
    // A file that does not hold a certificate leaves the holder as it was.
    if (status == 0) status = decoded.status;
    // The holder takes ownership of the decoded certificate only when both the read status and the
    // certificate's own status are zero.
    if (status == 0) holder.AdoptCertificate(std::move(decoded));
    *o_longRCode = static_cast<int32_t>(status);
    return platform::S_OK;
  });
}

// The six der getters differ only in which holder field they pass, so they all share DerProperty's
// behaviour.
CLodestar::HRESULT CLodestar::get_derCertSN(VARIANT* pVal) {
  return DerProperty(holder.serialDer, pVal);
}
CLodestar::HRESULT CLodestar::get_derPubKey(VARIANT* pVal) {
  return DerProperty(holder.publicKeyDer, pVal);
}
CLodestar::HRESULT CLodestar::get_derSubject(VARIANT* pVal) {
  return DerProperty(holder.subjectDer, pVal);
}
CLodestar::HRESULT CLodestar::get_derIssuer(VARIANT* pVal) {
  return DerProperty(holder.issuerDer, pVal);
}
CLodestar::HRESULT CLodestar::get_derCert(VARIANT* pVal) {
  return DerProperty(holder.certificateDer, pVal);
}
CLodestar::HRESULT CLodestar::get_derExtensions(VARIANT* pVal) {
  return DerProperty(holder.extensionsDer, pVal);
}

// The six text getters likewise differ only in the field they pass to TextProperty.
CLodestar::HRESULT CLodestar::get_bstrCertSN(VARIANT* pVal) {
  return TextProperty(holder.serialText, pVal);
}
CLodestar::HRESULT CLodestar::get_bstrIssuer(VARIANT* pVal) {
  return TextProperty(holder.issuerText, pVal);
}
CLodestar::HRESULT CLodestar::get_bstrSubject(VARIANT* pVal) {
  return TextProperty(holder.subjectText, pVal);
}
CLodestar::HRESULT CLodestar::get_bstrNotBefore(VARIANT* pVal) {
  return TextProperty(holder.notBeforeText, pVal);
}
CLodestar::HRESULT CLodestar::get_bstrNotAfter(VARIANT* pVal) {
  return TextProperty(holder.notAfterText, pVal);
}
CLodestar::HRESULT CLodestar::get_bstrSubjectAltName(VARIANT* pVal) {
  return TextProperty(holder.subjectAltNameText, pVal);
}

}  // namespace orrery
