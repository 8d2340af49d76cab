#include "certsvc/text_rendering.h"

#include <algorithm>

#include "crypto/crypto_buffer.h"
#include "der/oid_constants.h"
#include "der/text_string.h"

namespace orrery {
namespace {

struct AttributeLabel {
  const ObjectId& (*type)();
  const char* label;
};

// "S=" is serialNumber's label and "ST=" stateOrProvinceName's: the short
// forms callers have always parsed, not the usual abbreviations.
constexpr AttributeLabel kLabels[] = {
    {oid::id_at_countryName, "C="},
    {oid::id_at_organizationName, "O="},
    {oid::id_at_organizationalUnitName, "OU="},
    {oid::id_at_localityName, "L="},
    {oid::id_at_commonName, "CN="},
    {oid::id_at_serialNumber, "S="},
    {oid::id_at_stateOrProvinceName, "ST="},
    {oid::emailAddress, "E="},
};

const char* LabelOf(const ObjectId& type) {
  for (const AttributeLabel& entry : kLabels) {
    if (entry.type().Equals(type)) return entry.label;
  }
  return nullptr;
}

// AppendUpToZero appends the bytes before the first zero byte: a value is
// joined to the text as a C string, so a zero byte ends its part.
void AppendUpToZero(std::span<const uint8_t> bytes, std::string* text) {
  const auto end = std::find(bytes.begin(), bytes.end(), uint8_t{0});
  text->append(bytes.begin(), end);
}

void AppendLabelled(std::string_view label, std::span<const uint8_t> value, std::string* text) {
  text->append(label);
  AppendUpToZero(value, text);
  text->push_back(',');
}

}  // namespace

std::string SerialToHexText(const BigInteger& serial) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const CryptoBuffer image = serial.ToMinimalBytes();
  std::span<const uint8_t> bytes = image.span();
  // The image of a non-negative number never starts with 00 unless it is
  // the single byte of zero; the loop keeps the one byte all the same.
  while (bytes.size() > 1 && bytes.front() == 0) bytes = bytes.subspan(1);
  std::string text;
  text.reserve(2 * bytes.size());
  for (const uint8_t byte : bytes) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 15]);
  }
  if (text.empty()) text = "00";
  return text;
}

std::string CollapseSpaces(std::span<const uint8_t> characters) {
  // Every character counts, a zero byte included: the value is cut at its
  // zero byte only when it is appended, after the spaces are collapsed, so
  // "AB \0 CD" keeps the space before the zero byte.
  std::string result;
  result.reserve(characters.size());
  bool pending_space = false;
  for (const uint8_t c : characters) {
    if (c == ' ') {
      // Leading spaces are dropped; an inner run is kept as one space,
      // written only when another character follows it.
      pending_space = !result.empty();
      continue;
    }
    if (pending_space) {
      result.push_back(' ');
      pending_space = false;
    }
    result.push_back(static_cast<char>(c));
  }
  return result;
}

StatusCode AppendAttributeText(std::span<const uint8_t> value, std::string_view label,
                               std::string* text) {
  if (value.empty()) return 0;
  switch (value[0]) {
    case kTagPrintableString: {
      const TextString characters = DecodePrintableString(value);
      if (characters.status != 0) return characters.status;
      const std::string collapsed = CollapseSpaces(characters.span());
      AppendLabelled(label, {reinterpret_cast<const uint8_t*>(collapsed.data()), collapsed.size()},
                     text);
      return 0;
    }
    case kTagUtf8String: {
      const TextString utf8 = DecodeUTF8String(value);
      if (utf8.status != 0) return utf8.status;
      const WideTextString wide = Utf8ToUcs2(utf8);
      if (wide.status != 0) return wide.status;
      const TextString big5 = Ucs2ToBig5(wide);
      if (big5.status != 0) return big5.status;
      AppendLabelled(label, big5.span(), text);
      return 0;
    }
    case kTagBmpString: {
      const WideTextString wide = DecodeBMPString(value);
      if (wide.status != 0) return wide.status;
      const TextString big5 = Ucs2ToBig5(wide);
      if (big5.status != 0) return big5.status;
      AppendLabelled(label, big5.span(), text);
      return 0;
    }
    case kTagTeletexString: {
      const TextString content = DecodeTeletexString(value);
      if (content.status != 0) return content.status;
      AppendLabelled(label, content.span(), text);
      return 0;
    }
    default:
      // IA5String (the usual form of an e-mail address), UniversalString
      // and every other type are not displayed.
      return 0;
  }
}

std::string NameToText(const Name& name) {
  std::string text;
  if (!name.rdnSequence.has_value()) return text;
  for (const RelativeDistinguishedName& rdn : name.rdnSequence->rdns) {
    for (const AttributeTypeAndValue& pair : rdn.members) {
      const char* label = LabelOf(pair.type);
      if (label == nullptr) continue;
      // A value that cannot be decoded or converted is left out; the rest
      // of the name is still shown.
      (void)AppendAttributeText(pair.value.span(), label, &text);
    }
  }
  if (!text.empty()) text.pop_back();  // the "," after the last attribute
  return text;
}

}  // namespace orrery
