#include "der/object_id.h"

#include <cstring>

namespace orrery {
namespace {

bool ValidFirstArcs(std::span<const uint32_t> arcs) {
  // Fewer than two arcs cannot be checked (the rule reads two) and is not
  // an identifier.
  if (arcs.size() < 2) return false;
  if (arcs[0] <= 1) return arcs[1] < 40;
  return arcs[0] == 2;
}

// The parser's limits: the system only ever parses short fixed identifiers.
constexpr size_t kMaxParsedArcs = 20;
constexpr size_t kMaxArcDigits = 8;

}  // namespace

ObjectId::ObjectId(const uint32_t* arcs_in, uint32_t count)
    : ObjectId(arcs_in == nullptr ? std::span<const uint32_t>()
                                  : std::span<const uint32_t>(arcs_in, count)) {}

ObjectId::ObjectId(std::span<const uint32_t> arcs_in) {
  if (!ValidFirstArcs(arcs_in)) {
    status = kMalformedDer;
    return;
  }
  arcs.assign(arcs_in.begin(), arcs_in.end());
}

ObjectId::ObjectId(std::initializer_list<uint32_t> arcs_in)
    : ObjectId(std::span<const uint32_t>(arcs_in.begin(), arcs_in.size())) {}

ObjectId::ObjectId(const ObjectId& parent, uint32_t arc) {
  arcs.reserve(parent.arcs.size() + 1);
  arcs.assign(parent.arcs.begin(), parent.arcs.end());
  arcs.push_back(arc);
}

void AssignKeepingArcs(ObjectId* target, const ObjectId& source) {
  if (target == nullptr || target == &source) {
    if (target != nullptr) target->status = source.status;
    return;
  }
  target->status = source.status;
  if (!source.arcs.empty()) target->arcs = source.arcs;
}

bool ObjectId::Equals(const ObjectId& other) const { return arcs == other.arcs; }

std::string FormatDottedOid(const ObjectId& oid) {
  std::string text;
  text.reserve(oid.arcs.size() * 6);
  for (size_t i = 0; i < oid.arcs.size(); ++i) {
    if (i != 0) text.push_back('.');
    // Unsigned: an arc of 2^31 or more is printed as the number it is.
    text += std::to_string(oid.arcs[i]);
  }
  return text;
}

ObjectId ParseDottedOid(std::span<const uint8_t> text) {
  ObjectId failed;
  failed.status = kMalformedDer;
  if (text.empty()) return failed;

  uint32_t arcs[kMaxParsedArcs];
  size_t count = 0;
  uint32_t value = 0;
  size_t digits = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    // The end of the text ends the last arc like a dot does.
    const bool arc_ends = i == text.size() || text[i] == '.';
    if (arc_ends) {
      // An empty arc text ("1..2", ".1", "1.") reads as 0.
      if (count == kMaxParsedArcs) return failed;
      arcs[count++] = value;
      value = 0;
      digits = 0;
      continue;
    }
    const uint8_t c = text[i];
    if (c < '0' || c > '9') return failed;
    if (++digits > kMaxArcDigits) return failed;
    value = value * 10 + (c - '0');  // at most 8 digits: no overflow
  }
  if (count < 2) return failed;
  return ObjectId(arcs, static_cast<uint32_t>(count));
}

ObjectId ParseDottedOid(std::string_view text) {
  return ParseDottedOid(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

StatusCode ParseDottedOidText(const char* text, ObjectId* target) {
  const ObjectId parsed = ParseDottedOid(std::string_view(text == nullptr ? "" : text));
  AssignKeepingArcs(target, parsed);
  return 0;
}

}  // namespace orrery
