// What a subcommand prints: every operation's status and every value it
// read, as text for people or as one JSON object keyed by the interface's
// own names.
#ifndef ORRERY_TOOLS_REPORT_H_
#define ORRERY_TOOLS_REPORT_H_

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/automation.h"

namespace orrery::tools {

using Json = nlohmann::ordered_json;

// Call: what a caller sees of one method call: the HRESULT, and the status
// parameter the method wrote when the call succeeded.
struct Call {
  platform::HRESULT hr = platform::S_OK;
  int32_t rcode = 0;

  // The status as a script sees it: the HRESULT of a failed call (the
  // status parameter is not written then), else the status parameter.
  uint32_t status() const {
    return platform::FAILED(hr) ? static_cast<uint32_t>(hr) : static_cast<uint32_t>(rcode);
  }
};

// Report collects fields in call order. Text output is one "label: value"
// line per field, labels aligned; JSON output is one object.
class Report {
 public:
  // The JSON key path of a field: its name, or a name and a sub-key
  // ("GetUnifromOrganizationID", "1").
  using Key = std::vector<std::string>;

  // Status records an operation's status: "0x%08x" in JSON, the code and
  // its meaning (and `note`, when the status is not 0) in text.
  void Status(const Key& key, const std::string& label, const Call& call,
              std::string_view note = {});

  // StatusExplained records a non-zero status whose meaning here is more
  // precise than the code's own (a key the component cannot take reads
  // "malformed DER"): the text shows `meaning` after the code.
  void StatusExplained(const Key& key, const std::string& label, const Call& call,
                       const std::string& meaning);

  // Property records a property read through its get_ method: a byte array
  // as lowercase hex, a BSTR as UTF-8 text, null when the call failed.
  // With `abbreviate`, the text form of a long byte array shows its size
  // and first bytes only; JSON always has the whole hex.
  void Property(const std::string& name, platform::HRESULT hr, const platform::VARIANT& value,
                bool abbreviate = false);

  // Classification records a method with a text result: {"status", "value"}
  // with value null when the method did not write its result.
  // A classification that finds no extension or no attribute is
  // information: shown as "absent", and no failure of the report.
  void Classification(const Key& key, const std::string& label, const Call& call,
                      const platform::VARIANT& value);

  // Integer records an [out] integer (null when not written); `meaning`
  // explains its value in text.
  void Integer(const std::string& name, std::optional<int32_t> value, std::string_view meaning);

  // Value records any JSON value with its text form.
  void Value(const Key& key, const std::string& label, Json value, const std::string& text);

  // Failed: some call failed or some operation reported a non-zero status.
  bool failed() const { return failed_; }

  const Json& json() const { return json_; }
  void PrintText(std::ostream& out) const;

 private:
  Json& Slot(const Key& key);

  Json json_ = Json::object();
  std::vector<std::pair<std::string, std::string>> lines_;
  bool failed_ = false;
};

// DumpJson writes a JSON value indented by two spaces, ending in a newline;
// invalid UTF-8 becomes U+FFFD rather than an error.
void DumpJson(std::ostream& out, const Json& value);

}  // namespace orrery::tools

#endif  // ORRERY_TOOLS_REPORT_H_
