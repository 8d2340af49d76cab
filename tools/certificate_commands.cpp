// inspect, verify-cert, verify, crl-check and sha1: each reads its inputs,
// calls the operations in the order a script would, and reports every
// status, also after an earlier one failed.
#include <iostream>
#include <limits>
#include <memory>
#include <string>

#include "tools/commands.h"
#include "tools/input_files.h"
#include "tools/lodestar.h"

namespace orrery::tools {
namespace {

constexpr const char* kSpkiNote =
    "the key given is a SubjectPublicKeyInfo (PEM \"PUBLIC KEY\"); the operation takes an "
    "RSAPublicKey (PEM \"RSA PUBLIC KEY\"), the form derPubKey gives";

// SpkiNote gives the hint for a key that has the shape of a
// SubjectPublicKeyInfo: the component's status (a decoding failure, or a
// signature that does not verify when the lenient key decoding accepts the
// bytes) does not say that the key's form was the cause.
std::string_view SpkiNote(const DerInput& key) {
  if (key.pem_label == "PUBLIC KEY" || LooksLikeSubjectPublicKeyInfo(key.der)) return kSpkiNote;
  return {};
}

// EmitWithNote prints the report; a note that the text form shows beside
// the status goes to standard error in JSON mode, where stdout stays JSON.
int EmitWithNote(const Report& report, bool json, std::string_view note) {
  if (json && report.failed() && !note.empty()) std::cerr << "orrery: note: " << note << '\n';
  return Emit(report, json);
}

// ---------------------------------------------------------------- inspect

void InspectOne(std::span<const uint8_t> der, Report& report) {
  Lodestar object;
  report.Status({"SetCertificate"}, "SetCertificate", object.SetCertificate(der));
  for (const Lodestar::PropertyEntry& property : Lodestar::Properties()) {
    ScopedVariant value;
    const platform::HRESULT hr = object.Read(property.get, value);
    report.Property(property.name, hr, *value);
  }
  {
    ScopedVariant value;
    Call call;
    call.hr = object->GetCardType(value.get(), &call.rcode);
    report.Classification({"GetCardType"}, "GetCardType", call, *value);
  }
  {
    ScopedVariant value;
    Call call;
    call.hr = object->GetCertType(value.get(), &call.rcode);
    report.Classification({"GetCertType"}, "GetCertType", call, *value);
  }
  for (int32_t app_type : {0, 1}) {
    ScopedVariant value;
    Call call;
    call.hr = object->GetUnifromOrganizationID(app_type, value.get(), &call.rcode);
    const std::string type = std::to_string(app_type);
    report.Classification({"GetUnifromOrganizationID", type},
                          "GetUnifromOrganizationID(" + type + ")", call, *value);
  }
}

struct InspectOptions {
  bool json = false;
  std::string cert;
};

int RunInspect(const InspectOptions& options) {
  const std::vector<DerInput> certificates =
      ReadDerInputs(options.cert, kCertificateLabels, "certificate");
  std::vector<Report> reports(certificates.size());
  bool failed = false;
  for (size_t i = 0; i < certificates.size(); ++i) {
    // A new object for each certificate: what one leaves in its holder
    // must not show through another's failed intake.
    InspectOne(certificates[i].der, reports[i]);
    failed = failed || reports[i].failed();
  }
  if (certificates.size() == 1) return Emit(reports[0], options.json);
  if (options.json) {
    Json all = Json::array();
    for (const Report& report : reports) all.push_back(report.json());
    DumpJson(std::cout, all);
  } else {
    for (size_t i = 0; i < reports.size(); ++i) {
      if (i != 0) std::cout << '\n';
      std::cout << "# certificate " << i + 1 << " of " << reports.size() << '\n';
      reports[i].PrintText(std::cout);
    }
  }
  return failed ? kExitStatusFailure : kExitSuccess;
}

// ------------------------------------------------------------ verify-cert

struct VerifyCertOptions {
  bool json = false;
  std::string cert;
  std::string issuer;
  std::string key;
};

int RunVerifyCert(const VerifyCertOptions& options) {
  CheckSingleStdin({&options.cert, &options.issuer, &options.key});
  const DerInput cert = ReadDerInput(options.cert, kCertificateLabels, "certificate");
  std::optional<DerInput> issuer;
  std::optional<DerInput> key;
  if (!options.issuer.empty()) {
    issuer = ReadDerInput(options.issuer, kCertificateLabels, "issuer certificate");
  } else {
    key = ReadDerInput(options.key, kPublicKeyLabels, "public key");
  }

  Report report;
  Lodestar subject;
  report.Status({"SetCertificate"}, "SetCertificate", subject.SetCertificate(cert.der));

  // The key as the caller hands it over: the issuer's derPubKey exactly as
  // that property returned it, or the key file's bytes.
  ScopedVariant public_key;
  std::string_view note;
  if (issuer) {
    Lodestar issuer_object;
    report.Status({"issuer", "SetCertificate"}, "issuer SetCertificate",
                  issuer_object.SetCertificate(issuer->der));
    const platform::HRESULT hr = issuer_object->get_derPubKey(public_key.get());
    Report::Key key_path{"issuer", "derPubKey"};
    if (platform::FAILED(hr)) {
      report.Status(key_path, "issuer derPubKey", Call{hr, 0});
    } else if (auto bytes = BytesOf(*public_key)) {
      report.Value(key_path, "issuer derPubKey", LowerHex(*bytes), LowerHex(*bytes));
    } else {
      report.Value(key_path, "issuer derPubKey", nullptr, "(not a byte array)");
    }
  } else {
    public_key = ByteArray(key->der);
    note = SpkiNote(*key);
  }

  Call verify;
  verify.hr = subject->VerifyCertificate(public_key.in(), &verify.rcode);
  report.Status({"VerifyCertificate"}, "VerifyCertificate", verify, note);
  return EmitWithNote(report, options.json, note);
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
  const std::vector<uint8_t> message = ReadInput(options.message);
  const std::vector<uint8_t> signature = ReadInput(options.signature);
  Report report;
  Lodestar object;
  ScopedVariant plain = ByteArray(message);
  ScopedVariant signature_value = ByteArray(signature);
  Call call;
  if (!options.key.empty()) {
    const DerInput key = ReadDerInput(options.key, kPublicKeyLabels, "public key");
    ScopedVariant key_value = ByteArray(key.der);
    call.hr = object->VerifySignatureByRSAPublicKey(plain.in(), signature_value.in(),
                                                    key_value.in(), &call.rcode);
    const std::string_view note = SpkiNote(key);
    report.Status({"VerifySignatureByRSAPublicKey"}, "VerifySignatureByRSAPublicKey", call, note);
    return EmitWithNote(report, options.json, note);
  }
  const DerInput cert = ReadDerInput(options.cert, kCertificateLabels, "certificate");
  ScopedVariant cert_value = ByteArray(cert.der);
  call.hr = object->VerifySignatureByCertificate(plain.in(), signature_value.in(),
                                                 cert_value.in(), &call.rcode);
  report.Status({"VerifySignatureByCertificate"}, "VerifySignatureByCertificate", call);
  return Emit(report, options.json);
}

// -------------------------------------------------------------- crl-check

struct CrlCheckOptions {
  bool json = false;
  std::string cert;
  std::string crl;
};

int RunCrlCheck(const CrlCheckOptions& options) {
  CheckSingleStdin({&options.cert, &options.crl});
  const DerInput cert = ReadDerInput(options.cert, kCertificateLabels, "certificate");
  const DerInput crl = ReadDerInput(options.crl, kCrlLabels, "revocation list");
  Report report;
  Lodestar object;
  report.Status({"SetCertificate"}, "SetCertificate", object.SetCertificate(cert.der));
  ScopedVariant list = ByteArray(crl.der);
  // The operation writes o_intStatus only when it got to the comparison;
  // a value it never writes tells the two apart.
  constexpr int32_t kUnwritten = std::numeric_limits<int32_t>::min();
  int32_t listed = kUnwritten;
  Call call;
  call.hr = object->CheckCertStatusFromCRL(list.in(), &listed, &call.rcode);
  report.Status({"CheckCertStatusFromCRL"}, "CheckCertStatusFromCRL", call);
  std::optional<int32_t> written;
  if (listed != kUnwritten) written = listed;
  report.Integer("o_intStatus", written,
                 listed == 1 ? "the list names the certificate"
                             : "the list does not name the certificate");
  const int exit_status = Emit(report, options.json);
  if (exit_status == kExitSuccess && written == 1) return kExitRevoked;
  return exit_status;
}

// ------------------------------------------------------------------- sha1

struct Sha1Options {
  bool json = false;
  std::string file = "-";
};

int RunSha1(const Sha1Options& options) {
  const std::vector<uint8_t> input = ReadInput(options.file);
  Report report;
  Lodestar object;
  ScopedVariant value = ByteArray(input);
  ScopedVariant digest;
  Call call;
  call.hr = object->SHA1(value.in(), digest.get(), &call.rcode);
  report.Status({"SHA1"}, "SHA1", call);
  if (auto bytes = BytesOf(*digest)) {
    report.Value({"o_VarHashValue"}, "o_VarHashValue", LowerHex(*bytes), LowerHex(*bytes));
  } else {
    report.Value({"o_VarHashValue"}, "o_VarHashValue", nullptr, "(not written)");
  }
  return Emit(report, options.json);
}

void AddJsonFlag(CLI::App* app, bool& json) {
  app->add_flag("--json", json,
                "Print one JSON object keyed by the interface's names instead of text");
}

}  // namespace

int Emit(const Report& report, bool json, std::ostream& out) {
  if (json) {
    DumpJson(out, report.json());
  } else {
    report.PrintText(out);
  }
  return report.failed() ? kExitStatusFailure : kExitSuccess;
}

int Emit(const Report& report, bool json) { return Emit(report, json, std::cout); }

Subcommand AddInspectCommand(CLI::App& parent) {
  auto options = std::make_shared<InspectOptions>();
  CLI::App* app = parent.add_subcommand(
      "inspect",
      "Set a certificate and read every property, the card type, the certificate type and the "
      "organisation identifier (application types 0 and 1)");
  AddJsonFlag(app, options->json);
  app->add_option("CERT", options->cert,
                  "Certificate: DER, or PEM (every CERTIFICATE block is inspected; with --json "
                  "a bundle gives an array); - for standard input")
      ->required();
  return {app, [options] { return RunInspect(*options); }};
}

Subcommand AddVerifyCertCommand(CLI::App& parent) {
  auto options = std::make_shared<VerifyCertOptions>();
  CLI::App* app = parent.add_subcommand(
      "verify-cert",
      "Check a certificate's signature (VerifyCertificate) with its issuer's key");
  AddJsonFlag(app, options->json);
  app->add_option("CERT", options->cert, "Certificate to check: DER or PEM; - for standard input")
      ->required();
  CLI::Option_group* source = app->add_option_group("key", "Where the issuer's key comes from");
  source->add_option("--issuer", options->issuer,
                     "Issuer certificate (DER or PEM); its derPubKey is the key");
  source->add_option("--key", options->key,
                     "Issuer's RSA public key: RSAPublicKey DER, or PEM \"RSA PUBLIC KEY\"");
  source->require_option(1);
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
                     "RSA public key: RSAPublicKey DER, or PEM \"RSA PUBLIC KEY\"");
  source->add_option("--cert", options->cert, "Certificate (DER or PEM) holding the key");
  source->require_option(1);
  app->add_option("MESSAGE", options->message, "The signed bytes, raw; - for standard input")
      ->required();
  app->add_option("SIGNATURE", options->signature,
                  "The signature, raw bytes (or a DER BIT STRING); - for standard input")
      ->required();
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
  return {app, [options] { return RunCrlCheck(*options); }};
}

Subcommand AddSha1Command(CLI::App& parent) {
  auto options = std::make_shared<Sha1Options>();
  CLI::App* app = parent.add_subcommand("sha1", "SHA-1 digest of a file's bytes (SHA1)");
  AddJsonFlag(app, options->json);
  app->add_option("FILE", options->file, "Input bytes; standard input when absent or -");
  return {app, [options] { return RunSha1(*options); }};
}

}  // namespace orrery::tools
