// `orrery inspect --json`, run as a process, against the same calls made on
// a Lodestar object in this process: every fixture certificate, every
// field. Texts are compared as UTF-16 units, decoding the tool's UTF-8 here,
// so that the tool's conversion is checked rather than reused.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "component/tool_object.h"
#include "tools/automation_values.h"
#include "tools/input_files.h"

namespace orrery::tools {
namespace {

using Json = nlohmann::json;

// exit_status stays -1 when popen fails or the process did not exit normally; output holds
// everything the tool wrote to stdout.
struct ToolRun {
  int exit_status = -1;
  std::string output;
};

ToolRun RunTool(const std::string& arguments) {
  ToolRun run;
  // The tool path is wrapped in single quotes so the shell keeps a path with spaces whole;
  // `arguments` goes to the shell as given.
  const std::string command = std::string("'") + ORRERY_TOOL + "' " + arguments;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
  const int status = pclose(pipe);
  // A process ended by a signal leaves -1, which never equals the expected 0 or 1.
  if (WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
  return run;
}

// Utf8ToUnits decodes UTF-8 (well-formed, as JSON strings are) to UTF-16.
std::u16string Utf8ToUnits(const std::string& text) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The lead byte gives the sequence length, e.g. 0xE4 is below 0xF0 but not below 0xE0, so 3
    // bytes.
    const int length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    // The mask keeps the lead byte's payload bits: for length 3, 0x7F >> 3 = 0x0F.
    uint32_t code = length == 1 ? c : c & (0x7F >> length);
    // The `i + k` bound stops at the end of a sequence cut short rather than reading past `text`.
    for (size_t k = 1; k < static_cast<size_t>(length) && i + k < text.size(); ++k) {
      code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    // Code points beyond U+FFFF become a surrogate pair: U+1F600 minus 0x10000 is 0xF600, giving
    // 0xD83D and 0xDE00.
    if (code >= 0x10000) {
      code -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(code));
    }
    i += static_cast<size_t>(length);
  }
  return out;
}

// Expect that a JSON value is what the library gave in `value`.
void ExpectSameValue(const Json& json, const platform::VARIANT& value) {
  if (value.vt == platform::VT_EMPTY) {
    EXPECT_TRUE(json.is_null()) << json;
  } else if (value.vt == platform::VT_BSTR) {
    ASSERT_TRUE(json.is_string()) << json;
    const std::u16string units(value.bstrVal, platform::SysStringLen(value.bstrVal));
    EXPECT_EQ(Utf8ToUnits(json.get<std::string>()), units);
  } else {
    // Anything that is neither empty nor a BSTR must be a byte array, which the tool prints as
    // lowercase hex.
    ASSERT_EQ(value.vt, platform::VT_ARRAY | platform::VT_UI1);
    ASSERT_TRUE(json.is_string()) << json;
    const auto* data = static_cast<const uint8_t*>(value.parray->pvData);
    const std::vector<uint8_t> bytes(data, data + value.parray->rgsabound[0].cElements);
    EXPECT_EQ(json.get<std::string>(), LowerHex(bytes));
  }
}

std::string Status(platform::HRESULT hr, int32_t rcode) {
  // A failed HRESULT is reported in place of the return code; after a successful call the
  // component's rcode is what the tool prints.
  return StatusHex(platform::FAILED(hr) ? static_cast<uint32_t>(hr) : static_cast<uint32_t>(rcode));
}

// Holds the one reference from CLodestar::Create and releases it when the object goes out of
// scope.
class Object {
 public:
  Object() {
    void* object = nullptr;
    EXPECT_EQ(CLodestar::Create(IID_ILodestar, &object), platform::S_OK);
    object_ = static_cast<ILodestar*>(object);
  }
  ~Object() {
    if (object_ != nullptr) object_->Release();
  }
  ILodestar* operator->() const { return object_; }

 private:
  ILodestar* object_ = nullptr;
};

std::vector<std::filesystem::path> FixtureCertificates() {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(ORRERY_TEST_DATA_DIR)) {
    const std::string name = entry.path().filename().string();
    // Only .der files are taken, and the prefix test (rfind at 0) leaves out the CRLs named crl_*.
    if (entry.path().extension() == ".der" && name.rfind("crl_", 0) != 0) {
      files.push_back(entry.path());
    }
  }
  // Sorting makes the order of certificates, and so of failures, independent of directory
  // iteration.
  std::sort(files.begin(), files.end());
  return files;
}

TEST(InspectAgreementTest, EveryFieldOfEveryFixtureCertificate) {
  const auto files = FixtureCertificates();
  // Requiring at least 15 files stops a missing or empty fixture directory from passing with
  // nothing checked.
  ASSERT_GE(files.size(), 15u);
  for (const auto& file : files) {
    SCOPED_TRACE(file.filename().string());
    const ToolRun run = RunTool("inspect --json '" + file.string() + "'");
    // Parsing without exceptions turns bad output into a discarded value, which is not an object,
    // so the assertion shows the raw output.
    const Json report = Json::parse(run.output, nullptr, false);
    ASSERT_TRUE(report.is_object()) << run.output;

    Object object;
    auto expect_status = [&](const Json& json, platform::HRESULT hr, int32_t rcode) {
      const std::string expected = Status(hr, rcode);
      EXPECT_EQ(json, expected);
    };

    // The same file under the same limit as the tool, so both sides decode identical bytes.
    ScopedVariant input = ByteArray(ReadInput(file.string(), kSmallInputLimit));
    int32_t rcode = 0;
    platform::HRESULT hr = object->SetCertificate(input.in(), &rcode);
    expect_status(report["SetCertificate"], hr, rcode);
    // Only a successful HRESULT together with rcode 0 counts as set; this decides the expected
    // exit status.
    const bool set = !platform::FAILED(hr) && rcode == 0;

    struct Property {
      const char* name;
      platform::HRESULT (ILodestar::*get)(platform::VARIANT*);
    };
    const Property properties[] = {
        {"derCertSN", &ILodestar::get_derCertSN},
        {"derPubKey", &ILodestar::get_derPubKey},
        {"derSubject", &ILodestar::get_derSubject},
        {"derIssuer", &ILodestar::get_derIssuer},
        {"bstrCertSN", &ILodestar::get_bstrCertSN},
        {"bstrIssuer", &ILodestar::get_bstrIssuer},
        {"bstrSubject", &ILodestar::get_bstrSubject},
        {"derCert", &ILodestar::get_derCert},
        {"bstrNotBefore", &ILodestar::get_bstrNotBefore},
        {"bstrNotAfter", &ILodestar::get_bstrNotAfter},
        {"bstrSubjectAltName", &ILodestar::get_bstrSubjectAltName},
        {"derExtensions", &ILodestar::get_derExtensions},
    };
    for (const Property& property : properties) {
      SCOPED_TRACE(property.name);
      ScopedVariant value;
      // Calling through a member pointer needs the raw interface pointer.
      ILodestar* lodestar = object.operator->();
      hr = (lodestar->*property.get)(value.get());
      if (platform::FAILED(hr)) {
        // When a getter fails, the tool writes null for that field.
        EXPECT_TRUE(report[property.name].is_null());
      } else {
        ExpectSameValue(report[property.name], *value);
      }
    }

    auto expect_classification = [&](const Json& json, platform::HRESULT call_hr, int32_t code,
                                     const ScopedVariant& value) {
      expect_status(json["status"], call_hr, code);
      ExpectSameValue(json["value"], *value);
    };
    {
      ScopedVariant value;
      hr = object->GetCardType(value.get(), &rcode);
      expect_classification(report["GetCardType"], hr, rcode, value);
    }
    {
      ScopedVariant value;
      hr = object->GetCertType(value.get(), &rcode);
      expect_classification(report["GetCertType"], hr, rcode, value);
    }
    // Both application types are checked; the report keys them by their decimal text, "0" and "1".
    for (int32_t app_type : {0, 1}) {
      SCOPED_TRACE(app_type);
      ScopedVariant value;
      hr = object->GetUnifromOrganizationID(app_type, value.get(), &rcode);
      expect_classification(report["GetUnifromOrganizationID"][std::to_string(app_type)], hr, rcode,
                            value);
    }
    // The interface's names (SetCertificate, twelve properties and three
    // classifications), then the seven fields read from the DER beside them.
    EXPECT_EQ(report.size(), 23u);
    // The exit status is SetCertificate's: classifications that find
    // nothing are information.
    EXPECT_EQ(run.exit_status, set ? 0 : 1);
  }
}

}  // namespace
}  // namespace orrery::tools
