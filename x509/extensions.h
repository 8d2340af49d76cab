// X.509 extensions: Extension, the Extensions list, their DER codecs and
// the lookup by object identifier.
//
// Extension values stay undecoded (the DER inside the OCTET STRING); the
// two that the system interprets are decoded on demand by general_name.h
// and directory_attributes.h.
#ifndef ORRERY_X509_EXTENSIONS_H_
#define ORRERY_X509_EXTENSIONS_H_

#include <cstdint>
#include <span>
#include <vector>

#include "crypto/crypto_buffer.h"
#include "der/byte_string.h"
#include "der/object_id.h"
#include "platform/status_codes.h"

namespace orrery {

class DerWriter;
class EncodingPlan;

// Extension ::= SEQUENCE { extnID OBJECT IDENTIFIER,
//                          critical BOOLEAN DEFAULT FALSE,
//                          extnValue OCTET STRING }
struct Extension {
  StatusCode status = 0;
  // critical: 1 when the extension is critical. The encoder writes the
  // BOOLEAN only when it is non-zero, so an explicit FALSE in the input
  // (not DER) is not written back.
  uint32_t critical = 0;
  ObjectId extnID;
  // criticalValue: the BOOLEAN as decoded (0 or 1); written as FF when
  // non-zero, 00 otherwise. Decoding sets it together with `critical`.
  uint8_t criticalValue = 0;
  // The content octets of the OCTET STRING: the DER of the value.
  CryptoBuffer extnValue;
};

// Extensions ::= SEQUENCE OF Extension, in input order.
struct Extensions {
  // Append stores a copy at the end.
  void Append(const Extension& item) { items.push_back(item); }
  void Append(Extension&& item) { items.push_back(std::move(item)); }

  StatusCode status = 0;
  std::vector<Extension> items;
};

// DecodeExtension: one Extension element. The BOOLEAN, when present, is
// true when its first content octet is non-zero (its length is not
// checked); elements after the OCTET STRING are ignored. kMalformedDer
// for: not a SEQUENCE, no or a malformed object identifier, a BOOLEAN
// without a content octet, no OCTET STRING (or another element in its
// place), an element running past the input.
[[nodiscard]] Extension DecodeExtension(std::span<const uint8_t> item);

// EncodeExtension: SEQUENCE { extnID, [BOOLEAN when critical], extnValue }.
[[nodiscard]] ByteString EncodeExtension(const Extension& value);

// DecodeExtensions: the extensions of a SEQUENCE OF Extension, in order.
// The first failure (kMalformedDer for the list itself or an element
// running past it, or an item's status) ends decoding and becomes the
// list's status; the items decoded before it stay.
[[nodiscard]] Extensions DecodeExtensions(std::span<const uint8_t> item);

// EncodeExtensions: the items in order inside a SEQUENCE (30 00 for none).
[[nodiscard]] ByteString EncodeExtensions(const Extensions& value);

// EncodedSize / Write (der/der_writer.h): the same bytes, for the
// certificate's encoder.
[[nodiscard]] uint64_t EncodedSize(const Extension& value, EncodingPlan* plan);
void Write(const Extension& value, EncodingPlan* plan, DerWriter* writer);
[[nodiscard]] uint64_t EncodedSize(const Extensions& value, EncodingPlan* plan);
void Write(const Extensions& value, EncodingPlan* plan, DerWriter* writer);

// FindExtension: a copy of the first item whose extnID equals `extn_id`;
// without one, an Extension in its initial state with status
// kExtensionNotFound. The list's own status is not looked at.
[[nodiscard]] Extension FindExtension(const Extensions& extensions, const ObjectId& extn_id);

// LookupExtension: the same first item without copying it; nullptr when
// there is none.
[[nodiscard]] const Extension* LookupExtension(const Extensions& extensions,
                                               const ObjectId& extn_id);

}  // namespace orrery

#endif  // ORRERY_X509_EXTENSIONS_H_
