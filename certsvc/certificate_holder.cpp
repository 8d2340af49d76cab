#include "certsvc/certificate_holder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include "certsvc/text_rendering.h"
#include "der/der_primitives.h"
#include "der/name.h"
#include "der/time_value.h"
#include "platform/file_access.h"
#include "x509/extensions.h"
#include "x509/general_name.h"

namespace orrery {
namespace {

// CText: the bytes up to the first zero byte, as the holder's texts are
// NUL-terminated for their readers.
std::string CText(std::span<const uint8_t> bytes) {
  const auto end = std::find(bytes.begin(), bytes.end(), uint8_t{0});
  return std::string(bytes.begin(), end);
}

std::string TimeText(const Time& time) {
  if (!time.value.has_value()) return {};
  return CText(time.value->text.span());
}

// FileDescriptor closes what it holds when it goes out of scope.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// ReadWholeFile reads until the end of the file, whatever its size was when
// it was opened: a file that grows or shrinks meanwhile is read as it is,
// and short reads are continued. False on a read error.
bool ReadWholeFile(int fd, off_t size_hint, std::vector<uint8_t>* bytes) {
  constexpr size_t kChunk = 64 * 1024;
  bytes->clear();
  bytes->reserve(size_hint > 0 ? static_cast<size_t>(size_hint) + 1 : kChunk);
  size_t used = 0;
  for (;;) {
    if (bytes->size() - used < kChunk) bytes->resize(used + kChunk);
    const ssize_t got = read(fd, bytes->data() + used, bytes->size() - used);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) break;
    used += static_cast<size_t>(got);
  }
  bytes->resize(used);
  return true;
}

}  // namespace

void CertificateHolder::ResetTexts() {
  serialText.clear();
  issuerText.clear();
  subjectText.clear();
  subjectAltNameText.clear();
  hasCertificate = 0;
}

StatusCode CertificateHolder::LoadCertificate(std::span<const uint8_t> der) {
  ResetTexts();
  certificate = DecodeCertificate(der);
  hasCertificate = certificate.status == 0 ? 1 : 0;
  return certificate.status;
}

void CertificateHolder::AdoptCertificate(Certificate decoded) {
  certificate = std::move(decoded);
  hasCertificate = certificate.status == 0 ? 1 : 0;
}

StatusCode CertificateHolder::Parse() {
  serialText.clear();
  issuerText.clear();
  subjectText.clear();
  subjectAltNameText.clear();
  if (hasCertificate == 0) return kNoCertificate;
  const TBSCertificate& tbs = certificate.tbsCertificate;

  serialText = SerialToHexText(tbs.serialNumber);
  // serialNumber INTEGER, in its minimal two's complement form.
  ByteString serial = EncodeBigInteger(tbs.serialNumber);
  if (serial.status != 0) return serial.status;
  serialDer = std::move(serial);

  // subjectPublicKey BIT STRING holding an RSAPublicKey.
  const RsaPublicKey key = PublicKeyOfCertificate(certificate);
  if (key.status != 0) return key.status;
  publicKeyDer = ByteString(SubjectPublicKeyBytes(certificate));

  issuerText = NameToText(tbs.issuer);
  issuerDer = EncodeName(tbs.issuer);
  subjectText = NameToText(tbs.subject);
  subjectDer = EncodeName(tbs.subject);
  extensionsDer = EncodeExtensions(tbs.extensions);
  notBeforeText = TimeText(tbs.validity.notBefore);
  notAfterText = TimeText(tbs.validity.notAfter);
  certificateDer = EncodeCertificate(certificate);

  // A certificate without the extension simply has no such names.
  const GeneralNames names = GetSubjectAltNames(tbs.extensions);
  for (const GeneralName& name : names.items) {
    if (name.kind != GeneralName::kRfc822Name && name.kind != GeneralName::kDNSName &&
        name.kind != GeneralName::kUniformResourceIdentifier) {
      continue;
    }
    if (const TextString* text = name.text()) subjectAltNameText = CText(text->span());
  }
  return 0;
}

std::span<const uint8_t> SubjectPublicKeyBytes(const Certificate& certificate) {
  const BitString& bits = certificate.tbsCertificate.subjectPublicKeyInfo.subjectPublicKey;
  const size_t whole = std::min<size_t>(bits.bitCount / 8, bits.bytes.size());
  return std::span<const uint8_t>(bits.bytes).first(whole);
}

RsaPublicKey PublicKeyOfCertificate(const Certificate& certificate) {
  return DecodeRSAPublicKey(SubjectPublicKeyBytes(certificate));
}

StatusCode ReadCertificateFile(const char* ansi_path, Certificate* certificate) {
  const FileDescriptor file(platform::OpenAnsiPathForReading(ansi_path));
  if (file.get() < 0) return kCertificateFileUnreadable;
  struct stat info {};
  if (fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return kCertificateFileUnreadable;
  }
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(file.get(), info.st_size, &bytes)) return kCertificateFileUnreadable;
  *certificate = DecodeCertificate(std::span<const uint8_t>(bytes));
  return 0;
}

}  // namespace orrery
