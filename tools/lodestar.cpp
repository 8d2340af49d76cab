/*
 * Wraps one ILodestar object made by CLodestar::Create, owning the single reference it returns and
 * releasing it on destruction. SetCertificate passes the DER bytes as a byte-array VARIANT and
 * returns both the HRESULT and the object's own return code. Read calls any get_X member through a
 * pointer-to-member taken from the static property table.
 */
#include "tools/lodestar.h"

#include <stdexcept>

namespace orrery::tools {

Lodestar::Lodestar() {
  void* object = nullptr;
  const platform::HRESULT hr = CLodestar::Create(IID_ILodestar, &object);
  // A failing HRESULT and a null object both count as failure, so object_ is never null once
  // construction returns.
  if (platform::FAILED(hr) || object == nullptr) {
    throw std::runtime_error("cannot create the Lodestar object: " +
                             StatusLine(static_cast<uint32_t>(hr)));
  }
  object_ = static_cast<ILodestar*>(object);
}

Lodestar::~Lodestar() {
  if (object_ != nullptr) object_->Release();
}

Call Lodestar::SetCertificate(std::span<const uint8_t> der) {
  ScopedVariant input = ByteArray(der);
  Call call;
  call.hr = object_->SetCertificate(input.in(), &call.rcode);
  return call;
}

std::span<const Lodestar::PropertyEntry> Lodestar::Properties() {
  // The table is static constexpr, so the returned span stays valid for the whole program.
  static constexpr PropertyEntry kProperties[] = {
      {"derCertSN", &ILodestar::get_derCertSN},
      {"derPubKey", &ILodestar::get_derPubKey},
      {"derSubject", &ILodestar::get_derSubject},
      {"derIssuer", &ILodestar::get_derIssuer},
      {"bstrCertSN", &ILodestar::get_bstrCertSN},
      {"bstrIssuer", &ILodestar::get_bstrIssuer},
      {"bstrSubject", &ILodestar::get_bstrSubject},
      {"derCert", &ILodestar::get_derCert},
      {"bstrNotBefore", &ILodestar::get_bstrNotBefore},
      {"bstrNotAfter", &ILodestar::get_bstrNotAfter},
      {"bstrSubjectAltName", &ILodestar::get_bstrSubjectAltName},
      {"derExtensions", &ILodestar::get_derExtensions},
  };
  return kProperties;
}

platform::HRESULT Lodestar::Read(PropertyGetter get, ScopedVariant& value) {
  return (object_->*get)(value.get());
}

}  // namespace orrery::tools
