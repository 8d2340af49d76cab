/*
 * Converts one hive between its StoredKey tree and its line-based text form, in both directions.
 * ParseHive checks every byte, the header and the closing END line, then hands each key line to
 * ParseKeyLine, which walks the path through parents already declared and makes the new key
 * current, and each value line to ParseValueLine, which adds it to that current key. SerializeHive
 * writes the header and comments, the root's values under "[]", then every subkey in preorder,
 * counting keys and values so that it can check the same limits the reader enforces. Both
 * directions share the %HH escaping and hex helpers.
 */
#include "platform/registry_hive.h"

#include <algorithm>
#include <array>

namespace orrery::platform::registry_internal {
namespace {

// Ends with a space: the header line must be exactly this text followed by the hive name, e.g.
// "ORRERY REGISTRY 1 HKEY_CURRENT_USER".
constexpr std::string_view kMagic = "ORRERY REGISTRY 1 ";
constexpr std::string_view kEndLine = "END";
constexpr char kHexDigits[] = "0123456789abcdef";

// REG_* names by type number; types past the table are written as 0x%08x.
constexpr std::array<std::string_view, 12> kTypeNames = {
    "REG_NONE",
    "REG_SZ",
    "REG_EXPAND_SZ",
    "REG_BINARY",
    "REG_DWORD",
    "REG_DWORD_BIG_ENDIAN",
    "REG_LINK",
    "REG_MULTI_SZ",
    "REG_RESOURCE_LIST",
    "REG_FULL_RESOURCE_DESCRIPTOR",
    "REG_RESOURCE_REQUIREMENTS_LIST",
    "REG_QWORD",
};
// These match the positions of REG_SZ, REG_EXPAND_SZ and REG_DWORD in kTypeNames; they choose the
// quoted-text and dword: data forms.
constexpr uint32_t kRegSz = 1;
constexpr uint32_t kRegExpandSz = 2;
constexpr uint32_t kRegDword = 4;

// Only a to z are folded; bytes from 0x80 up are compared unchanged as unsigned values, so they
// sort after all ASCII.
unsigned char UpperAscii(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return (u >= 'a' && u <= 'z') ? static_cast<unsigned char>(u - 'a' + 'A') : u;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsPrintable(uint8_t b) { return b >= 0x20 && b <= 0x7e; }

// Reads pairs of hex digits into `out`; false on an odd count or a non-digit.
bool DecodeHex(std::string_view hex, std::vector<uint8_t>* out) {
  // The parity check comes first; a bad digit found later still leaves the bytes decoded before it
  // appended to out.
  if (hex.size() % 2 != 0) return false;
  out->reserve(out->size() + hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    int high = HexValue(hex[i]);
    int low = HexValue(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    // E.g. "4a" gives 4 * 16 + 10 = 74.
    out->push_back(static_cast<uint8_t>(high * 16 + low));
  }
  return true;
}

void AppendHexByte(uint8_t b, std::string* out) {
  out->push_back(kHexDigits[b >> 4]);
  out->push_back(kHexDigits[b & 0x0f]);
}

// %HH for every byte a reader could mistake for structure or not see.
void AppendEscaped(std::string_view bytes, bool escape_backslash, std::string* out) {
  for (char c : bytes) {
    uint8_t b = static_cast<uint8_t>(c);
    // '%' is the escape character itself and '"' would end a quoted name or text early; the
    // backslash is escaped only in key paths, where it separates components. E.g. a%b is written
    // a%25b.
    if (IsPrintable(b) && c != '%' && c != '"' && !(escape_backslash && c == '\\')) {
      out->push_back(c);
    } else {
      out->push_back('%');
      // Escapes use upper-case hex and AppendHexByte lower case; HexValue accepts both.
      out->push_back("0123456789ABCDEF"[b >> 4]);
      out->push_back("0123456789ABCDEF"[b & 0x0f]);
    }
  }
}

bool Unescape(std::string_view text, std::string* out) {
  out->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out->push_back(text[i]);
      continue;
    }
    // A '%' needs two more characters: "ab%4" fails because only "%4" remains.
    if (text.size() - i < 3) return false;
    int high = HexValue(text[i + 1]);
    int low = HexValue(text[i + 2]);
    if (high < 0 || low < 0) return false;
    out->push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return true;
}

bool ParseType(std::string_view token, uint32_t* type) {
  for (size_t i = 0; i < kTypeNames.size(); ++i) {
    if (token == kTypeNames[i]) {
      *type = static_cast<uint32_t>(i);
      return true;
    }
  }
  // The numeric form is exactly "0x" and eight hex digits, e.g. "0x00000010" gives 16.
  if (token.size() != 10 || token.substr(0, 2) != "0x") return false;
  uint32_t value = 0;
  for (char c : token.substr(2)) {
    int digit = HexValue(c);
    if (digit < 0) return false;
    value = value * 16 + static_cast<uint32_t>(digit);
  }
  *type = value;
  return true;
}

bool ParseData(std::string_view text, std::vector<uint8_t>* data) {
  // The quoted form yields the unescaped text plus one zero byte, e.g. "Apartment" gives 10 bytes;
  // a bare quote inside is rejected because the writer always writes it as %22.
  if (!text.empty() && text.front() == '"') {
    if (text.size() < 2 || text.back() != '"') return false;
    std::string_view inner = text.substr(1, text.size() - 2);
    if (inner.find('"') != std::string_view::npos) return false;
    std::string bytes;
    if (!Unescape(inner, &bytes)) return false;
    data->assign(bytes.begin(), bytes.end());
    data->push_back(0);
    return true;
  }
  // substr(0, 4) on a shorter text just gives a shorter view, so short data fails the comparison
  // instead of throwing.
  if (text.substr(0, 4) == "hex:") {
    return DecodeHex(text.substr(4), data);
  }
  if (text.substr(0, 6) == "dword:") {
    std::string_view digits = text.substr(6);
    std::vector<uint8_t> big_endian;
    // The digits are written most significant first and stored reversed: "0000002a" becomes 2a 00
    // 00 00.
    if (digits.size() != 8 || !DecodeHex(digits, &big_endian)) return false;
    data->assign(big_endian.rbegin(), big_endian.rend());
    return true;
  }
  return false;
}

// One value line: name, space, type, space, data.
bool ParseValueLine(std::string_view line, StoredKey* key) {
  std::string name;
  size_t rest;
  // ParseHive passes only non-empty lines starting with '@' or '"'. The first quote after the
  // opening one closes the name, since quotes inside names are escaped.
  if (line[0] == '@') {
    rest = 1;
  } else {
    size_t close = line.find('"', 1);
    if (close == std::string_view::npos) return false;
    if (!Unescape(line.substr(1, close - 1), &name)) return false;
    // The default value is always written @, so "" would be a second
    // spelling of it.
    if (name.empty() || !IsValidValueName(name)) return false;
    rest = close + 1;
  }
  // The name must be followed by exactly one space; the type runs to the next space, and
  // everything after it, spaces included, is the data.
  if (rest >= line.size() || line[rest] != ' ') return false;
  size_t type_end = line.find(' ', rest + 1);
  if (type_end == std::string_view::npos) return false;
  StoredValue value;
  if (!ParseType(line.substr(rest + 1, type_end - rest - 1), &value.type)) {
    return false;
  }
  if (!ParseData(line.substr(type_end + 1), &value.data)) return false;
  // emplace fails for a name equal under CaseInsensitiveLess, so "Counter" and "COUNTER" in one
  // key make the file damaged.
  return key->values.emplace(std::move(name), std::move(value)).second;
}

// One key line: the full path of a key whose parent is already declared.
bool ParseKeyLine(std::string_view line, StoredKey* root, bool* root_declared,
                  StoredKey** current) {
  if (line.size() < 2 || line.back() != ']') return false;
  std::string_view path = line.substr(1, line.size() - 2);
  // "[]" is the root and may appear at most once; value lines before any key line fail because
  // current is still null.
  if (path.empty()) {
    if (*root_declared) return false;
    *root_declared = true;
    *current = root;
    return true;
  }
  StoredKey* parent = root;
  size_t depth = 0;
  for (;;) {
    size_t separator = path.find('\\');
    std::string name;
    // With no separator left, substr(0, npos) takes the rest, so the last component is checked the
    // same way.
    if (!Unescape(path.substr(0, separator), &name) || !IsValidKeyName(name)) {
      return false;
    }
    // Depth counts components: 512 pass, the 513th fails.
    if (++depth > kMaxKeyDepth) return false;
    auto found = parent->subkeys.find(name);
    if (separator == std::string_view::npos) {
      // The last component must be new and every earlier one must exist, so a duplicate key, or
      // "[A\B]" before "[A]", makes the file damaged.
      if (found != parent->subkeys.end()) return false;
      auto child = std::make_unique<StoredKey>();
      *current = child.get();
      parent->subkeys.emplace(std::move(name), std::move(child));
      return true;
    }
    if (found == parent->subkeys.end()) return false;
    parent = found->second.get();
    path.remove_prefix(separator + 1);
  }
}

// Counts what has been written so that SerializeHive can compare it with kMaxKeysPerHive and
// kMaxValuesPerHive.
struct SerializeState {
  std::string* text;
  size_t keys = 0;
  size_t values = 0;
};

void AppendValueLine(const std::string& name, const StoredValue& value, std::string* text) {
  if (name.empty()) {
    text->push_back('@');
  } else {
    text->push_back('"');
    AppendEscaped(name, false, text);
    text->push_back('"');
  }
  text->push_back(' ');
  // Types 0 to 11 are written by name; others as four bytes, most significant first, e.g. 16 gives
  // "0x00000010".
  if (value.type < kTypeNames.size()) {
    text->append(kTypeNames[value.type]);
  } else {
    text->append("0x");
    for (int shift = 24; shift >= 0; shift -= 8) {
      AppendHexByte(static_cast<uint8_t>(value.type >> shift), text);
    }
  }
  text->push_back(' ');
  const std::vector<uint8_t>& data = value.data;
  // The text form is used only when the reader would give back the same bytes: one final zero and
  // only printable bytes before it. "ab" followed by two zero bytes has a zero before the last
  // byte, so it goes to hex.
  bool is_text = (value.type == kRegSz || value.type == kRegExpandSz) && !data.empty() &&
                 data.back() == 0 && std::all_of(data.begin(), data.end() - 1, IsPrintable);
  if (is_text) {
    text->push_back('"');
    AppendEscaped(std::string_view(reinterpret_cast<const char*>(data.data()), data.size() - 1),
                  false, text);
    text->push_back('"');
  } else if (value.type == kRegDword && data.size() == 4) {
    text->append("dword:");
    for (int i = 3; i >= 0; --i) AppendHexByte(data[static_cast<size_t>(i)], text);
  } else {
    text->append("hex:");
    for (uint8_t b : data) AppendHexByte(b, text);
  }
  text->push_back('\n');
}

void AppendValues(const StoredKey& key, SerializeState* state) {
  for (const auto& [name, value] : key.values) {
    AppendValueLine(name, value, state->text);
    ++state->values;
  }
}

// Preorder, so that every parent's line comes before its children's.
void AppendSubkeys(const StoredKey& key, std::string& path, SerializeState* state) {
  // One path buffer serves the whole recursion: each level appends "\name", recurses and truncates
  // back to path_size.
  for (const auto& [name, child] : key.subkeys) {
    size_t path_size = path.size();
    if (!path.empty()) path.push_back('\\');
    AppendEscaped(name, true, &path);
    // The blank line before each key line only aids reading; the parser skips blank lines.
    state->text->append("\n[");
    state->text->append(path);
    state->text->append("]\n");
    ++state->keys;
    AppendValues(*child, state);
    AppendSubkeys(*child, path, state);
    path.resize(path_size);
  }
}

}  // namespace

// Of two names where one is a prefix of the other, the shorter sorts first: "ab" before "abc".
bool CaseInsensitiveLess::operator()(std::string_view a, std::string_view b) const {
  size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    unsigned char x = UpperAscii(a[i]);
    unsigned char y = UpperAscii(b[i]);
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

bool IsValidKeyName(std::string_view name) {
  return !name.empty() && name.size() <= kMaxKeyNameBytes &&
         name.find('\\') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

bool IsValidValueName(std::string_view name) {
  return name.size() <= kMaxValueNameBytes && name.find('\0') == std::string_view::npos;
}

bool ParseHive(std::string_view text, std::string_view hive_name, StoredKey* root) {
  // The size check comes first, so the byte scan and the parse are bounded.
  if (text.size() > kMaxHiveFileBytes) return false;
  // Everything the writer emits is printable or a line feed; any other byte
  // (a carriage return, a zero from a torn disk block) means damage.
  for (char c : text) {
    if (c != '\n' && !IsPrintable(static_cast<uint8_t>(c))) return false;
  }
  size_t position = 0;
  bool header_seen = false;
  bool ended = false;
  bool root_declared = false;
  StoredKey* current = nullptr;
  size_t keys = 0;
  size_t values = 0;
  while (position < text.size()) {
    size_t line_end = text.find('\n', position);
    // Every line, END included, must end with a line feed.
    if (line_end == std::string_view::npos) return false;
    std::string_view line = text.substr(position, line_end - position);
    position = line_end + 1;
    // After END even blank or comment lines make the file damaged.
    if (ended) return false;
    if (!header_seen) {
      // The header must be the very first line, before any comment.
      if (line.substr(0, kMagic.size()) != kMagic || line.substr(kMagic.size()) != hive_name) {
        return false;
      }
      header_seen = true;
      continue;
    }
    if (line.empty() || line[0] == ';') continue;
    if (line == kEndLine) {
      ended = true;
    } else if (line[0] == '[') {
      if (!ParseKeyLine(line, root, &root_declared, &current)) return false;
      // The root's "[]" is not counted, just as SerializeHive counts only subkeys.
      if (current != root && ++keys > kMaxKeysPerHive) return false;
    } else if (line[0] == '@' || line[0] == '"') {
      if (current == nullptr) return false;
      if (!ParseValueLine(line, current)) return false;
      if (++values > kMaxValuesPerHive) return false;
    } else {
      return false;
    }
  }
  // A file without END, e.g. one cut short, is damaged rather than a smaller hive.
  return ended;
}

bool SerializeHive(const StoredKey& root, std::string_view hive_name, std::string* text) {
  text->clear();
  text->append(kMagic);
  text->append(hive_name);
  text->append(
      "\n"
      "; One hive of the Orrery registry store, replaced whole on every "
      "change.\n"
      "; [path] starts a key; value lines read: name type data, where the "
      "name\n"
      "; is @ for the default value, and the data is \"text\" (the text and "
      "one\n"
      "; terminating zero byte), hex:bytes or dword:number (4 bytes,\n"
      "; little-endian). %HH stands for the byte HH in names and texts.\n");
  SerializeState state{text};
  // An empty root writes no "[]", so an empty hive is only the header, the comments and END.
  if (!root.values.empty()) {
    text->append("\n[]\n");
    AppendValues(root, &state);
  }
  std::string path;
  AppendSubkeys(root, path, &state);
  text->append("\nEND\n");
  // The limits are checked after the whole text is built; on false, text still holds that output.
  return state.keys <= kMaxKeysPerHive && state.values <= kMaxValuesPerHive &&
         text->size() <= kMaxHiveFileBytes;
}

}  // namespace orrery::platform::registry_internal
