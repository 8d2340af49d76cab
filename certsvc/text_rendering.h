// Display texts of a certificate's serial number and names.
//
// The texts are 8-bit ANSI texts. Name values held as UTF8String or
// BMPString are written in Big5, so that they come out right once the
// component converts them through an ANSI code page that is Big5. A text is
// as long as its content: nothing is cut to a fixed buffer size.
//
// The name text is assembled as C strings are: every value contributes its
// bytes up to its first zero byte. That is also how a character that the
// Big5 table lacks (written as 00 00) ends the value it stands in. The
// texts returned here therefore never hold a zero byte.
#ifndef ORRERY_CERTSVC_TEXT_RENDERING_H_
#define ORRERY_CERTSVC_TEXT_RENDERING_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "crypto/big_integer.h"
#include "der/name.h"
#include "platform/status_codes.h"

namespace orrery {

// SerialToHexText: the serial number's shortest big-endian image (leading
// zero bytes dropped, at least one byte kept) as upper-case hexadecimal
// digits without separators: 00 8F 01 gives "8F01", zero gives "00".
// Cannot fail.
[[nodiscard]] std::string SerialToHexText(const BigInteger& serial);

// NameToText: the labelled attributes of the name in certificate order
// (inside a relative distinguished name, in stored order), each followed
// by ",", with the last "," removed: "C=TW,O=Example Org,CN=Alice".
// Labels: C O OU L CN S (serialNumber) ST E (PKCS #9 emailAddress); an
// attribute of any other type adds nothing, and so does a value that
// AppendAttributeText refuses. An empty name gives "". Cannot fail.
[[nodiscard]] std::string NameToText(const Name& name);

// AppendAttributeText: appends `label`, the display form of one attribute
// value (its whole DER element) and "," to *text, by the value's tag:
//   13 PrintableString  the characters with spaces collapsed (CollapseSpaces)
//   0C UTF8String       converted to UCS-2 and then to Big5
//   1E BMPString        converted to Big5
//   14 TeletexString    the content bytes as they are
// The value's part ends at its first zero byte (for a PrintableString, of
// the collapsed characters). Any other tag (IA5String,
// UniversalString, ...) or an empty element appends nothing and gives 0.
// Values are not escaped: a "," or "=" inside a value is copied as it is.
// Statuses: the string decoder's kMalformedDer, or kUtf8Invalid for a
// UTF8String that is not UTF-8; on failure nothing is appended, not even
// the label.
[[nodiscard]] StatusCode AppendAttributeText(std::span<const uint8_t> value, std::string_view label,
                                             std::string* text);

// CollapseSpaces: the characters with spaces (0x20) dropped before the
// first other character and after the last, and every inner run of spaces
// made one space; other characters, zero bytes included, pass unchanged
// (AppendAttributeText cuts the result at its first zero byte, so
// "AB \0 CD" shows as "AB "). Cannot fail.
[[nodiscard]] std::string CollapseSpaces(std::span<const uint8_t> characters);

}  // namespace orrery

#endif  // ORRERY_CERTSVC_TEXT_RENDERING_H_
