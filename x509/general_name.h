// General names: the GeneralName choice, OtherName, EDIPartyName, the
// GeneralNames list, their DER decoders, and the subject alternative names
// of a certificate. There are no encoders for these values.
#ifndef ORRERY_X509_GENERAL_NAME_H_
#define ORRERY_X509_GENERAL_NAME_H_

#include <cstdint>
#include <span>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "crypto/crypto_buffer.h"
#include "der/byte_string.h"
#include "der/name.h"
#include "der/object_id.h"
#include "der/text_string.h"
#include "platform/status_codes.h"
#include "x509/extensions.h"

namespace orrery {

// OtherName ::= SEQUENCE { type-id OBJECT IDENTIFIER, value [0] EXPLICIT ANY }
struct OtherName {
  StatusCode status = 0;
  ObjectId typeId;
  // The complete element inside the [0] tag, undecoded.
  ByteString value;
};

// EDIPartyName ::= SEQUENCE { nameAssigner [0] DirectoryString OPTIONAL,
//                             partyName [1] DirectoryString }
struct EDIPartyName {
  // SetNameAssigner: stores a copy and sets hasNameAssigner.
  void SetNameAssigner(const DirectoryString& value) {
    nameAssigner = value;
    hasNameAssigner = 1;
  }

  StatusCode status = 0;
  uint32_t hasNameAssigner = 0;
  DirectoryString nameAssigner;
  DirectoryString partyName;
};

// GeneralName: the CHOICE of nine alternatives. `kind` is the context tag
// number of the alternative `value` holds:
//   0 otherName                  OtherName
//   1 rfc822Name                 TextString (the IA5String's characters)
//   2 dNSName                    TextString
//   3 x400Address                ByteString (the whole element, tag A3
//                                written as 30)
//   4 directoryName              Name
//   5 ediPartyName               EDIPartyName
//   6 uniformResourceIdentifier  TextString
//   7 iPAddress                  CryptoBuffer (the address octets)
//   8 registeredID               ObjectId
// A new GeneralName has kind 0 and no value; so does one decoded from an
// element of any other tag: consumers must allow a kind-0 entry without a
// value. Each setter replaces the alternative held and sets `kind`.
struct GeneralName {
  static constexpr uint32_t kOtherName = 0;
  static constexpr uint32_t kRfc822Name = 1;
  static constexpr uint32_t kDNSName = 2;
  static constexpr uint32_t kX400Address = 3;
  static constexpr uint32_t kDirectoryName = 4;
  static constexpr uint32_t kEdiPartyName = 5;
  static constexpr uint32_t kUniformResourceIdentifier = 6;
  static constexpr uint32_t kIPAddress = 7;
  static constexpr uint32_t kRegisteredID = 8;

  using Value = std::variant<std::monostate, OtherName, TextString, ByteString, Name, EDIPartyName,
                             CryptoBuffer, ObjectId>;

  void SetOtherName(OtherName name) { Set(kOtherName, std::move(name)); }
  void SetRfc822Name(TextString text) { Set(kRfc822Name, std::move(text)); }
  void SetDNSName(TextString text) { Set(kDNSName, std::move(text)); }
  void SetX400Address(ByteString address) { Set(kX400Address, std::move(address)); }
  void SetDirectoryName(Name name) { Set(kDirectoryName, std::move(name)); }
  void SetEdiPartyName(EDIPartyName name) { Set(kEdiPartyName, std::move(name)); }
  void SetUniformResourceIdentifier(TextString text) {
    Set(kUniformResourceIdentifier, std::move(text));
  }
  void SetIPAddress(CryptoBuffer address) { Set(kIPAddress, std::move(address)); }
  void SetRegisteredID(ObjectId id) { Set(kRegisteredID, std::move(id)); }

  bool hasValue() const { return !std::holds_alternative<std::monostate>(value); }
  // The alternative of the kind named, or nullptr when another is held.
  // text() serves kinds 1, 2 and 6.
  const OtherName* otherName() const { return std::get_if<OtherName>(&value); }
  const TextString* text() const { return std::get_if<TextString>(&value); }
  const ByteString* x400Address() const { return std::get_if<ByteString>(&value); }
  const Name* directoryName() const { return std::get_if<Name>(&value); }
  const EDIPartyName* ediPartyName() const { return std::get_if<EDIPartyName>(&value); }
  const CryptoBuffer* iPAddress() const { return std::get_if<CryptoBuffer>(&value); }
  const ObjectId* registeredID() const { return std::get_if<ObjectId>(&value); }

  StatusCode status = 0;
  uint32_t kind = 0;
  Value value;

 private:
  // The alternative held is released first, then the new one stored.
  template <typename T>
  void Set(uint32_t new_kind, T&& alternative) {
    value.emplace<std::decay_t<T>>(std::forward<T>(alternative));
    kind = new_kind;
  }
};

// GeneralNames ::= SEQUENCE OF GeneralName, in input order.
struct GeneralNames {
  void Append(const GeneralName& item) { items.push_back(item); }
  void Append(GeneralName&& item) { items.push_back(std::move(item)); }

  StatusCode status = 0;
  std::vector<GeneralName> items;
};

// DecodeGeneralName: one GeneralName element, by its identifier octet:
//   81 82 86  the characters of the IA5String (kinds 1, 2, 6)
//   87        the octets of the OCTET STRING (kind 7)
//   88        the object identifier (kind 8)
//   A3        the element with its identifier written as 30 (kind 3)
//   A4        the Name inside the explicit tag (kind 4)
//   A5        DecodeEDIPartyName of the element as a SEQUENCE (kind 5); the
//             EDIPartyName keeps its own status
//   A0        DecodeOtherName of the element as a SEQUENCE (the [0]
//             IMPLICIT form), else of its content (the [0] EXPLICIT form
//             around a SEQUENCE) (kind 0)
//   other     no value, kind 0, status 0
// Bytes after the element are ignored. Status: kMalformedDer for an empty
// item or an element running past it; the failure of the alternative's
// decoder (the second one for A0), in which case no alternative is set.
[[nodiscard]] GeneralName DecodeGeneralName(std::span<const uint8_t> item);

// DecodeGeneralNames: a SEQUENCE OF GeneralName. The first failure (the
// list's kMalformedDer, or an item's status) ends decoding and becomes the
// list's status; the items before it stay.
[[nodiscard]] GeneralNames DecodeGeneralNames(std::span<const uint8_t> item);

// DecodeOtherName: SEQUENCE { OBJECT IDENTIFIER, element }, the second kept
// as the content of whatever tag it has. kMalformedDer for: not a
// SEQUENCE, a missing or malformed identifier, a missing value, an element
// running past the input.
[[nodiscard]] OtherName DecodeOtherName(std::span<const uint8_t> item);

// DecodeEDIPartyName: the optional [0] and the [1] DirectoryStrings. The
// statuses of the DirectoryString decodings stay in those values.
// kMalformedDer for: not a SEQUENCE, no [1] where it belongs, an element
// running past the input.
[[nodiscard]] EDIPartyName DecodeEDIPartyName(std::span<const uint8_t> item);

// GetSubjectAltNames: DecodeGeneralNames of the value of the first
// subjectAltName extension (2.5.29.17); without one, an empty list with
// status kNoSubjectAltName.
[[nodiscard]] GeneralNames GetSubjectAltNames(const Extensions& extensions);

}  // namespace orrery

#endif  // ORRERY_X509_GENERAL_NAME_H_
