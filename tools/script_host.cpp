#include "tools/script_host.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <limits>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "platform/file_trust.h"
#include "platform/loader.h"
#include "tools/automation_values.h"
#include "tools/commands.h"
#include "tools/input_files.h"

namespace orrery::tools {

using platform::DISPID;
using platform::HRESULT;
using platform::VARIANT;

namespace {

// RequestError: a line that is not a well-formed request.
class RequestError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

ScopedVariant ToVariant(const Json& value, bool nested);

ScopedVariant ArrayOfVariants(const Json& values) {
  platform::SAFEARRAY* array = platform::SafeArrayCreateVector(
      platform::VT_VARIANT, 0, static_cast<platform::ULONG>(values.size()));
  if (array == nullptr) throw std::bad_alloc();
  ScopedVariant out;
  out->vt = platform::VT_ARRAY | platform::VT_VARIANT;
  out->parray = array;
  void* data = nullptr;
  if (platform::FAILED(platform::SafeArrayAccessData(array, &data))) throw std::bad_alloc();
  auto* elements = static_cast<VARIANT*>(data);
  for (size_t i = 0; i < values.size(); ++i) {
    try {
      ScopedVariant element = ToVariant(values[i], true);
      // The array takes over what the element owns.
      elements[i] = *element;
      platform::VariantInit(element.get());
    } catch (...) {
      (void)platform::SafeArrayUnaccessData(array);
      throw;
    }
  }
  (void)platform::SafeArrayUnaccessData(array);
  return out;
}

ScopedVariant ToVariant(const Json& value, bool nested) {
  ScopedVariant out;
  switch (value.type()) {
    case Json::value_t::null: return out;
    case Json::value_t::boolean:
      out->vt = platform::VT_BOOL;
      out->boolVal = value.get<bool>() ? platform::VARIANT_TRUE : platform::VARIANT_FALSE;
      return out;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: {
      const bool fits = value.is_number_unsigned()
                            ? value.get<uint64_t>() <= std::numeric_limits<int32_t>::max()
                            : value.get<int64_t>() >= std::numeric_limits<int32_t>::min() &&
                                  value.get<int64_t>() <= std::numeric_limits<int32_t>::max();
      if (!fits) throw RequestError("integer " + value.dump() + " does not fit 32 bits");
      out->vt = platform::VT_I4;
      out->lVal = static_cast<int32_t>(value.get<int64_t>());
      return out;
    }
    case Json::value_t::number_float:
      out->vt = platform::VT_R8;
      out->dblVal = value.get<double>();
      return out;
    case Json::value_t::string: return Bstr(value.get_ref<const std::string&>());
    case Json::value_t::object: {
      if (value.size() == 1 && value.contains("hex") && value["hex"].is_string()) {
        auto bytes = DecodeHex(value["hex"].get_ref<const std::string&>());
        if (!bytes) throw RequestError("\"hex\" holds no even number of hexadecimal digits");
        return ByteArray(*bytes);
      }
      if (value.size() == 1 && value.contains("file") && value["file"].is_string()) {
        const std::string& path = value["file"].get_ref<const std::string&>();
        if (path == "-")
          throw RequestError("\"file\" cannot be standard input: it holds the requests");
        try {
          std::vector<uint8_t> content = ReadRegularFile(path);
          // PEM as the command line takes it: the component gets the DER
          // of the first block.
          if (LooksLikePem(content)) {
            std::vector<PemBlock> blocks = ParsePem(content, path);
            if (blocks.empty()) throw RequestError(path + ": the PEM file holds no block");
            return ByteArray(blocks.front().der);
          }
          return ByteArray(content);
        } catch (const InputError& error) {
          throw RequestError(error.what());
        }
      }
      throw RequestError("an object argument is {\"hex\": TEXT} or {\"file\": PATH}");
    }
    case Json::value_t::array:
      if (nested) throw RequestError("an array argument cannot hold arrays or byte arrays");
      for (size_t i = 0; i < value.size(); ++i) {
        const Json& element = value[i];
        if (element.is_array() || element.is_object()) {
          throw RequestError("an array argument cannot hold arrays or byte arrays");
        }
        // An array of numbers stands for bytes, and the component keeps
        // only the low byte of each: 300 would arrive as 44.
        const bool byte = element.is_number_unsigned()
                              ? element.get<uint64_t>() <= 255
                              : !element.is_number_integer() ||
                                    (element.get<int64_t>() >= 0 && element.get<int64_t>() <= 255);
        if (!byte) {
          throw RequestError("element " + std::to_string(i + 1) + " of the array is " +
                             element.dump() + ", not a byte (0 to 255)");
        }
      }
      return ArrayOfVariants(value);
    default: throw RequestError(std::string("unsupported argument of type ") + value.type_name());
  }
}

Json ToJson(const VARIANT& value, bool is_status) {
  switch (value.vt) {
    case platform::VT_EMPTY: return nullptr;
    case platform::VT_I4:
      if (is_status) return StatusHex(static_cast<uint32_t>(value.lVal));
      return value.lVal;
    case platform::VT_INT: return value.intVal;
    case platform::VT_I2: return value.iVal;
    case platform::VT_UI1: return value.bVal;
    case platform::VT_BOOL: return value.boolVal != platform::VARIANT_FALSE;
    case platform::VT_R8: return value.dblVal;
    case platform::VT_BSTR: return *TextOf(value);
    case platform::VT_ARRAY | platform::VT_UI1:
      if (auto bytes = BytesOf(value)) return LowerHex(*bytes);
      return nullptr;
    default: {
      Json other = Json::object();
      other["vt"] = value.vt;
      return other;
    }
  }
}

// Name of a member or parameter as the type information gives it.
std::string NameOf(platform::BSTR name) { return Utf16ToUtf8(name, platform::SysStringLen(name)); }

Json ExceptionJson(platform::EXCEPINFO& info) {
  if (info.pfnDeferredFillIn != nullptr) (void)info.pfnDeferredFillIn(&info);
  Json out = Json::object();
  out["scode"] = StatusHex(static_cast<uint32_t>(info.scode));
  out["source"] = NameOf(info.bstrSource);
  out["description"] = NameOf(info.bstrDescription);
  platform::SysFreeString(info.bstrSource);
  platform::SysFreeString(info.bstrDescription);
  platform::SysFreeString(info.bstrHelpFile);
  info.bstrSource = info.bstrDescription = info.bstrHelpFile = nullptr;
  return out;
}

// kMaxNesting: how deep a request may nest arrays and objects. The deepest
// well-formed request is an array argument inside the request (2), or a
// {"hex"} object (2); a little room is left for what the host refuses with
// a precise message.
constexpr int kMaxNesting = 8;

// NestingWithin tells whether the JSON text nests no deeper than `limit`,
// by counting brackets outside strings; it looks at nothing else, so that
// it can run before the parser builds anything.
bool NestingWithin(std::string_view text, int limit) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

std::string StatusText(uint32_t code) { return StatusMeaning(code); }

// Clip: a name from a request as an answer repeats it, never longer than
// a name can be.
std::string Clip(const std::string& name) {
  constexpr size_t kLongest = 64;
  if (name.size() <= kLongest) return name;
  return name.substr(0, kLongest) + "...";
}

}  // namespace

ScriptHost::ScriptHost(platform::IDispatch* object) : object_(object) { object_->AddRef(); }

ScriptHost::~ScriptHost() {
  if (type_info_ != nullptr) type_info_->Release();
  object_->Release();
}

ScriptHost::Member ScriptHost::Describe(DISPID id, const std::string& requested_name) {
  if (auto found = members_.find(id); found != members_.end()) return found->second;
  Member member;
  member.name = requested_name;
  if (!type_info_tried_) {
    type_info_tried_ = true;
    if (platform::FAILED(object_->GetTypeInfo(0, platform::LOCALE_USER_DEFAULT, &type_info_))) {
      type_info_ = nullptr;
    }
  }
  if (type_info_ == nullptr) return member;  // not cached: the type info may come later
  platform::TYPEATTR* attributes = nullptr;
  if (platform::FAILED(type_info_->GetTypeAttr(&attributes))) return member;
  const platform::WORD count = attributes->cFuncs;
  type_info_->ReleaseTypeAttr(attributes);
  for (platform::UINT i = 0; i < count; ++i) {
    platform::FUNCDESC* function = nullptr;
    if (platform::FAILED(type_info_->GetFuncDesc(i, &function))) continue;
    if (function->memid != id) {
      type_info_->ReleaseFuncDesc(function);
      continue;
    }
    // Names: the member's, then one per parameter.
    const platform::UINT wanted = static_cast<platform::UINT>(function->cParams) + 1;
    std::vector<platform::BSTR> names(wanted, nullptr);
    platform::UINT got = 0;
    (void)type_info_->GetNames(id, names.data(), wanted, &got);
    if (got > 0) member.name = NameOf(names[0]);
    member.known = true;
    member.is_method = function->invkind == platform::INVOKE_FUNC;
    member.flags = member.is_method ? platform::DISPATCH_METHOD : platform::DISPATCH_PROPERTYGET;
    for (platform::SHORT p = 0; p < function->cParams; ++p) {
      const platform::USHORT flags = function->lprgelemdescParam[p].paramdesc.wParamFlags;
      if (flags & platform::PARAMFLAG_FRETVAL) continue;
      Parameter parameter;
      parameter.out = (flags & platform::PARAMFLAG_FOUT) != 0;
      parameter.name = static_cast<platform::UINT>(p) + 1 < got
                           ? NameOf(names[static_cast<size_t>(p) + 1])
                           : "param" + std::to_string(p + 1);
      member.parameters.push_back(std::move(parameter));
    }
    for (platform::BSTR name : names) platform::SysFreeString(name);
    type_info_->ReleaseFuncDesc(function);
    break;
  }
  if (member.known) members_[id] = member;
  return member;
}

Json ScriptHost::Call(const Json& request) {
  if (!request.is_array() || request.empty() || !request[0].is_string()) {
    throw RequestError("a request is a JSON array: the member's name, then its arguments");
  }
  const std::string& requested = request[0].get_ref<const std::string&>();
  if (requested == "?") return Members();
  Json answer = Json::object();
  answer["member"] = Clip(requested);

  std::u16string wide_name = Utf8ToUtf16(requested);
  platform::LPOLESTR names[] = {wide_name.data()};
  DISPID id = platform::DISPID_UNKNOWN;
  // The name crosses the interface as a NUL-terminated string: "SHA1\u0000x"
  // would otherwise be looked up, and called, as "SHA1".
  const HRESULT lookup = requested.find('\0') != std::string::npos
                             ? platform::DISP_E_UNKNOWNNAME
                             : object_->GetIDsOfNames(platform::IID_NULL, names, 1,
                                                      platform::LOCALE_USER_DEFAULT, &id);
  if (platform::FAILED(lookup)) {
    answer["hresult"] = StatusHex(static_cast<uint32_t>(lookup));
    answer["hresult_text"] = StatusText(static_cast<uint32_t>(lookup));
    answer["error"] = "GetIDsOfNames: " + StatusMeaning(static_cast<uint32_t>(lookup)) +
                      " (the request [\"?\"] lists the members)";
    return answer;
  }
  const Member member = Describe(id, requested);
  answer["member"] = member.name;

  std::vector<ScopedVariant> inputs;
  for (size_t i = 1; i < request.size(); ++i) {
    try {
      inputs.push_back(ToVariant(request[i], false));
    } catch (const RequestError& error) {
      throw RequestError("argument " + std::to_string(i) + ": " + error.what());
    }
  }

  // The arguments in declaration order: the request's for the [in]
  // parameters, an empty VARIANT by reference for each [out] one. When the
  // request's count does not match, its arguments go as they are and the
  // object reports the mismatch.
  size_t in_count = 0;
  for (const Parameter& parameter : member.parameters) in_count += parameter.out ? 0 : 1;
  const bool shaped = member.known && in_count == inputs.size();
  std::vector<ScopedVariant> outputs(shaped ? member.parameters.size() - in_count : 0);
  std::vector<const Parameter*> output_parameters;
  std::vector<VARIANT> arguments;
  // Position in the request of each argument, for a refused one.
  std::vector<size_t> request_positions;
  if (shaped) {
    size_t next_input = 0;
    for (const Parameter& parameter : member.parameters) {
      if (parameter.out) {
        VARIANT reference;
        platform::VariantInit(&reference);
        reference.vt = platform::VT_BYREF | platform::VT_VARIANT;
        reference.pvarVal = outputs[output_parameters.size()].get();
        output_parameters.push_back(&parameter);
        arguments.push_back(reference);
        request_positions.push_back(0);
      } else {
        arguments.push_back(inputs[next_input].in());
        request_positions.push_back(++next_input);
      }
    }
  } else {
    for (size_t i = 0; i < inputs.size(); ++i) {
      arguments.push_back(inputs[i].in());
      request_positions.push_back(i + 1);
    }
  }
  // rgvarg holds the arguments last first.
  std::reverse(arguments.begin(), arguments.end());

  platform::DISPPARAMS parameters{};
  parameters.rgvarg = arguments.empty() ? nullptr : arguments.data();
  parameters.cArgs = static_cast<platform::UINT>(arguments.size());
  ScopedVariant result;
  platform::EXCEPINFO exception{};
  platform::UINT argument_error = 0;
  const HRESULT hr =
      object_->Invoke(id, platform::IID_NULL, platform::LOCALE_USER_DEFAULT, member.flags,
                      &parameters, result.get(), &exception, &argument_error);

  answer["hresult"] = StatusHex(static_cast<uint32_t>(hr));
  answer["hresult_text"] = StatusText(static_cast<uint32_t>(hr));
  answer["retval"] = ToJson(*result, member.is_method);
  // A method's [out, retval] is its status.
  if (member.is_method && result->vt == platform::VT_I4) {
    answer["status_text"] = StatusText(static_cast<uint32_t>(result->lVal));
  }
  Json out = Json::object();
  for (size_t i = 0; i < outputs.size(); ++i) {
    if (outputs[i]->vt != platform::VT_EMPTY) {
      out[output_parameters[i]->name] = ToJson(*outputs[i], false);
    }
  }
  answer["out"] = std::move(out);
  if (member.known && in_count != inputs.size()) {
    answer["error"] = Signature(member) + " takes " + std::to_string(in_count) + " argument" +
                      (in_count == 1 ? "" : "s") + ", " + std::to_string(inputs.size()) + " given";
  }
  if (hr == platform::DISP_E_EXCEPTION) {
    answer["exception"] = ExceptionJson(exception);
  } else if ((hr == platform::DISP_E_TYPEMISMATCH || hr == platform::DISP_E_PARAMNOTFOUND) &&
             argument_error < arguments.size()) {
    const size_t position = request_positions[arguments.size() - 1 - argument_error];
    if (position != 0) answer["argument"] = position;
  }
  return answer;
}

std::string ScriptHost::Signature(const Member& member) {
  std::string text;
  for (const Parameter& parameter : member.parameters) {
    if (parameter.out) continue;
    if (!text.empty()) text += ", ";
    text += parameter.name;
  }
  return member.name + "(" + text + ")";
}

Json ScriptHost::Members() {
  Json answer = Json::object();
  answer["member"] = "?";
  Json members = Json::array();
  // The type information, loaded on first use as Describe does.
  (void)Describe(platform::DISPID_UNKNOWN, "");
  platform::TYPEATTR* attributes = nullptr;
  if (type_info_ == nullptr || platform::FAILED(type_info_->GetTypeAttr(&attributes))) {
    answer["error"] = "the object gives no type information";
    return answer;
  }
  const platform::WORD count = attributes->cFuncs;
  type_info_->ReleaseTypeAttr(attributes);
  for (platform::UINT i = 0; i < count; ++i) {
    platform::FUNCDESC* function = nullptr;
    if (platform::FAILED(type_info_->GetFuncDesc(i, &function))) continue;
    const platform::DISPID id = function->memid;
    type_info_->ReleaseFuncDesc(function);
    const Member member = Describe(id, "");
    if (!member.known) continue;
    Json entry = Json::object();
    entry["name"] = member.name;
    entry["kind"] = member.is_method ? "method" : "property";
    Json in = Json::array();
    Json out = Json::array();
    for (const Parameter& parameter : member.parameters) {
      (parameter.out ? out : in).push_back(parameter.name);
    }
    entry["in"] = std::move(in);
    entry["out"] = std::move(out);
    members.push_back(std::move(entry));
  }
  answer["members"] = std::move(members);
  return answer;
}

Json ScriptHost::Answer(const std::string& line) {
  Json answer = Json::object();
  // Refused before parsing: a deeply nested value costs the parser and
  // every later walk of it.
  if (!NestingWithin(line, kMaxNesting)) {
    answer["error"] = "the request nests arrays or objects deeper than " +
                      std::to_string(kMaxNesting) + " levels";
    return answer;
  }
  const Json request = Json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (request.is_discarded()) {
    answer["error"] = "not JSON";
    return answer;
  }
  try {
    return Call(request);
  } catch (const RequestError& error) {
    if (request.is_array() && !request.empty() && request[0].is_string()) {
      answer["member"] = Clip(request[0].get_ref<const std::string&>());
    }
    answer["error"] = error.what();
    return answer;
  } catch (const std::exception& error) {
    // An input the host cannot hold (too large, unreadable) answers this
    // line with an error; the host goes on with the next.
    if (request.is_array() && !request.empty() && request[0].is_string()) {
      answer["member"] = Clip(request[0].get_ref<const std::string&>());
    }
    answer["error"] = error.what();
    return answer;
  }
}

// Up to this length a request line grows as strings do.
constexpr size_t kGrowsFreely = size_t{1} << 20;

RequestLines::RequestLines(int fd, size_t limit) : fd_(fd), limit_(limit), buffer_(64 << 10) {}

RequestLines::Result RequestLines::Next(std::string& line) {
  // The room a long line took is given back before the next one.
  if (line.capacity() > kGrowsFreely) {
    std::string().swap(line);
  } else {
    line.clear();
  }
  bool too_long = false;
  bool started = false;
  for (;;) {
    if (begin_ == end_) {
      if (ended_) {
        if (!started) return Result::kEnd;
        return too_long ? Result::kTooLong : Result::kLine;
      }
      const ssize_t n = read(fd_, buffer_.data(), buffer_.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        throw std::system_error(errno, std::generic_category(), "cannot read the requests");
      }
      begin_ = 0;
      end_ = static_cast<size_t>(n);
      ended_ = n == 0;
      continue;
    }
    started = true;
    const char* first = buffer_.data() + begin_;
    const char* stop = buffer_.data() + end_;
    const char* feed = std::find(first, stop, '\n');
    const size_t piece = static_cast<size_t>(feed - first);
    if (!too_long && line.size() + piece > limit_) {
      too_long = true;
      std::string().swap(line);  // what was kept of it goes
    }
    if (!too_long) {
      // A long line gets room for the whole bound at once, of which only
      // what it fills is ever touched: doubling would hold up to twice the
      // bound, and a copy of the line while it moves.
      if (line.size() + piece > kGrowsFreely && line.capacity() < limit_) line.reserve(limit_);
      line.append(first, piece);
    }
    begin_ += piece;
    if (feed != stop) {
      ++begin_;
      return too_long ? Result::kTooLong : Result::kLine;
    }
  }
}

int RunScriptHost(const std::string& prog_id) {
  const std::u16string wide = Utf8ToUtf16(prog_id);
  platform::CLSID class_id{};
  HRESULT hr = platform::CLSIDFromProgID(wide.c_str(), &class_id);
  void* object = nullptr;
  if (platform::SUCCEEDED(hr)) {
    hr = platform::CoCreateInstance(class_id, nullptr, platform::CLSCTX_INPROC_SERVER,
                                    platform::IID_IDispatch, &object);
  }
  if (platform::FAILED(hr) || object == nullptr) {
    // A store or library another user could write is refused: say which.
    const platform::RefusedPath refused = platform::LastRefusedPath();
    std::cerr << "orrery host: cannot create " << prog_id << ": "
              << StatusLine(static_cast<uint32_t>(hr))
              << (hr == platform::E_ACCESSDENIED && !refused.empty()
                      ? " (" + refused.Describe() + ")\n"
                      : " (is the library registered? see orrery register --help)\n");
    return kExitUsage;
  }
  auto* dispatch = static_cast<platform::IDispatch*>(object);
  {
    ScriptHost host(dispatch);
    dispatch->Release();  // the host holds its own reference
    RequestLines requests(STDIN_FILENO, kMaxRequestLine);
    std::string line;
    for (;;) {
      const RequestLines::Result got = requests.Next(line);
      if (got == RequestLines::Result::kEnd) break;
      Json answer = Json::object();
      if (got == RequestLines::Result::kTooLong) {
        answer["error"] = "the request line is longer than " +
                          std::to_string(kMaxRequestLine >> 20) +
                          " MiB, the bound for a request; it was skipped (a larger input goes "
                          "by {\"file\": PATH})";
      } else if (line.find_first_not_of(" \t\r") == std::string::npos) {
        continue;
      } else {
        answer = host.Answer(line);
      }
      // One line per answer, flushed, so that a caller on a pipe can read
      // it before writing the next request.
      std::cout << answer.dump(-1, ' ', false, Json::error_handler_t::replace) << std::endl;
    }
  }
  // The library is not unloaded: the process ends here, and an unload would
  // only orphan what the library keeps for its whole life.
  return kExitSuccess;
}

Subcommand AddHostCommand(CLI::App& parent) {
  auto prog_id = std::make_shared<std::string>("Orrery.Lodestar");
  CLI::App* app = parent.add_subcommand(
      "host",
      "Script host: create one object by program identifier, then answer one JSON request a "
      "line from standard input with one JSON line each");
  app->add_option("--progid", *prog_id, "Program identifier of the class to create")
      ->capture_default_str();
  app->footer(
      "A request is the member's name and its [in] arguments:\n"
      "  [\"SetCertificate\", {\"file\": \"a.der\"}]   [\"GetUnifromOrganizationID\", 1]\n"
      "  [\"SHA1\", {\"hex\": \"616263\"}]   [\"bstrSubject\"]   [\"?\"] lists the members\n"
      "A byte array is {\"hex\": ...} or {\"file\": PATH} (DER, or PEM whose first block is "
      "taken), or an array of numbers, each 0 to 255; a string is a BSTR; an integer a long or "
      "int.\n"
      "The answer: {\"member\": NAME, \"hresult\": \"0x...\", \"hresult_text\": ..., "
      "\"retval\": ..., \"status_text\": ..., \"out\": {PARAM: ...}};\n"
      "a malformed line gets {\"error\": ...} and the host goes on; a wrong argument count "
      "names the member's parameters. A request line holds at most 16 MiB (larger inputs go by "
      "{\"file\": PATH}); a longer one gets an error that does not repeat it, and is skipped.\n"
      "Loading a file takes two steps, as the component is made: ReadAndSetCert reads the "
      "certificate file, Parsing derives its fields:\n"
      "  [\"ReadAndSetCert\", \"a.der\"]   [\"Parsing\"]   [\"bstrSubject\"]\n"
      "SetCertificate does both with the certificate's bytes.\n"
      "Exit status: 0 when standard input ends; 2 when the object cannot be created. The class "
      "must be registered (orrery register).");
  return {app, [prog_id] { return RunScriptHost(*prog_id); }};
}

}  // namespace orrery::tools
