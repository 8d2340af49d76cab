// Certificate and revocation-list decoding against an independent decoder,
// OpenSSL's d2i_X509 and d2i_X509_CRL (a test-only dependency, never part of
// the product). Each input is decoded as a certificate and as a list by
// both sides.
//
// The comparison, and what our documented leniencies exempt from it:
// - "Strict" input is DER as OpenSSL itself writes it: its re-encoding of
//   the signed part (i2d_re_X509_tbs, i2d_re_X509_CRL_tbs, which ignore the
//   cached input) gives back the signed part's input bytes, and the signed
//   part keeps the DER rules that this re-encoding does not restore (see
//   FollowsDerRules). Non-strict input
//   (BER, explicit defaults, unsorted SETs) may re-encode differently on the
//   two sides, so only the fields that do not depend on the encoding are
//   compared for it.
// - When both accept a certificate (our holder's load and parse both 0):
//   the validity texts and the public key's whole bytes always agree; the serial
//   agrees when it is not negative (we read a serial's octets as an
//   unsigned number); on strict input the issuer, subject and extensions
//   agree byte for byte too.
// - When OpenSSL accepts strict DER and we refuse, the reason must be one we
//   document: a public key that is not an RSA key OpenSSL can read (we
//   decode every key as an RSAPublicKey), an RSA modulus of 2560 bits or
//   more (our integers hold 320 octets), an object identifier arc beyond 32
//   bits (our arcs are 32-bit), or a time that is not a valid
//   13-character UTCTime or 15-character GeneralizedTime (OpenSSL's decoder
//   takes other forms and leaves the texts unchecked; ours checks them).
// - Lists: when both accept, the update times and every revoked serial
//   agree, and on strict input the issuer too; strict DER that OpenSSL
//   accepts we accept, except a serial longer than 320 octets, an arc
//   beyond 32 bits or a time text that is no valid time.
// - Where OpenSSL refuses and we accept, our decoder is lenient by design
//   (tags it does not test, bytes after the structure); nothing is checked.
// A disagreement prints what differs and aborts.
#include <openssl/asn1.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "certsvc/certificate_holder.h"
#include "der/name.h"
#include "platform/status_codes.h"
#include "x509/certificate_list.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Check(bool agree, const char* what) {
  if (!agree) {
    std::fprintf(stderr, "Orrery and OpenSSL disagree: %s\n", what);
    std::abort();
  }
}

Bytes ToBytes(std::span<const uint8_t> span) { return Bytes(span.begin(), span.end()); }

template <typename T, typename Encoder>
Bytes Der(T* value, Encoder encode) {
  unsigned char* out = nullptr;
  const int length = encode(value, &out);
  if (length < 0 || out == nullptr) return {};
  Bytes bytes(out, out + length);
  OPENSSL_free(out);
  return bytes;
}

// The element at the start of `input` (definite lengths of up to four
// octets), or an empty span.
std::span<const uint8_t> ElementAt(std::span<const uint8_t> input, size_t* header = nullptr) {
  if (input.size() < 2) return {};
  size_t length = input[1];
  size_t offset = 2;
  if (length & 0x80) {
    const size_t octets = length & 0x7F;
    if (octets == 0 || octets > 4 || input.size() < 2 + octets) return {};
    length = 0;
    for (size_t i = 0; i < octets; ++i) length = length << 8 | input[2 + i];
    offset += octets;
  }
  if (length > input.size() - offset) return {};
  if (header != nullptr) *header = offset;
  return input.first(offset + length);
}

// The signed part: the first element inside the outer SEQUENCE.
std::span<const uint8_t> SignedPart(std::span<const uint8_t> input) {
  size_t header = 0;
  const std::span<const uint8_t> outer = ElementAt(input, &header);
  if (outer.empty() || outer[0] != 0x30) return {};
  return ElementAt(outer.subspan(header));
}

std::string_view TextOf(const ASN1_STRING* text) {
  if (text == nullptr) return {};
  return std::string_view(reinterpret_cast<const char*>(ASN1_STRING_get0_data(text)),
                          static_cast<size_t>(ASN1_STRING_length(text)));
}

// A serial's magnitude without leading zero octets; false for a negative one.
bool SerialMagnitude(const ASN1_INTEGER* serial, Bytes* magnitude) {
  if (ASN1_STRING_type(serial) == V_ASN1_NEG_INTEGER) return false;
  const uint8_t* data = ASN1_STRING_get0_data(serial);
  size_t length = static_cast<size_t>(ASN1_STRING_length(serial));
  while (length > 0 && *data == 0) {
    ++data;
    --length;
  }
  magnitude->assign(data, data + length);
  return true;
}

Bytes WithoutLeadingZeros(std::span<const uint8_t> bytes) {
  while (!bytes.empty() && bytes.front() == 0) bytes = bytes.subspan(1);
  return ToBytes(bytes);
}

// The content octets of a DER INTEGER element.
Bytes IntegerContent(const orrery::ByteString& integer) {
  size_t header = 0;
  const std::span<const uint8_t> element = ElementAt(integer.span(), &header);
  return ToBytes(element.subspan(header));
}

bool SetIsSorted(std::span<const uint8_t> content);

// Whether `content` (walked into constructed elements) keeps the DER rules
// that OpenSSL's re-encoding does not restore, because it writes these
// parts (names, critical flags) back as it read them:
// - SEQUENCE and SET are constructed;
// - every BOOLEAN is FF: the BOOLEANs of a signed part are critical flags,
//   DEFAULT FALSE, so DER leaves a false one out (as we do) and writes a
//   true one as FF (as we do, for any true octet);
// - the members of every SET are in ascending order of their encodings
//   (we write a name's SETs sorted).
bool FollowsDerRules(std::span<const uint8_t> content, int depth = 0) {
  if (depth > 64) return false;
  while (!content.empty()) {
    size_t header = 0;
    const std::span<const uint8_t> element = ElementAt(content, &header);
    if (element.empty()) return false;
    const std::span<const uint8_t> inner = element.subspan(header);
    if (element[0] == 0x01 && (inner.size() != 1 || inner[0] != 0xFF)) {
      return false;
    }
    // A SEQUENCE or SET with the primitive bit: OpenSSL's name decoder
    // takes it.
    if (element[0] == 0x10 || element[0] == 0x11) return false;
    if (element[0] == 0x31 && !SetIsSorted(inner)) return false;
    if ((element[0] & 0x20) != 0 && !FollowsDerRules(inner, depth + 1)) return false;
    content = content.subspan(element.size());
  }
  return true;
}

// Whether an OBJECT IDENTIFIER in `content` (walked into constructed
// elements) has a subidentifier beyond 32 bits: our identifiers hold 32-bit
// arcs and refuse a larger one as malformed; OpenSSL takes any size.
bool HasArcBeyond32Bits(std::span<const uint8_t> content, int depth = 0) {
  if (depth > 64) return false;
  while (!content.empty()) {
    size_t header = 0;
    const std::span<const uint8_t> element = ElementAt(content, &header);
    if (element.empty()) return false;
    const std::span<const uint8_t> inner = element.subspan(header);
    if (element[0] == 0x06) {
      uint64_t value = 0;
      for (uint8_t byte : inner) {
        value = value << 7 | (byte & 0x7F);
        if (value > 0xFFFFFFFFu) return true;
        if ((byte & 0x80) == 0) value = 0;
      }
    }
    if ((element[0] & 0x20) != 0 && HasArcBeyond32Bits(inner, depth + 1)) return true;
    content = content.subspan(element.size());
  }
  return false;
}

// Whether the members of a SET's content are in DER order.
bool SetIsSorted(std::span<const uint8_t> content) {
  std::span<const uint8_t> previous;
  while (!content.empty()) {
    const std::span<const uint8_t> element = ElementAt(content);
    if (element.empty()) return false;
    if (!previous.empty() && std::lexicographical_compare(element.begin(), element.end(),
                                                          previous.begin(), previous.end())) {
      return false;
    }
    previous = element;
    content = content.subspan(element.size());
  }
  return true;
}

bool IsStrictCertificate(std::span<const uint8_t> input) {
  const uint8_t* cursor = input.data();
  X509* fresh = d2i_X509(nullptr, &cursor, static_cast<long>(input.size()));
  if (fresh == nullptr) return false;
  const Bytes reencoded = Der(fresh, i2d_re_X509_tbs);
  X509_free(fresh);
  const std::span<const uint8_t> tbs = SignedPart(input);
  return !tbs.empty() && reencoded == ToBytes(tbs) && FollowsDerRules(tbs);
}

// A time in the one form each kind has in certificates and lists: 13
// characters of UTCTime or 15 of GeneralizedTime, seconds and Z included,
// naming a real moment. OpenSSL's decoder takes other forms (no seconds, an
// offset) and even texts that are no time at all.
bool IsStrictTime(const ASN1_TIME* time) {
  if (time == nullptr || ASN1_TIME_check(time) != 1) return false;
  const size_t length = TextOf(time).size();
  return ASN1_STRING_type(time) == V_ASN1_UTCTIME ? length == 13 : length == 15;
}

// A documented reason for refusing a certificate OpenSSL accepts: a key
// that is no RSA key, or an RSA modulus of 2560 bits or more.
bool RefusalIsDocumented(X509* certificate, orrery::StatusCode status) {
  // OpenSSL reads time texts unchecked; we check them as we decode.
  if ((!IsStrictTime(X509_get0_notBefore(certificate)) ||
       !IsStrictTime(X509_get0_notAfter(certificate))) &&
      (status == orrery::kTimeText || status == orrery::kMalformedDer)) {
    return true;
  }
  EVP_PKEY* key = X509_get0_pubkey(certificate);
  const bool rsa = key != nullptr && EVP_PKEY_get_base_id(key) == EVP_PKEY_RSA;
  if (!rsa) return status == orrery::kMalformedDer || status == orrery::kIntegerTooLarge;
  return status == orrery::kIntegerTooLarge && EVP_PKEY_get_bits(key) >= 2560;
}

void CompareCertificate(std::span<const uint8_t> input) {
  const uint8_t* cursor = input.data();
  X509* theirs = d2i_X509(nullptr, &cursor, static_cast<long>(input.size()));
  orrery::CertificateHolder ours;
  const orrery::StatusCode loaded = ours.LoadCertificate(input);
  const orrery::StatusCode parsed = loaded == 0 ? ours.Parse() : loaded;
  if (theirs == nullptr) return;
  const bool strict = IsStrictCertificate(input);
  if (parsed != 0) {
    if (strict && !RefusalIsDocumented(theirs, parsed) &&
        !(parsed == orrery::kMalformedDer && HasArcBeyond32Bits(input))) {
      std::fprintf(stderr, "status 0x%08x\n", parsed);
      Check(false, "certificate refused without reason");
    }
    X509_free(theirs);
    return;
  }
  Check(ours.notBeforeText == TextOf(X509_get0_notBefore(theirs)), "notBefore text");
  Check(ours.notAfterText == TextOf(X509_get0_notAfter(theirs)), "notAfter text");
  // We take the key's whole bytes, bitCount / 8 of them: a last byte with
  // unused bits is left out.
  const ASN1_BIT_STRING* key = X509_get0_pubkey_bitstr(theirs);
  Check(key != nullptr, "public key unreadable");
  const size_t unused = (key->flags & ASN1_STRING_FLAG_BITS_LEFT) != 0 ? key->flags & 0x07 : 0;
  const size_t whole = (8 * static_cast<size_t>(key->length) - unused) / 8;
  Check(ToBytes(ours.publicKeyDer.span()) == Bytes(key->data, key->data + whole),
        "public key bytes");
  Bytes magnitude;
  if (SerialMagnitude(X509_get0_serialNumber(theirs), &magnitude)) {
    Check(WithoutLeadingZeros(IntegerContent(ours.serialDer)) == magnitude, "serial number");
    if (strict) {
      Check(ToBytes(ours.serialDer.span()) == Der(X509_get0_serialNumber(theirs), i2d_ASN1_INTEGER),
            "serial number DER");
    }
  }
  if (strict) {
    Check(ToBytes(ours.issuerDer.span()) == Der(X509_get_issuer_name(theirs), i2d_X509_NAME),
          "issuer DER");
    Check(ToBytes(ours.subjectDer.span()) == Der(X509_get_subject_name(theirs), i2d_X509_NAME),
          "subject DER");
    const STACK_OF(X509_EXTENSION)* extensions = X509_get0_extensions(theirs);
    const Bytes their_extensions = extensions == nullptr || sk_X509_EXTENSION_num(extensions) == 0
                                       ? Bytes{0x30, 0x00}
                                       : Der(extensions, i2d_X509_EXTENSIONS);
    Check(ToBytes(ours.extensionsDer.span()) == their_extensions, "extensions DER");
  }
  X509_free(theirs);
}

bool IsStrictList(std::span<const uint8_t> input) {
  const uint8_t* cursor = input.data();
  X509_CRL* fresh = d2i_X509_CRL(nullptr, &cursor, static_cast<long>(input.size()));
  if (fresh == nullptr) return false;
  const Bytes reencoded = Der(fresh, i2d_re_X509_CRL_tbs);
  X509_CRL_free(fresh);
  const std::span<const uint8_t> tbs = SignedPart(input);
  return !tbs.empty() && reencoded == ToBytes(tbs) && FollowsDerRules(tbs);
}

std::vector<const X509_REVOKED*> RevokedEntries(const X509_CRL* list) {
  std::vector<const X509_REVOKED*> entries;
  STACK_OF(X509_REVOKED)* revoked = X509_CRL_get_REVOKED(const_cast<X509_CRL*>(list));
  const int count = revoked == nullptr ? 0 : sk_X509_REVOKED_num(revoked);
  entries.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) entries.push_back(sk_X509_REVOKED_value(revoked, i));
  return entries;
}

std::string_view TimeText(const orrery::Time& time) {
  if (!time.value.has_value()) return {};
  const auto& text = time.value->text;
  return std::string_view(reinterpret_cast<const char*>(text.bytes.data()), text.bytes.size());
}

bool ListTimesAreValid(const X509_CRL* list) {
  if (!IsStrictTime(X509_CRL_get0_lastUpdate(list))) return false;
  const ASN1_TIME* next = X509_CRL_get0_nextUpdate(list);
  if (next != nullptr && !IsStrictTime(next)) return false;
  for (const X509_REVOKED* entry : RevokedEntries(list)) {
    if (!IsStrictTime(X509_REVOKED_get0_revocationDate(entry))) return false;
  }
  return true;
}

void CompareList(std::span<const uint8_t> input) {
  const uint8_t* cursor = input.data();
  X509_CRL* theirs = d2i_X509_CRL(nullptr, &cursor, static_cast<long>(input.size()));
  const orrery::CertificateList ours = orrery::DecodeCertificateList(input);
  if (theirs == nullptr) return;
  const bool strict = IsStrictList(input);
  if (ours.status != 0) {
    // The one documented refusal: a revoked serial of more than 320 octets.
    if (strict && ours.status != orrery::kIntegerTooLarge &&
        !(ours.status == orrery::kMalformedDer && HasArcBeyond32Bits(input)) &&
        !((ours.status == orrery::kTimeText || ours.status == orrery::kMalformedDer) &&
          !ListTimesAreValid(theirs))) {
      std::fprintf(stderr, "status 0x%08x\n", ours.status);
      Check(false, "list refused without reason");
    }
    X509_CRL_free(theirs);
    return;
  }
  const orrery::TBSCertList& tbs = ours.tbsCertList;
  Check(TimeText(tbs.thisUpdate) == TextOf(X509_CRL_get0_lastUpdate(theirs)), "thisUpdate text");
  Check((tbs.hasNextUpdate != 0) == (X509_CRL_get0_nextUpdate(theirs) != nullptr),
        "nextUpdate presence");
  if (tbs.hasNextUpdate != 0) {
    Check(TimeText(tbs.nextUpdate) == TextOf(X509_CRL_get0_nextUpdate(theirs)), "nextUpdate text");
  }
  STACK_OF(X509_REVOKED)* revoked = X509_CRL_get_REVOKED(theirs);
  const int count = revoked == nullptr ? 0 : sk_X509_REVOKED_num(revoked);
  Check(static_cast<size_t>(count) == tbs.revokedCertificates.items.size(), "revoked count");
  // OpenSSL sorts its entries only when asked to; both keep input order.
  for (int i = 0; i < count; ++i) {
    Bytes magnitude;
    if (SerialMagnitude(X509_REVOKED_get0_serialNumber(sk_X509_REVOKED_value(revoked, i)),
                        &magnitude)) {
      Check(ToBytes(tbs.revokedCertificates.items[static_cast<size_t>(i)].userCertificateBytes()) ==
                magnitude,
            "revoked serial");
    }
  }
  if (strict) {
    Check(ToBytes(orrery::EncodeName(tbs.issuer).span()) ==
              Der(X509_CRL_get_issuer(theirs), i2d_X509_NAME),
          "list issuer DER");
  }
  X509_CRL_free(theirs);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> input(data, size);
  CompareCertificate(input);
  CompareList(input);
  return 0;
}
