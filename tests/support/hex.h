// Hexadecimal in and out, for test inputs and failure messages.
#ifndef ORRERY_TESTS_SUPPORT_HEX_H_
#define ORRERY_TESTS_SUPPORT_HEX_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orrery::test_support {

// HexBytes: the bytes of a hex text such as "30 03 02 01 05" or
// "300302" (either case; spaces, tabs, newlines and colons may separate
// bytes). Throws std::runtime_error on anything else, so a mistyped input
// fails its test loudly.
std::vector<uint8_t> HexBytes(std::string_view hex);

// HexNumber: the bytes of a hex integer as the vector files write them (an
// odd digit count allowed, as in the CAVP files and the legacy JSON).
std::vector<uint8_t> HexNumber(std::string_view hex);

// Bytes: HexBytes, the name the DER tests read best with.
inline std::vector<uint8_t> Bytes(std::string_view hex) { return HexBytes(hex); }

// ToHex: lower-case hex without separators, the form of the vector files.
std::string ToHex(std::span<const uint8_t> bytes);

// Hex: upper-case hex, one space between bytes ("" for none), the form of
// the DER tests' expectations.
std::string Hex(std::span<const uint8_t> bytes);

}  // namespace orrery::test_support

#endif  // ORRERY_TESTS_SUPPORT_HEX_H_
