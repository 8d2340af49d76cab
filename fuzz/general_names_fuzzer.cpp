// General names: no input may make the decoders read outside it. The input
// is read as a GeneralNames value, as one GeneralName, and, when it is a
// certificate, through its subject alternative names and every extension
// value (so the certificate seeds reach real alternative names).
#include <cstdint>
#include <cstdlib>
#include <span>

#include "x509/certificate.h"
#include "x509/general_name.h"

using orrery::GeneralName;
using orrery::GeneralNames;

namespace {

void Visit(const GeneralNames& names) {
  for (const GeneralName& name : names.items) {
    if (name.status != 0) std::abort();  // a failing item ends the list
    if (name.kind > 8) std::abort();
    // The alternative held matches the kind.
    switch (name.kind) {
      case GeneralName::kRfc822Name:
      case GeneralName::kDNSName:
      case GeneralName::kUniformResourceIdentifier:
        if (name.text() == nullptr) std::abort();
        break;
      case GeneralName::kIPAddress:
        if (name.iPAddress() == nullptr) std::abort();
        break;
      case GeneralName::kDirectoryName:
        if (name.directoryName() == nullptr) std::abort();
        break;
      default: break;
    }
  }
  const GeneralNames copy = names;
  (void)copy;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> input(data, size);
  Visit(orrery::DecodeGeneralNames(input));
  (void)orrery::DecodeGeneralName(input);
  (void)orrery::DecodeOtherName(input);
  (void)orrery::DecodeEDIPartyName(input);
  const orrery::Certificate certificate = orrery::DecodeCertificate(input);
  if (certificate.status != 0) return 0;
  Visit(orrery::GetSubjectAltNames(certificate.tbsCertificate.extensions));
  for (const orrery::Extension& extension : certificate.tbsCertificate.extensions.items) {
    Visit(orrery::DecodeGeneralNames(extension.extnValue.span()));
  }
  return 0;
}
