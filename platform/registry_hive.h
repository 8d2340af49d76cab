// The registry store's in-memory tree of one hive and its text file form.
//
// Internal to the registry store (registry.cpp and its tests): callers use the
// Reg* functions of platform/registry.h.
//
// File form, one hive per file, every byte printable ASCII or a line feed:
//
//   ORRERY REGISTRY 1 HKEY_CURRENT_USER
//   ; comment lines start with a semicolon; blank lines are ignored
//
//   [Software]
//
//   [Software\Marrow]
//   @ REG_SZ hex:4a8f...00
//   "Counter" REG_DWORD dword:0000002a
//   "ThreadingModel" REG_SZ "Apartment"
//
//   END
//
// - A key line holds the key's full path from the hive root, components
//   separated by backslashes; "[]" stands for the root itself and is written
//   only when the root holds values. Every key has its own line, after its
//   parent's, so a key without values or subkeys still exists.
// - A value line belongs to the key line above it: name, one space, type, one
//   space, data. The name is @ for the default (unnamed) value, otherwise a
//   quoted text. The type is a REG_* name, or 0x and eight hex digits for a
//   type without a name. The data is one of
//     "text"        the text's bytes followed by one zero byte (how strings
//                   are normally stored, terminator included);
//     hex:0a1b...   the bytes, two hex digits each (hex: alone is empty data);
//     dword:0000002a  four bytes, the little-endian form of the number.
// - In names and quoted texts every byte outside 0x20..0x7e, and % and ", is
//   written %HH; in key lines the backslash is escaped too.
// - The file ends with the line END: a file cut short is damaged, not a
//   smaller hive.
//
// The reader is strict and bounded: anything else (a duplicate key or value,
// a child before its parent, a bad escape, a name too long, more keys, values
// or bytes than the limits below) makes the whole file damaged.
#ifndef ORRERY_PLATFORM_REGISTRY_HIVE_H_
#define ORRERY_PLATFORM_REGISTRY_HIVE_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orrery::platform::registry_internal {

// Limits of one hive. The names follow the registry's own limits; the counts
// and the file size bound what a hostile file can make the reader allocate.
inline constexpr size_t kMaxKeyNameBytes = 255;
inline constexpr size_t kMaxValueNameBytes = 16383;
inline constexpr size_t kMaxKeyDepth = 512;
inline constexpr size_t kMaxKeysPerHive = 100000;
inline constexpr size_t kMaxValuesPerHive = 100000;
inline constexpr size_t kMaxHiveFileBytes = size_t{8} << 20;

// Orders names the way the registry compares them: ASCII letters folded to
// upper case, other bytes as they are. Equal names under this order are the
// same key or value; the stored name keeps the case it was created with.
struct CaseInsensitiveLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};

struct StoredValue {
  uint32_t type = 0;
  std::vector<uint8_t> data;
};

struct StoredKey {
  // The default value is the one whose name is empty.
  std::map<std::string, StoredValue, CaseInsensitiveLess> values;
  std::map<std::string, std::unique_ptr<StoredKey>, CaseInsensitiveLess> subkeys;
};

// IsValidKeyName: one path component, 1..255 bytes, no backslash.
bool IsValidKeyName(std::string_view name);
// IsValidValueName: 0..16383 bytes (empty is the default value).
bool IsValidValueName(std::string_view name);

// ParseHive fills `root` (which must be empty) from `text`; false when the
// text is damaged in any way or belongs to another hive than `hive_name`.
[[nodiscard]] bool ParseHive(std::string_view text, std::string_view hive_name, StoredKey* root);

// SerializeHive writes the text form of `root`; false when the hive is beyond
// the limits above, so that nothing is written that could not be read back.
[[nodiscard]] bool SerializeHive(const StoredKey& root, std::string_view hive_name,
                                 std::string* text);

}  // namespace orrery::platform::registry_internal

#endif  // ORRERY_PLATFORM_REGISTRY_HIVE_H_
