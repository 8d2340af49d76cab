// Certificate intake through the tool object: the input is handed to
// SetCertificate, then every property and every operation that reads the
// holder runs on it (the key checks with the certificate's own derPubKey,
// the revocation check and the certificate-key verification with the same
// input). No input may cause a sanitizer report or an exception, and a
// certificate that parses must parse again, to the same texts and the same
// re-encoding, from its own derCert.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "component/automation_conversions.h"
#include "component/tool_object.h"
#include "platform/automation.h"
#include "platform/status_codes.h"

namespace {

using orrery::CLodestar;
using orrery::ILodestar;
using namespace orrery::platform;  // NOLINT: the automation names read as on Windows.

// Owned: a VARIANT cleared when it goes out of scope.
struct Owned {
  Owned() { VariantInit(&value); }
  ~Owned() { VariantClear(&value); }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  VARIANT value;
};

void Check(bool condition) {
  if (!condition) std::abort();
}

ILodestar* NewObject() {
  void* object = nullptr;
  Check(CLodestar::Create(orrery::IID_ILodestar, &object) == S_OK);
  return static_cast<ILodestar*>(object);
}

std::vector<uint8_t> BytesOf(const VARIANT& value) {
  Check(value.vt == (VT_ARRAY | VT_UI1) && value.parray != nullptr);
  const auto* data = static_cast<const uint8_t*>(value.parray->pvData);
  return std::vector<uint8_t>(data, data + value.parray->rgsabound[0].cElements);
}

std::u16string TextOf(const VARIANT& value) {
  Check(value.vt == VT_BSTR && value.bstrVal != nullptr);
  return std::u16string(value.bstrVal, SysStringLen(value.bstrVal));
}

using Property = HRESULT (ILodestar::*)(VARIANT*);
// clang-format off
constexpr Property kDerProperties[] = {
    &ILodestar::get_derCertSN, &ILodestar::get_derPubKey,  &ILodestar::get_derSubject,
    &ILodestar::get_derIssuer, &ILodestar::get_derCert,    &ILodestar::get_derExtensions,
};
// clang-format on
// clang-format off
constexpr Property kTextProperties[] = {
    &ILodestar::get_bstrCertSN,     &ILodestar::get_bstrIssuer,   &ILodestar::get_bstrSubject,
    &ILodestar::get_bstrNotBefore,  &ILodestar::get_bstrNotAfter, &ILodestar::get_bstrSubjectAltName,
};
// clang-format on

// Snapshot: everything the properties hand out.
struct Snapshot {
  std::vector<std::vector<uint8_t>> der;
  std::vector<std::u16string> text;
  bool operator==(const Snapshot&) const = default;
};

Snapshot Read(ILodestar* tool) {
  Snapshot snapshot;
  for (const Property property : kDerProperties) {
    Owned value;
    Check((tool->*property)(&value.value) == S_OK);
    snapshot.der.push_back(BytesOf(value.value));
  }
  for (const Property property : kTextProperties) {
    Owned value;
    Check((tool->*property)(&value.value) == S_OK);
    snapshot.text.push_back(TextOf(value.value));
  }
  return snapshot;
}

int32_t SetCertificate(ILodestar* tool, std::span<const uint8_t> bytes) {
  Owned input;
  Check(orrery::BytesToVariant(bytes, &input.value) == S_OK);
  int32_t status = -1;
  Check(tool->SetCertificate(input.value, &status) == S_OK);
  return status;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  ILodestar* tool = NewObject();
  const int32_t set_status = SetCertificate(tool, bytes);
  const Snapshot parsed = Read(tool);

  Owned input;
  Check(orrery::BytesToVariant(bytes, &input.value) == S_OK);
  int32_t status = 0;
  Owned key;
  Check(tool->get_derPubKey(&key.value) == S_OK);
  Check(tool->VerifyCertificate(key.value, &status) == S_OK);
  Check(tool->VerifyCertificate(input.value, &status) == S_OK);
  {
    Owned text;
    Check(tool->GetCardType(&text.value, &status) == S_OK);
  }
  {
    Owned text;
    Check(tool->GetCertType(&text.value, &status) == S_OK);
  }
  for (const int32_t app_type : {0, 1, 2, size > 0 ? int32_t{data[0]} - 128 : -1}) {
    Owned text;
    Check(tool->GetUnifromOrganizationID(app_type, &text.value, &status) == S_OK);
  }
  int32_t revoked = 0;
  Check(tool->CheckCertStatusFromCRL(input.value, &revoked, &status) == S_OK);
  Check(tool->VerifySignatureByCertificate(input.value, input.value, input.value, &status) == S_OK);
  Check(tool->VerifySignatureByRSAPublicKey(input.value, input.value, key.value, &status) == S_OK);
  Check(tool->VerifySignatureByRSAPublicKey(input.value, input.value, input.value, &status) ==
        S_OK);
  // Nothing but the intake changes what the holder hands out.
  Check(Read(tool) == parsed);

  if (set_status == 0) {
    Check(tool->Parsing(&status) == S_OK);
    Check(status == 0);
    Check(Read(tool) == parsed);
    // The re-encoding parses to the same fields: derCert is a fixed point.
    ILodestar* again = NewObject();
    const int32_t again_status = SetCertificate(again, parsed.der[4]);
    // A serial of 320 content octets with its top bit set gains a sign
    // octet, which is more than an integer of the system holds.
    if (again_status != static_cast<int32_t>(orrery::kIntegerTooLarge)) {
      Check(again_status == 0);
      Check(Read(again) == parsed);
    }
    again->Release();
  }
  tool->Release();
  return 0;
}
