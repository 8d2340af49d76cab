#include "tests/support/der.h"

namespace orrery::test_support {

std::vector<uint8_t> Tlv(uint8_t tag, std::span<const uint8_t> content, LengthForm form) {
  std::vector<uint8_t> out = {tag};
  const size_t length = content.size();
  if (form == LengthForm::kShortest && length < 0x80) {
    out.push_back(static_cast<uint8_t>(length));
  } else {
    int bytes = 4;
    if (form == LengthForm::kShortest) {
      bytes = 1;
      while (bytes < 8 && (length >> (8 * bytes)) != 0) ++bytes;
    }
    out.push_back(static_cast<uint8_t>(0x80 | bytes));
    for (int i = bytes; i-- > 0;) out.push_back(static_cast<uint8_t>(length >> (8 * i)));
  }
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

std::vector<uint8_t> Tlv(uint8_t tag, std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> content;
  for (const std::vector<uint8_t>& part : parts)
    content.insert(content.end(), part.begin(), part.end());
  return Tlv(tag, content);
}

}  // namespace orrery::test_support
