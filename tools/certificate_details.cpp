/*
 * Pulls display facts out of DER certificates, CRLs and key files: names as RFC 4514 text, times
 * as ISO 8601, subject alternative names, key-size and algorithm problems, and the digest behind a
 * signature. Most functions walk the encoding with the local Single and Elements helpers. They
 * give up quietly on bad input, returning nullopt, an empty string or a struct whose ok flag was
 * never set to true. FindCertificateFields and FindCrlParts record whole elements (tag, length and
 * content). Later calls such as SubjectAltNames, KeyProblem and VerifyCrlSignature parse those
 * elements again, so those functions must run first.
 */
#include "tools/certificate_details.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <optional>
#include <vector>

#include "certsvc/certificate_holder.h"
#include "crypto/big_integer.h"
#include "crypto/digests.h"
#include "der/der_primitives.h"
#include "der/der_reader.h"
#include "der/object_id.h"
#include "rsa/pkcs1.h"
#include "rsa/rsa_key.h"
#include "tools/input_files.h"
#include "x509/certificate.h"

namespace orrery::tools {
namespace {

// DER identifier octets as they appear on the wire; SEQUENCE and SET include the constructed bit,
// which is why they are 0x30 and 0x31 rather than 0x10 and 0x11.
constexpr uint8_t kSequence = 0x30;
constexpr uint8_t kSet = 0x31;
constexpr uint8_t kObjectIdentifier = 0x06;
constexpr uint8_t kBitString = 0x03;
constexpr uint8_t kOctetString = 0x04;
constexpr uint8_t kInteger = 0x02;

// Elements of a constructed value's content, in order; stops at the first
// malformed one.
std::vector<DerElement> Elements(std::span<const uint8_t> content) {
  std::vector<DerElement> out;
  DerReader reader(content);
  while (!reader.AtEnd()) {
    DerElement element = reader.ReadElement();
    // Because reading stops here instead of failing, a damaged element shortens the list, and
    // callers rely on their own size checks (such as parts.size() < 3) to reject the input.
    if (element.status != 0) break;
    out.push_back(element);
  }
  return out;
}

// Reads only the first element; any bytes after it are not examined, so trailing data after a
// certificate or name does not cause a failure.
std::optional<DerElement> Single(std::span<const uint8_t> element) {
  DerReader reader(element);
  DerElement out = reader.ReadElement();
  if (out.status != 0) return std::nullopt;
  return out;
}

// OidTextOrHex: DottedOidText, or "#" and the content in hex where it
// gives none.
std::string OidTextOrHex(std::span<const uint8_t> content) {
  // Keeps an OID printable even when DottedOidText cannot render it, so callers can always compare
  // or show the result.
  return DottedOidText(content).value_or("#" + LowerHex(content));
}

// Out-of-range values and UTF-16 surrogates become U+FFFD, so the output is always valid UTF-8;
// e.g. Latin-1 0xE9 takes the two-byte branch and becomes C3 A9.
void AppendUtf8(uint32_t code_point, std::string& out) {
  if (code_point > 0x10ffff || (code_point >= 0xd800 && code_point <= 0xdfff)) {
    code_point = 0xfffd;
  }
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xc0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3f));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xe0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (code_point & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (code_point & 0x3f));
  }
}

// StringValue decodes a character-string element to UTF-8; nullopt for a
// type that is not a character string.
std::optional<std::string> StringValue(const DerElement& element) {
  const std::span<const uint8_t> bytes = element.content;
  std::string out;
  switch (element.tag) {
    case 0x0c:  // UTF8String
      return std::string(bytes.begin(), bytes.end());
    case 0x12:  // NumericString
    case 0x13:  // PrintableString
    case 0x16:  // IA5String
    case 0x1a:  // VisibleString
    case 0x14:  // TeletexString: read as Latin-1, as common practice has it
    case 0x19:  // GraphicString
    case 0x1b:  // GeneralString
      // Each byte is taken as its own code point, so bytes 0x80 to 0xFF come out as two-byte UTF-8
      // sequences rather than being copied raw.
      for (uint8_t b : bytes) AppendUtf8(b, out);
      return out;
    case 0x1e:  // BMPString: UTF-16 big-endian (UCS-2 in practice)
      // An odd trailing byte is dropped, because the loop needs a full two-byte unit.
      for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        uint32_t unit = (uint32_t{bytes[i]} << 8) | bytes[i + 1];
        // A high surrogate is paired only when a valid low surrogate follows; a lone one reaches
        // AppendUtf8 and becomes U+FFFD.
        if (unit >= 0xd800 && unit <= 0xdbff && i + 3 < bytes.size()) {
          const uint32_t low = (uint32_t{bytes[i + 2]} << 8) | bytes[i + 3];
          if (low >= 0xdc00 && low <= 0xdfff) {
            // Worked example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and i
            // skips the second unit.
            unit = 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00);
            i += 2;
          }
        }
        AppendUtf8(unit, out);
      }
      return out;
    case 0x1c:  // UniversalString: UCS-4 big-endian
      // A trailing group of fewer than four bytes is dropped.
      for (size_t i = 0; i + 3 < bytes.size(); i += 4) {
        AppendUtf8((uint32_t{bytes[i]} << 24) | (uint32_t{bytes[i + 1]} << 16) |
                       (uint32_t{bytes[i + 2]} << 8) | bytes[i + 3],
                   out);
      }
      return out;
    default: return std::nullopt;
  }
}

// Linear lookup from dotted OID text to the RFC 4514 short name; nullptr tells NameToRfc4514 to
// print the dotted OID and a hex value instead.
const char* AttributeShortName(std::string_view oid) {
  static constexpr std::pair<std::string_view, const char*> kNames[] = {
      {"2.5.4.3", "CN"},
      {"2.5.4.4", "SN"},
      {"2.5.4.5", "serialNumber"},
      {"2.5.4.6", "C"},
      {"2.5.4.7", "L"},
      {"2.5.4.8", "ST"},
      {"2.5.4.9", "STREET"},
      {"2.5.4.10", "O"},
      {"2.5.4.11", "OU"},
      {"2.5.4.12", "title"},
      {"2.5.4.15", "businessCategory"},
      {"2.5.4.17", "postalCode"},
      {"2.5.4.42", "givenName"},
      {"2.5.4.43", "initials"},
      {"2.5.4.44", "generationQualifier"},
      {"2.5.4.46", "dnQualifier"},
      {"2.5.4.65", "pseudonym"},
      {"2.5.4.97", "organizationIdentifier"},
      {"0.9.2342.19200300.100.1.1", "UID"},
      {"0.9.2342.19200300.100.1.25", "DC"},
      {"1.2.840.113549.1.9.1", "emailAddress"},
  };
  for (const auto& [dotted, name] : kNames) {
    if (dotted == oid) return name;
  }
  return nullptr;
}

// EscapeValue applies RFC 4514's escaping to a string value.
std::string EscapeValue(std::string_view value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    const bool special =
        c == '"' || c == '+' || c == ',' || c == ';' || c == '<' || c == '>' || c == '\\';
    const bool leading = i == 0 && (c == ' ' || c == '#');
    const bool trailing = i + 1 == value.size() && c == ' ';
    if (c == '\0') {
      out += "\\00";
    } else if (special || leading || trailing) {
      out += '\\';
      out += c;
    } else {
      out += c;
    }
  }
  return out;
}

std::string IpAddressText(std::span<const uint8_t> bytes) {
  char text[INET6_ADDRSTRLEN] = {};
  // Only 4-byte and 16-byte values are printed as addresses; any other length, or an inet_ntop
  // failure, falls through to the hex form.
  if (bytes.size() == 4 && inet_ntop(AF_INET, bytes.data(), text, sizeof text) != nullptr) {
    return text;
  }
  if (bytes.size() == 16 && inet_ntop(AF_INET6, bytes.data(), text, sizeof text) != nullptr) {
    return text;
  }
  return "#" + LowerHex(bytes);
}

bool IsOid(const DerElement& element, std::string_view dotted) {
  // An OID that DottedOidText cannot render gives nullopt, which never equals an engaged optional,
  // so such an OID never matches.
  return element.tag == kObjectIdentifier &&
         DottedOidText(element.content) == std::optional(dotted);
}

}  // namespace

std::optional<std::string> IsoTime(std::string_view text) {
  std::string digits;
  // A 13-character UTCTime has a two-digit year; years below 50 become 20xx and the rest 19xx. For
  // example, "991231235959Z" gives 1999 and "1999-12-31T23:59:59Z". Non-digit year characters
  // yield a meaningless year here, but the digit loop below rejects them.
  if (text.size() == 13 && text.back() == 'Z') {
    const int year = (text[0] - '0') * 10 + (text[1] - '0');
    digits = (year < 50 ? "20" : "19") + std::string(text.substr(0, 12));
  } else if (text.size() == 15 && text.back() == 'Z') {
    // A 15-character GeneralizedTime already has four year digits. Fractional seconds or offsets
    // change the length, so they are rejected.
    digits = std::string(text.substr(0, 14));
  } else {
    return std::nullopt;
  }
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  return digits.substr(0, 4) + "-" + digits.substr(4, 2) + "-" + digits.substr(6, 2) + "T" +
         digits.substr(8, 2) + ":" + digits.substr(10, 2) + ":" + digits.substr(12, 2) + "Z";
}

std::optional<std::string> IsoTimeOfElement(std::span<const uint8_t> element) {
  auto time = Single(element);
  // 0x17 is UTCTime and 0x18 is GeneralizedTime; other tags are rejected.
  if (!time || (time->tag != 0x17 && time->tag != 0x18)) return std::nullopt;
  const std::string_view text(reinterpret_cast<const char*>(time->content.data()),
                              time->content.size());
  // Ties the length to the tag, so a 13-character GeneralizedTime cannot pass as a UTCTime, and a
  // UTCTime of any other length is refused.
  if ((time->tag == 0x17) != (text.size() == 13)) return std::nullopt;
  return IsoTime(text);
}

std::string IsoNow() {
  const std::time_t now = std::time(nullptr);
  std::tm calendar{};
  // gmtime_r gives UTC, matching the trailing Z; the 20-character result fits easily in the
  // 32-byte buffer.
  gmtime_r(&now, &calendar);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &calendar);
  return text;
}

// Hex digest of the given bytes (64 characters for SHA-256, 40 for SHA-1 below), for use as a
// fingerprint.
std::string Sha256Hex(std::span<const uint8_t> bytes) {
  std::array<uint8_t, kSha256DigestLength> digest{};
  Sha256(bytes, digest);
  return LowerHex(digest);
}

std::string Sha1Hex(std::span<const uint8_t> bytes) {
  std::array<uint8_t, kSha1DigestLength> digest{};
  Sha1(bytes, digest);
  return LowerHex(digest);
}

std::optional<std::string> NameToRfc4514(std::span<const uint8_t> name_der) {
  auto name = Single(name_der);
  if (!name || name->tag != kSequence) return std::nullopt;
  const std::vector<DerElement> rdns = Elements(name->content);
  std::string out;
  // RFC 4514 lists RDNs from the last one encoded to the first, hence the reverse walk. For
  // example, C=US then O=Example in the DER prints as O=Example,C=US.
  for (auto rdn = rdns.rbegin(); rdn != rdns.rend(); ++rdn) {
    // Any structural fault anywhere fails the whole name with nullopt rather than printing part of
    // it.
    if (rdn->tag != kSet) return std::nullopt;
    if (!out.empty()) out += ',';
    bool first = true;
    for (const DerElement& pair : Elements(rdn->content)) {
      if (pair.tag != kSequence) return std::nullopt;
      const std::vector<DerElement> parts = Elements(pair.content);
      if (parts.size() < 2 || parts[0].tag != kObjectIdentifier) return std::nullopt;
      if (!first) out += '+';
      first = false;
      // A type with an arc too long to print in decimal shows as the hex
      // of its content rather than hiding the whole name.
      const std::string dotted = OidTextOrHex(parts[0].content);
      const char* short_name = AttributeShortName(dotted);
      std::optional<std::string> text = StringValue(parts[1]);
      out += short_name != nullptr ? short_name : dotted;
      out += '=';
      // A type without a name has its value as the hex of its DER.
      if (short_name != nullptr && text) {
        out += EscapeValue(*text);
      } else {
        out += "#" + LowerHex(parts[1].element);
      }
    }
  }
  return out;
}

CertificateFields FindCertificateFields(std::span<const uint8_t> der) {
  CertificateFields fields;
  auto certificate = Single(der);
  if (!certificate || certificate->tag != kSequence) return fields;
  fields.certificate = certificate->element;
  const std::vector<DerElement> parts = Elements(certificate->content);
  // A certificate is a SEQUENCE of the signed part, the signature algorithm and the signature; the
  // signed part must itself be a SEQUENCE.
  if (parts.size() < 3 || parts[0].tag != kSequence) return fields;
  fields.signature_algorithm = parts[1].element;
  std::vector<DerElement> tbs = Elements(parts[0].content);
  size_t next = 0;
  // The [0] EXPLICIT version is optional, so every later field is indexed from next.
  if (next < tbs.size() && tbs[next].tag == 0xa0) ++next;  // version
  // serialNumber, signature, issuer, validity, subject, subjectPublicKeyInfo
  if (tbs.size() < next + 6) return fields;
  fields.issuer = tbs[next + 2].element;
  const std::vector<DerElement> validity = Elements(tbs[next + 3].content);
  // A validity with fewer than two elements leaves the times unset but does not stop ok being set.
  if (validity.size() >= 2) {
    fields.not_before = validity[0].element;
    fields.not_after = validity[1].element;
  }
  fields.subject = tbs[next + 4].element;
  fields.public_key_info = tbs[next + 5].element;
  for (size_t i = next + 6; i < tbs.size(); ++i) {
    // [3] EXPLICIT holds the extensions SEQUENCE; if it appears more than once, the last one wins.
    if (tbs[i].tag == 0xa3) {
      if (auto inner = Single(tbs[i].content); inner && inner->tag == kSequence) {
        fields.extensions = inner->element;
      }
    }
  }
  // Reached only when the six required fields were found; callers check ok before trusting any
  // field.
  fields.ok = true;
  return fields;
}

std::vector<AltName> SubjectAltNames(const CertificateFields& fields) {
  std::vector<AltName> names;
  auto extensions = Single(fields.extensions);
  if (!extensions) return names;
  for (const DerElement& extension : Elements(extensions->content)) {
    const std::vector<DerElement> parts = Elements(extension.content);
    if (parts.size() < 2 || !IsOid(parts[0], "2.5.29.17")) continue;
    // extnValue is taken as the last part, which steps over the optional critical BOOLEAN.
    const DerElement& value = parts.back();
    if (value.tag != kOctetString) continue;
    auto sequence = Single(value.content);
    if (!sequence || sequence->tag != kSequence) continue;
    for (const DerElement& name : Elements(sequence->content)) {
      const std::string_view text(reinterpret_cast<const char*>(name.content.data()),
                                  name.content.size());
      switch (name.tag) {
        // Shown as "type-oid:value". The value is decoded as a string when the [0] wrapper holds
        // one; otherwise the wrapper's content is shown in hex.
        case 0xa0: {  // otherName: type-id, [0] EXPLICIT value
          const std::vector<DerElement> other = Elements(name.content);
          std::string shown = other.empty() ? "" : OidTextOrHex(other[0].content);
          if (other.size() >= 2) {
            auto inner = Single(other[1].content);
            std::optional<std::string> decoded = inner ? StringValue(*inner) : std::nullopt;
            shown += ":" + (decoded ? *decoded : "#" + LowerHex(other[1].content));
          }
          names.push_back({"otherName", shown});
          break;
        }
        // These tags are IMPLICIT, so the content octets are the text itself.
        case 0x81: names.push_back({"rfc822Name", std::string(text)}); break;
        case 0x82: names.push_back({"dNSName", std::string(text)}); break;
        case 0x86: names.push_back({"uniformResourceIdentifier", std::string(text)}); break;
        case 0x87: names.push_back({"iPAddress", IpAddressText(name.content)}); break;
        case 0x88: names.push_back({"registeredID", OidTextOrHex(name.content)}); break;
        // directoryName [4] is EXPLICIT, so its content is a complete Name encoding ready for
        // NameToRfc4514.
        case 0xa4: {
          std::optional<std::string> rendered = NameToRfc4514(name.content);
          names.push_back({"directoryName", rendered ? *rendered : "#" + LowerHex(name.content)});
          break;
        }
        case 0xa3: names.push_back({"x400Address", "#" + LowerHex(name.content)}); break;
        case 0xa5: names.push_back({"ediPartyName", "#" + LowerHex(name.content)}); break;
        // For an unrecognised tag, the whole element is kept in hex so that no information is
        // lost.
        default: names.push_back({"unknown", "#" + LowerHex(name.element)}); break;
      }
    }
  }
  return names;
}

// Returns a human-readable reason the key cannot be used, or nullopt when the key is acceptable or
// too malformed to judge.
std::optional<std::string> KeyProblem(const CertificateFields& fields) {
  auto info = Single(fields.public_key_info);
  if (!info || info->tag != kSequence) return std::nullopt;
  const std::vector<DerElement> parts = Elements(info->content);
  if (parts.size() < 2 || parts[0].tag != kSequence) return std::nullopt;
  const std::vector<DerElement> algorithm = Elements(parts[0].content);
  if (algorithm.empty() || algorithm[0].tag != kObjectIdentifier) return std::nullopt;
  const std::string dotted = OidTextOrHex(algorithm[0].content);
  // The OID is rsaEncryption; every other algorithm is refused, with a friendlier name when it is
  // in the table.
  if (dotted != "1.2.840.113549.1.1.1") {
    // clang-format off
    static constexpr std::pair<std::string_view, std::string_view> kKnown[] = {
        {"1.2.840.10045.2.1", "id-ecPublicKey"}, {"1.2.840.10040.4.1", "id-dsa"},
        {"1.3.101.110", "id-X25519"},           {"1.3.101.111", "id-X448"},
        {"1.3.101.112", "id-Ed25519"},          {"1.3.101.113", "id-Ed448"},
        {"1.2.840.113549.1.1.10", "id-RSASSA-PSS"}, {"1.2.840.10046.2.1", "dhpublicnumber"},
    };
    // clang-format on
    for (const auto& [oid, name] : kKnown) {
      if (oid == dotted) {
        return "public key algorithm " + std::string(name) + " (" + dotted + ") is not supported";
      }
    }
    return "public key algorithm " + dotted + " is not supported";
  }
  // The first BIT STRING content octet is the unused-bits count, skipped by subspan(1) below.
  if (parts[1].tag != kBitString || parts[1].content.empty()) return std::nullopt;
  auto key = Single(parts[1].content.subspan(1));
  if (!key || key->tag != kSequence) return std::nullopt;
  const std::vector<DerElement> integers = Elements(key->content);
  if (integers.empty() || integers[0].tag != kInteger) return std::nullopt;
  // The decoder takes at most 4 MaxLimbs content octets, sign octet
  // included; the build's key-size option sets both that and kMaxRsaBits.
  std::span<const uint8_t> modulus = integers[0].content;
  // At or under the byte limit the key is accepted, and the bit count is computed only for keys
  // being refused.
  if (modulus.size() <= 4 * size_t{MaxLimbs}) return std::nullopt;
  while (!modulus.empty() && modulus[0] == 0) modulus = modulus.subspan(1);
  // Leading zero octets are stripped, then one bit is removed for each leading zero bit of the top
  // octet. For example, top octet 0x1F loses 3 bits. The loop ends because a stripped modulus
  // starts with a non-zero octet, and the empty check covers an all-zero modulus.
  size_t bits = modulus.size() * 8;
  if (!modulus.empty()) {
    for (uint8_t top = modulus[0]; (top & 0x80) == 0; top = static_cast<uint8_t>(top << 1)) --bits;
  }
  return "RSA key of " + std::to_string(bits) + " bits: the limit is " +
         std::to_string(kMaxRsaBits);
}

std::optional<std::string> KeyFileContent(std::span<const uint8_t> der) {
  // Describes what a DER key file actually holds, so the message can name the wrong content; a
  // certificate is tried first.
  if (FindCertificateFields(der).ok) return "a certificate";
  auto outer = Single(der);
  if (!outer || outer->tag != kSequence) return std::nullopt;
  const std::vector<DerElement> parts = Elements(outer->content);
  if (parts.size() < 3 || parts[0].tag != kInteger) return std::nullopt;
  // RSAPrivateKey: a version and eight integers.
  if (parts.size() >= 9 && std::all_of(parts.begin(), parts.begin() + 9,
                                       [](const DerElement& e) { return e.tag == kInteger; })) {
    return "an RSA private key";
  }
  // PrivateKeyInfo: a version, the algorithm, the key in an OCTET STRING.
  if (parts[1].tag == kSequence && parts[2].tag == kOctetString) {
    return "a private key (PKCS #8)";
  }
  // ECPrivateKey: version 1, the key in an OCTET STRING, then tagged
  // parameters or public key.
  if (parts[1].tag == kOctetString && (parts[2].tag == 0xa0 || parts[2].tag == 0xa1)) {
    return "an EC private key";
  }
  return std::nullopt;
}

std::string SignatureDigestName(std::span<const uint8_t> algorithm_identifier) {
  auto algorithm = Single(algorithm_identifier);
  // Maps a signature AlgorithmIdentifier to its digest name; an empty string means the algorithm
  // is unknown or malformed, and IsWeakDigest treats that as not weak.
  if (!algorithm || algorithm->tag != kSequence) return {};
  const std::vector<DerElement> parts = Elements(algorithm->content);
  if (parts.empty() || parts[0].tag != kObjectIdentifier) return {};
  static constexpr std::pair<std::string_view, const char*> kDigests[] = {
      {"1.2.840.113549.1.1.2", "md2"},     {"1.2.840.113549.1.1.4", "md5"},
      {"1.2.840.113549.1.1.5", "sha1"},    {"1.3.14.3.2.29", "sha1"},
      {"1.2.840.113549.1.1.11", "sha256"}, {"1.2.840.113549.1.1.12", "sha384"},
      {"1.2.840.113549.1.1.13", "sha512"}, {"1.2.840.113549.1.1.14", "sha224"},
  };
  const std::string dotted = OidTextOrHex(parts[0].content);
  for (const auto& [oid, name] : kDigests) {
    if (oid == dotted) return name;
  }
  return {};
}

bool IsWeakDigest(std::string_view digest_name) {
  return digest_name == "md2" || digest_name == "md5" || digest_name == "sha1";
}

std::optional<std::vector<uint8_t>> SubjectPublicKeyInfoToRsaPublicKey(
    std::span<const uint8_t> der) {
  auto info = Single(der);
  if (!info || info->tag != kSequence) return std::nullopt;
  const std::vector<DerElement> parts = Elements(info->content);
  // Exactly two parts are required, so trailing elements in the SubjectPublicKeyInfo are refused.
  if (parts.size() != 2 || parts[0].tag != kSequence || parts[1].tag != kBitString) {
    return std::nullopt;
  }
  const std::vector<DerElement> algorithm = Elements(parts[0].content);
  if (algorithm.empty() || !IsOid(algorithm[0], "1.2.840.113549.1.1.1")) return std::nullopt;
  // An unused-bits count other than zero cannot wrap a DER key, so it is refused.
  if (parts[1].content.empty() || parts[1].content[0] != 0) return std::nullopt;
  const std::span<const uint8_t> key = parts[1].content.subspan(1);
  // Returns a copy of the RSAPublicKey DER held inside the BIT STRING.
  return std::vector<uint8_t>(key.begin(), key.end());
}

// Finds which digest a PKCS#1 v1.5 signature was made with by applying the public key and reading
// the DigestInfo inside. Returns a digest name, the dotted OID when the digest is unknown, or an
// empty string on failure.
std::string SignedDigestName(std::span<const uint8_t> key_der, std::span<const uint8_t> signature) {
  const RsaPublicKey key = DecodeRSAPublicKey(key_der);
  if (key.status != 0) return {};
  auto digest_of = [&](std::span<const uint8_t> value) -> std::string {
    const BigInteger x = BigInteger::FromBytes(value);
    if (x.status != 0) return {};
    const BigInteger y = RsaPublicOperation(key, x);
    if (y.status != 0) return {};
    // The block without its leading 00: 01 FF..FF 00 DigestInfo.
    if (key.modulus.ByteLength() < 12 || y.ByteLength() >= key.modulus.ByteLength()) return {};
    // Encoding to one byte less than the modulus drops the leading 00, so the block must start
    // with 01.
    const CryptoBuffer block = y.ToBytes(key.modulus.ByteLength() - 1);
    const std::span<const uint8_t> bytes = block.span();
    size_t at = 1;
    if (bytes.empty() || bytes[0] != 1) return {};
    while (at < bytes.size() && bytes[at] == 0xff) ++at;
    // The FF run must end with a 00 separator; the DigestInfo begins right after it.
    if (at >= bytes.size() || bytes[at] != 0) return {};
    const DigestInfo info = DecodeDigestInfo(bytes.subspan(at + 1));
    if (info.status != 0) return {};
    // clang-format off
    static constexpr std::pair<std::string_view, const char*> kDigests[] = {
        {"1.2.840.113549.2.2", "md2"},        {"1.2.840.113549.2.5", "md5"},
        {"1.3.14.3.2.26", "sha1"},            {"2.16.840.1.101.3.4.2.1", "sha256"},
        {"2.16.840.1.101.3.4.2.2", "sha384"}, {"2.16.840.1.101.3.4.2.3", "sha512"},
    };
    // clang-format on
    std::string dotted = FormatDottedOid(info.digestAlgorithm.algorithm);
    for (const auto& [oid, name] : kDigests) {
      if (oid == dotted) return name;
    }
    return dotted;
  };
  // The signature is first read as raw integer bytes. If that gives no name, it is decoded as a
  // BIT STRING and tried again, so both forms are accepted.
  std::string name = digest_of(signature);
  if (name.empty()) {
    const BitString bits = DecodeBitString(signature);
    if (bits.status == 0) name = digest_of(bits.bytes);
  }
  return name;
}

CrlParts FindCrlParts(std::span<const uint8_t> der) {
  CrlParts parts;
  auto list = Single(der);
  if (!list || list->tag != kSequence) return parts;
  const std::vector<DerElement> outer = Elements(list->content);
  // A CRL is a SEQUENCE of the signed part, the algorithm and a BIT STRING signature; the three
  // elements are kept whole for VerifyCrlSignature.
  if (outer.size() < 3 || outer[0].tag != kSequence || outer[2].tag != kBitString) return parts;
  parts.signed_part = outer[0].element;
  parts.signature_algorithm = outer[1].element;
  parts.signature_value = outer[2].element;
  // Only the elements up to nextUpdate are needed; the entries, which can
  // be many, are stepped over whole.
  DerReader reader(outer[0].content);
  DerElement element = reader.ReadElement();
  // The optional version is an INTEGER; when present it is skipped, so element then holds the
  // signature AlgorithmIdentifier, which is only checked for decoding.
  if (element.status == 0 && element.tag == kInteger) element = reader.ReadElement();  // version
  if (element.status != 0) return parts;                                               // signature
  element = reader.ReadElement();
  if (element.status != 0 || element.tag != kSequence) return parts;
  parts.issuer = element.element;
  element = reader.ReadElement();
  if (element.status != 0 || (element.tag != 0x17 && element.tag != 0x18)) return parts;
  parts.this_update = element.element;
  // nextUpdate is optional: if the next element is not a time (for example, the revoked-entries
  // SEQUENCE), next_update stays unset while ok is still set.
  if (!reader.AtEnd()) {
    element = reader.ReadElement();
    if (element.status == 0 && (element.tag == 0x17 || element.tag == 0x18)) {
      parts.next_update = element.element;
    }
  }
  parts.ok = true;
  return parts;
}

// Returns the first non-zero status from decoding the issuer, its key or the signature. Otherwise
// it returns VerifyRsaSignature's result over the whole signed element, tag and length included.
uint32_t VerifyCrlSignature(const CrlParts& list, std::span<const uint8_t> issuer_certificate) {
  const Certificate issuer = DecodeCertificate(issuer_certificate);
  if (issuer.status != 0) return issuer.status;
  const RsaPublicKey key = PublicKeyOfCertificate(issuer);
  if (key.status != 0) return key.status;
  const BitString signature = DecodeBitString(list.signature_value);
  if (signature.status != 0) return signature.status;
  return VerifyRsaSignature(key, ByteString(list.signed_part), signature);
}

std::string Abbreviate(std::span<const uint8_t> bytes) {
  constexpr size_t kShown = 16;
  // Up to 32 bytes are printed in full; longer values show the byte count and the first 16 bytes.
  // For example, 40 bytes gives "(40 bytes) " followed by 32 hex digits and a pointer to the --der
  // option.
  if (bytes.size() <= kShown * 2) return LowerHex(bytes);
  return "(" + std::to_string(bytes.size()) + " bytes) " + LowerHex(bytes.first(kShown)) +
         "... (--der shows all)";
}

}  // namespace orrery::tools
