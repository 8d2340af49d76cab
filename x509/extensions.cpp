#include "x509/extensions.h"

#include "der/der_primitives.h"
#include "der/der_reader.h"
#include "der/der_writer.h"
#include "der/sequence_of.h"
#include "x509/x509_internal.h"

namespace orrery {

Extension DecodeExtension(std::span<const uint8_t> item) {
  Extension out;
  // Extension ::= SEQUENCE {
  const DerView content = SequenceContentView(item);
  if (content.status != 0) {
    out.status = content.status;
    return out;
  }
  DerReader reader(content.bytes);
  //   extnID OBJECT IDENTIFIER,
  const DerElement extn_id = reader.ReadElement();
  if (extn_id.status != 0) {
    out.status = extn_id.status;
    return out;
  }
  out.extnID = DecodeObjectId(extn_id.element);
  if (out.extnID.status != 0) {
    out.status = out.extnID.status;
    return out;
  }
  DerElement element = reader.ReadElement();
  if (element.status != 0) {
    out.status = element.status;
    return out;
  }
  //   critical BOOLEAN DEFAULT FALSE,
  if (element.tag == kTagBoolean) {
    StatusCode boolean_status = 0;
    const bool critical = DecodeBoolean(element.element, &boolean_status);
    if (boolean_status != 0) {
      out.status = boolean_status;
      return out;
    }
    out.critical = critical ? 1 : 0;
    out.criticalValue = critical ? 1 : 0;
    element = reader.ReadElement();
    if (element.status != 0) {
      out.status = element.status;
      return out;
    }
  }
  //   extnValue OCTET STRING }
  const DerView value = DecodeOctetStringView(element.element);
  if (value.status != 0) {
    out.status = value.status;
    return out;
  }
  out.extnValue = CryptoBuffer(value.bytes);
  // Elements after the OCTET STRING are ignored.
  return out;
}

Extensions DecodeExtensions(std::span<const uint8_t> item) {
  Extensions out;
  // Extensions ::= SEQUENCE OF Extension
  out.status = DecodeSequenceOf(SequenceContentView(item), &out.items,
                                [](std::span<const uint8_t> element, Extension* extension) {
                                  *extension = DecodeExtension(element);
                                  return extension->status;
                                });
  return out;
}

// Extension ::= SEQUENCE { extnID, critical BOOLEAN DEFAULT FALSE,
//                          extnValue OCTET STRING }
//
// No plan slot: like an algorithm identifier's, the content size is a few
// lengths added up again while writing, and the item is written whole
// into room reserved for it. The helpers are inline so that the list's two
// passes walk its items without a call per item.
namespace {

inline uint64_t ContentSize(const Extension& value) {
  return EncodedSize(value.extnID, nullptr) + (value.critical != 0 ? ItemSize(1) : 0) +
         ItemSize(value.extnValue.length());
}

inline void WriteExtension(const Extension& value, DerWriter* writer) {
  const uint64_t content = ContentSize(value);
  writer->WriteInPlace(ItemSize(content), [&value, content](uint8_t* out) {
    out = PutObjectId(PutHeader(out, kTagSequence, content), value.extnID);
    // DEFAULT FALSE: the BOOLEAN is written only for a critical extension.
    if (value.critical != 0) out = PutBoolean(out, value.criticalValue != 0);
    out = PutHeader(out, kTagOctetString, value.extnValue.length());
    return PutBytes(out, value.extnValue.span());
  });
}

}  // namespace

uint64_t EncodedSize(const Extension& value, EncodingPlan*) { return ItemSize(ContentSize(value)); }

void Write(const Extension& value, EncodingPlan*, DerWriter* writer) {
  WriteExtension(value, writer);
}

// Extensions ::= SEQUENCE OF Extension
uint64_t EncodedSize(const Extensions& value, EncodingPlan* plan) {
  const size_t slot = plan->Open();
  uint64_t content = 0;
  for (const Extension& item : value.items) content += ItemSize(ContentSize(item));
  return plan->Close(slot, content);
}

void Write(const Extensions& value, EncodingPlan* plan, DerWriter* writer) {
  writer->WriteHeader(kTagSequence, plan->Next());
  for (const Extension& item : value.items) WriteExtension(item, writer);
}

ByteString EncodeExtension(const Extension& value) { return EncodeDer(value); }

ByteString EncodeExtensions(const Extensions& value) { return EncodeDer(value); }

const Extension* LookupExtension(const Extensions& extensions, const ObjectId& extn_id) {
  for (const Extension& item : extensions.items) {
    if (item.extnID.Equals(extn_id)) return &item;
  }
  return nullptr;
}

Extension FindExtension(const Extensions& extensions, const ObjectId& extn_id) {
  const Extension* found = LookupExtension(extensions, extn_id);
  if (found != nullptr) return *found;
  Extension missing;
  missing.status = kExtensionNotFound;
  return missing;
}

}  // namespace orrery
