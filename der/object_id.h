// ObjectId: an object identifier held as its arcs, with a status word, and
// its dotted decimal text in both directions.
#ifndef ORRERY_DER_OBJECT_ID_H_
#define ORRERY_DER_OBJECT_ID_H_

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status_codes.h"

namespace orrery {

class ObjectId {
 public:
  ObjectId() = default;
  // Validating construction: the first arc must be 0, 1 or 2, and below 2
  // the second arc must be below 40. Anything else (fewer than two arcs
  // included) gives status kMalformedDer and no arcs. Nothing else is
  // checked: neither the number of arcs nor their values.
  ObjectId(const uint32_t* arcs, uint32_t count);
  explicit ObjectId(std::span<const uint32_t> arcs);
  ObjectId(std::initializer_list<uint32_t> arcs);
  // Child construction: the parent's arcs followed by `arc`, status 0.
  // Nothing is validated and the parent's status is not carried; a parent
  // with an oversized arc makes a child with one.
  ObjectId(const ObjectId& parent, uint32_t arc);

  // Copies and moves replace status and arcs alike. Containers copy and
  // shift their elements by assignment (vector copy, insert, erase), so an
  // assignment that kept the destination's arcs would leave one element's
  // identifier in another's slot. The keeping rule is AssignKeepingArcs.
  ObjectId(const ObjectId& other) = default;
  ObjectId(ObjectId&& other) noexcept = default;
  ObjectId& operator=(const ObjectId& other) = default;
  ObjectId& operator=(ObjectId&& other) noexcept = default;
  ~ObjectId() = default;

  uint32_t count() const { return static_cast<uint32_t>(arcs.size()); }
  // Clear drops the arcs, the exact content and the status.
  void Clear() {
    arcs.clear();
    exact_content.clear();
    status = 0;
  }

  // has_oversized_arc: an arc of 2^32 or more was decoded (a UUID arc under
  // 2.25 takes 128 bits); `arcs` holds it cut to 32 bits and exact_content
  // holds the identifier as it was.
  bool has_oversized_arc() const { return !exact_content.empty(); }

  // Equals: same count and arcs position by position (status ignored). An
  // identifier with an oversized arc equals only one with the same content
  // octets: cut to 32 bits, its arcs could spell a known identifier
  // (2.5.29.(2^32 + 19) would read as basicConstraints).
  [[nodiscard]] bool Equals(const ObjectId& other) const;

  StatusCode status = 0;
  std::vector<uint32_t> arcs;
  // The OBJECT IDENTIFIER content octets, kept only when an arc does not
  // fit 32 bits; empty otherwise. Encoding writes them back as they are
  // and FormatDottedOid prints the arcs whole from them.
  std::vector<uint8_t> exact_content;
};

// AssignKeepingArcs: `target` takes the source's status; it takes a copy
// of the arcs (with the exact content) only when the source holds some,
// and otherwise KEEPS its own
// (a failed parse assigned into an identifier marks it failed without
// clearing it). ParseDottedOidText assigns this way.
void AssignKeepingArcs(ObjectId* target, const ObjectId& source);

// FormatDottedOid: the arcs in decimal (unsigned), separated by ".";
// an identifier without arcs gives "". An oversized arc is printed whole
// (2.25.329800735698586629295641978511506172918). Cannot fail.
[[nodiscard]] std::string FormatDottedOid(const ObjectId& oid);

// ParseDottedOid: dotted decimal text (not NUL-terminated) to an ObjectId.
// An empty arc text ("1..2", ".1.2", "1.2.") reads as 0. kMalformedDer for:
// empty text, any character other than a digit or ".", fewer than two arcs,
// more than 20 arcs, an arc text longer than 8 characters, and arcs that
// fail the validating construction.
[[nodiscard]] ObjectId ParseDottedOid(std::span<const uint8_t> text);
[[nodiscard]] ObjectId ParseDottedOid(std::string_view text);

// ParseDottedOidText: parses the NUL-terminated `text` and assigns the
// result into *target by AssignKeepingArcs (so a failed parse sets
// target->status to kMalformedDer and leaves its arcs). Always returns 0:
// failure shows only in target->status. A null text reads as "".
StatusCode ParseDottedOidText(const char* text, ObjectId* target);

}  // namespace orrery

#endif  // ORRERY_DER_OBJECT_ID_H_
