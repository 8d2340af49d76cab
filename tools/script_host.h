// A line-oriented script host: one object, created by program identifier
// through the loader, called member by member through IDispatch as a
// script engine calls it.
//
// A request is one JSON array: the member's name, then its [in] arguments
// in order. Arguments: a string is a BSTR; an integer a VT_I4 (a `long` or
// `int` parameter); {"hex": "..."} or {"file": PATH} a byte array
// (VT_ARRAY|VT_UI1); null VT_EMPTY; true/false VT_BOOL; another number
// VT_R8; an array of these a VT_ARRAY|VT_VARIANT, as a script's array
// arrives, whose integers must be bytes (0 to 255). Each [out] parameter is passed as a
// VT_BYREF|VT_VARIANT that starts VT_EMPTY.
//
// The answer is one JSON object on one line:
//   {"member": NAME, "hresult": "0x%08x", "retval": ..., "out": {PARAM: ...}}
// with the status of a method as "0x%08x", a byte array as lowercase hex,
// a BSTR as a string, other integers as numbers, and VT_EMPTY as null; an
// [out] parameter is listed only when the call wrote it. "hresult_text"
// gives the HRESULT's meaning and, for a method, "status_text" its
// status's. ["?"] answers {"member": "?", "members": [{"name", "kind",
// "in", "out"}]}. A request nested deeper than a few levels is refused
// before it is parsed. A call that
// raised an exception adds "exception": {"scode", "source",
// "description"}; a refused argument adds "argument": its position in the
// request (1 for the first argument). A line that is no such request gets
// {"error": TEXT}, and so does a line longer than kMaxRequestLine, without
// its text being read in whole or repeated.
#ifndef ORRERY_TOOLS_SCRIPT_HOST_H_
#define ORRERY_TOOLS_SCRIPT_HOST_H_

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/com.h"
#include "platform/type_info.h"
#include "tools/report.h"

namespace orrery::tools {

class ScriptHost {
 public:
  // The host takes a reference on `object` and gives it back when it ends.
  explicit ScriptHost(platform::IDispatch* object);
  ~ScriptHost();
  ScriptHost(const ScriptHost&) = delete;
  ScriptHost& operator=(const ScriptHost&) = delete;

  // Answer performs the request on one line and gives the answer.
  Json Answer(const std::string& line);

 private:
  struct Parameter {
    std::string name;
    bool out = false;
  };
  // What the type information says of a member; `known` is false when it
  // is not available, and the arguments are then passed as given.
  struct Member {
    bool known = false;
    std::string name;
    platform::WORD flags = platform::DISPATCH_METHOD | platform::DISPATCH_PROPERTYGET;
    bool is_method = true;
    // The parameters without the [out, retval] one, in declaration order.
    std::vector<Parameter> parameters;
  };

  Member Describe(platform::DISPID id, const std::string& requested_name);
  // Members answers ["?"]: every member with its [in] and [out] parameters.
  Json Members();
  // Signature: "Name(in1, in2)", the parameters a request gives.
  static std::string Signature(const Member& member);
  Json Call(const Json& request);

  platform::IDispatch* object_;
  platform::ITypeInfo* type_info_ = nullptr;
  bool type_info_tried_ = false;
  std::map<platform::DISPID, Member> members_;
};

// kMaxRequestLine: the longest request line, line feed not counted. A
// request is parsed whole, and its JSON values and the call's arguments
// take ten times or more the line's size in memory, so the bound is set by
// what a script sends inline: a certificate of a few MiB as an array of
// numbers, or twice as many bytes as {"hex": ...}. Larger inputs go by
// {"file": PATH}.
inline constexpr size_t kMaxRequestLine = size_t{16} << 20;

// RequestLines reads the host's requests, one a line, from a descriptor. A
// line longer than its bound is never held: the rest of it is read past in
// pieces and it comes back as kTooLong, and the next line is read as usual.
class RequestLines {
 public:
  enum class Result { kLine, kTooLong, kEnd };
  RequestLines(int fd, size_t limit);

  // Next gives the next line, without its line feed, in `line`. A last
  // line without a line feed counts; kEnd once the input has ended. Throws
  // std::system_error when the descriptor cannot be read.
  Result Next(std::string& line);

 private:
  int fd_;
  size_t limit_;
  std::vector<char> buffer_;
  size_t begin_ = 0;
  size_t end_ = 0;
  bool ended_ = false;
};

// RunScriptHost creates the object of `prog_id` and answers the requests
// of standard input until it ends. Gives the exit status: 0, or 2 when the
// object cannot be created (the reason on standard error).
int RunScriptHost(const std::string& prog_id);

}  // namespace orrery::tools

#endif  // ORRERY_TOOLS_SCRIPT_HOST_H_
