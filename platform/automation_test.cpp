/*
 * Tests the automation layer through its public functions only: BSTR lengths and nulls, SAFEARRAY
 * shapes, bounds, locks and capacity, VARIANT clearing and deep copying, and the HRESULT helpers.
 * Most tests build values by hand, writing tags and union members directly, then check what the
 * library frees or keeps. Several cases check correct freeing only under the sanitizer build, not
 * by an assertion. MakeNestedArray supplies one shared nested fixture, and each test that uses it
 * consumes it with exactly one VariantClear.
 */
#include "platform/automation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/com.h"

namespace orrery::platform {
namespace {

// Counts references, to see what VariantClear and VariantCopy do to an
// interface pointer.
class CountingUnknown final : public IUnknown {
 public:
  // Refuses every interface; only the counting in AddRef and Release matters to these tests.
  HRESULT QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // Returns the new count so a test can read it; nothing is deleted at zero because the object
  // lives on the stack.
  ULONG AddRef() override { return ++references; }
  ULONG Release() override { return --references; }
  // Starts at 1 for the creator's own reference; after one VariantCopy and two VariantClear calls
  // it falls to 0, as the counting test checks.
  ULONG references = 1;
};

// Uses the explicit-length allocator so that embedded NULs in `text` survive; SysAllocString would
// stop at the first one.
BSTR MakeBstr(std::u16string_view text) {
  return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

TEST(BstrTest, LengthsNullsAndEmbeddedNuls) {
  // A null source with length 0 must still give a real, NUL-terminated empty string, unlike
  // SysAllocString(nullptr) below, which gives null.
  BSTR empty = SysAllocStringLen(nullptr, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(SysStringLen(empty), 0u);
  EXPECT_EQ(empty[0], u'\0');

  BSTR embedded = MakeBstr(std::u16string_view(u"a\0b", 3));
  ASSERT_NE(embedded, nullptr);
  EXPECT_EQ(SysStringLen(embedded), 3u);
  EXPECT_EQ(SysStringByteLen(embedded), 6u);
  // Reading four units also checks the terminator after the three counted units: 3 units are 6
  // bytes, followed by a NUL.
  EXPECT_EQ(std::u16string(embedded, 4), std::u16string(u"a\0b\0", 4));

  BSTR copied = SysAllocString(u"xyz");
  EXPECT_EQ(SysStringLen(copied), 3u);
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  // A length the allocator cannot represent gives null instead of a string.
  EXPECT_EQ(SysAllocStringLen(nullptr, UINT32_MAX), nullptr);

  // Freeing null must do nothing; each real string is then freed exactly once.
  SysFreeString(nullptr);
  SysFreeString(empty);
  SysFreeString(embedded);
  SysFreeString(copied);
}

TEST(SafeArrayTest, VectorShapes) {
  struct Row {
    VARTYPE vt;
    ULONG element_size;
    USHORT type_feature;
  };
  // Each row gives the element size and the FADF_ type flag expected for that VARTYPE; integer
  // types carry only FADF_HAVEVARTYPE.
  const Row rows[] = {
      {VT_UI1, 1, 0},
      {VT_I2, 2, 0},
      {VT_I4, 4, 0},
      {VT_BSTR, sizeof(BSTR), FADF_BSTR},
      {VT_VARIANT, sizeof(VARIANT), FADF_VARIANT},
  };
  for (const Row& row : rows) {
    // Count 0 checks that an empty vector is still a real array with non-null data and capacity 0.
    for (ULONG count : {0u, 3u}) {
      SCOPED_TRACE(testing::Message() << "vt " << row.vt << " count " << count);
      // Lower bound -2 makes the bound arithmetic visible: 3 elements give bounds -2 to 0, and 0
      // elements give an upper bound of -3, one below the lower.
      SAFEARRAY* array = SafeArrayCreateVector(row.vt, -2, count);
      ASSERT_NE(array, nullptr);
      EXPECT_EQ(SafeArrayGetDim(array), 1u);
      EXPECT_EQ(array->cbElements, row.element_size);
      EXPECT_EQ(array->fFeatures, FADF_HAVEVARTYPE | row.type_feature);
      EXPECT_NE(array->pvData, nullptr);
      EXPECT_EQ(array->rgsabound[0].cElements, count);
      EXPECT_EQ(SafeArrayCapacity(array), count);
      LONG lower = 0;
      LONG upper = 0;
      EXPECT_EQ(SafeArrayGetLBound(array, 1, &lower), S_OK);
      EXPECT_EQ(SafeArrayGetUBound(array, 1, &upper), S_OK);
      EXPECT_EQ(lower, -2);
      EXPECT_EQ(upper, -2 + static_cast<LONG>(count) - 1);
      // Dimension numbers run from 1 to cDims, so both 0 and 2 are out of range for a vector.
      EXPECT_EQ(SafeArrayGetLBound(array, 2, &lower), DISP_E_BADINDEX);
      EXPECT_EQ(SafeArrayGetUBound(array, 0, &upper), DISP_E_BADINDEX);
      VARTYPE vt = VT_EMPTY;
      EXPECT_EQ(SafeArrayGetVartype(array, &vt), S_OK);
      EXPECT_EQ(vt, row.vt);
      EXPECT_EQ(SafeArrayDestroy(array), S_OK);
    }
  }
  // Neither VT_EMPTY nor a by-reference type is in the supported element list, so creation gives
  // null.
  EXPECT_EQ(SafeArrayCreateVector(VT_EMPTY, 0, 1), nullptr);
  EXPECT_EQ(SafeArrayCreateVector(VT_VARIANT | VT_BYREF, 0, 1), nullptr);
  EXPECT_EQ(SafeArrayDestroy(nullptr), S_OK);
}

TEST(SafeArrayTest, MultipleDimensionsKeepTheRightmostFirst) {
  // Bounds are passed leftmost first: 2 elements from 1, then 3 elements from 10.
  const SAFEARRAYBOUND bounds[] = {{2, 1}, {3, 10}};
  SAFEARRAY* array = SafeArrayCreate(VT_I4, 2, bounds);
  ASSERT_NE(array, nullptr);
  // The descriptor stores the rightmost dimension first, so rgsabound[0] holds the 3-element bound
  // while GetLBound(1) still reports the leftmost lower bound 1; capacity is 2 times 3, 6.
  EXPECT_EQ(array->rgsabound[0].cElements, 3u);
  EXPECT_EQ(SafeArrayCapacity(array), 6u);
  LONG lower = 0;
  EXPECT_EQ(SafeArrayGetLBound(array, 1, &lower), S_OK);
  EXPECT_EQ(lower, 1);
  EXPECT_EQ(SafeArrayGetLBound(array, 2, &lower), S_OK);
  EXPECT_EQ(lower, 10);
  EXPECT_EQ(SafeArrayDestroy(array), S_OK);
}

TEST(SafeArrayTest, LocksGuardDestruction) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, 4);
  void* data = nullptr;
  // AccessData takes a lock, so destruction is refused until the matching UnaccessData.
  ASSERT_EQ(SafeArrayAccessData(array, &data), S_OK);
  EXPECT_EQ(data, array->pvData);
  EXPECT_EQ(SafeArrayDestroy(array), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(SafeArrayUnaccessData(array), S_OK);
  // A second unlock with no lock held gives E_UNEXPECTED, and destruction then succeeds.
  EXPECT_EQ(SafeArrayUnaccessData(array), E_UNEXPECTED);
  EXPECT_EQ(SafeArrayDestroy(array), S_OK);
}

TEST(SafeArrayTest, CapacityIgnoresAlteredDescriptor) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, 4);
  // Enlarging cElements by hand must not change capacity, which comes from the allocator's own
  // record of 4 elements.
  array->rgsabound[0].cElements = 1000;
  EXPECT_EQ(SafeArrayCapacity(array), 4u);
  void* original = array->pvData;
  // With pvData moved off the allocated storage, capacity drops to 0, so conversions would read
  // nothing.
  array->pvData = nullptr;
  EXPECT_EQ(SafeArrayCapacity(array), 0u);
  // Restored before destroying so that only the altered cDims is left for destruction to ignore.
  array->pvData = original;
  // Destruction frees what was allocated, whatever the descriptor says.
  array->cDims = 7;
  EXPECT_EQ(SafeArrayDestroy(array), S_OK);
}

// A VARIANT array holding BSTRs, a nested VARIANT array and a byte array:
// everything it owns is freed once (the sanitizer build checks both).
VARIANT MakeNestedArray() {
  // Elements of a new VT_VARIANT array start VT_EMPTY, so only the slots set here own anything.
  SAFEARRAY* inner = SafeArrayCreateVector(VT_VARIANT, 0, 2);
  auto* inner_elements = static_cast<VARIANT*>(inner->pvData);
  inner_elements[0].vt = VT_BSTR;
  inner_elements[0].bstrVal = SysAllocString(u"inner");
  inner_elements[1].vt = VT_ARRAY | VT_UI1;
  inner_elements[1].parray = SafeArrayCreateVector(VT_UI1, 0, 8);

  SAFEARRAY* strings = SafeArrayCreateVector(VT_BSTR, 0, 2);
  // Slot 0 stays a null BSTR, which clearing and copying must accept.
  static_cast<BSTR*>(strings->pvData)[1] = SysAllocString(u"second");

  SAFEARRAY* outer = SafeArrayCreateVector(VT_VARIANT, 0, 4);
  auto* elements = static_cast<VARIANT*>(outer->pvData);
  elements[0].vt = VT_BSTR;
  elements[0].bstrVal = SysAllocString(u"outer");
  elements[1].vt = VT_ARRAY | VT_VARIANT;
  elements[1].parray = inner;
  elements[2].vt = VT_ARRAY | VT_BSTR;
  elements[2].parray = strings;
  elements[3].vt = VT_I4;
  elements[3].lVal = 7;

  // Ownership of `outer`, and through it of everything above, passes to the returned VARIANT; the
  // caller must clear it once.
  VARIANT variant;
  VariantInit(&variant);
  variant.vt = VT_ARRAY | VT_VARIANT;
  variant.parray = outer;
  return variant;
}

TEST(VariantTest, ClearReleasesNestedArrays) {
  VARIANT variant = MakeNestedArray();
  EXPECT_EQ(VariantClear(&variant), S_OK);
  EXPECT_EQ(variant.vt, VT_EMPTY);
  // Clearing a VARIANT that is already VT_EMPTY is harmless and still gives S_OK.
  EXPECT_EQ(VariantClear(&variant), S_OK);
}

TEST(VariantTest, CopyIsDeep) {
  VARIANT source = MakeNestedArray();
  VARIANT copy;
  VariantInit(&copy);
  ASSERT_EQ(VariantCopy(&copy, &source), S_OK);
  // A deep copy means a distinct outer array, distinct BSTRs and distinct nested arrays, so both
  // VARIANTs can then be cleared independently.
  ASSERT_NE(copy.parray, source.parray);
  const auto* source_elements = static_cast<VARIANT*>(source.parray->pvData);
  const auto* copy_elements = static_cast<VARIANT*>(copy.parray->pvData);
  EXPECT_NE(copy_elements[0].bstrVal, source_elements[0].bstrVal);
  EXPECT_EQ(std::u16string(copy_elements[0].bstrVal), u"outer");
  EXPECT_NE(copy_elements[1].parray, source_elements[1].parray);
  EXPECT_EQ(copy_elements[3].lVal, 7);
  EXPECT_EQ(VariantClear(&source), S_OK);
  EXPECT_EQ(VariantClear(&copy), S_OK);
}

TEST(VariantTest, ClearLeavesReferencedValuesAlone) {
  BSTR text = SysAllocString(u"kept");
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, 2);
  VARIANT target;
  VariantInit(&target);
  target.vt = VT_BSTR;
  target.bstrVal = text;
  // Each row points a VT_BYREF VARIANT at storage owned elsewhere: a BSTR variable, an array
  // variable and another VARIANT.
  const struct {
    VARTYPE vt;
    void* pointer;
  } rows[] = {
      {VT_BYREF | VT_BSTR, &text},
      {VT_BYREF | VT_ARRAY | VT_UI1, &array},
      {VT_BYREF | VT_VARIANT, &target},
  };
  for (const auto& row : rows) {
    VARIANT reference;
    VariantInit(&reference);
    reference.vt = row.vt;
    reference.byref = row.pointer;
    // Clearing a reference only resets its tag; the checks after the loop prove the referenced
    // values are intact by using them.
    EXPECT_EQ(VariantClear(&reference), S_OK);
    EXPECT_EQ(reference.vt, VT_EMPTY);
  }
  // The BSTR is still readable, and the array and the target VARIANT are then freed exactly once,
  // by their owners.
  EXPECT_EQ(SysStringLen(text), 4u);
  EXPECT_EQ(SafeArrayDestroy(array), S_OK);
  EXPECT_EQ(VariantClear(&target), S_OK);
}

TEST(VariantTest, InterfaceReferencesAreCounted) {
  CountingUnknown object;
  VARIANT variant;
  VariantInit(&variant);
  variant.vt = VT_UNKNOWN;
  variant.punkVal = &object;
  VARIANT copy;
  VariantInit(&copy);
  EXPECT_EQ(VariantCopy(&copy, &variant), S_OK);
  // VariantCopy adds one reference; each clear then releases one, from 2 down to 0.
  EXPECT_EQ(object.references, 2u);
  EXPECT_EQ(VariantClear(&copy), S_OK);
  EXPECT_EQ(VariantClear(&variant), S_OK);
  EXPECT_EQ(object.references, 0u);
}

TEST(VariantTest, RefusesWhatItCannotClear) {
  struct Row {
    const char* name;
    VARTYPE vt;
    HRESULT expected;
  };
  // Failing rows must leave the tag unchanged; the succeeding rows own nothing and simply become
  // VT_EMPTY.
  const Row rows[] = {
      {"plain VT_VARIANT", VT_VARIANT, DISP_E_BADVARTYPE},
      {"VT_BYREF|VT_EMPTY", VT_BYREF | VT_EMPTY, DISP_E_BADVARTYPE},
      {"unknown base type", 0x0FFF, DISP_E_BADVARTYPE},
      {"VT_VECTOR flag", 0x1000 | VT_I4, DISP_E_BADVARTYPE},
      {"VT_R8", VT_R8, S_OK},
      {"VT_NULL", VT_NULL, S_OK},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    VARIANT variant;
    VariantInit(&variant);
    variant.vt = row.vt;
    EXPECT_EQ(VariantClear(&variant), row.expected);
    EXPECT_EQ(variant.vt, row.expected == S_OK ? VT_EMPTY : row.vt);
  }
  EXPECT_EQ(VariantClear(nullptr), E_INVALIDARG);
}

TEST(VariantTest, LockedArrayStaysInItsVariant) {
  VARIANT variant;
  VariantInit(&variant);
  variant.vt = VT_ARRAY | VT_UI1;
  variant.parray = SafeArrayCreateVector(VT_UI1, 0, 1);
  // While the array is locked VariantClear fails and the VARIANT keeps its tag and pointer, so it
  // can still be cleared once unlocked.
  ASSERT_EQ(SafeArrayLock(variant.parray), S_OK);
  EXPECT_EQ(VariantClear(&variant), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(variant.vt, VT_ARRAY | VT_UI1);
  ASSERT_EQ(SafeArrayUnlock(variant.parray), S_OK);
  EXPECT_EQ(VariantClear(&variant), S_OK);
}

TEST(VariantTest, ArrayThatHoldsItselfIsFreedOnce) {
  // The only element points back at its own array, forming a cycle; clearing must free the array
  // once, neither recursing without end nor freeing it twice.
  SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, 1);
  auto* element = static_cast<VARIANT*>(array->pvData);
  element->vt = VT_ARRAY | VT_VARIANT;
  element->parray = array;
  VARIANT variant;
  VariantInit(&variant);
  variant.vt = VT_ARRAY | VT_VARIANT;
  variant.parray = array;
  EXPECT_EQ(VariantClear(&variant), S_OK);
}

TEST(HresultTest, Win32ErrorsAndSignedness) {
  // Worked numbers: 14 is 0xE, giving 0x8007000E, which is E_OUTOFMEMORY; 1113 is 0x459, giving
  // 0x80070459; 0x80020005 is already negative as an HRESULT and passes through unchanged.
  EXPECT_EQ(HRESULT_FROM_WIN32(0), S_OK);
  EXPECT_EQ(HRESULT_FROM_WIN32(14), E_OUTOFMEMORY);
  EXPECT_EQ(HRESULT_FROM_WIN32(1113), MakeHresult(0x80070459));
  EXPECT_EQ(HRESULT_FROM_WIN32(0x80020005), DISP_E_TYPEMISMATCH);
  EXPECT_TRUE(FAILED(DISP_E_TYPEMISMATCH));
  // S_FALSE is 1, not negative, so it counts as success even though it is not S_OK.
  EXPECT_TRUE(SUCCEEDED(S_FALSE));
}

}  // namespace
}  // namespace orrery::platform
