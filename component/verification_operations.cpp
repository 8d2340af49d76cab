// Verification and classification operations: VerifyCertificate,
// GetCardType, GetUnifromOrganizationID, GetCertType, CheckCertStatusFromCRL.
#include "certsvc/verification.h"
#include "component/automation_conversions.h"
#include "component/operation_guard.h"
#include "component/tool_object.h"
#include "rsa/rsa_key.h"
#include "x509/certificate_list.h"

namespace orrery {
namespace {

using platform::HRESULT;
using platform::VARIANT;

// Classified hands a classification out: on failure only the status is
// written and the result VARIANT stays as it was.
HRESULT Classified(const AttributeText& result, VARIANT* text_out, int32_t* o_longRCode) {
  if (result.status != 0) {
    *o_longRCode = static_cast<int32_t>(result.status);
    return platform::S_OK;
  }
  const HRESULT hr =
      TextToVariant(result.text.data(), static_cast<uint32_t>(result.text.size()), text_out);
  if (platform::FAILED(hr)) return hr;
  *o_longRCode = 0;
  return platform::S_OK;
}

}  // namespace

CLodestar::HRESULT CLodestar::VerifyCertificate(VARIANT i_VarPubKey, int32_t* o_longRCode) {
  if (o_longRCode == nullptr) return platform::E_POINTER;
  return GuardOperation([&]() -> HRESULT {
    const VariantBytes input = VariantToBytes(i_VarPubKey);
    if (input.status != 0) return static_cast<HRESULT>(input.status);
    // The key comes as derPubKey hands it out: an RSAPublicKey.
    const RsaPublicKey key = DecodeRSAPublicKey(input.bytes());
    StatusCode status = key.status;
    if (status == 0) status = VerifyWithKey(holder, key);
    *o_longRCode = static_cast<int32_t>(status);
    return platform::S_OK;
  });
}

CLodestar::HRESULT CLodestar::GetCardType(VARIANT* o_VarCardType, int32_t* o_longRCode) {
  if (o_VarCardType == nullptr || o_longRCode == nullptr) return platform::E_POINTER;
  return GuardOperation(
      [&] { return Classified(CardTypeText(holder), o_VarCardType, o_longRCode); });
}

CLodestar::HRESULT CLodestar::GetUnifromOrganizationID(int32_t i_longAppType, VARIANT* o_VarOrgID,
                                                       int32_t* o_longRCode) {
  if (o_VarOrgID == nullptr || o_longRCode == nullptr) return platform::E_POINTER;
  return GuardOperation([&] {
    return Classified(OrganizationIdText(holder, i_longAppType), o_VarOrgID, o_longRCode);
  });
}

CLodestar::HRESULT CLodestar::GetCertType(VARIANT* o_VarCertType, int32_t* o_longRCode) {
  if (o_VarCertType == nullptr || o_longRCode == nullptr) return platform::E_POINTER;
  return GuardOperation(
      [&] { return Classified(CertTypeText(holder), o_VarCertType, o_longRCode); });
}

CLodestar::HRESULT CLodestar::CheckCertStatusFromCRL(VARIANT i_VarCRList, int32_t* o_intStatus,
                                                     int32_t* o_longRCode) {
  if (o_intStatus == nullptr || o_longRCode == nullptr) return platform::E_POINTER;
  return GuardOperation([&]() -> HRESULT {
    // The list is only read: a byte array is decoded in place, and its
    // entries are read from it, which outlives the list.
    const VariantByteView input(i_VarCRList);
    if (input.status != 0) return static_cast<HRESULT>(input.status);
    const CertificateList list = DecodeCertificateListInPlace(input.bytes());
    if (list.status != 0) {
      *o_longRCode = static_cast<int32_t>(list.status);
    } else if (holder.hasCertificate == 0) {
      *o_longRCode = static_cast<int32_t>(kNoCertificate);
    } else {
      // o_intStatus is written only when the answer is known.
      *o_intStatus = CheckRevocation(list, holder.certificate);
      *o_longRCode = 0;
    }
    return platform::S_OK;
  });
}

}  // namespace orrery
