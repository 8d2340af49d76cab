/*
 * Tests the automation object behind ILodestar and its SHA1 method. The vtable test reads each
 * member function's slot from its pointer-to-member form and checks it against the dispatch
 * identifier order. The object tests count live objects before and after, to show that every
 * reference taken is released and that a failed creation leaves nothing behind. The aggregation
 * test puts a counting outer object in front of the inner one. The SHA1 fixture pins the ANSI code
 * page setting for each test and restores the earlier one afterwards, and each row builds one
 * input VARIANT shape and checks the 20-byte digest that comes back.
 */
#include "component/tool_object.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include "platform/code_page.h"
#include "platform/status_codes.h"
#include "tests/support/lodestar.h"

namespace orrery {
namespace {

using namespace platform;  // NOLINT: the automation names read as on Windows.
using test_support::Lodestar;

// SlotOf gives the vtable slot of a virtual member function, read from the
// Itanium C++ ABI's pointer-to-member form (1 + the slot's byte offset).
template <typename Member>
size_t SlotOf(Member member) {
  // The pointer-to-member is read as two words. For a virtual member the first holds 1 plus the
  // vtable byte offset, and the second holds the this-adjustment, which is not used here.
  struct {
    uintptr_t pointer;
    ptrdiff_t adjustment;
  } representation;
  // The build stops where a member pointer is not two words, so the copy never reads past
  // `member`.
  static_assert(sizeof(Member) == sizeof representation);
  std::memcpy(&representation, &member, sizeof representation);
  // On a 64-bit build, slot 7 is stored as 1 + 56 = 57, and (57 - 1) / 8 gives 7 back.
  return (representation.pointer - 1) / sizeof(void*);
}

TEST(LodestarInterfaceTest, VtableFollowsDispatchOrder) {
  const std::pair<const char*, size_t> slots[] = {
      {"QueryInterface", SlotOf(&ILodestar::QueryInterface)},
      {"AddRef", SlotOf(&ILodestar::AddRef)},
      {"Release", SlotOf(&ILodestar::Release)},
      {"GetTypeInfoCount", SlotOf(&ILodestar::GetTypeInfoCount)},
      {"GetTypeInfo", SlotOf(&ILodestar::GetTypeInfo)},
      {"GetIDsOfNames", SlotOf(&ILodestar::GetIDsOfNames)},
      {"Invoke", SlotOf(&ILodestar::Invoke)},
      {"SetCertificate", SlotOf(&ILodestar::SetCertificate)},
      {"Parsing", SlotOf(&ILodestar::Parsing)},
      {"ReadAndSetCert", SlotOf(&ILodestar::ReadAndSetCert)},
      {"derCertSN", SlotOf(&ILodestar::get_derCertSN)},
      {"derPubKey", SlotOf(&ILodestar::get_derPubKey)},
      {"derSubject", SlotOf(&ILodestar::get_derSubject)},
      {"derIssuer", SlotOf(&ILodestar::get_derIssuer)},
      {"bstrCertSN", SlotOf(&ILodestar::get_bstrCertSN)},
      {"bstrIssuer", SlotOf(&ILodestar::get_bstrIssuer)},
      {"bstrSubject", SlotOf(&ILodestar::get_bstrSubject)},
      {"VerifyCertificate", SlotOf(&ILodestar::VerifyCertificate)},
      {"GetCardType", SlotOf(&ILodestar::GetCardType)},
      {"GetUnifromOrganizationID", SlotOf(&ILodestar::GetUnifromOrganizationID)},
      {"VerifySignatureByRSAPublicKey", SlotOf(&ILodestar::VerifySignatureByRSAPublicKey)},
      {"derCert", SlotOf(&ILodestar::get_derCert)},
      {"SHA1", SlotOf(&ILodestar::SHA1)},
      {"bstrNotBefore", SlotOf(&ILodestar::get_bstrNotBefore)},
      {"bstrNotAfter", SlotOf(&ILodestar::get_bstrNotAfter)},
      {"bstrSubjectAltName", SlotOf(&ILodestar::get_bstrSubjectAltName)},
      {"CheckCertStatusFromCRL", SlotOf(&ILodestar::CheckCertStatusFromCRL)},
      {"SignByToken", SlotOf(&ILodestar::SignByToken)},
      {"ComKeyGeneration", SlotOf(&ILodestar::ComKeyGeneration)},
      {"SPKIKeyGeneration", SlotOf(&ILodestar::SPKIKeyGeneration)},
      {"VerifySignatureByCertificate", SlotOf(&ILodestar::VerifySignatureByCertificate)},
      {"GetCertType", SlotOf(&ILodestar::GetCertType)},
      {"derExtensions", SlotOf(&ILodestar::get_derExtensions)},
  };
  // Slots 0-6 are IUnknown's and IDispatch's; dispatch identifier n is
  // slot 6 + n.
  for (size_t i = 0; i < std::size(slots); ++i) {
    // Entry i of the table must sit in slot i. So SetCertificate, dispatch identifier 1, is
    // expected in slot 7, and derExtensions, identifier 26, in slot 32.
    EXPECT_EQ(slots[i].second, i) << slots[i].first;
  }
  // IObjectSafety's own members come right after IUnknown's three, so its first two are slots 3
  // and 4.
  EXPECT_EQ(SlotOf(&IObjectSafety::GetInterfaceSafetyOptions), 3u);
  EXPECT_EQ(SlotOf(&IObjectSafety::SetInterfaceSafetyOptions), 4u);
}

TEST(LodestarObjectTest, AnswersItsFourInterfaces) {
  // Counting live objects around the scope shows that the fixture's reference and every reference
  // taken below are dropped by the end.
  const int32_t before = CLodestar::LiveObjects();
  {
    Lodestar lodestar;
    ASSERT_NE(lodestar.get(), nullptr);
    EXPECT_EQ(CLodestar::LiveObjects(), before + 1);

    void* unknown = nullptr;
    void* dispatch = nullptr;
    void* lodestar_again = nullptr;
    void* safety = nullptr;
    EXPECT_EQ(lodestar->QueryInterface(IID_IUnknown, &unknown), S_OK);
    EXPECT_EQ(lodestar->QueryInterface(IID_IDispatch, &dispatch), S_OK);
    EXPECT_EQ(lodestar->QueryInterface(IID_ILodestar, &lodestar_again), S_OK);
    EXPECT_EQ(lodestar->QueryInterface(IID_IObjectSafety, &safety), S_OK);
    // IDispatch and ILodestar are answered with the object's own pointer. IObjectSafety is only
    // checked to be non-null, since it may be a different pointer.
    EXPECT_EQ(dispatch, static_cast<void*>(lodestar.get()));
    EXPECT_EQ(lodestar_again, static_cast<void*>(lodestar.get()));
    EXPECT_NE(safety, nullptr);

    // One identity, whichever interface is asked.
    void* unknown_from_safety = nullptr;
    auto* object_safety = static_cast<IObjectSafety*>(safety);
    EXPECT_EQ(object_safety->QueryInterface(IID_IUnknown, &unknown_from_safety), S_OK);
    // Asking the IObjectSafety pointer for IUnknown must give the same pointer as asking the main
    // interface, which is how COM compares identities.
    EXPECT_EQ(unknown_from_safety, unknown);

    // A non-null sentinel shows that a refused query writes null into the out-parameter rather
    // than leaving it alone.
    void* other = &other;
    EXPECT_EQ(lodestar->QueryInterface(IID_IPersistStreamInit, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(lodestar->QueryInterface(IID_IClassFactory, &other), E_NOINTERFACE);
    // A null out-parameter is refused with E_POINTER.
    EXPECT_EQ(lodestar->QueryInterface(IID_IUnknown, nullptr), E_POINTER);

    // Six references are held now: the fixture's and the five successful
    // queries'.
    EXPECT_EQ(lodestar->AddRef(), 7u);
    // The four releases below and the IObjectSafety one drop the count from 6 to 1, leaving only
    // the fixture's reference for its destructor.
    EXPECT_EQ(lodestar->Release(), 6u);
    static_cast<IUnknown*>(unknown)->Release();
    static_cast<IUnknown*>(unknown_from_safety)->Release();
    static_cast<ILodestar*>(dispatch)->Release();
    static_cast<ILodestar*>(lodestar_again)->Release();
    EXPECT_EQ(object_safety->Release(), 1u);
  }
  // The object is gone once the fixture's reference is dropped at the end of the scope.
  EXPECT_EQ(CLodestar::LiveObjects(), before);
}

TEST(LodestarObjectTest, CreateChecksItsArguments) {
  const int32_t before = CLodestar::LiveObjects();
  // Create refuses a null out-parameter before making anything.
  EXPECT_EQ(CLodestar::Create(IID_ILodestar, nullptr), E_POINTER);
  void* object = &object;
  // An interface the object does not have makes Create fail and null the out-parameter. As the
  // count below shows, it also leaves no object alive.
  EXPECT_EQ(CLodestar::Create(IID_IClassFactory, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(CLodestar::LiveObjects(), before);
}

// An outer object that counts what its aggregated inner object forwards.
class OuterObject final : public IUnknown {
 public:
  // Each call is counted, so the test can see which queries arrive from the inner object's
  // delegating interfaces. Only IUnknown is answered here; every other identifier goes to the
  // inner object.
  HRESULT QueryInterface(REFIID riid, void** object) override {
    ++queries;
    if (riid == IID_IUnknown) {
      *object = this;
      AddRef();
      return S_OK;
    }
    return inner->QueryInterface(riid, object);
  }
  ULONG AddRef() override { return ++references; }
  // The object lives on the stack, so release only counts down and never deletes.
  ULONG Release() override { return --references; }

  IUnknown* inner = nullptr;
  int queries = 0;
  // Starts at 1 for the test's own hold on the stack object.
  ULONG references = 1;
};

TEST(LodestarObjectTest, AggregationDelegatesToTheOuterObject) {
  const int32_t before = CLodestar::LiveObjects();
  OuterObject outer;
  void* object = &object;
  // An aggregated object may only be asked for IUnknown at creation. Any other interface is
  // refused with CLASS_E_NOAGGREGATION, the out-parameter is nulled and no object is made.
  EXPECT_EQ(CLodestar::Create(&outer, IID_ILodestar, &object), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(CLodestar::LiveObjects(), before);

  ASSERT_EQ(CLodestar::Create(&outer, IID_IUnknown, &object), S_OK);
  outer.inner = static_cast<IUnknown*>(object);
  EXPECT_EQ(CLodestar::LiveObjects(), before + 1);
  // The inner IUnknown counts its own references, so taking it leaves the outer count at 1.
  EXPECT_EQ(outer.references, 1u);

  // Interfaces reached through the inner object count on the outer one.
  void* tool = nullptr;
  ASSERT_EQ(outer.inner->QueryInterface(IID_ILodestar, &tool), S_OK);
  // This query went to the inner IUnknown directly, so outer.queries is still 0. The reference it
  // took lands on the outer count, moving it from 1 to 2.
  EXPECT_EQ(outer.references, 2u);
  // Their QueryInterface is the outer object's.
  void* identity = nullptr;
  EXPECT_EQ(static_cast<ILodestar*>(tool)->QueryInterface(IID_IUnknown, &identity), S_OK);
  EXPECT_EQ(identity, static_cast<void*>(&outer));
  // The one counted query is the IUnknown request just made through the tool interface. It also
  // took an outer reference, raising the count to 3 before the two releases below bring it back to
  // 1.
  EXPECT_EQ(outer.queries, 1);
  outer.Release();
  static_cast<ILodestar*>(tool)->Release();
  EXPECT_EQ(outer.references, 1u);

  // Releasing the inner IUnknown's only reference returns 0 and destroys the object, as the live
  // count confirms.
  EXPECT_EQ(outer.inner->Release(), 0u);
  EXPECT_EQ(CLodestar::LiveObjects(), before);
}

// SHA-1 through the tool object, for every way a caller can pass bytes.
class Sha1OperationTest : public testing::Test {
 protected:
  void SetUp() override {
    // The earlier value, if any, is kept so that TearDown can put the environment back as it was.
    if (const char* value = std::getenv("ORRERY_ACP")) {
      saved_ = value;
    }
    setenv("ORRERY_ACP", "CP950", 1);
    // The code page setting is read again after the variable changes, so text input in every test
    // is converted under the same setting.
    ReloadAnsiCodePage();
  }
  void TearDown() override {
    if (saved_) {
      // Restoring the value (or unsetting it when nothing was set) and then reloading leaves later
      // tests with the earlier code page.
      setenv("ORRERY_ACP", saved_->c_str(), 1);
    } else {
      unsetenv("ORRERY_ACP");
    }
    ReloadAnsiCodePage();
  }

  Lodestar lodestar_;

 private:
  std::optional<std::string> saved_;
};

// Writes two lowercase digits per byte, high nibble first: 0xa9 gives "a9".
std::string Hex(const uint8_t* bytes, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (size_t i = 0; i < size; ++i) {
    hex.push_back(kDigits[bytes[i] >> 4]);
    hex.push_back(kDigits[bytes[i] & 15]);
  }
  return hex;
}

// Array makes a vector of `vt` holding the bytes of `text`, with high bits
// set in the wider element types (they do not count).
SAFEARRAY* Array(VARTYPE vt, std::string_view text) {
  // A zero-length text gives an empty vector, which the empty byte array row relies on.
  SAFEARRAY* array = SafeArrayCreateVector(vt, 0, static_cast<ULONG>(text.size()));
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<uint8_t>(text[i]);
    switch (vt) {
      case VT_UI1: static_cast<uint8_t*>(array->pvData)[i] = byte; break;
      case VT_I2:
        // 'a' (0x61) becomes 0x7F61, and only the low byte may reach the digest.
        static_cast<int16_t*>(array->pvData)[i] = static_cast<int16_t>(0x7F00 | byte);
        break;
      case VT_I4:
        // 'a' becomes 0xFFFFFF61, a negative number, so sign extension must not reach the digest
        // either.
        static_cast<int32_t*>(array->pvData)[i] = static_cast<int32_t>(0xFFFFFF00u | byte);
        break;
      case VT_VARIANT: {
        VARIANT& element = static_cast<VARIANT*>(array->pvData)[i];
        element.vt = VT_I2;
        // Each element is its own VT_I2 VARIANT, 0x161 for 'a'.
        element.iVal = static_cast<int16_t>(0x100 | byte);
        break;
      }
    }
  }
  return array;
}

// Expected digests of the three bytes "abc" and of no bytes at all. Every row but the two-block
// one expects one of these.
constexpr char kAbcDigest[] = "a9993e364706816aba3e25717850c26c9cd0d89d";
constexpr char kEmptyDigest[] = "da39a3ee5e6b4b0d3255bfef95601890afd80709";

TEST_F(Sha1OperationTest, DigestsEveryAcceptedInput) {
  struct Row {
    const char* name;
    // build fills the input and, for the by-reference row, the VARIANT it points to, which has to
    // live as long as the input.
    std::function<void(VARIANT&, VARIANT&)> build;  // (input, referenced)
    const char* digest_hex;
  };
  const Row rows[] = {
      {"byte array",
       [](VARIANT& in, VARIANT&) {
         in.vt = VT_ARRAY | VT_UI1;
         in.parray = Array(VT_UI1, "abc");
       },
       kAbcDigest},
      {"VT_I2 array",
       [](VARIANT& in, VARIANT&) {
         in.vt = VT_ARRAY | VT_I2;
         in.parray = Array(VT_I2, "abc");
       },
       kAbcDigest},
      {"VT_I4 array",
       [](VARIANT& in, VARIANT&) {
         in.vt = VT_ARRAY | VT_I4;
         in.parray = Array(VT_I4, "abc");
       },
       kAbcDigest},
      {"VARIANT array",
       [](VARIANT& in, VARIANT&) {
         in.vt = VT_ARRAY | VT_VARIANT;
         in.parray = Array(VT_VARIANT, "abc");
       },
       kAbcDigest},
      {"VARIANT by reference",
       [](VARIANT& in, VARIANT& referenced) {
         referenced.vt = VT_ARRAY | VT_UI1;
         referenced.parray = Array(VT_UI1, "abc");
         in.vt = VT_BYREF | VT_VARIANT;
         in.pvarVal = &referenced;
       },
       kAbcDigest},
      {"text",
       [](VARIANT& in, VARIANT&) {
         in.vt = VT_BSTR;
         in.bstrVal = SysAllocString(u"abc");
       },
       kAbcDigest},
      {"text with an embedded NUL",
       [](VARIANT& in, VARIANT&) {
         in.vt = VT_BSTR;
         // The length of 7 counts past the NUL, yet the expected digest is that of "abc", so text
         // input ends at its first NUL.
         in.bstrVal = SysAllocStringLen(u"abc\0def", 7);
       },
       kAbcDigest},
      {"two blocks of text",
       [](VARIANT& in, VARIANT&) {
         in.vt = VT_BSTR;
         // These 56 bytes plus the padding byte and the 8-byte length make 65, more than one
         // 64-byte block, so the digest crosses a block boundary.
         in.bstrVal = SysAllocString(u"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq");
       },
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {"VT_EMPTY", [](VARIANT&, VARIANT&) {}, kEmptyDigest},
      {"empty byte array",
       [](VARIANT& in, VARIANT&) {
         // Like the VT_EMPTY row above, an empty array digests as zero bytes.
         in.vt = VT_ARRAY | VT_UI1;
         in.parray = Array(VT_UI1, "");
       },
       kEmptyDigest},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    VARIANT input;
    VARIANT referenced;
    VariantInit(&input);
    VariantInit(&referenced);
    row.build(input, referenced);
    VARIANT hash;
    VariantInit(&hash);
    // Whatever the out-parameter held before is released (the sanitizer
    // build sees a leak otherwise).
    hash.vt = VT_BSTR;
    hash.bstrVal = SysAllocString(u"earlier result");
    int32_t status = -1;

    // The HRESULT only reports the call itself; the operation's own outcome is in status, 0 for
    // success.
    ASSERT_EQ(lodestar_->SHA1(input, &hash, &status), S_OK);

    EXPECT_EQ(status, 0);
    ASSERT_EQ(hash.vt, VT_ARRAY | VT_UI1);
    // The digest comes back as a one-dimensional, zero-based byte array of exactly 20 elements.
    ASSERT_EQ(SafeArrayGetDim(hash.parray), 1u);
    LONG lower = -1;
    EXPECT_EQ(SafeArrayGetLBound(hash.parray, 1, &lower), S_OK);
    EXPECT_EQ(lower, 0);
    ASSERT_EQ(hash.parray->rgsabound[0].cElements, 20u);
    EXPECT_EQ(Hex(static_cast<const uint8_t*>(hash.parray->pvData), 20), row.digest_hex);
    VariantClear(&hash);
    VariantClear(&input);
    // Clearing the by-reference input does not free what it points to, so the referenced VARIANT
    // is cleared on its own.
    VariantClear(&referenced);
  }
}

TEST_F(Sha1OperationTest, RefusedInputIsReportedInTheStatus) {
  VARIANT input;
  VariantInit(&input);
  // A double is not among the accepted input shapes.
  input.vt = VT_R8;
  input.dblVal = 3.5;
  VARIANT hash;
  VariantInit(&hash);
  hash.vt = VT_I4;
  hash.lVal = 12345;
  int32_t status = 0;

  // A refused input still returns S_OK from the call; the refusal shows only in status.
  EXPECT_EQ(lodestar_->SHA1(input, &hash, &status), S_OK);

  // The status travels as its 32-bit pattern: a negative number to callers.
  EXPECT_EQ(static_cast<uint32_t>(status), kVariantTypeRejected);
  EXPECT_EQ(status, -2147160047);
  // When the input is refused, the out-parameter is left as it was, not cleared.
  EXPECT_EQ(hash.vt, VT_I4);
  EXPECT_EQ(hash.lVal, 12345);
  // kNoCertificate is checked the same way, as the signed value a caller reads.
  EXPECT_EQ(static_cast<int32_t>(kNoCertificate), -1879048190);
}

TEST_F(Sha1OperationTest, NullOutPointersFailTheCall) {
  VARIANT input;
  VariantInit(&input);
  VARIANT hash;
  VariantInit(&hash);
  int32_t status = 77;
  // A null hash or status pointer fails with E_POINTER and nothing is written: status keeps 77 and
  // hash stays empty.
  EXPECT_EQ(lodestar_->SHA1(input, nullptr, &status), E_POINTER);
  EXPECT_EQ(status, 77);
  EXPECT_EQ(lodestar_->SHA1(input, &hash, nullptr), E_POINTER);
  EXPECT_EQ(hash.vt, VT_EMPTY);
}

}  // namespace
}  // namespace orrery
