/*
 * Implements MultiByteToWideChar, WideCharToMultiByte and the ANSI code page queries on top of
 * iconv, always converting through UTF-16 in host byte order. CodeSetFor maps a Windows code page
 * number to an iconv code set name; CP_ACP and its kin take the name from the ORRERY_ACP
 * environment variable, falling back to CP950, held in one process-wide record whose generation
 * counter each thread's cached copy is checked against. Each thread keeps its own small cache of
 * open iconv descriptors, so no descriptor is shared between threads. The public functions
 * validate arguments, convert the whole input into a growing string through Decode or Encode, then
 * either report the size or copy the result.
 */
#include "platform/code_page.h"

#include <iconv.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>
#include <vector>

namespace orrery::platform {

namespace {

constexpr char kDefaultAnsiCodeSet[] = "CP950";
constexpr char kUtf8[] = "UTF-8";
// char16_t in the host's byte order.
constexpr const char* kUtf16 = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";
constexpr char16_t kReplacementCharacter = 0xFFFD;

// ------------------------------------------------- the ANSI code page name

struct AnsiCodePage {
  // Guards name and loaded; generation is read without the lock by the fast path in
  // CurrentAnsiName.
  std::mutex mutex;
  std::string name;
  // Stays false until the first reader or a reload fills name, so the environment is read lazily.
  bool loaded = false;
  // Bumped on every reload so that threads refresh their copy of the name.
  std::atomic<uint32_t> generation{1};
};

AnsiCodePage& GlobalAnsiCodePage() {
  // Allocated and never deleted, so the record stays valid even for code that runs during static
  // destruction.
  static AnsiCodePage* code_page = new AnsiCodePage;
  return *code_page;
}

std::string NameFromEnvironment() {
  // An unset or empty ORRERY_ACP means the default; any other value is taken as an iconv code set
  // name as given.
  const char* configured = std::getenv("ORRERY_ACP");
  return configured != nullptr && configured[0] != '\0' ? configured : kDefaultAnsiCodeSet;
}

const std::string& CurrentAnsiName() {
  // Starts at 0 while the global generation starts at 1, so each thread's first call always takes
  // the lock and loads.
  thread_local uint32_t seen_generation = 0;
  thread_local std::string name;
  AnsiCodePage& global = GlobalAnsiCodePage();
  const uint32_t generation = global.generation.load(std::memory_order_acquire);
  if (generation != seen_generation) {
    std::lock_guard<std::mutex> lock(global.mutex);
    // Loads only on first use; a reload has already set name and loaded, so this never overwrites
    // a reloaded name.
    if (!global.loaded) {
      global.name = NameFromEnvironment();
      global.loaded = true;
    }
    // The copy is per thread, so the returned reference is not changed by a reload on another
    // thread; only this thread's next call replaces it.
    name = global.name;
    seen_generation = generation;
  }
  return name;
}

// Case-insensitive and ignoring dashes and underscores: utf8, UTF-8 and Utf_8 all fold to UTF8.
bool IsUtf8Name(std::string_view name) {
  std::string folded;
  for (char c : name) {
    if (c != '-' && c != '_') {
      folded.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
  }
  return folded == "UTF8";
}

// CodeSetFor gives the iconv name of a Windows code page number, or an
// empty string for one these functions cannot take.
std::string CodeSetFor(UINT code_page) {
  switch (code_page) {
    case CP_ACP:
    case CP_OEMCP:
    // All three follow the one configured ANSI name; there is no separate OEM setting.
    case CP_THREAD_ACP: return CurrentAnsiName();
    case CP_UTF8: return kUtf8;
    case 1200:  // UTF-16LE and UTF-16BE are not multibyte code pages.
    case 1201:
    case 2:  // CP_MACCP and CP_SYMBOL: no iconv counterpart.
    case 42: return {};
    // Any other number becomes CPn, e.g. 1252 gives CP1252; whether iconv knows it shows only when
    // a descriptor is opened.
    default: return "CP" + std::to_string(code_page);
  }
}

// ---------------------------------------------------- iconv descriptors

// Converters: this thread's descriptors, a few code sets at most.
class Converters {
 public:
  // Runs at thread exit, closing every descriptor this thread opened.
  ~Converters() {
    for (Entry& entry : entries_) {
      Close(entry);
    }
  }

  // ToWide / FromWide give a reset descriptor, or nullptr when iconv does
  // not know the code set.
  iconv_t ToWide(const std::string& code_set) { return Find(code_set).to_wide; }
  // A null descriptor is cached like a real one, so an unknown code set is not retried until its
  // entry is evicted.
  iconv_t FromWide(const std::string& code_set) { return Find(code_set).from_wide; }

 private:
  struct Entry {
    std::string code_set;
    iconv_t to_wide = nullptr;
    iconv_t from_wide = nullptr;
  };

  static iconv_t Open(const char* to, const char* from) {
    iconv_t descriptor = iconv_open(to, from);
    // iconv_open signals failure with (iconv_t)-1; it becomes nullptr so callers test a single
    // value.
    return descriptor == reinterpret_cast<iconv_t>(-1) ? nullptr : descriptor;
  }

  static void Close(Entry& entry) {
    if (entry.to_wide != nullptr) iconv_close(entry.to_wide);
    if (entry.from_wide != nullptr) iconv_close(entry.from_wide);
  }

  // Find keeps the entries in order of use, so that the descriptors just
  // handed out are never the ones evicted by the next lookup.
  Entry& Find(const std::string& code_set) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->code_set == code_set) {
        // Moves the hit to the back, the most recently used end; eviction always takes the front.
        std::rotate(it, it + 1, entries_.end());
        return entries_.back();
      }
    }
    // With four entries already, the least recently used one is closed and dropped before the new
    // one is added.
    if (entries_.size() == kMaxEntries) {
      Close(entries_.front());
      entries_.erase(entries_.begin());
    }
    // Room first: once the descriptors are open nothing may throw, or an
    // allocation failure would lose them.
    entries_.reserve(kMaxEntries);
    Entry entry;
    entry.code_set = code_set;
    // Each direction may fail on its own and stay null; ToWide and FromWide report that per
    // direction.
    entry.to_wide = Open(kUtf16, code_set.c_str());
    entry.from_wide = Open(code_set.c_str(), kUtf16);
    entries_.push_back(std::move(entry));
    return entries_.back();
  }

  static constexpr size_t kMaxEntries = 4;
  std::vector<Entry> entries_;
};

Converters& ThreadConverters() {
  thread_local Converters converters;
  return converters;
}

// Calling iconv with null buffers returns the descriptor to its initial shift state, so no state
// carries over from an earlier conversion or a failed sequence.
void Reset(iconv_t descriptor) { iconv(descriptor, nullptr, nullptr, nullptr, nullptr); }

enum class Outcome { kDone, kInvalid, kFailed };

// Decode converts bytes to UTF-16 units. Each byte that cannot start a
// valid sequence becomes U+FFFD; a sequence cut off by the end of the input
// becomes one U+FFFD. With `strict`, either gives kInvalid instead.
Outcome Decode(iconv_t descriptor, const char* input, size_t size, bool strict,
               std::u16string& units) {
  Reset(descriptor);
  char* in = const_cast<char*>(input);
  size_t in_left = size;
  // Output goes through a fixed 256-unit buffer; E2BIG only means the buffer is full, and the loop
  // appends it and goes on.
  char16_t chunk[256];
  while (in_left > 0) {
    char* out = reinterpret_cast<char*>(chunk);
    size_t out_left = sizeof chunk;
    const size_t result = iconv(descriptor, &in, &in_left, &out, &out_left);
    // errno is saved at once because the append below may allocate before it is examined.
    const int error = errno;
    // Units converted before a stop are kept on every path, including the error paths.
    units.append(chunk,
                 static_cast<size_t>(out - reinterpret_cast<char*>(chunk)) / sizeof(char16_t));
    if (result != static_cast<size_t>(-1)) {
      continue;
    }
    if (error == E2BIG) {
      continue;
    }
    // Anything but an invalid or cut-off sequence is an iconv failure, which the callers turn into
    // ERROR_INVALID_PARAMETER.
    if (error != EILSEQ && error != EINVAL) {
      return Outcome::kFailed;
    }
    if (strict) {
      return Outcome::kInvalid;
    }
    units.push_back(kReplacementCharacter);
    if (error == EINVAL) {
      in_left = 0;  // An incomplete sequence at the end: one replacement.
    } else {
      // One byte is skipped and the descriptor reset, then conversion retries from the next byte;
      // e.g. two stray bytes give two replacements.
      ++in;
      --in_left;
    }
    Reset(descriptor);
  }
  return Outcome::kDone;
}

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Encode converts UTF-16 units to bytes. A character the code set lacks
// becomes `default_char` (and sets *used_default); toward UTF-8, where
// every character exists, only an unpaired surrogate can fail and it
// becomes U+FFFD, or kInvalid when `strict`.
Outcome Encode(iconv_t descriptor, const char16_t* input, size_t count, bool to_utf8, bool strict,
               std::string_view default_char, bool* used_default, std::string& bytes) {
  Reset(descriptor);
  char* in = reinterpret_cast<char*>(const_cast<char16_t*>(input));
  // iconv counts bytes, so the unit count is doubled.
  size_t in_left = count * sizeof(char16_t);
  char chunk[512];
  while (in_left > 0) {
    char* out = chunk;
    size_t out_left = sizeof chunk;
    const size_t result = iconv(descriptor, &in, &in_left, &out, &out_left);
    const int error = errno;
    bytes.append(chunk, static_cast<size_t>(out - chunk));
    if (result != static_cast<size_t>(-1)) {
      continue;
    }
    if (error == E2BIG) {
      continue;
    }
    if (error != EILSEQ && error != EINVAL) {
      return Outcome::kFailed;
    }
    // The offending character: a surrogate pair, or one unit.
    char16_t unit;
    // At a failure `in` points at the character iconv could not convert; its first unit decides
    // how far to skip.
    std::memcpy(&unit, in, sizeof unit);
    size_t skip = sizeof(char16_t);
    // A high surrogate followed by a low one is one character and is skipped whole, so it costs
    // one default_char, not two; an unpaired surrogate skips one unit.
    if (IsHighSurrogate(unit) && in_left >= 2 * sizeof(char16_t)) {
      char16_t next;
      std::memcpy(&next, in + sizeof(char16_t), sizeof next);
      if (IsLowSurrogate(next)) {
        skip = 2 * sizeof(char16_t);
      }
    }
    // Toward UTF-8 the replacement is fixed and *used_default is never set; other code sets use
    // the caller's default character.
    if (to_utf8) {
      if (strict) {
        return Outcome::kInvalid;
      }
      bytes.append("\xEF\xBF\xBD");
    } else {
      bytes.append(default_char);
      if (used_default != nullptr) {
        *used_default = true;
      }
    }
    in += skip;
    in_left -= skip;
    Reset(descriptor);
  }
  return Outcome::kDone;
}

// Every failure path returns 0 with the reason in the last-error value.
int32_t Fail(DWORD error) {
  SetLastError(error);
  return 0;
}

}  // namespace

int32_t MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr,
                            int32_t cbMultiByte, LPWSTR lpWideCharStr, int32_t cchWideChar) {
  constexpr DWORD kKnownFlags =
      MB_PRECOMPOSED | MB_COMPOSITE | MB_USEGLYPHCHARS | MB_ERR_INVALID_CHARS;
  // Unknown flags, or MB_PRECOMPOSED and MB_COMPOSITE together, are rejected before any other
  // argument is looked at.
  if ((dwFlags & ~kKnownFlags) != 0 ||
      (dwFlags & (MB_PRECOMPOSED | MB_COMPOSITE)) == (MB_PRECOMPOSED | MB_COMPOSITE)) {
    return Fail(ERROR_INVALID_FLAGS);
  }
  // cbMultiByte -1 means NUL-terminated input; null input is valid only with length 0, a positive
  // output size needs a buffer, and input and output may not start at the same address.
  if (cbMultiByte < -1 || cchWideChar < 0 || (cchWideChar > 0 && lpWideCharStr == nullptr) ||
      (lpMultiByteStr == nullptr && cbMultiByte != 0) ||
      (lpMultiByteStr != nullptr &&
       static_cast<const void*>(lpMultiByteStr) == static_cast<const void*>(lpWideCharStr))) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  const std::string code_set = CodeSetFor(CodePage);
  if (code_set.empty()) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  // Zero input bytes give 0 with the last error cleared to 0, telling an empty result from a
  // failure.
  if (cbMultiByte == 0) {
    SetLastError(0);
    return 0;
  }
  iconv_t descriptor = ThreadConverters().ToWide(code_set);
  if (descriptor == nullptr) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  // With -1 the terminating NUL is counted and converted too, so the result then includes a NUL
  // unit.
  const size_t size =
      cbMultiByte == -1 ? std::strlen(lpMultiByteStr) + 1 : static_cast<size_t>(cbMultiByte);
  std::u16string units;
  try {
    switch (
        Decode(descriptor, lpMultiByteStr, size, (dwFlags & MB_ERR_INVALID_CHARS) != 0, units)) {
      case Outcome::kDone: break;
      case Outcome::kInvalid: return Fail(ERROR_NO_UNICODE_TRANSLATION);
      case Outcome::kFailed: return Fail(ERROR_INVALID_PARAMETER);
    }
  } catch (const std::bad_alloc&) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
  // The count must fit the int32_t return; a longer result is reported as out of memory.
  if (units.size() > static_cast<size_t>(INT32_MAX)) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
  const auto needed = static_cast<int32_t>(units.size());
  // A zero-size output only asks for the needed count, which is returned without writing.
  if (cchWideChar == 0) {
    return needed;
  }
  // Too small an output writes nothing at all, not a truncated prefix.
  if (needed > cchWideChar) {
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  }
  std::copy(units.begin(), units.end(), lpWideCharStr);
  return needed;
}

int32_t WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr,
                            int32_t cchWideChar, LPSTR lpMultiByteStr, int32_t cbMultiByte,
                            LPCSTR lpDefaultChar, BOOL* lpUsedDefaultChar) {
  constexpr DWORD kKnownFlags = WC_DISCARDNS | WC_SEPCHARS | WC_DEFAULTCHAR | WC_ERR_INVALID_CHARS |
                                WC_COMPOSITECHECK | WC_NO_BEST_FIT_CHARS;
  // For CP_UTF8 only WC_ERR_INVALID_CHARS is accepted, and the parameter check below also requires
  // lpDefaultChar and lpUsedDefaultChar to be null.
  if ((dwFlags & ~kKnownFlags) != 0 ||
      (CodePage == CP_UTF8 && (dwFlags & ~WC_ERR_INVALID_CHARS) != 0)) {
    return Fail(ERROR_INVALID_FLAGS);
  }
  if (cchWideChar < -1 || cbMultiByte < 0 || (cbMultiByte > 0 && lpMultiByteStr == nullptr) ||
      (lpWideCharStr == nullptr && cchWideChar != 0) ||
      (lpWideCharStr != nullptr &&
       static_cast<const void*>(lpWideCharStr) == static_cast<const void*>(lpMultiByteStr)) ||
      (CodePage == CP_UTF8 && (lpDefaultChar != nullptr || lpUsedDefaultChar != nullptr))) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  const std::string code_set = CodeSetFor(CodePage);
  if (code_set.empty()) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  // Cleared before the empty-input return so the caller never reads a stale flag there.
  if (lpUsedDefaultChar != nullptr) {
    *lpUsedDefaultChar = 0;
  }
  if (cchWideChar == 0) {
    SetLastError(0);
    return 0;
  }
  iconv_t descriptor = ThreadConverters().FromWide(code_set);
  if (descriptor == nullptr) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  size_t count = 0;
  if (cchWideChar == -1) {
    // Counts units up to and including the NUL, e.g. u"ab" gives 3.
    while (lpWideCharStr[count] != 0) {
      ++count;
    }
    ++count;
  } else {
    count = static_cast<size_t>(cchWideChar);
  }
  std::string_view default_char = "?";
  if (lpDefaultChar != nullptr) {
    // strnlen caps the default at two bytes, so a longer string contributes only its first two.
    default_char = std::string_view(lpDefaultChar, strnlen(lpDefaultChar, 2));
  }
  bool used_default = false;
  std::string bytes;
  try {
    // UTF-8 handling is chosen by the code set name, so an ANSI code page configured as UTF-8 gets
    // it too, not only CP_UTF8.
    switch (Encode(descriptor, lpWideCharStr, count, IsUtf8Name(code_set),
                   (dwFlags & WC_ERR_INVALID_CHARS) != 0, default_char, &used_default, bytes)) {
      case Outcome::kDone: break;
      case Outcome::kInvalid: return Fail(ERROR_NO_UNICODE_TRANSLATION);
      case Outcome::kFailed: return Fail(ERROR_INVALID_PARAMETER);
    }
  } catch (const std::bad_alloc&) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
  if (bytes.size() > static_cast<size_t>(INT32_MAX)) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
  // Set only after a successful conversion; every earlier failure leaves it at 0.
  if (lpUsedDefaultChar != nullptr) {
    *lpUsedDefaultChar = used_default ? 1 : 0;
  }
  const auto needed = static_cast<int32_t>(bytes.size());
  if (cbMultiByte == 0) {
    return needed;
  }
  if (needed > cbMultiByte) {
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  }
  // The output holds a terminator only when the input held one, which the
  // conversion then carries over: the API's contract, not a missing NUL.
  // NOLINTNEXTLINE(bugprone-not-null-terminated-result)
  std::memcpy(lpMultiByteStr, bytes.data(), bytes.size());
  return needed;
}

// Maps the configured name back to a number: UTF-8 spellings give CP_UTF8, BIG5 gives 950, and CP,
// WINDOWS- or MS followed by one to five digits gives those digits, e.g. windows-1252 gives 1252.
// Any other name gives 0.
UINT GetACP() {
  const std::string& name = CurrentAnsiName();
  if (IsUtf8Name(name)) {
    return CP_UTF8;
  }
  std::string upper;
  for (char c : name) {
    upper.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  }
  if (upper == "BIG5") {
    return 950;
  }
  for (std::string_view prefix : {"CP", "WINDOWS-", "MS"}) {
    if (upper.starts_with(prefix) && upper.size() > prefix.size() &&
        upper.size() <= prefix.size() + 5 &&
        std::all_of(upper.begin() + static_cast<ptrdiff_t>(prefix.size()), upper.end(),
                    [](char c) { return c >= '0' && c <= '9'; })) {
      // The digit check and the five-digit limit keep stoul from throwing.
      return static_cast<UINT>(std::stoul(upper.substr(prefix.size())));
    }
  }
  return 0;
}

std::string AnsiCodeSet() { return CurrentAnsiName(); }

// Rereads ORRERY_ACP under the lock and bumps the generation, whose release order pairs with the
// acquire load in CurrentAnsiName, so each thread picks up the new name on its next call.
void ReloadAnsiCodePage() {
  AnsiCodePage& global = GlobalAnsiCodePage();
  std::lock_guard<std::mutex> lock(global.mutex);
  global.name = NameFromEnvironment();
  global.loaded = true;
  global.generation.fetch_add(1, std::memory_order_release);
}

// Turns an ANSI path into UTF-8 bytes: null gives an empty string, and a UTF-8 code page, a
// missing converter or a failed conversion all return the bytes unchanged. Invalid bytes become
// replacements rather than failing, since both conversions run non-strict.
std::string AnsiPathToFileSystem(const char* ansi) {
  if (ansi == nullptr) {
    return {};
  }
  const std::string& code_set = CurrentAnsiName();
  if (IsUtf8Name(code_set)) {
    return ansi;
  }
  iconv_t to_wide = ThreadConverters().ToWide(code_set);
  // The second lookup cannot evict the first, which was just moved to the most recently used end
  // of the four-entry cache.
  iconv_t to_utf8 = ThreadConverters().FromWide(kUtf8);
  if (to_wide == nullptr || to_utf8 == nullptr) {
    return ansi;  // No usable code page: the bytes are the best guess.
  }
  std::u16string units;
  std::string path;
  try {
    if (Decode(to_wide, ansi, std::strlen(ansi), false, units) != Outcome::kDone ||
        Encode(to_utf8, units.data(), units.size(), true, false, "?", nullptr, path) !=
            Outcome::kDone) {
      return ansi;
    }
  } catch (const std::bad_alloc&) {
    // Running out of memory gives an empty string rather than the untranslated bytes.
    return {};
  }
  return path;
}

}  // namespace orrery::platform
