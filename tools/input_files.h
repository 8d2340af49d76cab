// Reading what the user names on the command line: files or standard input,
// DER or PEM, and writing keys back out.
//
// These are the tool's own helpers; they do not decode ASN.1. A PEM block's
// armour is removed and its bytes reach the component unchanged, so that
// the component alone judges the DER.
#ifndef ORRERY_TOOLS_INPUT_FILES_H_
#define ORRERY_TOOLS_INPUT_FILES_H_

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tools/automation_values.h"

namespace orrery::tools {

// InputError: a usage or input problem (a file that cannot be read, PEM
// that does not decode, two inputs that both want standard input). The
// command ends with exit status 2 and the message on standard error.
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Bounds on what one input may hold. Certificates, keys and signatures
// are kilobytes; revocation lists and bytes to digest or verify may be as
// large as a byte array can count.
inline constexpr uint64_t kSmallInputLimit = uint64_t{64} << 20;
inline constexpr uint64_t kLargeInputLimit = UINT32_MAX;

// InputKind: what an input may hold. Messages, signatures and bytes to
// digest are any bytes; certificates, revocation lists and keys are DER or
// PEM, which can be told from their first bytes.
enum class InputKind { kBytes, kDerOrPem };

// DerOrPemStart watches the first bytes of a DER or PEM input as they
// arrive and tells as early as it can that they start neither a DER
// SEQUENCE (0x30, then a definite length whose total fits `limit`) nor PEM,
// which is text: a control character (other than whitespace and escape)
// before the first "-----BEGIN " line is not. Reading such an input on to
// its bound would only delay the failure that its first bytes already
// decide.
class DerOrPemStart {
 public:
  enum class Verdict { kUndecided, kPlausible, kImpossible };
  explicit DerOrPemStart(uint64_t limit) : limit_(limit) {}
  // Look judges `so_far`, everything read until now (it only grows from
  // one call to the next). A verdict other than kUndecided is final.
  Verdict Look(std::span<const uint8_t> so_far);
  Verdict verdict() const { return verdict_; }
  // Kept: how much of `used` bytes read goes on to be decoded. A text
  // start ruled out by a control character keeps the bytes up to that
  // character and no further, so the outcome does not depend on how much
  // one read happened to bring.
  size_t Kept(size_t used) const { return used < refused_at_ ? used : refused_at_; }

 private:
  Verdict LookAtDer(std::span<const uint8_t> so_far) const;
  uint64_t limit_;
  Verdict verdict_ = Verdict::kUndecided;
  size_t scanned_ = 0;
  size_t refused_at_ = SIZE_MAX;
  // How much of "-----BEGIN " the current line has matched; -1 once the
  // line cannot start with it.
  int matched_ = 0;
};

// ReadInput gives the whole content of `path`, or of standard input for
// "-", reading no more than `limit` bytes. Throws InputError when the file
// cannot be opened or read, or holds more than `limit` bytes (an endless
// device included). A kDerOrPem input whose first bytes can be neither
// (DerOrPemStart) is read no further: what was read is given, and is
// refused as malformed where it is decoded.
std::vector<uint8_t> ReadInput(const std::string& path, uint64_t limit,
                               InputKind kind = InputKind::kBytes);

// ReadInputArray is ReadInput into a byte array (VT_ARRAY|VT_UI1), the form
// the component takes: a regular file is read straight into the array,
// without an intermediate copy.
ScopedVariant ReadInputArray(const std::string& path, uint64_t limit,
                             InputKind kind = InputKind::kBytes);

// ArrayBytes: a view of the bytes of a byte array made here.
std::span<const uint8_t> ArrayBytes(const ScopedVariant& array);

// ReadRegularFile gives the whole content of a regular file (up to 4 GiB)
// and refuses anything else (a FIFO, a device, a directory) without
// blocking, and the file that is standard input: for paths that arrive
// inside script-host requests, which must neither hang the host nor let it
// read its own requests or an endless device.
std::vector<uint8_t> ReadRegularFile(const std::string& path);

// CheckSingleStdin throws InputError when more than one of `paths` is "-":
// standard input can be read only once.
void CheckSingleStdin(std::initializer_list<const std::string*> paths);

// PemBlock: one "-----BEGIN label-----" ... "-----END label-----" block
// with its Base64 body decoded.
struct PemBlock {
  std::string label;
  std::vector<uint8_t> der;
};

// DecodeBase64 decodes standard Base64 (RFC 4648 alphabet, "=" padding
// only at the end, whitespace ignored). Gives nullopt for anything else,
// a truncated final group or non-zero padding bits included.
std::optional<std::vector<uint8_t>> DecodeBase64(std::string_view text);

// EncodeBase64 writes standard Base64 with padding and no line breaks.
std::string EncodeBase64(std::span<const uint8_t> bytes);

// LooksLikePem tells whether `content` is to be read as PEM: it does not
// start with a DER SEQUENCE (0x30) and a line of it starts with
// "-----BEGIN ". Text before the first block (a description, as openssl
// writes one) is allowed.
bool LooksLikePem(std::span<const uint8_t> content);

// ParsePem gives every block of a PEM text in order. Throws InputError
// (naming `source`) for a BEGIN without its END, an END of another label,
// encapsulated headers, or a body that is not Base64. Text between
// blocks is ignored.
std::vector<PemBlock> ParsePem(std::span<const uint8_t> content, const std::string& source);

// EncodePem writes one block with the body in lines of 64 characters.
std::string EncodePem(std::string_view label, std::span<const uint8_t> der);

// Labels accepted for each kind of input.
inline constexpr std::string_view kCertificateLabels[] = {"CERTIFICATE"};
inline constexpr std::string_view kCrlLabels[] = {"X509 CRL"};
inline constexpr std::string_view kPublicKeyLabels[] = {"RSA PUBLIC KEY", "PUBLIC KEY"};

// DerInput: the bytes of one object as the component will get them.
struct DerInput {
  std::vector<uint8_t> der;
  // The PEM label it came from; empty for input taken as DER.
  std::string pem_label;
};

// ReadDerInputs reads `path` and gives its objects. Content that is PEM
// gives every block whose label is one of `labels` (InputError when there
// is none, naming the labels found); any other content is one object,
// passed on as it is. `what` names the input in messages ("certificate").
std::vector<DerInput> ReadDerInputs(const std::string& path,
                                    std::span<const std::string_view> labels, std::string_view what,
                                    uint64_t limit = kSmallInputLimit);

// ReadDerInput is ReadDerInputs for inputs that are one object: the first
// block of a PEM file.
DerInput ReadDerInput(const std::string& path, std::span<const std::string_view> labels,
                      std::string_view what, uint64_t limit = kSmallInputLimit);

// DerArray: one object as a byte array ready for the component.
struct DerArray {
  ScopedVariant array;
  std::string pem_label;
  std::span<const uint8_t> bytes() const { return ArrayBytes(array); }
};

// ReadDerArray is ReadDerInput for large objects (revocation lists): DER is
// read straight into the array; PEM gives its first block of `labels`.
DerArray ReadDerArray(const std::string& path, std::span<const std::string_view> labels,
                      std::string_view what, uint64_t limit);

// LooksLikeSubjectPublicKeyInfo tells whether `der` is a SEQUENCE whose
// first element is itself a SEQUENCE (an AlgorithmIdentifier), the shape of
// a SubjectPublicKeyInfo. An RSAPublicKey starts with an INTEGER instead.
// Reads only the bytes it has.
bool LooksLikeSubjectPublicKeyInfo(std::span<const uint8_t> der);

// LowerHex writes bytes as lowercase hexadecimal without separators.
std::string LowerHex(std::span<const uint8_t> bytes);

// DecodeHex reads hexadecimal digits of either case, two per byte, without
// separators; nullopt for anything else.
std::optional<std::vector<uint8_t>> DecodeHex(std::string_view text);

}  // namespace orrery::tools

#endif  // ORRERY_TOOLS_INPUT_FILES_H_
