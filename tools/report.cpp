/*
 * Records call results twice over: as a JSON tree addressed by key paths and as label/text lines
 * for plain output. Every recording method writes to both. Status, StatusExplained, Property and
 * Classification also set failed_ when a result counts as a failure. PrintText aligns the lines
 * into columns, and DumpJson prints any Json value.
 */
#include "tools/report.h"

#include <algorithm>

#include "platform/status_codes.h"
#include "tools/automation_values.h"
#include "tools/certificate_details.h"
#include "tools/input_files.h"

namespace orrery::tools {

// operator[] creates each missing member on the way, so the key {"a","b"} reaches json_["a"]["b"].
// An empty key returns the root itself.
Json& Report::Slot(const Key& key) {
  Json* slot = &json_;
  for (const std::string& part : key) {
    slot = &(*slot)[part];
  }
  return *slot;
}

void Report::Status(const Key& key, const std::string& label, const Call& call,
                    std::string_view note) {
  const uint32_t status = call.status();
  if (status != 0) failed_ = true;
  Slot(key) = StatusHex(status);
  std::string text = StatusLine(status);
  // The note is added only to a non-zero status, so a success line stays the bare status text.
  if (status != 0 && !note.empty()) {
    text += " (";
    text += note;
    text += ")";
  }
  lines_.emplace_back(label, text);
}

void Report::StatusExplained(const Key& key, const std::string& label, const Call& call,
                             const std::string& meaning) {
  const uint32_t status = call.status();
  if (status != 0) failed_ = true;
  Slot(key) = StatusHex(status);
  lines_.emplace_back(label, StatusHex(status) + ": " + meaning);
}

void Report::Property(const std::string& name, platform::HRESULT hr, const platform::VARIANT& value,
                      bool abbreviate) {
  // A failed getter gives null in JSON and marks the report failed, whatever value holds.
  if (platform::FAILED(hr)) {
    failed_ = true;
    Slot({name}) = nullptr;
    lines_.emplace_back(name, "(call failed: " + StatusLine(static_cast<uint32_t>(hr)) + ")");
    return;
  }
  // Byte arrays are tried before text. JSON always gets the full lowercase hex, while the text
  // line may be abbreviated.
  if (auto bytes = BytesOf(value)) {
    Slot({name}) = LowerHex(*bytes);
    lines_.emplace_back(name, abbreviate ? Abbreviate(*bytes) : LowerHex(*bytes));
  } else if (auto text = TextOf(value)) {
    Slot({name}) = *text;
    lines_.emplace_back(name, Printable(*text));
  } else {
    Slot({name}) = nullptr;
    lines_.emplace_back(name, value.vt == platform::VT_EMPTY
                                  ? std::string("(empty)")
                                  : "(value of variant type " + std::to_string(value.vt) + ")");
  }
}

void Report::Classification(const Key& key, const std::string& label, const Call& call,
                            const platform::VARIANT& value) {
  const uint32_t status = call.status();
  // Not finding the extension or attribute is a result rather than a failure, so failed_ stays
  // unset. Without a text value, the line then reads "absent" before the status.
  const bool absent = status == kExtensionNotFound || status == kAttributeNotPresent;
  if (status != 0 && !absent) failed_ = true;
  std::optional<std::string> text = TextOf(value);
  Json entry = Json::object();
  entry["status"] = StatusHex(status);
  entry["value"] = text ? Json(*text) : Json(nullptr);
  Slot(key) = std::move(entry);
  std::string line = text ? Printable(*text) + " " : std::string(absent ? "absent " : "");
  line += "(" + StatusLine(status) + ")";
  lines_.emplace_back(label, line);
}

void Report::Integer(const std::string& name, std::optional<int32_t> value,
                     std::string_view meaning) {
  Slot({name}) = value ? Json(*value) : Json(nullptr);
  std::string line = value ? std::to_string(*value) : std::string("(not written)");
  if (value && !meaning.empty()) {
    line += " (";
    line += meaning;
    line += ")";
  }
  lines_.emplace_back(name, line);
}

void Report::Value(const Key& key, const std::string& label, Json value, const std::string& text) {
  Slot(key) = std::move(value);
  lines_.emplace_back(label, text);
}

void Report::PrintText(std::ostream& out) const {
  size_t width = 0;
  // Labels are padded to the longest plus one space: with labels "a" and "store", a's text starts
  // after 5 spaces. A line with empty text prints only the label and colon.
  for (const auto& [label, text] : lines_) width = std::max(width, label.size());
  for (const auto& [label, text] : lines_) {
    out << label << ':';
    if (!text.empty()) out << std::string(width - label.size() + 1, ' ') << text;
    out << '\n';
  }
}

void DumpJson(std::ostream& out, const Json& value) {
  // The replace handler substitutes invalid UTF-8 instead of throwing, and false leaves non-ASCII
  // characters unescaped.
  out << value.dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
}

}  // namespace orrery::tools
