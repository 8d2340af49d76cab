#include "der/object_id.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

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

// AppendBase128 writes one subidentifier as OBJECT IDENTIFIER content.
void AppendBase128(uint32_t value, std::vector<uint8_t>* out) {
  int shift = 28;
  while (shift > 0 && (value >> shift) == 0) shift -= 7;
  for (; shift > 0; shift -= 7) out->push_back(static_cast<uint8_t>(0x80 | (value >> shift)));
  out->push_back(static_cast<uint8_t>(value & 0x7F));
}

// Decimal: a number of any size, in base 10^9 limbs, least significant
// first; no limbs is zero.
using Decimal = std::vector<uint32_t>;
constexpr uint32_t kDecimalBase = 1000000000;

// ArcValue: the number that an arc's base-128 octets spell, taken four
// septets at a time.
Decimal ArcValue(std::span<const uint8_t> septets) {
  Decimal number;
  for (size_t at = 0; at < septets.size(); at += 4) {
    const size_t count = std::min<size_t>(4, septets.size() - at);
    uint64_t carry = 0;
    for (size_t i = 0; i < count; ++i) carry = (carry << 7) | (septets[at + i] & 0x7f);
    const uint64_t factor = uint64_t{1} << (7 * count);
    for (uint32_t& limb : number) {
      const uint64_t value = limb * factor + carry;  // below 2^58 + 2^28
      limb = static_cast<uint32_t>(value % kDecimalBase);
      carry = value / kDecimalBase;
    }
    for (; carry != 0; carry /= kDecimalBase) {
      number.push_back(static_cast<uint32_t>(carry % kDecimalBase));
    }
  }
  return number;
}

// Subtract takes `small` (below the base) from a number at least as large.
void Subtract(Decimal* number, uint32_t small) {
  uint32_t borrow = small;
  for (size_t i = 0; borrow != 0 && i < number->size(); ++i) {
    uint32_t& limb = (*number)[i];
    const bool under = limb < borrow;
    limb = under ? limb + kDecimalBase - borrow : limb - borrow;
    borrow = under ? 1 : 0;
  }
  while (!number->empty() && number->back() == 0) number->pop_back();
}

std::string DecimalText(const Decimal& number) {
  if (number.empty()) return "0";
  std::string text = std::to_string(number.back());
  for (size_t i = number.size() - 1; i-- > 0;) {
    const std::string limb = std::to_string(number[i]);
    text.append(9 - limb.size(), '0');
    text += limb;
  }
  return text;
}

}  // namespace

std::optional<std::string> DottedOidText(std::span<const uint8_t> content) {
  std::string text;
  size_t start = 0;
  for (size_t i = 0; i < content.size(); ++i) {
    if (content[i] & 0x80) continue;
    const std::span<const uint8_t> arc = content.subspan(start, i + 1 - start);
    if (arc.size() > kLongestDottedArc) return std::nullopt;
    Decimal value = ArcValue(arc);
    if (start != 0) {
      text += '.';
      text += DecimalText(value);
    } else if (value.size() <= 1 && (value.empty() || value[0] < 80)) {
      // The first subidentifier v holds two arcs: v / 40 and v mod 40
      // below 80, else 2 and v - 80.
      const uint32_t v = value.empty() ? 0 : value[0];
      text = std::to_string(v / 40) + "." + std::to_string(v % 40);
    } else {
      Subtract(&value, 80);
      text = "2." + DecimalText(value);
    }
    start = i + 1;
  }
  return text;
}

// ----------------------------------------------------------- ObjectIdArcs

void ObjectIdArcs::reserve(size_t count) {
  if (count <= capacity_) return;
  // Arcs past 2^32 - 1 cannot be counted: such a request is a fault.
  if (count > UINT32_MAX) throw std::length_error("ObjectIdArcs::reserve");
  auto* grown = new uint32_t[count];
  std::copy(begin(), end(), grown);
  if (OnHeap()) delete[] heap_;
  heap_ = grown;
  capacity_ = static_cast<uint32_t>(count);
}

void ObjectIdArcs::assign(const uint32_t* first, const uint32_t* last) {
  const auto count = static_cast<size_t>(last - first);
  size_ = 0;
  reserve(count);
  std::copy(first, last, Arcs());
  size_ = static_cast<uint32_t>(count);
  KeepContent();
}

void ObjectIdArcs::CopyFrom(const ObjectIdArcs& other) {
  if (!OnHeap() && !other.OnHeap()) {
    std::memcpy(inline_, other.inline_, sizeof(inline_));
  } else {
    size_ = 0;
    reserve(other.size_);
    std::copy(other.begin(), other.end(), Arcs());
  }
  size_ = other.size_;
  content_size_ = other.content_size_;
  std::memcpy(content_, other.content_, sizeof(content_));
}

void ObjectIdArcs::KeepContent() {
  content_size_ = 0;
  if (size_ == 0) return;
  // As the encoder writes them: the first two arcs as 40 * a0 + a1 in 64
  // bits (a lone arc as 40 * a0), then each further arc, base 128.
  const uint32_t* arcs = Arcs();
  uint8_t octets[kInlineContent];
  size_t used = 0;
  auto put = [&octets, &used](uint64_t value) {
    size_t groups = 1;
    while (groups < 10 && (value >> (7 * groups)) != 0) ++groups;
    if (used + groups > kInlineContent) return false;
    for (size_t i = groups; i-- > 0;) {
      octets[used++] = static_cast<uint8_t>(((value >> (7 * i)) & 0x7F) | (i != 0 ? 0x80 : 0));
    }
    return true;
  };
  if (!put(40ull * arcs[0] + (size_ > 1 ? arcs[1] : 0))) return;
  for (uint32_t i = 2; i < size_; ++i) {
    if (!put(arcs[i])) return;
  }
  KeepContent(std::span<const uint8_t>(octets, used));
}

// --------------------------------------------------------------- ObjectId

ObjectId::ObjectId(const uint32_t* arcs_in, uint32_t count)
    : ObjectId(arcs_in == nullptr ? std::span<const uint32_t>()
                                  : std::span<const uint32_t>(arcs_in, count)) {}

ObjectId::ObjectId(std::span<const uint32_t> arcs_in) {
  if (!ValidFirstArcs(arcs_in)) {
    status = kMalformedDer;
    return;
  }
  arcs.assign(arcs_in.data(), arcs_in.data() + arcs_in.size());
}

ObjectId::ObjectId(std::initializer_list<uint32_t> arcs_in)
    : ObjectId(std::span<const uint32_t>(arcs_in.begin(), arcs_in.size())) {}

ObjectId::ObjectId(const ObjectId& parent, uint32_t arc) {
  arcs.reserve(parent.arcs.size() + 1);
  arcs.assign(parent.arcs.data(), parent.arcs.data() + parent.arcs.size());
  arcs.push_back(arc);
  // Cut arcs stay marked in every identifier made from them.
  if (parent.has_oversized_arc()) {
    exact_content = parent.exact_content;
    AppendBase128(arc, &exact_content);
  }
}

void AssignKeepingArcs(ObjectId* target, const ObjectId& source) {
  if (target == nullptr || target == &source) {
    if (target != nullptr) target->status = source.status;
    return;
  }
  target->status = source.status;
  if (!source.arcs.empty()) {
    target->arcs = source.arcs;
    target->exact_content = source.exact_content;
  }
}

bool ObjectId::Equals(const ObjectId& other) const {
  if (has_oversized_arc() || other.has_oversized_arc()) {
    return exact_content == other.exact_content;
  }
  return arcs == other.arcs;
}

std::string FormatDottedOid(const ObjectId& oid) {
  if (oid.has_oversized_arc()) return DottedOidText(oid.exact_content).value_or("");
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
