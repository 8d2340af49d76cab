// Revocation list decoder: no input may make it read outside the input; an
// accepted list's entries give back their serials and dates, and copies of
// the list are deep.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "der/der_primitives.h"
#include "x509/certificate_list.h"

using orrery::CertificateList;
using orrery::RevokedCertificate;

namespace {

void CheckEntries(const orrery::RevokedCertificates& entries) {
  for (const RevokedCertificate& entry : entries.items) {
    if (entry.status != 0) std::abort();
    const orrery::BigInteger serial = entry.userCertificate();
    if (serial.status != 0) std::abort();
    // The kept octets are the number without its leading zero octets.
    const std::span<const uint8_t> octets = entry.userCertificateBytes();
    if (!octets.empty() && octets.front() == 0) std::abort();
    if (serial.ByteLength() != octets.size()) std::abort();
    if (entry.revocationDate().status != 0) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> input(data, size);
  const orrery::TBSCertList tbs = orrery::DecodeTBSCertList(input);
  if (tbs.status == 0) CheckEntries(tbs.revokedCertificates);
  const orrery::RevokedCertificate entry = orrery::DecodeRevokedCertificate(input);
  (void)entry.userCertificate();
  (void)entry.revocationDate();
  const CertificateList list = orrery::DecodeCertificateList(input);
  if (list.status != 0) return 0;
  CheckEntries(list.tbsCertList.revokedCertificates);
  const CertificateList copy = list;
  if (copy.tbsCertList.revokedCertificates.items.size() !=
      list.tbsCertList.revokedCertificates.items.size()) {
    std::abort();
  }
  CheckEntries(copy.tbsCertList.revokedCertificates);
  return 0;
}
