// keygen: ComKeyGeneration or SPKIKeyGeneration, with the keys written to
// files. The private key goes only to its file, created with mode 0600,
// never over an existing file unless --force; it is never printed.
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "rsa/key_generation.h"
#include "tools/commands.h"
#include "tools/input_files.h"
#include "tools/lodestar.h"

namespace orrery::tools {
namespace {

struct KeygenOptions {
  bool json = false;
  std::string half_bits;
  std::string bits;
  bool spki = false;
  bool pem = false;
  bool force = false;
  std::string public_path;
  std::string private_path;
};

// SecretBytes wipes its content when it goes away.
class SecretBytes {
 public:
  SecretBytes() = default;
  explicit SecretBytes(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  explicit SecretBytes(std::string_view text) : bytes_(text.begin(), text.end()) {}
  ~SecretBytes() { Wipe(); }
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
  SecretBytes& operator=(SecretBytes&& other) noexcept {
    Wipe();
    bytes_ = std::move(other.bytes_);
    return *this;
  }
  std::span<const uint8_t> span() const { return bytes_; }

 private:
  void Wipe() {
    volatile uint8_t* p = bytes_.data();
    for (size_t i = 0; i < bytes_.size(); ++i) p[i] = 0;
  }
  std::vector<uint8_t> bytes_;
};

std::string ErrnoText(int error) { return std::strerror(error); }

mode_t CurrentUmask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

bool WriteAll(int fd, std::span<const uint8_t> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// UnderSystemTree: a path in /dev or /proc, whose entries stand for devices,
// processes and descriptors (/dev/stdout is a link to one).
bool UnderSystemTree(const std::filesystem::path& path) {
  for (const char* tree : {"/dev", "/proc"}) {
    const std::filesystem::path root(tree);
    auto [end, unused] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    (void)unused;
    if (end == root.end()) return true;
  }
  return false;
}

// DestinationRule: the rule a refused destination breaks, for its message.
std::string DestinationRule(bool force) {
  return force ? "; --force replaces only regular files"
               : "; keys are written only to regular files";
}

// OpenedDirectoryUnderSystemTree: whether the directory open as `fd` is
// in /dev or /proc, judged by the path the kernel gives for the descriptor
// itself, so a directory renamed or replaced by a link after the paths
// were checked is still caught. Without /proc to ask, the earlier check of
// the paths stands.
bool OpenedDirectoryUnderSystemTree(int fd) {
  std::error_code error;
  const std::filesystem::path opened =
      std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
  return !error && UnderSystemTree(opened);
}

// OutputFile writes one key file. The directory is opened once and every
// later step works relative to it, so the file lands in the directory that
// was checked even if a component of its path is swapped for a link while
// the key is being generated. Without --force the file is created under
// its own name with O_EXCL, so an existing file is never touched; with
// --force the bytes go to a new temporary file beside it that Commit
// renames over the old one, so the old key stays whole until then. Files
// left by a failure are removed when the object goes away.
class OutputFile {
 public:
  OutputFile(std::string path, mode_t mode, bool force)
      : path_(std::move(path)), mode_(mode), force_(force) {}
  ~OutputFile() {
    if (fd_ >= 0) close(fd_);
    if (!committed_ && !created_.empty()) unlinkat(directory_fd_, created_.c_str(), 0);
    if (directory_fd_ >= 0) close(directory_fd_);
  }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void Write(std::span<const uint8_t> bytes) {
    OpenDirectory();
    constexpr int kCreate = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW;
    if (force_) {
      for (int attempt = 0; fd_ < 0; ++attempt) {
        std::string temporary = "." + name_ + "." + RandomSuffix();
        fd_ = openat(directory_fd_, temporary.c_str(), kCreate, 0600);
        if (fd_ >= 0) {
          created_ = std::move(temporary);
        } else if (errno != EEXIST || attempt == 100) {
          Fail("cannot create a temporary file beside " + path_, errno);
        }
      }
    } else {
      fd_ = openat(directory_fd_, name_.c_str(), kCreate, mode_);
      if (fd_ < 0) {
        const int error = errno;
        if (error == EEXIST) {
          throw InputError(path_ + " exists; use --force to replace it");
        }
        Fail("cannot create " + path_, error);
      }
      created_ = name_;
    }
    // The mode is set explicitly: the temporary file is made 0600 whatever
    // is asked, and open's mode is reduced by the umask.
    if (fchmod(fd_, mode_) != 0) Fail("cannot set the mode of " + path_, errno);
    if (!WriteAll(fd_, bytes) || fsync(fd_) != 0) Fail("cannot write " + path_, errno);
    const int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0) Fail("cannot write " + path_, errno);
  }

  void Commit() {
    if (force_ && renameat(directory_fd_, created_.c_str(), directory_fd_, name_.c_str()) != 0) {
      Fail("cannot replace " + path_, errno);
    }
    committed_ = true;
  }

 private:
  [[noreturn]] void Fail(const std::string& what, int error) {
    throw InputError(what + ": " + ErrnoText(error));
  }

  void OpenDirectory() {
    const std::filesystem::path target(path_);
    name_ = target.filename().string();
    if (name_.empty() || name_ == "." || name_ == "..") {
      throw InputError(path_ + " names a directory" + DestinationRule(force_));
    }
    const std::string directory =
        target.parent_path().empty() ? std::string(".") : target.parent_path().string();
    directory_fd_ = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory_fd_ < 0) Fail("cannot open the directory of " + path_, errno);
    if (OpenedDirectoryUnderSystemTree(directory_fd_)) {
      throw InputError(path_ + " is in /dev or /proc" + DestinationRule(force_));
    }
  }

  // RandomSuffix: six random letters and digits for a temporary name.
  static std::string RandomSuffix() {
    static constexpr char kLetters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    uint8_t random[6] = {};
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
      // Only uniqueness matters here, and O_EXCL settles any collision.
      const auto now =
          static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
      for (size_t i = 0; i < sizeof random; ++i) random[i] = static_cast<uint8_t>(now >> (8 * i));
    }
    std::string suffix;
    for (const uint8_t byte : random) suffix += kLetters[byte % (sizeof kLetters - 1)];
    return suffix;
  }

  std::string path_;
  mode_t mode_;
  bool force_;
  int directory_fd_ = -1;
  std::string name_;
  int fd_ = -1;
  std::string created_;
  bool committed_ = false;
};

// ParseCount reads a decimal count of bits: digits only, no sign, no
// spaces, within 32 bits.
int32_t ParseCount(const std::string& text, const char* option) {
  int64_t value = 0;
  if (text.empty() || text.size() > 10) {
    throw InputError(std::string(option) + " takes a number of bits, not \"" + text + "\"");
  }
  for (char c : text) {
    if (c < '0' || c > '9') {
      throw InputError(std::string(option) + " takes a number of bits, not \"" + text + "\"");
    }
    value = value * 10 + (c - '0');
  }
  if (value > std::numeric_limits<int32_t>::max()) {
    throw InputError(std::string(option) + " " + text + " is out of range");
  }
  return static_cast<int32_t>(value);
}

// HalfBits gives the length of each prime, checked against what the
// component accepts: a size it refuses is the user's mistake, told before
// the call as a usage error rather than reported as the call's failure.
int32_t HalfBits(const KeygenOptions& options) {
  if (!options.bits.empty()) {
    const int32_t bits = ParseCount(options.bits, "--bits");
    if (bits % 2 != 0) throw InputError("--bits must be even: the key is two primes of equal size");
    if (bits < 2 * kMinHalfKeyLength || bits > 2 * kMaxHalfKeyLength) {
      throw InputError("--bits " + options.bits +
                       " is out of range: " + std::to_string(2 * kMinHalfKeyLength) + " to " +
                       std::to_string(2 * kMaxHalfKeyLength));
    }
    return bits / 2;
  }
  const int32_t half_bits = ParseCount(options.half_bits, "--half-bits");
  if (half_bits < kMinHalfKeyLength || half_bits > kMaxHalfKeyLength) {
    throw InputError("--half-bits " + options.half_bits +
                     " is out of range: " + std::to_string(kMinHalfKeyLength) + " to " +
                     std::to_string(kMaxHalfKeyLength));
  }
  return half_bits;
}

// CheckDestination refuses a key file's path in /dev or /proc (named, or
// reached through a link or a linked directory) and anything there that is
// not a regular file or a plain symbolic link (one to a regular file or to
// nothing): a key written there would replace or feed a part of the system
// (as root, --private /dev/stdout --force renamed a key over it, and a new
// name under /dev made a key file among the devices). Without --force an
// existing file is refused too.
void CheckDestination(const std::string& path, bool force) {
  const std::string rule = DestinationRule(force);
  std::error_code error;
  // The parent is resolved by the file system, not as text: "link/.." is
  // where the link's target's parent is, which dropping both names would
  // not show.
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  const std::filesystem::path parent =
      std::filesystem::weakly_canonical(absolute.parent_path(), error);
  if (UnderSystemTree(absolute.lexically_normal()) || UnderSystemTree(parent) ||
      UnderSystemTree(parent / absolute.filename())) {
    throw InputError(path + " is in /dev or /proc" + rule);
  }
  struct stat link {};
  if (lstat(path.c_str(), &link) != 0) {
    if (errno == ENOENT) return;
    throw InputError("cannot examine " + path + ": " + ErrnoText(errno));
  }
  mode_t kind = link.st_mode;
  if (S_ISLNK(link.st_mode)) {
    const std::filesystem::path target = std::filesystem::canonical(absolute, error);
    if (!error && UnderSystemTree(target)) {
      throw InputError(path + " links into /dev or /proc" + rule);
    }
    struct stat followed {};
    // A dangling link: --force replaces it, else it is an existing name.
    kind = stat(path.c_str(), &followed) != 0 ? S_IFREG : followed.st_mode;
  }
  if (!S_ISREG(kind)) {
    const char* what = S_ISDIR(kind)                    ? "a directory"
                       : S_ISFIFO(kind)                 ? "a FIFO"
                       : S_ISSOCK(kind)                 ? "a socket"
                       : S_ISCHR(kind) || S_ISBLK(kind) ? "a device"
                                                        : "not a regular file";
    throw InputError(path + " is " + std::string(what) +
                     (S_ISLNK(link.st_mode) ? " (through a symbolic link)" : "") + rule);
  }
  // Checked before the generation, which can take a while; creating the
  // file with O_EXCL afterwards still catches one that appears meanwhile.
  if (!force) throw InputError(path + " exists; use --force to replace it");
}

void CheckDestinations(const KeygenOptions& options) {
  if (options.private_path == "-") {
    throw InputError("the private key is written only to a file; --private - is refused");
  }
  if (options.public_path == "-" && options.json) {
    throw InputError("--public - with --json would mix the key into the JSON output");
  }
  std::error_code error;
  if (options.public_path == options.private_path ||
      (options.public_path != "-" &&
       std::filesystem::equivalent(options.public_path, options.private_path, error))) {
    throw InputError("--public and --private name the same file");
  }
  for (const std::string* path : {&options.private_path, &options.public_path}) {
    if (*path != "-") CheckDestination(*path, options.force);
  }
}

int RunKeygen(const KeygenOptions& options) {
  const int32_t half_bits = HalfBits(options);
  CheckDestinations(options);
  const char* operation = options.spki ? "SPKIKeyGeneration" : "ComKeyGeneration";
  const char* public_name = options.spki ? "SPKIDer" : "PubKeyDer";
  const char* public_label = options.spki ? "PUBLIC KEY" : "RSA PUBLIC KEY";

  Lodestar object;
  ScopedVariant public_key;
  ScopedVariant private_key;
  Call call;
  call.hr =
      options.spki
          ? object->SPKIKeyGeneration(half_bits, public_key.get(), private_key.get(), &call.rcode)
          : object->ComKeyGeneration(half_bits, public_key.get(), private_key.get(), &call.rcode);
  std::optional<std::vector<uint8_t>> public_der = BytesOf(*public_key);
  SecretBytes private_der;
  if (auto bytes = BytesOf(*private_key)) private_der = SecretBytes(std::move(*bytes));
  const bool have_keys = call.status() == 0 && public_der && !private_der.span().empty();
  private_key.Wipe();

  Report report;
  report.Status({operation}, operation, call);
  // With the public key on standard output the report goes to standard
  // error.
  std::ostream& report_stream = options.public_path == "-" ? std::cerr : std::cout;
  if (!have_keys) {
    report.Value({public_name}, public_name, nullptr, "(not written)");
    report.Value({"PriKeyDer"}, "PriKeyDer", nullptr, "(not written)");
    int status = Emit(report, options.json, report_stream);
    return status == kExitSuccess ? kExitStatusFailure : status;
  }

  std::vector<uint8_t> public_bytes = *public_der;
  if (options.pem) {
    const std::string text = EncodePem(public_label, *public_der);
    public_bytes.assign(text.begin(), text.end());
    std::string private_text = EncodePem("RSA PRIVATE KEY", private_der.span());
    private_der = SecretBytes(std::string_view(private_text));
    std::fill(private_text.begin(), private_text.end(), '\0');
  }

  OutputFile private_file(options.private_path, 0600, options.force);
  private_file.Write(private_der.span());
  if (options.public_path == "-") {
    if (!WriteAll(STDOUT_FILENO, public_bytes)) {
      throw InputError("cannot write the public key to standard output: " + ErrnoText(errno));
    }
    private_file.Commit();
  } else {
    OutputFile public_file(options.public_path, 0666 & ~CurrentUmask(), options.force);
    public_file.Write(public_bytes);
    private_file.Commit();
    public_file.Commit();
  }

  const std::string format = options.pem ? "PEM" : "DER";
  report.Value({public_name}, public_name, options.public_path,
               (options.public_path == "-" ? std::string("standard output") : options.public_path) +
                   " (" + (options.spki ? "SubjectPublicKeyInfo" : "RSAPublicKey") + ", " + format +
                   ")");
  report.Value({"PriKeyDer"}, "PriKeyDer", options.private_path,
               options.private_path + " (RSAPrivateKey, " + format + ", mode 0600)");
  return Emit(report, options.json, report_stream);
}

}  // namespace

Subcommand AddKeygenCommand(CLI::App& parent) {
  auto options = std::make_shared<KeygenOptions>();
  CLI::App* app = parent.add_subcommand(
      "keygen",
      "Generate an RSA key pair (ComKeyGeneration, or SPKIKeyGeneration with --spki) into two "
      "files; the private key is never printed");
  app->add_flag("--json", options->json, "Print the status and file names as one JSON object");
  CLI::Option_group* size = app->add_option_group("size", "The key's size");
  size->add_option("--half-bits", options->half_bits,
                   "Bit length of each prime (halfKeyLen): 1024 makes a 2048-bit key; the "
                   "component accepts " +
                       std::to_string(kMinHalfKeyLength) + " to " +
                       std::to_string(kMaxHalfKeyLength));
  size->add_option("--bits", options->bits,
                   "Bit length of the key, even: --bits 2048 is --half-bits 1024; " +
                       std::to_string(2 * kMinHalfKeyLength) + " to " +
                       std::to_string(2 * kMaxHalfKeyLength));
  size->require_option(1);
  app->add_flag("--spki", options->spki,
                "Write the public key as SubjectPublicKeyInfo instead of RSAPublicKey");
  app->add_option("--public", options->public_path,
                  "Public key file (mode 0666 less the umask); - for standard output")
      ->required();
  app->add_option("--private", options->private_path,
                  "Private key file (RSAPrivateKey), created with mode 0600")
      ->required();
  app->add_flag("--pem", options->pem,
                "Write PEM (RSA PUBLIC KEY or PUBLIC KEY, RSA PRIVATE KEY) instead of DER");
  app->add_flag("--force", options->force,
                "Replace existing key files: regular files or symbolic links only, never a "
                "device, FIFO, socket, directory or anything in /dev or /proc");
  app->footer(
      "Keys are written only to regular files: a destination in /dev or /proc, or one that is "
      "a device, FIFO, socket or directory, is refused with or without --force.\n"
      "Exit status: 0 when the keys were generated and written; 1 when the generation reports "
      "a non-zero status (a pair that fails its self-test: always so for primes of up to 180 "
      "bits); 2 for a usage or input error (a size out of range, a destination that exists "
      "without --force, or that is not a regular file, included).");
  return {app, [options] { return RunKeygen(*options); }};
}

}  // namespace orrery::tools
