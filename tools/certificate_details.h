// What people expect to read about a certificate beyond the component's
// own texts: ISO 8601 dates, fingerprints, every subject alternative name,
// names in UTF-8 as RFC 4514 writes them, and why a key cannot be taken.
//
// These read the certificate's DER directly (through the library's DER
// reader), so they work where the component's Big5 texts and its
// last-of-each alternative name stop.
#ifndef ORRERY_TOOLS_CERTIFICATE_DETAILS_H_
#define ORRERY_TOOLS_CERTIFICATE_DETAILS_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orrery::tools {

// IsoTime converts a UTCTime or GeneralizedTime text as it stands in a
// certificate ("250301000000Z", "20540101000000Z") to ISO 8601 UTC
// ("2025-03-01T00:00:00Z"). UTCTime years below 50 are 20YY. Gives nullopt
// for any other text.
std::optional<std::string> IsoTime(std::string_view text);

// IsoTimeOfElement: IsoTime of a DER UTCTime (0x17) or GeneralizedTime
// (0x18) element.
std::optional<std::string> IsoTimeOfElement(std::span<const uint8_t> element);

// IsoNow: the current time as ISO 8601 UTC, comparable as text with
// IsoTime's results.
std::string IsoNow();

// Fingerprint: the lowercase hex SHA-256 or SHA-1 of the bytes.
std::string Sha256Hex(std::span<const uint8_t> bytes);
std::string Sha1Hex(std::span<const uint8_t> bytes);

// NameToRfc4514 renders a DER Name in UTF-8 as RFC 4514 does: the RDNs
// last first, members joined by "+", types by their short names (else the
// dotted identifier, every arc in decimal whatever its size), values decoded by their string type
// (TeletexString read as Latin-1, BMPString and UniversalString from UCS-2/UCS-4) and escaped; a
// value of another type as "#" and its DER in hex. nullopt for DER that is not a Name, and for a
// type with an arc of more than 128 octets (896 bits), whose decimal would cost the square of its
// length.
std::optional<std::string> NameToRfc4514(std::span<const uint8_t> name_der);

// AltName: one GeneralName of subjectAltName, its kind as RFC 5280 names
// it (dNSName, rfc822Name, ...) and its value as text.
struct AltName {
  std::string kind;
  std::string value;
};

// CertificateFields: the parts of a certificate's DER that the details
// need, found by walking it; each empty when absent or malformed.
struct CertificateFields {
  std::span<const uint8_t> certificate;  // the outer element exactly
  std::span<const uint8_t> issuer;       // Name elements
  std::span<const uint8_t> subject;
  std::span<const uint8_t> not_before;  // Time elements
  std::span<const uint8_t> not_after;
  std::span<const uint8_t> public_key_info;
  std::span<const uint8_t> extensions;           // SEQUENCE OF Extension
  std::span<const uint8_t> signature_algorithm;  // AlgorithmIdentifier
  bool ok = false;
};
CertificateFields FindCertificateFields(std::span<const uint8_t> der);

// SubjectAltNames: every name of the subjectAltName extension, in order
// (empty without the extension).
std::vector<AltName> SubjectAltNames(const CertificateFields& fields);

// KeyProblem tells why the component cannot take the certificate's key,
// from its SubjectPublicKeyInfo: "public key algorithm id-ecPublicKey
// (1.2.840.10045.2.1) is not supported", or "RSA key of 4096 bits: the
// limit is 2559". nullopt when the key is an RSA key within the limit or
// cannot be found.
std::optional<std::string> KeyProblem(const CertificateFields& fields);

// KeyFileContent names what DER given as a public key holds when it is
// plainly something else: "a certificate", "an RSA private key", "a
// private key (PKCS #8)", "an EC private key". nullopt otherwise, an
// RSAPublicKey and a SubjectPublicKeyInfo included.
std::optional<std::string> KeyFileContent(std::span<const uint8_t> der);

// SignatureDigestName: the digest of a signature algorithm identifier
// ("md2", "md5", "sha1", "sha256", ...), empty when it is not one of the
// PKCS #1 RSA signature algorithms.
std::string SignatureDigestName(std::span<const uint8_t> algorithm_identifier);

// IsWeakDigest: MD2, MD5 and SHA-1, which no longer protect a signature.
bool IsWeakDigest(std::string_view digest_name);

// SubjectPublicKeyInfoToRsaPublicKey: the RSAPublicKey inside an RSA
// SubjectPublicKeyInfo (the BIT STRING's content); nullopt when `der` is
// no SubjectPublicKeyInfo of an rsaEncryption key.
std::optional<std::vector<uint8_t>> SubjectPublicKeyInfoToRsaPublicKey(
    std::span<const uint8_t> der);

// SignedDigestName: the digest that a PKCS #1 v1.5 signature names
// ("md5", "sha256", ...), found by the library's public-key operation with
// the RSAPublicKey `key_der`; the signature raw or as a DER BIT STRING.
// Empty when it cannot be read (call it after the signature verified).
std::string SignedDigestName(std::span<const uint8_t> key_der, std::span<const uint8_t> signature);

// CrlParts: the elements of a DER revocation list that checking its
// signature and its dates needs; `ok` false when they are not all there.
struct CrlParts {
  std::span<const uint8_t> signed_part;  // TBSCertList element
  std::span<const uint8_t> issuer;
  std::span<const uint8_t> this_update;  // Time elements
  std::span<const uint8_t> next_update;  // empty when absent
  std::span<const uint8_t> signature_algorithm;
  std::span<const uint8_t> signature_value;  // BIT STRING element
  bool ok = false;
};
CrlParts FindCrlParts(std::span<const uint8_t> der);

// VerifyCrlSignature checks the list's signature over its signed part with
// the issuer certificate's key, through the library's PKCS #1 code (the
// same that VerifyCertificate uses). Gives that code's status; the
// certificate's own decoding status when it does not decode.
uint32_t VerifyCrlSignature(const CrlParts& list, std::span<const uint8_t> issuer_certificate);

// Abbreviate: the size and the first bytes of a long hex field, for text
// output.
std::string Abbreviate(std::span<const uint8_t> bytes);

}  // namespace orrery::tools

#endif  // ORRERY_TOOLS_CERTIFICATE_DETAILS_H_
