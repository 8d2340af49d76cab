#include "x509/general_name.h"

#include "der/der_primitives.h"
#include "der/der_reader.h"
#include "der/oid_constants.h"
#include "der/sequence_of.h"

namespace orrery {
namespace {

// GeneralName identifier octets.
inline constexpr uint8_t kTagOtherName = 0xA0;      // [0] IMPLICIT SEQUENCE
inline constexpr uint8_t kTagRfc822Name = 0x81;     // [1] IMPLICIT IA5String
inline constexpr uint8_t kTagDNSName = 0x82;        // [2] IMPLICIT IA5String
inline constexpr uint8_t kTagX400Address = 0xA3;    // [3] IMPLICIT SEQUENCE
inline constexpr uint8_t kTagDirectoryName = 0xA4;  // [4] EXPLICIT Name
inline constexpr uint8_t kTagEdiPartyName = 0xA5;   // [5] IMPLICIT SEQUENCE
inline constexpr uint8_t kTagUri = 0x86;            // [6] IMPLICIT IA5String
inline constexpr uint8_t kTagIPAddress = 0x87;      // [7] IMPLICIT OCTET STRING
inline constexpr uint8_t kTagRegisteredID = 0x88;   // [8] IMPLICIT OBJECT IDENTIFIER
// EDIPartyName field tags.
inline constexpr uint8_t kTagNameAssigner = 0xA0;  // [0] EXPLICIT DirectoryString
inline constexpr uint8_t kTagPartyName = 0xA1;     // [1] EXPLICIT DirectoryString

// A copy of an IMPLICIT-tagged element under the universal identifier
// `tag`, for the standard decoder of that type.
ByteString Retagged(std::span<const uint8_t> element, uint8_t tag) {
  const uint8_t constructed = (tag & 0x20) != 0 ? 1 : 0;
  return RetagImplicit(kClassUniversal, constructed, tag & 0x1F, ByteString(element));
}

}  // namespace

OtherName DecodeOtherName(std::span<const uint8_t> item) {
  OtherName out;
  // OtherName ::= SEQUENCE {
  const DerView content = SequenceContentView(item);
  if (content.status != 0) {
    out.status = content.status;
    return out;
  }
  DerReader reader(content.bytes);
  //   type-id OBJECT IDENTIFIER,
  const DerElement type_id = reader.ReadElement();
  if (type_id.status != 0) {
    out.status = type_id.status;
    return out;
  }
  out.typeId = DecodeObjectId(type_id.element);
  if (out.typeId.status != 0) {
    out.status = out.typeId.status;
    return out;
  }
  //   value [0] EXPLICIT ANY DEFINED BY type-id }
  const DerElement value = reader.ReadElement();
  if (value.status != 0) {
    out.status = value.status;
    return out;
  }
  const DerView inner = ItemContentView(value.element);
  if (inner.status != 0) {
    out.status = inner.status;
    return out;
  }
  out.value = ByteString(inner.bytes);
  return out;
}

EDIPartyName DecodeEDIPartyName(std::span<const uint8_t> item) {
  EDIPartyName out;
  // EDIPartyName ::= SEQUENCE {
  const DerView content = SequenceContentView(item);
  if (content.status != 0) {
    out.status = content.status;
    return out;
  }
  DerReader reader(content.bytes);
  DerElement element = reader.ReadElement();
  if (element.status != 0) {
    out.status = element.status;
    return out;
  }
  //   nameAssigner [0] DirectoryString OPTIONAL,
  if (element.tag == kTagNameAssigner) {
    const DerView name_assigner = ItemContentView(element.element);
    if (name_assigner.status != 0) {
      out.status = name_assigner.status;
      return out;
    }
    // The DirectoryString keeps its own status.
    out.SetNameAssigner(DecodeDirectoryString(name_assigner.bytes));
    element = reader.ReadElement();
    if (element.status != 0) {
      out.status = element.status;
      return out;
    }
  }
  //   partyName [1] DirectoryString }
  if (element.tag != kTagPartyName) {
    out.status = kMalformedDer;
    return out;
  }
  const DerView party_name = ItemContentView(element.element);
  if (party_name.status != 0) {
    out.status = party_name.status;
    return out;
  }
  out.partyName = DecodeDirectoryString(party_name.bytes);
  return out;
}

GeneralName DecodeGeneralName(std::span<const uint8_t> item) {
  GeneralName out;
  DerReader reader(item);
  const DerElement element = reader.ReadElement();
  if (element.status != 0) {
    out.status = element.status;
    return out;
  }
  switch (element.tag) {
    //   rfc822Name [1] IA5String, dNSName [2] IA5String,
    //   uniformResourceIdentifier [6] IA5String,
    case kTagRfc822Name:
    case kTagDNSName:
    case kTagUri: {
      TextString text = DecodeIA5String(Retagged(element.element, kTagIa5String));
      if (text.status != 0) {
        out.status = text.status;
        return out;
      }
      if (element.tag == kTagRfc822Name) {
        out.SetRfc822Name(std::move(text));
      } else if (element.tag == kTagDNSName) {
        out.SetDNSName(std::move(text));
      } else {
        out.SetUniformResourceIdentifier(std::move(text));
      }
      return out;
    }
    //   iPAddress [7] OCTET STRING,
    case kTagIPAddress: {
      CryptoBuffer address = DecodeOctetString(Retagged(element.element, kTagOctetString));
      if (address.status != 0) {
        out.status = address.status;
        return out;
      }
      out.SetIPAddress(std::move(address));
      return out;
    }
    //   registeredID [8] OBJECT IDENTIFIER }
    case kTagRegisteredID: {
      ObjectId id = DecodeObjectId(Retagged(element.element, kTagObjectId));
      if (id.status != 0) {
        out.status = id.status;
        return out;
      }
      out.SetRegisteredID(std::move(id));
      return out;
    }
    //   x400Address [3] ORAddress,
    case kTagX400Address:
      // Kept undecoded, as the SEQUENCE it is.
      out.SetX400Address(Retagged(element.element, kTagSequence));
      return out;
    //   directoryName [4] Name,
    case kTagDirectoryName: {
      const DerView inner = ItemContentView(element.element);
      if (inner.status != 0) {
        out.status = inner.status;
        return out;
      }
      Name name = DecodeName(inner.bytes);
      if (name.status != 0) {
        out.status = name.status;
        return out;
      }
      out.SetDirectoryName(std::move(name));
      return out;
    }
    //   ediPartyName [5] EDIPartyName,
    case kTagEdiPartyName:
      // The EDIPartyName keeps its own status.
      out.SetEdiPartyName(DecodeEDIPartyName(Retagged(element.element, kTagSequence).span()));
      return out;
    // GeneralName ::= CHOICE { otherName [0] OtherName,
    case kTagOtherName: {
      // Written by most as [0] IMPLICIT (A0 holding the identifier and the
      // value); some write [0] EXPLICIT around a whole SEQUENCE.
      OtherName other = DecodeOtherName(Retagged(element.element, kTagSequence).span());
      if (other.status != 0) {
        const DerView inner = ItemContentView(element.element);
        if (inner.status != 0) {
          out.status = inner.status;
          return out;
        }
        other = DecodeOtherName(inner.bytes);
      }
      if (other.status != 0) {
        out.status = other.status;
        return out;
      }
      out.SetOtherName(std::move(other));
      return out;
    }
    default:
      // Any other identifier is no failure: an entry without a value.
      return out;
  }
}

GeneralNames DecodeGeneralNames(std::span<const uint8_t> item) {
  GeneralNames out;
  // GeneralNames ::= SEQUENCE SIZE (1..MAX) OF GeneralName
  out.status = DecodeSequenceOf(SequenceContentView(item), &out.items,
                                [](std::span<const uint8_t> element, GeneralName* name) {
                                  *name = DecodeGeneralName(element);
                                  return name->status;
                                });
  return out;
}

GeneralNames GetSubjectAltNames(const Extensions& extensions) {
  const Extension* extension = LookupExtension(extensions, oid::id_ce_subjectAltName());
  if (extension == nullptr) {
    GeneralNames missing;
    missing.status = kNoSubjectAltName;
    return missing;
  }
  return DecodeGeneralNames(extension->extnValue);
}

}  // namespace orrery
