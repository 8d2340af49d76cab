// Every member of ILodestar under allocation failure: with operator new
// replaced by one that throws on its n-th call, each member is called once
// for every n until it completes without reaching the failure. The call
// must never let the exception out; when it fails it returns E_OUTOFMEMORY
// and leaves every out-parameter as it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "component/tool_object.h"
#include "component/type_library_description.h"
#include "crypto/crypto_buffer.h"
#include "platform/automation.h"
#include "rsa/signing_token.h"
#include "tests/support/der.h"
#include "tests/support/pem.h"
#include "tests/support/temporary_store.h"
#include "tests/support/vector_files.h"

namespace {

// Allocations left before the one that fails; negative when disarmed.
long g_allocations_before_failure = -1;
// Set by Allocate when it throws the armed failure; the test clears it before each call and reads
// it afterwards to tell a call that reached the failure from one that finished first.
bool g_failure_injected = false;

// Allocate backs every replaced operator new: a count of n lets n allocations through and throws
// on the next. With n = 2, the first two calls take the count to 1 and then 0, and the third
// throws. Setting the count to -1 before throwing makes the failure happen once per armed call, so
// allocations during unwinding and cleanup succeed.
void* Allocate(std::size_t size) {
  if (g_allocations_before_failure == 0) {
    g_allocations_before_failure = -1;
    g_failure_injected = true;
    throw std::bad_alloc();
  }
  if (g_allocations_before_failure > 0) --g_allocations_before_failure;
  // malloc(0) may return null, which would read as exhaustion here; asking for one byte gives a
  // zero-size new a usable pointer.
  void* memory = std::malloc(size == 0 ? 1 : size);
  // Real exhaustion still throws, as the standard operator new does.
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}

}  // namespace

// Replacing the global allocation functions sends every new in the test program, the component's
// included, through Allocate.
void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
// The nothrow form turns the injected failure into a null result, which is how code using new
// (std::nothrow) sees it.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
// Each delete form frees with free, matching the malloc in Allocate.
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }

namespace orrery {
namespace {

using namespace platform;  // NOLINT: the automation names read as on Windows.
using test_support::Fixture;

// Outputs fill every out-parameter with this value, so any write by a member shows as a change.
constexpr int32_t kUntouched = 0x5A5A5A5A;

// Bytes builds a zero-based VT_UI1 vector holding a copy of the fixture bytes; Inputs calls it
// before the allocator is armed.
VARIANT Bytes(const std::vector<uint8_t>& bytes) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_ARRAY | VT_UI1;
  v.parray = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
  std::copy(bytes.begin(), bytes.end(), static_cast<uint8_t*>(v.parray->pvData));
  return v;
}

// Each char is widened to one UTF-16 unit, so only ASCII text converts correctly.
VARIANT Text(const std::string& ascii) {
  const std::u16string units(ascii.begin(), ascii.end());
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocStringLen(units.data(), static_cast<UINT>(units.size()));
  return v;
}

// FixedToken signs with fixed bytes.
class FixedToken final : public SigningToken {
 public:
  // Returns the same four bytes whatever it is given, so SignByToken has a token that always
  // answers.
  CryptoBuffer Sign(const CryptoBuffer&) override {
    return CryptoBuffer(std::vector<uint8_t>{1, 2, 3, 4});
  }
};

// Outputs: every out-parameter a member can have, each holding a value
// that no member writes.
struct Outputs {
  // Each VARIANT starts as VT_I4 holding the sentinel; the destructor clears whatever a completed
  // call left in them.
  Outputs() {
    for (VARIANT& v : variants) {
      VariantInit(&v);
      v.vt = VT_I4;
      v.lVal = kUntouched;
    }
  }
  ~Outputs() {
    for (VARIANT& v : variants) (void)VariantClear(&v);
  }
  // True only when both VARIANTs and both integers still hold the sentinel exactly as set.
  bool Untouched() const {
    for (const VARIANT& v : variants) {
      if (v.vt != VT_I4 || v.lVal != kUntouched) return false;
    }
    return status == kUntouched && integer == kUntouched;
  }

  // Two VARIANTs, because the key-generation members return two values.
  VARIANT variants[2];
  int32_t status = kUntouched;
  int32_t integer = kUntouched;
};

struct Inputs {
  Inputs() {
    certificate = Bytes(Fixture("national_org.der"));
    certificate_file = Text(ORRERY_TEST_DATA_DIR "/national_org.der");
    issuer_key = Bytes(Fixture("keys/ca1.rsapub.der"));
    message = Bytes(Fixture("message.bin"));
    signature = Bytes(Fixture("message.leaf.sha256.sig"));
    signer_key = Bytes(Fixture("keys/leaf.rsapub.der"));
    signer_certificate = Bytes(Fixture("leaf.der"));
    revocation_list = Bytes(Fixture("crl_ca1_lists_leaf.der"));
    // The handle from registering the fixed token is what SignByToken is called with; the
    // destructor revokes it before clearing the VARIANTs.
    token = RegisterSigningToken(&fixed_token);
  }
  ~Inputs() {
    RevokeSigningToken(token);
    for (VARIANT* v : {&certificate, &certificate_file, &issuer_key, &message, &signature,
                       &signer_key, &signer_certificate, &revocation_list}) {
      (void)VariantClear(v);
    }
  }

  VARIANT certificate, certificate_file, issuer_key, message, signature, signer_key,
      signer_certificate, revocation_list;
  FixedToken fixed_token;
  int32_t token = 0;
};

using Call = std::function<HRESULT(ILodestar*, const Inputs&, Outputs&)>;

struct Member {
  const char* name;
  Call call;
};

// One row per member of the interface, in dispatch-identifier order.
// clang-format off
const Member kMembers[] = {
    {"SetCertificate",
     [](ILodestar* t, const Inputs& in, Outputs& o) { return t->SetCertificate(in.certificate, &o.status); }},
    {"Parsing", [](ILodestar* t, const Inputs&, Outputs& o) { return t->Parsing(&o.status); }},
    {"ReadAndSetCert",
     [](ILodestar* t, const Inputs& in, Outputs& o) { return t->ReadAndSetCert(in.certificate_file, &o.status); }},
    {"derCertSN", [](ILodestar* t, const Inputs&, Outputs& o) { return t->get_derCertSN(&o.variants[0]); }},
    {"derPubKey", [](ILodestar* t, const Inputs&, Outputs& o) { return t->get_derPubKey(&o.variants[0]); }},
    {"derSubject", [](ILodestar* t, const Inputs&, Outputs& o) { return t->get_derSubject(&o.variants[0]); }},
    {"derIssuer", [](ILodestar* t, const Inputs&, Outputs& o) { return t->get_derIssuer(&o.variants[0]); }},
    {"bstrCertSN", [](ILodestar* t, const Inputs&, Outputs& o) { return t->get_bstrCertSN(&o.variants[0]); }},
    {"bstrIssuer", [](ILodestar* t, const Inputs&, Outputs& o) { return t->get_bstrIssuer(&o.variants[0]); }},
    {"bstrSubject", [](ILodestar* t, const Inputs&, Outputs& o) { return t->get_bstrSubject(&o.variants[0]); }},
    {"VerifyCertificate",
     [](ILodestar* t, const Inputs& in, Outputs& o) { return t->VerifyCertificate(in.issuer_key, &o.status); }},
    {"GetCardType",
     [](ILodestar* t, const Inputs&, Outputs& o) { return t->GetCardType(&o.variants[0], &o.status); }},
    {"GetUnifromOrganizationID",
     [](ILodestar* t, const Inputs&, Outputs& o) {
       return t->GetUnifromOrganizationID(1, &o.variants[0], &o.status);
     }},
    {"VerifySignatureByRSAPublicKey",
     [](ILodestar* t, const Inputs& in, Outputs& o) {
       return t->VerifySignatureByRSAPublicKey(in.message, in.signature, in.signer_key, &o.status);
     }},
    {"derCert", [](ILodestar* t, const Inputs&, Outputs& o) { return t->get_derCert(&o.variants[0]); }},
    {"SHA1",
     [](ILodestar* t, const Inputs& in, Outputs& o) { return t->SHA1(in.message, &o.variants[0], &o.status); }},
    {"bstrNotBefore", [](ILodestar* t, const Inputs&, Outputs& o) { return t->get_bstrNotBefore(&o.variants[0]); }},
    {"bstrNotAfter", [](ILodestar* t, const Inputs&, Outputs& o) { return t->get_bstrNotAfter(&o.variants[0]); }},
    {"bstrSubjectAltName",
     [](ILodestar* t, const Inputs&, Outputs& o) { return t->get_bstrSubjectAltName(&o.variants[0]); }},
    {"CheckCertStatusFromCRL",
     [](ILodestar* t, const Inputs& in, Outputs& o) {
       return t->CheckCertStatusFromCRL(in.revocation_list, &o.integer, &o.status);
     }},
    {"SignByToken",
     [](ILodestar* t, const Inputs& in, Outputs& o) {
       return t->SignByToken(in.token, in.message, &o.variants[0], &o.status);
     }},
    // The smallest keys that pass the self-test keep the many generations
    // of this test cheap.
    {"ComKeyGeneration",
     [](ILodestar* t, const Inputs&, Outputs& o) {
       return t->ComKeyGeneration(192, &o.variants[0], &o.variants[1], &o.status);
     }},
    {"SPKIKeyGeneration",
     [](ILodestar* t, const Inputs&, Outputs& o) {
       return t->SPKIKeyGeneration(192, &o.variants[0], &o.variants[1], &o.status);
     }},
    {"VerifySignatureByCertificate",
     [](ILodestar* t, const Inputs& in, Outputs& o) {
       return t->VerifySignatureByCertificate(in.message, in.signature, in.signer_certificate,
                                              &o.status);
     }},
    {"GetCertType",
     [](ILodestar* t, const Inputs&, Outputs& o) { return t->GetCertType(&o.variants[0], &o.status); }},
    {"derExtensions", [](ILodestar* t, const Inputs&, Outputs& o) { return t->get_derExtensions(&o.variants[0]); }},
};
// clang-format on

TEST(OutOfMemoryTest, TheTableIsTheWholeInterface) {
  // The type library's member list is compared by position, so a member added, removed or
  // reordered in either place fails here; the message reports i + 1 as the dispatch identifier.
  const auto members = kLodestarTypeLibrary.members;
  ASSERT_EQ(std::size(kMembers), members.size());
  for (size_t i = 0; i < members.size(); ++i) {
    EXPECT_EQ(std::string(kMembers[i].name), members[i].name) << "dispatch id " << i + 1;
  }
}

// ToolObject: a new object holding the certificate, parsed, made before
// the allocator is armed.
class ToolObject {
 public:
  // Creating and parsing the certificate before arming keeps those allocations out of the count,
  // so n counts only the member's own.
  explicit ToolObject(const Inputs& in) {
    void* object = nullptr;
    EXPECT_EQ(CLodestar::Create(IID_ILodestar, &object), S_OK);
    tool_ = static_cast<ILodestar*>(object);
    int32_t status = kUntouched;
    EXPECT_EQ(tool_->SetCertificate(in.certificate, &status), S_OK);
    EXPECT_EQ(status, 0);
  }
  ~ToolObject() { tool_->Release(); }
  ToolObject(const ToolObject&) = delete;
  ToolObject& operator=(const ToolObject&) = delete;
  ILodestar* get() const { return tool_; }

 private:
  ILodestar* tool_ = nullptr;
};

// For each member, n runs upward from 0 with a fresh object and fresh outputs each time; the loop
// ends when the call finishes before its n-th allocation or when an exception escapes.
TEST(OutOfMemoryTest, EveryMemberFailsCleanly) {
  test_support::TemporaryStore store("orrery-out-of-memory");
  const Inputs inputs;
  long injected = 0;
  for (const Member& member : kMembers) {
    SCOPED_TRACE(member.name);
    long failures = 0;
    for (long n = 0;; ++n) {
      ToolObject tool(inputs);
      Outputs outputs;
      HRESULT hr = E_FAIL;
      bool escaped = false;
      g_failure_injected = false;
      // Armed only after the object and outputs exist, so their allocations are not counted.
      g_allocations_before_failure = n;
      try {
        hr = member.call(tool.get(), inputs, outputs);
      } catch (const std::bad_alloc&) {
        escaped = true;
      }
      // Disarmed straight after the call, so the checks below never meet the injected failure.
      g_allocations_before_failure = -1;
      if (escaped) {
        ADD_FAILURE() << "std::bad_alloc escaped at allocation " << n;
        break;
      }
      // For a member making three allocations: n = 0, 1 and 2 each hit the failure; at n = 3 the
      // count falls from 3 to 0 without throwing, the flag stays false, and the member has
      // finished.
      if (!g_failure_injected) {
        // The call made fewer than n + 1 allocations: it ran to its end.
        EXPECT_EQ(hr, S_OK);
        // A completed call must have written some out-parameter, which also shows the sentinel is
        // not a real result.
        EXPECT_FALSE(outputs.Untouched());
        break;
      }
      ++failures;
      // A failure the member absorbs (a seed state that cannot be read,
      // say) still lets it succeed; otherwise nothing may be written.
      if (hr != S_OK) {
        // An ASSERT here ends the whole test at the first wrong status or written output,
        // reporting the allocation that caused it.
        ASSERT_EQ(hr, E_OUTOFMEMORY) << "at allocation " << n;
        ASSERT_TRUE(outputs.Untouched()) << "at allocation " << n;
      }
    }
    // Failures are summed over all members for the total checked after the loop.
    injected += failures;
  }
  // Most members allocate through operator new; the byte-array properties
  // only through the platform's array allocator.
  EXPECT_GT(injected, 500);
}

}  // namespace
}  // namespace orrery
