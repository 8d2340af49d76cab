// CertificateHolder: the certificate a tool object works on, and the fields
// derived from it that the interface hands out.
//
// A certificate comes in as DER (LoadCertificate) or decoded from a file
// (ReadCertificateFile, then AdoptCertificate); Parse derives the DER
// fields and display texts. The states:
//   Empty    hasCertificate 0: after construction and after a failed load.
//   Holding  hasCertificate 1: the derived fields describe whatever was
//            parsed last, which need not be this certificate.
//   Parsed   after a Parse that returned 0: every field describes it.
// A failing Parse step leaves the fields of the later steps as they were.
// Only the four owned texts are released by a new load or parse; the DER
// fields and the time texts change only when Parse reaches their step.
//
// Texts are 8-bit ANSI texts (names in Big5, see text_rendering.h) and hold
// no zero byte; an empty text stands for "no text". They are as long as
// their content.
#ifndef ORRERY_CERTSVC_CERTIFICATE_HOLDER_H_
#define ORRERY_CERTSVC_CERTIFICATE_HOLDER_H_

#include <cstdint>
#include <span>
#include <string>

#include "der/byte_string.h"
#include "platform/status_codes.h"
#include "rsa/rsa_key.h"
#include "x509/certificate.h"

namespace orrery {

class CertificateHolder {
 public:
  CertificateHolder() = default;

  // ResetTexts releases serialText, issuerText, subjectText and
  // subjectAltNameText and clears hasCertificate.
  void ResetTexts();

  // LoadCertificate: ResetTexts, then DecodeCertificate of `der`; the
  // decoded value is kept whatever its status, and hasCertificate is set
  // only when that status is 0. Returns the decoding status. Nothing is
  // parsed.
  [[nodiscard]] StatusCode LoadCertificate(std::span<const uint8_t> der);

  // AdoptCertificate: `decoded` becomes the certificate; hasCertificate is
  // set when its status is 0. The derived fields, texts included, keep
  // describing the previously parsed certificate until the next Parse.
  void AdoptCertificate(Certificate decoded);

  // Parse derives every field from the certificate, in this order, the
  // first failure ending it: owned texts released; kNoCertificate without
  // a certificate; serialText; serialDer (its encoding's status);
  // publicKeyDer (the key decoding status of PublicKeyOfCertificate:
  // kMalformedDer for a key that is no RSAPublicKey, e.g. an EC point,
  // kIntegerTooLarge for a modulus of 2560 bits or more); issuer and
  // subject DER and texts; extensionsDer; the two time texts;
  // certificateDer; subjectAltNameText. Returns 0 when all are set.
  [[nodiscard]] StatusCode Parse();

  // certificateDer: the whole certificate re-encoded by the last Parse.
  ByteString certificateDer;
  uint8_t hasCertificate = 0;
  Certificate certificate;
  // serialDer: the serial number as a DER INTEGER element.
  ByteString serialDer;
  // publicKeyDer: the subjectPublicKey bit string's bytes as they stand
  // in the certificate (for RSA an RSAPublicKey), not a re-encoding.
  ByteString publicKeyDer;
  ByteString subjectDer;
  ByteString issuerDer;
  // extensionsDer: SEQUENCE OF Extension without the [3] wrapper; 30 00
  // for a certificate without extensions.
  ByteString extensionsDer;
  // serialText: upper-case hexadecimal (SerialToHexText).
  std::string serialText;
  // subjectAltNameText: the last rfc822Name, dNSName or
  // uniformResourceIdentifier among the subject alternative names.
  std::string subjectAltNameText;
  std::string issuerText;
  std::string subjectText;
  // The validity times' texts exactly as they stand in the certificate:
  // 13 characters for a UTCTime, 15 for a GeneralizedTime.
  std::string notBeforeText;
  std::string notAfterText;
};

// SubjectPublicKeyBytes: the whole bytes of the certificate's
// subjectPublicKey bit string (bitCount / 8 of them).
[[nodiscard]] std::span<const uint8_t> SubjectPublicKeyBytes(const Certificate& certificate);

// PublicKeyOfCertificate: DecodeRSAPublicKey of SubjectPublicKeyBytes. The
// public-key algorithm identifier is not consulted, so any key that is not
// an RSAPublicKey shows as the decoding status (kMalformedDer,
// kIntegerTooLarge) in the returned key.
[[nodiscard]] RsaPublicKey PublicKeyOfCertificate(const Certificate& certificate);

// ReadCertificateFile: reads the whole file named by the NUL-terminated
// ANSI path (converted to the file system's encoding as the platform's
// file functions do) and decodes it as one DER certificate into
// *certificate, which carries the decoding's own status; bytes after the
// certificate are ignored. Only a regular file is read: a directory, pipe,
// socket or device would be a wait on a writer or an endless read, so it is
// refused like a file that does not exist. Returns 0, or
// kCertificateFileUnreadable (certificate untouched) when the file cannot
// be opened, is not a regular file or fails to read. There is no size limit
// beyond memory.
[[nodiscard]] StatusCode ReadCertificateFile(const char* ansi_path, Certificate* certificate);

}  // namespace orrery

#endif  // ORRERY_CERTSVC_CERTIFICATE_HOLDER_H_
