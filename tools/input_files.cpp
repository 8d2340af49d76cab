#include "tools/input_files.h"

#include "platform/automation.h"
#include "tools/automation_values.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORRERY_HAS_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef ORRERY_HAS_ADDRESS_SANITIZER
#define ORRERY_HAS_ADDRESS_SANITIZER 0
#endif

namespace orrery::tools {
namespace {

// From this size on, an input is taken to bring a large working set.
constexpr uint64_t kLargeHeapInput = uint64_t{1} << 20;
// Blocks from this size on get a mapping of their own once the heap is
// prepared for a large input.
constexpr int kHeapMmapThreshold = 32 << 20;

// A byte order mark, as some editors write one, does not hide the armour.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string ErrnoText(int error) { return std::strerror(error); }

std::string SizeText(uint64_t bytes) {
  if (bytes % (1ull << 30) == 0) return std::to_string(bytes >> 30) + " GiB";
  if (bytes % (1ull << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  if (bytes == UINT32_MAX) return "4 GiB";
  return std::to_string(bytes) + " bytes";
}

[[noreturn]] void TooLarge(const std::string& source, uint64_t limit) {
  throw InputError(source + " is larger than " + SizeText(limit) + ", the bound for this input");
}

// While the start of a DER or PEM input is undecided, it is read in pieces
// of this size, so that a large file or an endless stream is judged by its
// first bytes.
constexpr size_t kStartPiece = 64 << 10;

// ReadSize: how much the next read() may bring, `room` being free.
size_t ReadSize(size_t room, const DerOrPemStart* start) {
  if (start == nullptr || start->verdict() != DerOrPemStart::Verdict::kUndecided) return room;
  return std::min(room, kStartPiece);
}

// ReadAll reads a descriptor to its end, at most `limit` bytes, in one
// pass: a regular file straight into a buffer of its size, anything else
// (pipes, terminals, devices) in chunks until read() says 0 or the bound is
// passed. A regular file whose size is over the bound is refused unread.
// With `start`, reading stops once it finds the input can be neither DER
// nor PEM.
void ReadAll(int fd, const std::string& source, uint64_t limit, std::vector<uint8_t>& out,
             DerOrPemStart* start = nullptr) {
  struct stat info {};
  uint64_t expected = 0;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    expected = static_cast<uint64_t>(info.st_size);
    if (expected > limit) TooLarge(source, limit);
  }
  // One byte more than the file's size lets the end be seen by read() without
  // growing the buffer.
  out.resize(static_cast<size_t>(expected) + 1);
  size_t used = 0;
  for (;;) {
    if (used == out.size()) {
      if (used > limit) TooLarge(source, limit);
      const size_t grown = std::max<size_t>(out.size() * 2, 65536);
      out.resize(static_cast<size_t>(std::min<uint64_t>(grown, limit + 1)));
    }
    const ssize_t n = read(fd, out.data() + used, ReadSize(out.size() - used, start));
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      throw InputError("cannot read " + source + ": " + ErrnoText(errno));
    }
    used += static_cast<size_t>(n);
    if (start != nullptr &&
        start->Look({out.data(), used}) == DerOrPemStart::Verdict::kImpossible) {
      used = start->Kept(used);
      break;
    }
  }
  if (used > limit) TooLarge(source, limit);
  out.resize(used);
}

int OpenInput(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    throw InputError("cannot open " + path + ": " + ErrnoText(errno));
  }
  struct stat info {};
  if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    close(fd);
    throw InputError("cannot read " + path + ": " + ErrnoText(EISDIR));
  }
  return fd;
}

// AdviseLargePages asks for transparent huge pages under a large buffer
// about to be filled: each first touch of a 4 KiB page is a fault, and for
// inputs of many megabytes the faults cost more than the reading.
void AdviseLargePages(void* data, size_t size) {
  constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
  if (size < 4 * kHugePage) return;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(kHugePage - 1);
  if (end > begin) {
    (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  }
}

// PrepareHeapForLargeInput sets the allocator up, once, for a process
// about to hold a large input and what is decoded from it: a revocation
// list of 100,000 entries becomes some 12 MiB of small and growing blocks,
// and on a virtual machine a first touch of each 4 KiB page costs more
// than the decoding. Blocks up to 32 MiB come from the heap, which grows
// in steps of 64 MiB of address space (touched only as used) marked for
// transparent huge pages. Sanitizer builds keep their own allocator.
void PrepareHeapForLargeInput() {
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !ORRERY_HAS_ADDRESS_SANITIZER
  static bool prepared = false;
  if (prepared) return;
  prepared = true;
  constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
  constexpr int kTopPad = 64 << 20;
  if (mallopt(M_MMAP_THRESHOLD, kHeapMmapThreshold) == 0 ||
      mallopt(M_TRIM_THRESHOLD, 2 * kTopPad) == 0 || mallopt(M_TOP_PAD, kTopPad) == 0) {
    return;
  }
  // A block larger than the heap's free top makes the heap grow now, by
  // the pad, so that the new space can be advised before it is touched.
  void* grow = std::malloc(size_t{1} << 20);
  if (grow == nullptr) return;
  const auto end = reinterpret_cast<uintptr_t>(sbrk(0));
  const uintptr_t start = reinterpret_cast<uintptr_t>(grow);
  std::free(grow);
  if (end == static_cast<uintptr_t>(-1) || end <= start || end - start > 2 * uintptr_t{kTopPad}) {
    return;  // The block did not come from the heap's top.
  }
  const uintptr_t begin = (start + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t stop = end & ~(kHugePage - 1);
  if (stop > begin) {
    (void)madvise(reinterpret_cast<void*>(begin), stop - begin, MADV_HUGEPAGE);
  }
#endif
}

// Descriptor closes on every way out.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0 && fd != STDIN_FILENO) close(fd);
  }
};

std::string_view Trim(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
    line.remove_suffix(1);
  }
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
    line.remove_prefix(1);
  }
  return line;
}

// Label of an armour line "-----BEGIN X-----" (or END), if it is one.
std::optional<std::string> ArmourLabel(std::string_view line, std::string_view kind) {
  const std::string prefix = "-----" + std::string(kind) + " ";
  constexpr std::string_view kSuffix = "-----";
  if (line.size() < prefix.size() + kSuffix.size() || line.substr(0, prefix.size()) != prefix ||
      line.substr(line.size() - kSuffix.size()) != kSuffix) {
    return std::nullopt;
  }
  return std::string(line.substr(prefix.size(), line.size() - prefix.size() - kSuffix.size()));
}

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

std::string JoinLabels(std::span<const std::string_view> labels) {
  std::string out;
  for (size_t i = 0; i < labels.size(); ++i) {
    if (i != 0) out += i + 1 == labels.size() ? " or " : ", ";
    out += labels[i];
  }
  return out;
}

}  // namespace

DerOrPemStart::Verdict DerOrPemStart::LookAtDer(std::span<const uint8_t> so_far) const {
  if (so_far.size() < 2) return Verdict::kUndecided;
  uint64_t total = 0;
  if (so_far[1] < 0x80) {
    total = 2 + uint64_t{so_far[1]};
  } else {
    // The long form: the count of length octets, then the length. No
    // count (the indefinite form) is not DER; more than eight cannot fit.
    const size_t count = so_far[1] & 0x7f;
    if (count == 0 || count > 8) return Verdict::kImpossible;
    if (so_far.size() < 2 + count) return Verdict::kUndecided;
    uint64_t length = 0;
    for (size_t i = 0; i < count; ++i) {
      if (length > (UINT64_MAX >> 8)) return Verdict::kImpossible;
      length = (length << 8) | so_far[2 + i];
    }
    if (length > UINT64_MAX - 2 - count) return Verdict::kImpossible;
    total = 2 + count + length;
  }
  return total <= limit_ ? Verdict::kPlausible : Verdict::kImpossible;
}

DerOrPemStart::Verdict DerOrPemStart::Look(std::span<const uint8_t> so_far) {
  if (verdict_ != Verdict::kUndecided || so_far.empty()) return verdict_;
  if (so_far[0] == 0x30) return verdict_ = LookAtDer(so_far);
  constexpr std::string_view kBegin = "-----BEGIN ";
  if (scanned_ == 0) {
    // A byte order mark before the first line, as LooksLikePem allows.
    const size_t common = std::min(so_far.size(), kByteOrderMark.size());
    bool mark = true;
    for (size_t i = 0; i < common; ++i) {
      mark = mark && so_far[i] == static_cast<uint8_t>(kByteOrderMark[i]);
    }
    if (mark) {
      if (common < kByteOrderMark.size()) return verdict_;
      scanned_ = common;
    }
  }
  for (; scanned_ < so_far.size(); ++scanned_) {
    const uint8_t c = so_far[scanned_];
    const bool text =
        c >= 0x20 || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == 0x1b;
    if (!text) {
      refused_at_ = scanned_ + 1;
      return verdict_ = Verdict::kImpossible;
    }
    if (matched_ >= 0) {
      if (c == static_cast<uint8_t>(kBegin[static_cast<size_t>(matched_)])) {
        if (static_cast<size_t>(++matched_) == kBegin.size()) return verdict_ = Verdict::kPlausible;
      } else {
        matched_ = -1;
      }
    }
    if (c == '\n') matched_ = 0;
  }
  return verdict_;
}

std::vector<uint8_t> ReadInput(const std::string& path, uint64_t limit, InputKind kind) {
  std::vector<uint8_t> content;
  DerOrPemStart start(limit);
  DerOrPemStart* watch = kind == InputKind::kDerOrPem ? &start : nullptr;
  if (path == "-") {
    ReadAll(STDIN_FILENO, "standard input", limit, content, watch);
    return content;
  }
  Descriptor input{OpenInput(path)};
  ReadAll(input.fd, path, limit, content, watch);
  return content;
}

ScopedVariant ReadInputArray(const std::string& path, uint64_t limit, InputKind kind) {
  limit = std::min<uint64_t>(limit, UINT32_MAX);
  DerOrPemStart start(limit);
  DerOrPemStart* watch = kind == InputKind::kDerOrPem ? &start : nullptr;
  Descriptor input{path == "-" ? STDIN_FILENO : OpenInput(path)};
  const std::string source = path == "-" ? "standard input" : path;
  struct stat info {};
  if (fstat(input.fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<uint64_t>(info.st_size) > limit) {
    // Not a file of known size (or one over the bound, which ReadAll
    // refuses): read it as a stream, then make the array.
    std::vector<uint8_t> content;
    ReadAll(input.fd, source, limit, content, watch);
    return ByteArray(content);
  }
  // The array is the one buffer: the file is read straight into it. An
  // array the prepared heap would give its own mapping is made before the
  // heap is prepared: its pages then come zeroed and are first touched by
  // the reading, where from the heap's padded top (which takes any block
  // that fits) the allocator would first write zeros over all of it (the
  // slow runs of `sha1` on a large file were these writes). A smaller one
  // comes from the prepared heap's large pages: a few faults, not one per
  // 4 KiB, which on a virtual machine cost more than the zeros.
  const auto size = static_cast<platform::ULONG>(info.st_size);
  const bool own_mapping = size >= kHeapMmapThreshold;
  if (size >= kLargeHeapInput && !own_mapping) PrepareHeapForLargeInput();
  platform::SAFEARRAY* array = platform::SafeArrayCreateVector(platform::VT_UI1, 0, size);
  if (array == nullptr) throw std::bad_alloc();
  if (size >= kLargeHeapInput && own_mapping) PrepareHeapForLargeInput();
  ScopedVariant out;
  out->vt = platform::VT_ARRAY | platform::VT_UI1;
  out->parray = array;
  auto* data = static_cast<uint8_t*>(array->pvData);
  AdviseLargePages(data, size);
  size_t used = 0;
  bool refused = false;
  while (used < size && !refused) {
    const ssize_t n = read(input.fd, data + used, ReadSize(size - used, watch));
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      throw InputError("cannot read " + source + ": " + ErrnoText(errno));
    }
    used += static_cast<size_t>(n);
    refused = watch != nullptr && watch->Look({data, used}) == DerOrPemStart::Verdict::kImpossible;
    if (refused) used = watch->Kept(used);
  }
  if (used == size && !refused) {
    // A file that grew while it was read is read again as a stream.
    uint8_t probe = 0;
    ssize_t more = 0;
    do {
      more = read(input.fd, &probe, 1);
    } while (more < 0 && errno == EINTR);
    if (more > 0) {
      std::vector<uint8_t> content(data, data + used);
      content.push_back(probe);
      if (content.size() > limit) TooLarge(source, limit);
      std::vector<uint8_t> rest;
      ReadAll(input.fd, source, limit - content.size(), rest);
      content.insert(content.end(), rest.begin(), rest.end());
      return ByteArray(content);
    }
  }
  // A file that shrank: the array counts only what was read.
  array->rgsabound[0].cElements = static_cast<platform::ULONG>(used);
  return out;
}

std::span<const uint8_t> ArrayBytes(const ScopedVariant& array) {
  const platform::SAFEARRAY* data = array->parray;
  if (data == nullptr || data->pvData == nullptr) return {};
  return {static_cast<const uint8_t*>(data->pvData), data->rgsabound[0].cElements};
}

std::vector<uint8_t> ReadRegularFile(const std::string& path) {
  // O_NONBLOCK keeps open() of a FIFO from waiting for a writer.
  Descriptor input{open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (input.fd < 0) {
    throw InputError("cannot open " + path + ": " + ErrnoText(errno));
  }
  struct stat info {};
  if (fstat(input.fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    throw InputError("cannot read " + path + ": not a regular file");
  }
  // Standard input as a file (/dev/stdin, /proc/self/fd/0, or its own
  // name) holds the requests themselves.
  struct stat standard_input {};
  if (fstat(STDIN_FILENO, &standard_input) == 0 && standard_input.st_dev == info.st_dev &&
      standard_input.st_ino == info.st_ino) {
    throw InputError("cannot read " + path + ": it is standard input, which holds the requests");
  }
  std::vector<uint8_t> content;
  ReadAll(input.fd, path, kLargeInputLimit, content);
  return content;
}

void CheckSingleStdin(std::initializer_list<const std::string*> paths) {
  int count = 0;
  for (const std::string* path : paths) {
    if (path != nullptr && *path == "-") ++count;
  }
  if (count > 1) {
    throw InputError("only one input can be read from standard input (\"-\")");
  }
}

std::optional<std::vector<uint8_t>> DecodeBase64(std::string_view text) {
  std::vector<uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  uint32_t accumulator = 0;
  int sextets = 0;
  int padding = 0;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    if (c == '=') {
      // Padding fills the last group: at most two, and nothing but more
      // padding after it.
      if (sextets < 2 || ++padding > 2) return std::nullopt;
      ++sextets;
      accumulator <<= 6;
    } else {
      const int value = Base64Value(c);
      if (value < 0 || padding != 0) return std::nullopt;
      accumulator = (accumulator << 6) | static_cast<uint32_t>(value);
      ++sextets;
    }
    if (sextets == 4) {
      const uint8_t group[3] = {static_cast<uint8_t>(accumulator >> 16),
                                static_cast<uint8_t>(accumulator >> 8),
                                static_cast<uint8_t>(accumulator)};
      // The bits that padding stands for must be zero, or two encodings
      // would give the same bytes.
      if ((padding == 1 && group[2] != 0) || (padding == 2 && (group[1] != 0 || group[2] != 0))) {
        return std::nullopt;
      }
      out.insert(out.end(), group, group + 3 - padding);
      accumulator = 0;
      sextets = 0;
      if (padding != 0) padding = 3;  // the group is complete: nothing may follow
    } else if (padding == 3) {
      return std::nullopt;
    }
  }
  if (sextets != 0) return std::nullopt;
  return out;
}

std::string EncodeBase64(std::span<const uint8_t> bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t v = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  const size_t rest = bytes.size() - i;
  if (rest != 0) {
    uint32_t v = uint32_t{bytes[i]} << 16;
    if (rest == 2) v |= uint32_t{bytes[i + 1]} << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

bool LooksLikePem(std::span<const uint8_t> content) {
  if (content.empty() || content[0] == 0x30) return false;
  std::string_view text(reinterpret_cast<const char*>(content.data()), content.size());
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    text.remove_prefix(kByteOrderMark.size());
  }
  constexpr std::string_view kBegin = "-----BEGIN ";
  for (size_t at = text.find(kBegin); at != std::string_view::npos;
       at = text.find(kBegin, at + 1)) {
    if (at == 0 || text[at - 1] == '\n') return true;
  }
  return false;
}

std::vector<PemBlock> ParsePem(std::span<const uint8_t> content, const std::string& source) {
  std::string_view text(reinterpret_cast<const char*>(content.data()), content.size());
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    text.remove_prefix(kByteOrderMark.size());
  }
  std::vector<PemBlock> blocks;
  std::optional<std::string> open_label;
  std::string body;
  size_t line_number = 0;
  size_t position = 0;
  while (position < text.size()) {
    size_t end = text.find('\n', position);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = Trim(text.substr(position, end - position));
    position = end + 1;
    ++line_number;
    const std::string where = source + ":" + std::to_string(line_number);
    if (!open_label) {
      if (auto label = ArmourLabel(line, "BEGIN")) {
        open_label = std::move(label);
        body.clear();
      }
      continue;
    }
    if (auto label = ArmourLabel(line, "END")) {
      if (*label != *open_label) {
        throw InputError(where + ": PEM block BEGIN " + *open_label + " ends with END " + *label);
      }
      auto der = DecodeBase64(body);
      if (!der) {
        throw InputError(where + ": the " + *open_label + " PEM block is not valid Base64");
      }
      blocks.push_back({*open_label, std::move(*der)});
      open_label.reset();
      continue;
    }
    if (ArmourLabel(line, "BEGIN")) {
      throw InputError(where + ": PEM block " + *open_label + " has no END line");
    }
    if (line.find(':') != std::string_view::npos) {
      // Encapsulated headers belong to encrypted legacy keys, which no
      // operation takes.
      throw InputError(where + ": PEM headers (" + std::string(line) + ") are not supported");
    }
    body.append(line);
  }
  if (open_label) {
    throw InputError(source + ": PEM block " + *open_label + " has no END line");
  }
  return blocks;
}

std::string EncodePem(std::string_view label, std::span<const uint8_t> der) {
  const std::string body = EncodeBase64(der);
  std::string out = "-----BEGIN " + std::string(label) + "-----\n";
  for (size_t i = 0; i < body.size(); i += 64) {
    out.append(body, i, 64);
    out += '\n';
  }
  out += "-----END " + std::string(label) + "-----\n";
  return out;
}

namespace {

// AddFoundLabel adds a label not yet named to the list a refusal shows.
// The label comes from the file: it is shown with its control characters
// escaped (an escape sequence in it would reach the terminal) and cut to
// a length that fits a message.
void AddFoundLabel(const std::string& label, std::string* found) {
  constexpr size_t kLongestShownLabel = 64;
  std::string shown = Printable(label.substr(0, kLongestShownLabel));
  if (label.size() > kLongestShownLabel) shown += "...";
  if (found->find(shown) != std::string::npos) return;
  *found += found->empty() ? shown : ", " + shown;
}

}  // namespace

std::vector<DerInput> ReadDerInputs(const std::string& path,
                                    std::span<const std::string_view> labels, std::string_view what,
                                    uint64_t limit) {
  std::vector<uint8_t> content = ReadInput(path, limit, InputKind::kDerOrPem);
  const std::string source = path == "-" ? "standard input" : path;
  if (!LooksLikePem(content)) {
    std::vector<DerInput> single;
    single.push_back({std::move(content), ""});
    return single;
  }
  std::vector<PemBlock> blocks = ParsePem(content, source);
  std::vector<DerInput> wanted;
  std::string found;
  for (PemBlock& block : blocks) {
    if (std::find(labels.begin(), labels.end(), block.label) != labels.end()) {
      wanted.push_back({std::move(block.der), block.label});
    } else {
      AddFoundLabel(block.label, &found);
    }
  }
  if (wanted.empty()) {
    throw InputError(source + ": no " + JoinLabels(labels) + " PEM block for the " +
                     std::string(what) + (found.empty() ? "" : " (found " + found + ")"));
  }
  return wanted;
}

DerInput ReadDerInput(const std::string& path, std::span<const std::string_view> labels,
                      std::string_view what, uint64_t limit) {
  return std::move(ReadDerInputs(path, labels, what, limit).front());
}

DerArray ReadDerArray(const std::string& path, std::span<const std::string_view> labels,
                      std::string_view what, uint64_t limit) {
  DerArray out;
  out.array = ReadInputArray(path, limit, InputKind::kDerOrPem);
  if (!LooksLikePem(ArrayBytes(out.array))) return out;
  const std::string source = path == "-" ? "standard input" : path;
  std::vector<PemBlock> blocks = ParsePem(ArrayBytes(out.array), source);
  std::string found;
  for (PemBlock& block : blocks) {
    if (std::find(labels.begin(), labels.end(), block.label) != labels.end()) {
      out.array = ByteArray(block.der);
      out.pem_label = block.label;
      return out;
    }
    AddFoundLabel(block.label, &found);
  }
  throw InputError(source + ": no " + JoinLabels(labels) + " PEM block for the " +
                   std::string(what) + (found.empty() ? "" : " (found " + found + ")"));
}

bool LooksLikeSubjectPublicKeyInfo(std::span<const uint8_t> der) {
  if (der.size() < 2 || der[0] != 0x30) return false;
  size_t header = 2;
  if (der[1] & 0x80) {
    header += der[1] & 0x7f;
  }
  return header < der.size() && der[header] == 0x30;
}

std::string LowerHex(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

std::optional<std::vector<uint8_t>> DecodeHex(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::vector<uint8_t> out;
  out.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    const int high = digit(text[i]);
    const int low = digit(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(static_cast<uint8_t>(high * 16 + low));
  }
  return out;
}

}  // namespace orrery::tools
