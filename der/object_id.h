// ObjectId: an object identifier held as its arcs, with a status word, and
// its dotted decimal text in both directions.
#ifndef ORRERY_DER_OBJECT_ID_H_
#define ORRERY_DER_OBJECT_ID_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status_codes.h"

namespace orrery {

class ObjectId;

// ObjectIdArcs: an identifier's arcs, used like a std::vector<uint32_t>.
// Up to kInlineArcs of them (nearly every identifier in use) are held in
// the value itself: a decoded certificate holds dozens of identifiers,
// and arcs kept beside the rest of their value cost no allocation to
// decode. Beside them the value keeps the OBJECT IDENTIFIER content octets
// they encode to, when short, so that encoding copies them instead of
// converting every arc again. Pointers and references to the arcs are
// invalidated by assignment, as a vector's are.
class ObjectIdArcs {
 public:
  using value_type = uint32_t;
  using size_type = size_t;
  using reference = uint32_t&;
  using const_reference = const uint32_t&;
  using iterator = uint32_t*;
  using const_iterator = const uint32_t*;

  static constexpr uint32_t kInlineArcs = 10;
  static constexpr uint32_t kInlineContent = 15;

  // User-provided, so that a const value default-initialised compiles
  // under clang, which does not look into the anonymous union.
  // NOLINTNEXTLINE(modernize-use-equals-default)
  ObjectIdArcs() {}
  ObjectIdArcs(std::initializer_list<uint32_t> arcs) { assign(arcs.begin(), arcs.end()); }
  // NOLINTNEXTLINE(google-explicit-constructor): arcs are set from vectors
  ObjectIdArcs(const std::vector<uint32_t>& arcs) {
    assign(arcs.data(), arcs.data() + arcs.size());
  }
  ObjectIdArcs(const ObjectIdArcs& other) { CopyFrom(other); }
  ObjectIdArcs(ObjectIdArcs&& other) noexcept { TakeFrom(&other); }
  ObjectIdArcs& operator=(const ObjectIdArcs& other) {
    if (this != &other) CopyFrom(other);
    return *this;
  }
  ObjectIdArcs& operator=(ObjectIdArcs&& other) noexcept {
    if (this != &other) {
      Release();
      TakeFrom(&other);
    }
    return *this;
  }
  ObjectIdArcs& operator=(std::initializer_list<uint32_t> arcs) {
    assign(arcs.begin(), arcs.end());
    return *this;
  }
  ObjectIdArcs& operator=(const std::vector<uint32_t>& arcs) {
    assign(arcs.data(), arcs.data() + arcs.size());
    return *this;
  }
  ~ObjectIdArcs() { Release(); }

  [[nodiscard]] size_t size() const { return size_; }
  [[nodiscard]] bool empty() const { return size_ == 0; }
  [[nodiscard]] size_t capacity() const { return capacity_; }
  // The accessors that can change an arc drop the content octets.
  uint32_t* data() {
    content_size_ = 0;
    return Arcs();
  }
  const uint32_t* data() const { return Arcs(); }
  uint32_t& operator[](size_t index) { return data()[index]; }
  const uint32_t& operator[](size_t index) const { return data()[index]; }
  uint32_t& front() { return data()[0]; }
  const uint32_t& front() const { return data()[0]; }
  uint32_t& back() { return data()[size_ - 1]; }
  const uint32_t& back() const { return data()[size_ - 1]; }
  iterator begin() { return data(); }
  iterator end() { return data() + size_; }
  const_iterator begin() const { return data(); }
  const_iterator end() const { return data() + size_; }
  const_iterator cbegin() const { return data(); }
  const_iterator cend() const { return data() + size_; }

  void reserve(size_t count);
  void push_back(uint32_t arc) {
    if (size_ == capacity_) reserve(2 * size_t{capacity_});
    data()[size_++] = arc;
  }
  void pop_back() {
    content_size_ = 0;
    --size_;
  }
  void clear() {
    content_size_ = 0;
    size_ = 0;
  }
  // assign: the arcs first..last, which must not lie in this value.
  void assign(const uint32_t* first, const uint32_t* last);
  template <typename Iterator>
  void assign(Iterator first, Iterator last) {
    clear();
    for (; first != last; ++first) push_back(static_cast<uint32_t>(*first));
    KeepContent();
  }

  // content: the OBJECT IDENTIFIER content octets of these arcs, when
  // known; empty otherwise (no arcs, long content, an arc changed in
  // place).
  [[nodiscard]] std::span<const uint8_t> content() const { return {content_, content_size_}; }

  friend bool operator==(const ObjectIdArcs& a, const ObjectIdArcs& b) {
    return a.size_ == b.size_ && std::equal(a.begin(), a.end(), b.begin());
  }
  friend bool operator==(const ObjectIdArcs& a, const std::vector<uint32_t>& b) {
    return a.size_ == b.size() && std::equal(a.begin(), a.end(), b.begin());
  }

 private:
  friend ObjectId DecodeObjectId(std::span<const uint8_t> item);

  bool OnHeap() const { return capacity_ > kInlineArcs; }
  uint32_t* Arcs() { return OnHeap() ? heap_ : inline_; }
  const uint32_t* Arcs() const { return OnHeap() ? heap_ : inline_; }
  void Release() {
    if (OnHeap()) delete[] heap_;
    capacity_ = kInlineArcs;
    size_ = 0;
    content_size_ = 0;
  }
  void CopyFrom(const ObjectIdArcs& other);
  // KeepContent: the content octets, encoded from the arcs (when they fit
  // kInlineContent), or given by the decoder that read the arcs from them.
  void KeepContent();
  void KeepContent(std::span<const uint8_t> content) {
    if (content.size() > kInlineContent) {
      content_size_ = 0;
      return;
    }
    std::copy(content.begin(), content.end(), content_);
    content_size_ = static_cast<uint8_t>(content.size());
  }
  // TakeFrom: other's arcs into this empty value; other is left empty.
  // Both blocks are copied whole, a fixed size (the arcs or the heap
  // pointer, whichever the value holds).
  void TakeFrom(ObjectIdArcs* other) noexcept {
    size_ = other->size_;
    capacity_ = other->capacity_;
    std::memcpy(inline_, other->inline_, sizeof(inline_));
    content_size_ = other->content_size_;
    std::memcpy(content_, other->content_, sizeof(content_));
    other->size_ = 0;
    other->capacity_ = kInlineArcs;
    other->content_size_ = 0;
  }

  uint32_t size_ = 0;
  uint32_t capacity_ = kInlineArcs;
  union {
    uint32_t inline_[kInlineArcs] = {};
    uint32_t* heap_;
  };
  uint8_t content_size_ = 0;
  uint8_t content_[kInlineContent] = {};
};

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
  ObjectIdArcs arcs;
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

// kLongestDottedArc: the most content octets of one arc that are turned
// into decimal. The conversion costs the square of an arc's length, and a
// hostile input could be made of nothing but one arc; real arcs take at
// most 128 bits (a UUID under 2.25, 19 octets), and one of 896 bits is no
// identifier anyone reads.
inline constexpr size_t kLongestDottedArc = 128;

// DottedOidText: the dotted decimal of OBJECT IDENTIFIER content octets,
// every arc whole (as RFC 4514 prints a type without a short name);
// nullopt when an arc is longer than kLongestDottedArc octets. An
// unfinished last arc is left out.
[[nodiscard]] std::optional<std::string> DottedOidText(std::span<const uint8_t> content);

// FormatDottedOid: the arcs in decimal (unsigned), separated by ".";
// an identifier without arcs gives "". An oversized arc is printed whole
// (2.25.329800735698586629295641978511506172918); an identifier with an
// arc longer than kLongestDottedArc octets gives "", like one without
// arcs. Cannot fail.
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
