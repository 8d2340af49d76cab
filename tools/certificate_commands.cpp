// inspect, verify-cert, verify, crl-check and sha1: each reads its inputs,
// calls the operations in the order a script would, and reports every
// status, also after an earlier one failed.
#include <algorithm>
#include <iostream>
#include <limits>
#include <memory>
#include <string>

#include "certsvc/certificate_holder.h"
#include "platform/status_codes.h"
#include "tools/certificate_details.h"
#include "tools/commands.h"
#include "tools/input_files.h"
#include "tools/lodestar.h"
#include "x509/certificate.h"

namespace orrery::tools {
namespace {

// Warn reports something worth knowing that does not change the exit
// status.
void Warn(std::string_view command, const std::string& text) {
  // Warnings go to standard error, so standard output carries only the report, whether text or
  // JSON.
  std::cerr << "orrery " << command << ": warning: " << text << '\n';
}

// CertificateFailure says in words why SetCertificate refused `der`: the
// key's own reason when the certificate's SubjectPublicKeyInfo shows one
// (the component reports such keys as malformed DER or as an integer too
// large), else that the input did not decode.
std::string CertificateFailure(std::span<const uint8_t> der, uint32_t status) {
  // The generic message, with the status line attached, is used only when KeyProblem finds no
  // reason in the certificate's key.
  if (auto problem = KeyProblem(FindCertificateFields(der))) return *problem;
  return "the input did not decode as a certificate (" + StatusLine(status) + ")";
}

// RecordSetCertificate records SetCertificate's status, explained by the
// certificate's key where that is the cause. Gives the status.
uint32_t RecordSetCertificate(Report& report, const Report::Key& key, const std::string& label,
                              const Call& call, std::span<const uint8_t> der) {
  const uint32_t status = call.status();
  std::optional<std::string> problem;
  // The key is examined only after a failed call, so a success never gets an explanation.
  if (status != 0) problem = KeyProblem(FindCertificateFields(der));
  if (problem) {
    // Records the same status, with the key's reason attached as its explanation.
    report.StatusExplained(key, label, call, *problem);
  } else {
    report.Status(key, label, call);
  }
  return status;
}

// RsaPublicKeyOf gives the RSAPublicKey that the component takes from a key
// file: a SubjectPublicKeyInfo (PEM "PUBLIC KEY", openssl's default) has
// its key taken out; an RSAPublicKey passes as it is. DER that is plainly
// a certificate or a private key, under any PEM label or none, is refused
// by name: the component would read it as an RSAPublicKey and report an
// integer too large.
// `certificate_option` names the option that takes a certificate.
std::vector<uint8_t> RsaPublicKeyOf(const DerInput& key, const std::string& path,
                                    std::string_view certificate_option) {
  // Judged by the DER itself: a PEM label says only what the file claims.
  if (auto content = KeyFileContent(key.der)) {
    // KeyFileContent names what the DER holds when that is not a public key. Only "a certificate"
    // adds the hint: for example, a certificate given to verify --key points the user to --cert.
    const bool certificate = *content == "a certificate";
    throw InputError(
        (path == "-" ? std::string("standard input") : path) + " holds " + *content +
        ", not an RSA public key" +
        (certificate ? " (" + std::string(certificate_option) + " takes a certificate)" : ""));
  }
  const bool spki_label = key.pem_label == "PUBLIC KEY";
  // A file labelled RSA PUBLIC KEY is taken as already being an RSAPublicKey and passes unchanged.
  if (!spki_label && key.pem_label == "RSA PUBLIC KEY") return key.der;
  // DER without the PUBLIC KEY label that does not look like a SubjectPublicKeyInfo is assumed to
  // be an RSAPublicKey and passes unchanged.
  if (!spki_label && !LooksLikeSubjectPublicKeyInfo(key.der)) return key.der;
  // Unwraps the RSA key from a SubjectPublicKeyInfo; this is the normal path for a PUBLIC KEY
  // file.
  if (auto rsa = SubjectPublicKeyInfoToRsaPublicKey(key.der)) return std::move(*rsa);
  CertificateFields fields;
  // When unwrapping fails, the DER is examined as a key field, so a named key problem is reported
  // before the general messages below.
  fields.public_key_info = key.der;
  const std::string source = path == "-" ? "standard input" : path;
  if (auto problem = KeyProblem(fields)) throw InputError(source + ": " + *problem);
  // Without the PUBLIC KEY label, a structure that only looked like a SubjectPublicKeyInfo still
  // goes to the component.
  if (!spki_label) return key.der;  // let the component judge it
  // The PUBLIC KEY label promised a SubjectPublicKeyInfo, so failing to unwrap one is an input
  // error, giving exit status 2.
  throw InputError(source + ": the PUBLIC KEY block is not an RSA SubjectPublicKeyInfo");
}

Json TextOrNull(const std::optional<std::string>& text) {
  // A missing value becomes JSON null rather than an empty string.
  return text ? Json(*text) : Json(nullptr);
}

// ---------------------------------------------------------------- inspect

struct InspectOptions {
  // json selects JSON output; der prints the long byte arrays in full; fingerprint switches to one
  // line per certificate; cert is a path, or "-" for standard input.
  bool json = false;
  bool der = false;
  bool fingerprint = false;
  std::string cert;
};

// The byte-array properties that can run to kilobytes.
bool IsLongField(std::string_view name) {
  // Only these three are abbreviated in text output, and only when --der is absent.
  return name == "derCert" || name == "derPubKey" || name == "derExtensions";
}

// InspectOne fills the report of one certificate and gives SetCertificate's
// status.
uint32_t InspectOne(std::span<const uint8_t> der, bool abbreviate, Report& report) {
  // The object lives only for this certificate's report and is released when InspectOne returns.
  Lodestar object;
  // A failed SetCertificate does not stop the reads below, so the report also shows what the
  // object gives back in that state.
  const uint32_t status = RecordSetCertificate(report, {"SetCertificate"}, "SetCertificate",
                                               object.SetCertificate(der), der);
  for (const Lodestar::PropertyEntry& property : Lodestar::Properties()) {
    ScopedVariant value;
    // Each property's HRESULT is recorded next to its value, failed reads included.
    const platform::HRESULT hr = object.Read(property.get, value);
    report.Property(property.name, hr, *value, abbreviate && IsLongField(property.name));
  }
  {
    ScopedVariant value;
    Call call;
    // Each classification gets its own VARIANT and Call, so one call's output cannot show up under
    // another's key.
    call.hr = object->GetCardType(value.get(), &call.rcode);
    report.Classification({"GetCardType"}, "GetCardType", call, *value);
  }
  {
    ScopedVariant value;
    Call call;
    call.hr = object->GetCertType(value.get(), &call.rcode);
    report.Classification({"GetCertType"}, "GetCertType", call, *value);
  }
  // Queries application types 0 and 1 separately, each under its own key, such as
  // {"GetUnifromOrganizationID", "0"}.
  for (int32_t app_type : {0, 1}) {
    ScopedVariant value;
    Call call;
    call.hr = object->GetUnifromOrganizationID(app_type, value.get(), &call.rcode);
    const std::string type = std::to_string(app_type);
    report.Classification({"GetUnifromOrganizationID", type},
                          "GetUnifromOrganizationID(" + type + ")", call, *value);
  }

  // Beside the component's texts: what its interface does not give, read
  // from the DER (also for a certificate whose key it refused).
  const CertificateFields fields = FindCertificateFields(der);
  // The text shown for a field that could not be read. JSON gets null instead, through TextOrNull.
  const std::string unavailable = "(not available)";
  for (const auto& [name, element] :
       {std::pair{"notBefore", fields.not_before}, std::pair{"notAfter", fields.not_after}}) {
    const std::optional<std::string> iso = IsoTimeOfElement(element);
    // Each date uses its name both as the JSON key and as the text label.
    report.Value({name}, name, TextOrNull(iso), iso.value_or(unavailable));
  }
  std::optional<std::string> sha256;
  std::optional<std::string> sha1;
  // Fingerprints are computed only when the fields parsed, because fields.certificate is the DER
  // that gets hashed.
  if (fields.ok) {
    sha256 = Sha256Hex(fields.certificate);
    sha1 = Sha1Hex(fields.certificate);
  }
  report.Value({"sha256Fingerprint"}, "sha256Fingerprint", TextOrNull(sha256),
               sha256.value_or(unavailable));
  report.Value({"sha1Fingerprint"}, "sha1Fingerprint", TextOrNull(sha1),
               sha1.value_or(unavailable));
  Json names = Json::array();
  std::string names_text;
  // In JSON each name is a {kind, value} object holding the raw value. In text the names join as
  // kind:value, separated by commas, with each value escaped by Printable.
  for (const AltName& name : SubjectAltNames(fields)) {
    names.push_back({{"kind", name.kind}, {"value", name.value}});
    if (!names_text.empty()) names_text += ", ";
    names_text += name.kind + ":" + Printable(name.value);
  }
  report.Value({"subjectAltNames"}, "subjectAltNames", names,
               names_text.empty() ? "(none)" : names_text);
  for (const auto& [name, element] :
       {std::pair{"subjectRFC4514", fields.subject}, std::pair{"issuerRFC4514", fields.issuer}}) {
    const std::optional<std::string> text = NameToRfc4514(element);
    // Only the text form is escaped; the JSON value keeps the unescaped text.
    report.Value({name}, name, TextOrNull(text), text ? Printable(*text) : unavailable);
  }
  return status;
}

// Works from the DER alone, with no component object. A certificate that does not parse is
// reported and skipped, the rest are still printed, and the exit status becomes 1.
int RunFingerprints(const std::vector<DerInput>& certificates, const std::string& path) {
  int exit_status = kExitSuccess;
  for (size_t i = 0; i < certificates.size(); ++i) {
    const CertificateFields fields = FindCertificateFields(certificates[i].der);
    if (!fields.ok) {
      // Names the position only when the input held more than one certificate, for example
      // "bundle.pem certificate 2: the input is not a certificate".
      std::cerr << "orrery inspect: " << (path == "-" ? "standard input" : path)
                << (certificates.size() > 1 ? " certificate " + std::to_string(i + 1) : "")
                << ": the input is not a certificate\n";
      exit_status = kExitStatusFailure;
      continue;
    }
    const std::optional<std::string> subject = NameToRfc4514(fields.subject);
    // A subject that cannot be read prints as an empty string after the two fingerprints.
    std::cout << "sha256:" << Sha256Hex(fields.certificate)
              << " sha1:" << Sha1Hex(fields.certificate) << ' ' << Printable(subject.value_or(""))
              << '\n';
  }
  return exit_status;
}

int RunInspect(const InspectOptions& options) {
  // Reads every certificate block, so a PEM bundle is handled as a list.
  const std::vector<DerInput> certificates =
      ReadDerInputs(options.cert, kCertificateLabels, "certificate");
  // --fingerprint skips the component entirely.
  if (options.fingerprint) return RunFingerprints(certificates, options.cert);
  // One report per certificate, all filled first and printed together afterwards.
  std::vector<Report> reports(certificates.size());
  bool failed = false;
  const std::string source = options.cert == "-" ? "standard input" : options.cert;
  for (size_t i = 0; i < certificates.size(); ++i) {
    // A new object for each certificate: what one leaves in its holder
    // must not show through another's failed intake.
    const uint32_t status = InspectOne(certificates[i].der, !options.der, reports[i]);
    if (status != 0) {
      failed = true;
      // Each failure reason goes to standard error as it occurs; the reports still go to standard
      // output afterwards.
      std::cerr << "orrery inspect: " << source
                << (certificates.size() > 1 ? " certificate " + std::to_string(i + 1) : "") << ": "
                << CertificateFailure(certificates[i].der, status) << '\n';
    }
  }
  // The exit status is SetCertificate's alone: what the classifications
  // do not find is information about the certificate, not a failure.
  if (certificates.size() == 1) {
    (void)Emit(reports[0], options.json);
  } else if (options.json) {
    // In JSON a bundle gives an array of per-certificate objects, while a single certificate gives
    // a bare object.
    Json all = Json::array();
    for (const Report& report : reports) all.push_back(report.json());
    DumpJson(std::cout, all);
  } else {
    for (size_t i = 0; i < reports.size(); ++i) {
      if (i != 0) std::cout << '\n';
      // In text, certificates are separated by a blank line and a header such as "# certificate 2
      // of 3".
      std::cout << "# certificate " << i + 1 << " of " << reports.size() << '\n';
      reports[i].PrintText(std::cout);
    }
  }
  // Exit status 1 if any certificate failed SetCertificate, else 0.
  return failed ? kExitStatusFailure : kExitSuccess;
}

// ------------------------------------------------------------ verify-cert

struct VerifyCertOptions {
  // cert is the certificate to check. The option group in AddVerifyCertCommand makes exactly one
  // of issuer and key set.
  bool json = false;
  std::string cert;
  std::string issuer;
  std::string key;
};

// ChooseIssuer gives the index of the certificate of `candidates` whose
// subject is `issuer_name` byte for byte. A single candidate is used as it
// is (and fails to verify when it is the wrong one).
size_t ChooseIssuer(const std::vector<DerInput>& candidates, std::span<const uint8_t> issuer_name,
                    const std::string& path) {
  if (candidates.size() == 1) return 0;
  for (size_t i = 0; i < candidates.size(); ++i) {
    const CertificateFields fields = FindCertificateFields(candidates[i].der);
    // An empty issuer name matches no candidate, so an unreadable name cannot pick a certificate
    // whose subject is empty.
    if (!issuer_name.empty() && std::ranges::equal(fields.subject, issuer_name)) return i;
  }
  const std::optional<std::string> name = NameToRfc4514(issuer_name);
  // The error quotes the issuer name when it can be rendered, and leaves it out otherwise.
  throw InputError("no certificate of " + (path == "-" ? std::string("standard input") : path) +
                   " has the subject " + (name ? "\"" + *name + "\"" : "") +
                   ", the certificate's issuer");
}

int RunVerifyCert(const VerifyCertOptions& options) {
  // Checked before any input is read.
  CheckSingleStdin({&options.cert, &options.issuer, &options.key});
  const DerInput cert = ReadDerInput(options.cert, kCertificateLabels, "certificate");
  // The certificate's issuer field drives the choice among the issuer candidates.
  const CertificateFields cert_fields = FindCertificateFields(cert.der);
  std::vector<DerInput> issuers;
  size_t chosen = 0;
  std::optional<DerInput> key;
  if (!options.issuer.empty()) {
    issuers = ReadDerInputs(options.issuer, kCertificateLabels, "issuer certificate");
    chosen = ChooseIssuer(issuers, cert_fields.issuer, options.issuer);
  } else {
    key = ReadDerInput(options.key, kPublicKeyLabels, "public key");
    // The key file is normalised to an RSAPublicKey here, so a wrong file is refused before the
    // component sees it.
    key->der = RsaPublicKeyOf(*key, options.key, "--issuer");
  }

  Report report;
  Lodestar subject;
  // SetCertificate's status is recorded but does not prevent the VerifyCertificate call below.
  RecordSetCertificate(report, {"SetCertificate"}, "SetCertificate",
                       subject.SetCertificate(cert.der), cert.der);

  // The key as the caller hands it over: the issuer's derPubKey exactly as
  // that property returned it, or the key file's RSAPublicKey.
  ScopedVariant public_key;
  if (!issuers.empty()) {
    const DerInput& issuer = issuers[chosen];
    const CertificateFields issuer_fields = FindCertificateFields(issuer.der);
    const std::optional<std::string> issuer_subject = NameToRfc4514(issuer_fields.subject);
    // The chosen position is reported 1-based, for example "certificate 2 of 3 in chain.pem",
    // followed by the issuer's subject.
    report.Value({"issuer", "certificate"}, "issuer used", static_cast<int64_t>(chosen + 1),
                 "certificate " + std::to_string(chosen + 1) + " of " +
                     std::to_string(issuers.size()) + " in " +
                     (options.issuer == "-" ? std::string("standard input") : options.issuer) +
                     " (" + Printable(issuer_subject.value_or("")) + ")");
    report.Value({"issuer", "subject"}, "issuer subject", TextOrNull(issuer_subject),
                 Printable(issuer_subject.value_or("(not available)")));
    // The issuer gets its own object, so its derPubKey arrives exactly as the interface gives it.
    Lodestar issuer_object;
    RecordSetCertificate(report, {"issuer", "SetCertificate"}, "issuer SetCertificate",
                         issuer_object.SetCertificate(issuer.der), issuer.der);
    // Whatever this property writes is passed to VerifyCertificate unchanged, even if it is not a
    // byte array.
    const platform::HRESULT hr = issuer_object->get_derPubKey(public_key.get());
    Report::Key key_path{"issuer", "derPubKey"};
    if (platform::FAILED(hr)) {
      // A failed read is recorded with its HRESULT and a zero rcode.
      report.Status(key_path, "issuer derPubKey", Call{hr, 0});
    } else if (auto bytes = BytesOf(*public_key)) {
      report.Value(key_path, "issuer derPubKey", LowerHex(*bytes), Abbreviate(*bytes));
    } else {
      report.Value(key_path, "issuer derPubKey", nullptr, "(not a byte array)");
    }
  } else {
    // The normalised key bytes, wrapped as a byte array for the component.
    public_key = ByteArray(key->der);
  }

  Call verify;
  // in() passes a copy of the VARIANT by value; public_key keeps ownership and frees the array
  // when it goes out of scope.
  verify.hr = subject->VerifyCertificate(public_key.in(), &verify.rcode);
  report.Status({"VerifyCertificate"}, "VerifyCertificate", verify);
  const std::string digest = SignatureDigestName(cert_fields.signature_algorithm);
  // The weak-digest warning is given only for a signature that verified, and it never changes the
  // exit status.
  if (verify.status() == 0 && IsWeakDigest(digest)) {
    Warn("verify-cert", "the certificate's signature uses the weak digest " + digest);
  }
  return Emit(report, options.json);
}

// ----------------------------------------------------------------- verify

struct VerifyOptions {
  bool json = false;
  std::string key;
  std::string cert;
  std::string message;
  std::string signature;
};

int RunVerify(const VerifyOptions& options) {
  CheckSingleStdin({&options.key, &options.cert, &options.message, &options.signature});
  // The message goes straight into an array under the large limit; the signature is read into a
  // vector under the small limit.
  const ScopedVariant plain = ReadInputArray(options.message, kLargeInputLimit);
  const std::vector<uint8_t> signature = ReadInput(options.signature, kSmallInputLimit);
  Report report;
  Lodestar object;
  ScopedVariant signature_value = ByteArray(signature);
  Call call;
  std::vector<uint8_t> key_der;
  // The option group in AddVerifyCommand makes exactly one of key and cert set.
  if (!options.key.empty()) {
    const DerInput key = ReadDerInput(options.key, kPublicKeyLabels, "public key");
    key_der = RsaPublicKeyOf(key, options.key, "--cert");
    ScopedVariant key_value = ByteArray(key_der);
    call.hr = object->VerifySignatureByRSAPublicKey(plain.in(), signature_value.in(),
                                                    key_value.in(), &call.rcode);
    report.Status({"VerifySignatureByRSAPublicKey"}, "VerifySignatureByRSAPublicKey", call);
  } else {
    const DerInput cert = ReadDerInput(options.cert, kCertificateLabels, "certificate");
    ScopedVariant cert_value = ByteArray(cert.der);
    call.hr = object->VerifySignatureByCertificate(plain.in(), signature_value.in(),
                                                   cert_value.in(), &call.rcode);
    report.Status({"VerifySignatureByCertificate"}, "VerifySignatureByCertificate", call);
    // key_der is filled from the certificate only after the signature verified, for the digest
    // check below.
    if (call.status() == 0) {
      const Certificate decoded = DecodeCertificate(cert.der);
      const std::span<const uint8_t> bytes = SubjectPublicKeyBytes(decoded);
      key_der.assign(bytes.begin(), bytes.end());
    }
  }
  if (call.status() == 0) {
    // The digest is identified only for a signature the component accepted, using the key and
    // signature bytes.
    const std::string digest = SignedDigestName(key_der, signature);
    if (IsWeakDigest(digest)) Warn("verify", "the signature uses the weak digest " + digest);
  }
  return Emit(report, options.json);
}

// -------------------------------------------------------------- crl-check

struct CrlCheckOptions {
  bool json = false;
  std::string cert;
  std::string crl;
  std::string issuer;
};

int RunCrlCheck(const CrlCheckOptions& options) {
  CheckSingleStdin({&options.cert, &options.crl, &options.issuer});
  const DerInput cert = ReadDerInput(options.cert, kCertificateLabels, "certificate");
  // The list is held both as an array for the component and as bytes for the local checks below.
  const DerArray crl = ReadDerArray(options.crl, kCrlLabels, "revocation list", kLargeInputLimit);
  std::optional<DerInput> issuer;
  if (!options.issuer.empty()) {
    issuer = ReadDerInput(options.issuer, kCertificateLabels, "issuer certificate");
  }
  Report report;
  Lodestar object;
  RecordSetCertificate(report, {"SetCertificate"}, "SetCertificate",
                       object.SetCertificate(cert.der), cert.der);
  // The operation writes o_intStatus only when it got to the comparison;
  // a value it never writes tells the two apart.
  constexpr int32_t kUnwritten = std::numeric_limits<int32_t>::min();
  int32_t listed = kUnwritten;
  Call call;
  call.hr = object->CheckCertStatusFromCRL(crl.array.in(), &listed, &call.rcode);
  report.Status({"CheckCertStatusFromCRL"}, "CheckCertStatusFromCRL", call);
  std::optional<int32_t> written;
  // If the call stops before comparing, listed keeps INT32_MIN and written stays empty.
  if (listed != kUnwritten) written = listed;
  // The text is chosen from listed alone, so an unwritten value reads as "does not name".
  report.Integer(
      "o_intStatus", written,
      listed == 1 ? "the list names the certificate" : "the list does not name the certificate");

  // The list itself: its signature (with --issuer) and its dates.
  const CrlParts parts = FindCrlParts(crl.bytes());
  if (issuer) {
    // A list that does not parse gets kMalformedDer, without calling VerifyCrlSignature.
    const uint32_t status = parts.ok ? VerifyCrlSignature(parts, issuer->der) : kMalformedDer;
    // The local check's result is recorded like an operation's status with S_OK, so a non-zero
    // value makes the report fail and gives exit status 1.
    report.Status({"crlSignature"}, "crlSignature",
                  Call{platform::S_OK, static_cast<int32_t>(status)});
    const std::string digest = SignatureDigestName(parts.signature_algorithm);
    if (status == 0 && IsWeakDigest(digest)) {
      Warn("crl-check", "the list's signature uses the weak digest " + digest);
    }
  } else {
    report.Value({"crlSignature"}, "crlSignature", nullptr,
                 "not checked (--issuer CERT checks it)");
  }
  // Plain string comparison of these times is valid only because both sides use the same
  // fixed-width ISO 8601 UTC form.
  const std::string now = IsoNow();
  const std::optional<std::string> this_update = IsoTimeOfElement(parts.this_update);
  const std::optional<std::string> next_update = IsoTimeOfElement(parts.next_update);
  report.Value({"thisUpdate"}, "thisUpdate", TextOrNull(this_update),
               this_update.value_or("(not available)"));
  report.Value({"nextUpdate"}, "nextUpdate", TextOrNull(next_update),
               next_update.value_or("(none)"));
  // Timeliness stays "unknown" without a thisUpdate. A list with no nextUpdate is never called
  // expired.
  std::string timeliness = "unknown";
  if (this_update) {
    if (*this_update > now) {
      timeliness = "not yet valid";
    } else if (next_update && *next_update < now) {
      timeliness = "expired";
    } else {
      timeliness = "current";
    }
  }
  report.Value({"timeliness"}, "timeliness", timeliness, timeliness + " (now " + now + ")");
  const int exit_status = Emit(report, options.json);
  // Exit status 3 is given only when the report otherwise succeeded; any failed status keeps it at
  // 1.
  if (exit_status == kExitSuccess && written == 1) return kExitRevoked;
  return exit_status;
}

// ------------------------------------------------------------------- sha1

struct Sha1Options {
  bool json = false;
  std::string file = "-";
};

int RunSha1(const Sha1Options& options) {
  // The file goes to the component as read, in the array it was read into.
  const ScopedVariant value = ReadInputArray(options.file, kLargeInputLimit);
  Report report;
  Lodestar object;
  ScopedVariant digest;
  Call call;
  // digest starts as VT_EMPTY. If SHA1 writes nothing there, BytesOf returns nullopt and the
  // report shows "(not written)".
  call.hr = object->SHA1(value.in(), digest.get(), &call.rcode);
  report.Status({"SHA1"}, "SHA1", call);
  if (auto bytes = BytesOf(*digest)) {
    // The same lowercase hex serves as both the JSON value and the text.
    report.Value({"o_VarHashValue"}, "o_VarHashValue", LowerHex(*bytes), LowerHex(*bytes));
  } else {
    report.Value({"o_VarHashValue"}, "o_VarHashValue", nullptr, "(not written)");
  }
  return Emit(report, options.json);
}

void AddJsonFlag(CLI::App* app, bool& json) {
  // Shared by every subcommand, so the flag and its wording are the same everywhere.
  app->add_flag("--json", json,
                "Print one JSON object keyed by the interface's names instead of text");
}

}  // namespace

// Prints the report once, as JSON or text, and maps its failure state to exit status 1 or 0.
int Emit(const Report& report, bool json, std::ostream& out) {
  if (json) {
    DumpJson(out, report.json());
  } else {
    report.PrintText(out);
  }
  return report.failed() ? kExitStatusFailure : kExitSuccess;
}

// The overload the commands use, writing to standard output.
int Emit(const Report& report, bool json) { return Emit(report, json, std::cout); }

Subcommand AddInspectCommand(CLI::App& parent) {
  // The options live in a shared_ptr. The parser writes into them, and the run lambda, which holds
  // a copy of the pointer, reads the same object after parsing.
  auto options = std::make_shared<InspectOptions>();
  CLI::App* app = parent.add_subcommand(
      "inspect",
      "Set a certificate and read every property, the card type, the certificate type and the "
      "organisation identifier (application types 0 and 1)");
  AddJsonFlag(app, options->json);
  app->add_flag("--der", options->der,
                "Show derCert, derPubKey and derExtensions as whole hex in text output (else "
                "their size and first bytes)");
  app->add_flag("--fingerprint", options->fingerprint,
                "Print only one line per certificate: sha256:HEX sha1:HEX and the subject");
  // required() makes the parser refuse a call without CERT, before RunInspect runs.
  app->add_option("CERT", options->cert,
                  "Certificate: DER, or PEM (every CERTIFICATE block is inspected; with --json "
                  "a bundle gives an array); - for standard input")
      ->required();
  app->footer(
      "Beside the component's fields: notBefore and notAfter in ISO 8601 UTC, the SHA-256 and "
      "SHA-1 fingerprints of the DER certificate, every subject alternative name with its kind, "
      "and subject and issuer in UTF-8 (subjectRFC4514, issuerRFC4514).\n"
      "A classification that finds no extension or attribute shows \"absent\".\n"
      "Exit status: 0 when SetCertificate succeeds for every certificate; 1 when one does not "
      "decode (the reason on standard error); 2 for a usage or input error.");
  // Pairs the parser node with the callback that runs after a successful parse.
  return {app, [options] { return RunInspect(*options); }};
}

Subcommand AddVerifyCertCommand(CLI::App& parent) {
  auto options = std::make_shared<VerifyCertOptions>();
  CLI::App* app = parent.add_subcommand(
      "verify-cert", "Check a certificate's signature (VerifyCertificate) with its issuer's key");
  AddJsonFlag(app, options->json);
  app->add_option("CERT", options->cert, "Certificate to check: DER or PEM; - for standard input")
      ->required();
  // The group holds the two key sources; require_option(1) below lets exactly one of them be
  // given.
  CLI::Option_group* source = app->add_option_group("key", "Where the issuer's key comes from");
  source->add_option("--issuer", options->issuer,
                     "Issuer certificate or PEM bundle; the certificate whose subject is CERT's "
                     "issuer is used, and named; its derPubKey is the key");
  source->add_option("--key", options->key,
                     "Issuer's RSA public key: RSAPublicKey or SubjectPublicKeyInfo, DER or PEM "
                     "(\"RSA PUBLIC KEY\", \"PUBLIC KEY\")");
  // Giving both --issuer and --key, or neither, is a usage error.
  source->require_option(1);
  app->footer(
      "A signature with MD2, MD5 or SHA-1 that verifies gives a weak-digest warning on "
      "standard error.\n"
      "Exit status: 0 when the signature verifies; 1 when an operation reports a non-zero "
      "status; 2 for a usage or input error (no issuer in the bundle, or a key file that holds "
      "no RSA public key, included).");
  return {app, [options] { return RunVerifyCert(*options); }};
}

Subcommand AddVerifyCommand(CLI::App& parent) {
  auto options = std::make_shared<VerifyOptions>();
  CLI::App* app = parent.add_subcommand(
      "verify",
      "Check a PKCS #1 v1.5 signature of a message (VerifySignatureByRSAPublicKey or "
      "VerifySignatureByCertificate)");
  AddJsonFlag(app, options->json);
  CLI::Option_group* source = app->add_option_group("key", "Whose key checks the signature");
  source->add_option("--key", options->key,
                     "RSA public key: RSAPublicKey or SubjectPublicKeyInfo, DER or PEM (the "
                     "component receives the RSAPublicKey)");
  source->add_option("--cert", options->cert, "Certificate (DER or PEM) holding the key");
  // Exactly one of --key and --cert must be given.
  source->require_option(1);
  app->add_option("MESSAGE", options->message, "The signed bytes, raw; - for standard input")
      ->required();
  app->add_option("SIGNATURE", options->signature,
                  "The signature, raw bytes (or a DER BIT STRING); - for standard input")
      ->required();
  app->footer(
      "A signature with MD2, MD5 or SHA-1 that verifies gives a weak-digest warning on "
      "standard error.\n"
      "Exit status: 0 when the signature verifies; 1 when it does not; 2 for a usage or input "
      "error (a key file that holds no RSA public key, a certificate or a private key "
      "included).");
  return {app, [options] { return RunVerify(*options); }};
}

Subcommand AddCrlCheckCommand(CLI::App& parent) {
  auto options = std::make_shared<CrlCheckOptions>();
  CLI::App* app = parent.add_subcommand(
      "crl-check",
      "Tell whether a revocation list names a certificate (CheckCertStatusFromCRL); exit status "
      "3 when it does");
  AddJsonFlag(app, options->json);
  app->add_option("CERT", options->cert, "Certificate: DER or PEM; - for standard input")
      ->required();
  app->add_option("CRL", options->crl,
                  "Revocation list: DER, or PEM \"X509 CRL\"; - for standard input")
      ->required();
  // Optional and outside any group. Without it, crlSignature is reported as not checked and has no
  // effect on the exit status.
  app->add_option("--issuer", options->issuer,
                  "The list's issuer certificate: the list's signature is checked with its key "
                  "(crlSignature); without it the signature is not checked");
  app->footer(
      "The list's thisUpdate and nextUpdate are shown in ISO 8601 UTC, with their timeliness "
      "against the current time (current, expired, not yet valid), which does not change the "
      "exit status.\n"
      "Exit status: 0 when the list does not name the certificate; 3 when it does; 1 when an "
      "operation reports a non-zero status (the list's signature included); 2 for a usage or "
      "input error.");
  return {app, [options] { return RunCrlCheck(*options); }};
}

Subcommand AddSha1Command(CLI::App& parent) {
  auto options = std::make_shared<Sha1Options>();
  CLI::App* app = parent.add_subcommand("sha1", "SHA-1 digest of a file's bytes (SHA1)");
  AddJsonFlag(app, options->json);
  // FILE is optional; when absent it keeps the "-" default from Sha1Options.
  app->add_option("FILE", options->file,
                  "Input bytes, hashed as they are (a PEM file's text included); standard input "
                  "when absent or -");
  app->footer(
      "For a certificate's fingerprint (the digest of its DER), use inspect --fingerprint.\n"
      "Exit status: 0 when SHA1 reports 0; 1 otherwise; 2 for a usage or input error.");
  return {app, [options] { return RunSha1(*options); }};
}

}  // namespace orrery::tools
