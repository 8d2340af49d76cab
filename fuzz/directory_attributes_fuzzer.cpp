// Directory attributes: no input may make the decoders read outside it, and
// every attribute's values come out in ascending order. The input is read
// as a SEQUENCE OF Attribute, as one Attribute, and, when it is a
// certificate, through every extension value.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "x509/certificate.h"
#include "x509/directory_attributes.h"

using orrery::Attribute;
using orrery::ByteString;

namespace {

void CheckOrder(const Attribute& attribute) {
  for (size_t i = 1; i < attribute.values.size(); ++i) {
    if (attribute.values[i - 1].GreaterThan(attribute.values[i])) std::abort();
  }
}

void Visit(std::span<const uint8_t> input) {
  const orrery::DirectoryAttributes list = orrery::DecodeDirectoryAttributes(input);
  for (const Attribute& attribute : list.items) CheckOrder(attribute);
  const orrery::DirectoryAttributes copy = list;
  (void)copy;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> input(data, size);
  Visit(input);
  CheckOrder(orrery::DecodeAttribute(input));
  const orrery::Certificate certificate = orrery::DecodeCertificate(input);
  if (certificate.status != 0) return 0;
  for (const orrery::Extension& extension : certificate.tbsCertificate.extensions.items) {
    Visit(extension.extnValue.span());
  }
  return 0;
}
