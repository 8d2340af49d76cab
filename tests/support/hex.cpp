/*
 * Converts between bytes and hex text. HexBytes parses digit pairs with optional separators,
 * HexNumber pads an odd-length integer first, and ToHex and Hex share one formatter that differs
 * only in digit case and spacing.
 */
#include "tests/support/hex.h"

#include <stdexcept>

namespace orrery::test_support {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string HexText(std::span<const uint8_t> bytes, const char* digits, bool spaced) {
  std::string text;
  // Three characters per byte is enough for the spaced form; the unspaced form uses two.
  text.reserve(3 * bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (spaced && i != 0) text.push_back(' ');
    text.push_back(digits[bytes[i] >> 4]);
    text.push_back(digits[bytes[i] & 15]);
  }
  return text;
}

}  // namespace

std::vector<uint8_t> HexBytes(std::string_view hex) {
  std::vector<uint8_t> bytes;
  bytes.reserve(hex.size() / 2);
  int high = -1;
  for (const char c : hex) {
    if (c == ' ' || c == '\t' || c == '\n' || c == ':') {
      // Breaking here leaves high set, so the check after the loop throws: "3 0" fails as an odd
      // digit.
      if (high >= 0) break;  // a separator inside a byte
      continue;
    }
    const int digit = HexDigit(c);
    if (digit < 0) throw std::runtime_error("not hex: " + std::string(hex.substr(0, 40)));
    if (high < 0) {
      high = digit;
    } else {
      bytes.push_back(static_cast<uint8_t>(high << 4 | digit));
      high = -1;
    }
  }
  if (high >= 0) throw std::runtime_error("odd hex digit: " + std::string(hex.substr(0, 40)));
  return bytes;
}

std::vector<uint8_t> HexNumber(std::string_view hex) {
  // An odd digit count gets a leading zero, e.g. "abc" becomes "0abc", which gives the bytes 0A
  // BC.
  if (hex.size() % 2 == 0) return HexBytes(hex);
  return HexBytes("0" + std::string(hex));
}

std::string ToHex(std::span<const uint8_t> bytes) {
  return HexText(bytes, "0123456789abcdef", false);
}

std::string Hex(std::span<const uint8_t> bytes) { return HexText(bytes, "0123456789ABCDEF", true); }

}  // namespace orrery::test_support
