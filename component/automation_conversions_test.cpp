/*
 * Table-driven tests for converting between automation VARIANTs and byte strings, with the ANSI
 * code page forced to Big5 by the fixture. Each Row's lambda builds an Input. VariantToBytes and
 * VariantByteView are then checked against the row's expected status and hex bytes, and each must
 * leave the VARIANT bit-for-bit unchanged and the array's lock count as it was. Hex and Unhex
 * translate between byte strings and the lowercase hex used in the expectations. Further tests
 * cover BytesToVariant and TextToVariant: outputs that must be released first, an output that
 * cannot be released, uninitialised outputs, and a code page that fails to load.
 */
#include "component/automation_conversions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>

#include "platform/code_page.h"

namespace orrery {
namespace {

using namespace platform;  // NOLINT: the automation names read as on Windows.

// Renders each byte as two lowercase hex digits, high nibble first; for example 0x3f gives "3f",
// and an empty span gives an empty string.
std::string Hex(std::span<const uint8_t> bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (uint8_t byte : bytes) {
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 15]);
  }
  return hex;
}

// Reads two hex digits at a time with std::stoi in base 16. The condition i + 1 < size drops a
// trailing odd digit, so "abc" yields only the byte 0xab, and a pair with no leading hex digit
// makes stoi throw.
std::string Unhex(std::string_view hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

// The tests assume the default ANSI code page, Big5, whatever the
// environment says; each leaves ORRERY_ACP as it found it.
class ConversionTest : public testing::Test {
 protected:
  // Remembers whether ORRERY_ACP was set, and its value, then forces CP950; ReloadAnsiCodePage
  // follows every change so that conversions see the new page.
  void SetUp() override {
    if (const char* value = std::getenv("ORRERY_ACP")) {
      saved_ = value;
    }
    setenv("ORRERY_ACP", "CP950", 1);
    ReloadAnsiCodePage();
  }
  // Restores the saved value, or unsets the variable if there was none, and reloads again so that
  // later tests run with the environment's page rather than Big5.
  void TearDown() override {
    if (saved_) {
      setenv("ORRERY_ACP", saved_->c_str(), 1);
    } else {
      unsetenv("ORRERY_ACP");
    }
    ReloadAnsiCodePage();
  }

 private:
  // Empty when ORRERY_ACP was unset at SetUp; this is what decides between restoring the variable
  // and unsetting it.
  std::optional<std::string> saved_;
};

// Inputs: the VARIANT handed to the conversion, plus the storage that its
// references point into. Everything is released when the row ends.
struct Input {
  // Every VARIANT starts as VT_EMPTY, so the destructor's VariantClear calls are valid even for
  // rows that never touch them.
  Input() {
    VariantInit(&variant);
    for (VARIANT& v : referenced) VariantInit(&v);
  }
  // Releases the top VARIANT, then each referenced slot, then the standalone array and BSTR that
  // by-reference rows point at through pparray and pbstrVal.
  ~Input() {
    VariantClear(&variant);
    for (VARIANT& v : referenced) VariantClear(&v);
    SafeArrayDestroy(array);
    SysFreeString(text);
  }
  // Copying is disabled because a copy's destructor would release the same arrays and strings a
  // second time.
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  VARIANT variant;
  // Storage that by-reference rows point into; the longest chain, the five-link row, uses slots 0
  // to 4.
  VARIANT referenced[6];
  // Reached only through pparray in by-reference rows, so it is owned here rather than by variant.
  SAFEARRAY* array = nullptr;
  // Reached through pbstrVal in the text-by-reference row.
  BSTR text = nullptr;
};

// Creates a zero-based vector of type vt and writes each value cut to the element width: 1 byte
// for VT_UI1, 2 for VT_I2 and 4 for any other type, in host byte order. For example, VT_I2 with
// {0x130} stores the 16-bit value 0x0130.
SAFEARRAY* IntegerArray(VARTYPE vt, std::initializer_list<int32_t> values) {
  SAFEARRAY* array = SafeArrayCreateVector(vt, 0, static_cast<ULONG>(values.size()));
  size_t i = 0;
  for (int32_t value : values) {
    auto* data = static_cast<uint8_t*>(array->pvData);
    if (vt == VT_UI1) {
      data[i] = static_cast<uint8_t>(value);
    } else if (vt == VT_I2) {
      const auto element = static_cast<int16_t>(value);
      std::memcpy(data + 2 * i, &element, 2);
    } else {
      std::memcpy(data + 4 * i, &value, 4);
    }
    ++i;
  }
  return array;
}

// VariantArray makes VT_ARRAY|VT_VARIANT elements of the given types; a
// VT_BSTR element holds "x".
SAFEARRAY* VariantArray(std::initializer_list<std::pair<VARTYPE, int32_t>> elements) {
  // Writes each element's vt and the union member that matches it; any other type, such as
  // VT_EMPTY, gets only its vt.
  SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(elements.size()));
  auto* data = static_cast<VARIANT*>(array->pvData);
  for (const auto& [vt, value] : elements) {
    data->vt = vt;
    if (vt == VT_I2) data->iVal = static_cast<int16_t>(value);
    if (vt == VT_I4) data->lVal = value;
    if (vt == VT_UI1) data->bVal = static_cast<uint8_t>(value);
    if (vt == VT_BSTR) data->bstrVal = SysAllocString(u"x");
    ++data;
  }
  return array;
}

// Passes the explicit length so that embedded NULs reach the BSTR; the embedded-NUL row depends on
// all five characters being present.
BSTR Text(std::u16string_view text) {
  return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

// Stores the array pointer as given; vt need not match the array's own element type, and several
// malformed rows rely on that.
void Set(VARIANT& variant, VARTYPE vt, SAFEARRAY* array) {
  variant.vt = vt;
  variant.parray = array;
}

void SetText(VARIANT& variant, std::u16string_view text) {
  variant.vt = VT_BSTR;
  variant.bstrVal = Text(text);
}

// Makes variant a non-owning VT_BYREF|VT_VARIANT link to target; chaining these links builds the
// multi-link rows.
void SetReference(VARIANT& variant, VARIANT* target) {
  variant.vt = VT_BYREF | VT_VARIANT;
  variant.pvarVal = target;
}

// One case: build fills the Input, status is the expected result with 0 for success, and bytes_hex
// is the expected output, which is compared only on success.
struct Row {
  const char* name;
  std::function<void(Input&)> build;
  StatusCode status;
  const char* bytes_hex;
};

// clang-format off
const Row kRows[] = {
    // Accepted types.
    {"VT_EMPTY", [](Input&) {}, 0, ""},
    {"byte array", [](Input& in) { Set(in.variant, VT_ARRAY | VT_UI1, IntegerArray(VT_UI1, {0x30, 0x82, 0x00})); },
     0, "308200"},
    {"empty byte array", [](Input& in) { Set(in.variant, VT_ARRAY | VT_UI1, IntegerArray(VT_UI1, {})); }, 0, ""},
    {"null byte array", [](Input& in) { Set(in.variant, VT_ARRAY | VT_UI1, nullptr); }, 0, ""},
    {"VT_I2 array keeps low bytes", [](Input& in) { Set(in.variant, VT_ARRAY | VT_I2, IntegerArray(VT_I2, {0x130, 0x41, -1})); },
     0, "3041ff"},
    {"VT_I4 array keeps low bytes", [](Input& in) { Set(in.variant, VT_ARRAY | VT_I4, IntegerArray(VT_I4, {0x30, 0x1FF, -1})); },
     0, "30ffff"},
    {"VARIANT array of VT_I2", [](Input& in) { Set(in.variant, VT_ARRAY | VT_VARIANT, VariantArray({{VT_I2, 0x130}, {VT_I2, 0x41}})); },
     0, "3041"},
    {"VARIANT array of mixed integers",
     [](Input& in) { Set(in.variant, VT_ARRAY | VT_VARIANT, VariantArray({{VT_UI1, 0x30}, {VT_I4, 0x7782}, {VT_I2, -1}})); },
     0, "3082ff"},
    {"text", [](Input& in) { SetText(in.variant, u"abc"); }, 0, "616263"},
    {"text in Big5", [](Input& in) { SetText(in.variant, u"中文"); }, 0, "a4a4a4e5"},
    {"text stops at an embedded NUL", [](Input& in) { SetText(in.variant, std::u16string_view(u"ab\0cd", 5)); }, 0, "6162"},
    {"character Big5 lacks", [](Input& in) { SetText(in.variant, u"\u00e9"); }, 0, "3f"},
    {"empty text", [](Input& in) { SetText(in.variant, u""); }, 0, ""},
    {"null text", [](Input& in) { in.variant.vt = VT_BSTR; }, 0, ""},
    {"text by reference",
     [](Input& in) {
       in.text = Text(u"ref");
       in.variant.vt = VT_BYREF | VT_BSTR;
       in.variant.pbstrVal = &in.text;
     },
     0, "726566"},
    {"VARIANT by reference (scripting hosts)",
     [](Input& in) {
       // The byte array lives in a referenced slot, and the top VARIANT only points at it, as a
       // scripting host passes a variable.
       Set(in.referenced[0], VT_ARRAY | VT_UI1, IntegerArray(VT_UI1, {1, 2}));
       SetReference(in.variant, &in.referenced[0]);
     },
     0, "0102"},
    {"four reference links",
     [](Input& in) {
       SetText(in.referenced[0], u"z");
       // Slots 1 to 3 each point at the one before, and the top VARIANT points at slot 3, giving
       // four hops to the text; this depth is expected to be accepted.
       for (int i = 1; i < 4; ++i) SetReference(in.referenced[i], &in.referenced[i - 1]);
       SetReference(in.variant, &in.referenced[3]);
     },
     0, "7a"},
    {"byte array by reference",
     [](Input& in) {
       in.array = IntegerArray(VT_UI1, {0xAB});
       in.variant.vt = VT_BYREF | VT_ARRAY | VT_UI1;
       in.variant.pparray = &in.array;
     },
     0, "ab"},
    {"null array by reference",
     [](Input& in) {
       // pparray is valid but points at a null array, so the value is empty and accepted; in the
       // null array reference row below, pparray itself is null and the value is refused.
       in.variant.vt = VT_BYREF | VT_ARRAY | VT_UI1;
       in.variant.pparray = &in.array;
     },
     0, ""},
    {"VT_I2 array by reference",
     [](Input& in) {
       // Only the low byte of 0x1234 survives, giving 34.
       in.array = IntegerArray(VT_I2, {0x1234});
       in.variant.vt = VT_BYREF | VT_ARRAY | VT_I2;
       in.variant.pparray = &in.array;
     },
     0, "34"},
    {"VT_I4 array by reference",
     [](Input& in) {
       // Only the low byte of 0x12345678 survives, giving 78.
       in.array = IntegerArray(VT_I4, {0x12345678});
       in.variant.vt = VT_BYREF | VT_ARRAY | VT_I4;
       in.variant.pparray = &in.array;
     },
     0, "78"},
    // The first bound's count, read from the start of the data, whatever
    // the dimensions or the type the array was made for.
    {"two-dimensional byte array",
     [](Input& in) {
       const SAFEARRAYBOUND bounds[] = {{2, 0}, {3, 0}};
       Set(in.variant, VT_ARRAY | VT_UI1, SafeArrayCreate(VT_UI1, 2, bounds));
       // The 2 by 3 array holds six bytes, 01 to 06; only the first three are expected back, so
       // the count used is 3, not 2 and not the total of 6.
       for (uint8_t i = 0; i < 6; ++i) static_cast<uint8_t*>(in.variant.parray->pvData)[i] = i + 1;
     },
     0, "010203"},
    {"no dimensions",
     [](Input& in) {
       Set(in.variant, VT_ARRAY | VT_UI1, IntegerArray(VT_UI1, {1}));
       // cDims is forced to 0 while rgsabound[0] still holds 1; the single byte is still expected
       // to be read.
       in.variant.parray->cDims = 0;
     },
     0, "01"},
    {"VT_INT array passed as VT_I4", [](Input& in) { Set(in.variant, VT_ARRAY | VT_I4, IntegerArray(VT_INT, {0x130, -1})); },
     0, "30ff"},
    {"VT_UI4 array passed as VT_I4", [](Input& in) { Set(in.variant, VT_ARRAY | VT_I4, IntegerArray(VT_UI4, {0x41, 0x1FF})); },
     0, "41ff"},
    {"array made for another 32-bit type", [](Input& in) { Set(in.variant, VT_ARRAY | VT_I4, SafeArrayCreateVector(VT_R4, 0, 2)); },
     0, "0000"},
    {"VARIANT array by reference",
     [](Input& in) {
       // The VT_I4 element 0x101 keeps only its low byte, 01.
       in.array = VariantArray({{VT_I4, 0x101}});
       in.variant.vt = VT_BYREF | VT_ARRAY | VT_VARIANT;
       in.variant.pparray = &in.array;
     },
     0, "01"},

    // Refused types.
    {"VT_R8", [](Input& in) { in.variant.vt = VT_R8; in.variant.dblVal = 1.0; }, kVariantTypeRejected, ""},
    {"VT_I4", [](Input& in) { in.variant.vt = VT_I4; in.variant.lVal = 0x30; }, kVariantTypeRejected, ""},
    {"VT_NULL", [](Input& in) { in.variant.vt = VT_NULL; }, kVariantTypeRejected, ""},
    {"VT_DATE", [](Input& in) { in.variant.vt = VT_DATE; }, kVariantTypeRejected, ""},
    {"VT_BYREF|VT_UI1",
     [](Input& in) {
       in.variant.vt = VT_BYREF | VT_UI1;
       // A single byte by reference, pointing into a referenced slot; by-reference scalars are
       // refused just like plain ones.
       in.variant.pbVal = &in.referenced[0].bVal;
     },
     kVariantTypeRejected, ""},
    {"VT_ARRAY|VT_BSTR",
     [](Input& in) { Set(in.variant, VT_ARRAY | VT_BSTR, SafeArrayCreateVector(VT_BSTR, 0, 1)); },
     kVariantTypeRejected, ""},
    {"VARIANT array with a text element",
     [](Input& in) { Set(in.variant, VT_ARRAY | VT_VARIANT, VariantArray({{VT_UI1, 1}, {VT_I2, 2}, {VT_BSTR, 0}})); },
     kVariantTypeRejected, ""},
    {"VARIANT array with an empty element",
     [](Input& in) { Set(in.variant, VT_ARRAY | VT_VARIANT, VariantArray({{VT_UI1, 1}, {VT_EMPTY, 0}})); },
     kVariantTypeRejected, ""},
    {"VARIANT array with a reference element",
     [](Input& in) {
       Set(in.variant, VT_ARRAY | VT_VARIANT, VariantArray({{VT_EMPTY, 0}}));
       auto* element = static_cast<VARIANT*>(in.variant.parray->pvData);
       in.referenced[0].vt = VT_I4;
       // The element is turned into VT_BYREF|VT_I4 after creation and points at a referenced slot.
       // References inside a VARIANT array are expected to be refused, although top-level
       // references are followed in other rows.
       element->vt = VT_BYREF | VT_I4;
       element->plVal = &in.referenced[0].lVal;
     },
     kVariantTypeRejected, ""},

    // Malformed values: refused without reading past what they hold.
    {"null VARIANT reference", [](Input& in) { SetReference(in.variant, nullptr); }, kVariantTypeRejected, ""},
    {"null text reference",
     [](Input& in) { in.variant.vt = VT_BYREF | VT_BSTR; }, kVariantTypeRejected, ""},
    {"null array reference",
     [](Input& in) { in.variant.vt = VT_BYREF | VT_ARRAY | VT_UI1; }, kVariantTypeRejected, ""},
    {"five reference links",
     [](Input& in) {
       SetText(in.referenced[0], u"z");
       // The same chain one link longer: five hops, which the row expects to be refused.
       for (int i = 1; i < 5; ++i) SetReference(in.referenced[i], &in.referenced[i - 1]);
       SetReference(in.variant, &in.referenced[4]);
     },
     kVariantTypeRejected, ""},
    {"reference to itself",
     [](Input& in) {
       // A VARIANT that refers to itself; following references without a limit would never end,
       // and refusal is expected.
       SetReference(in.referenced[0], &in.referenced[0]);
       SetReference(in.variant, &in.referenced[0]);
     },
     kVariantTypeRejected, ""},
    {"element size disagrees with the type",
     [](Input& in) { Set(in.variant, VT_ARRAY | VT_I2, IntegerArray(VT_I4, {1, 2})); },
     kVariantTypeRejected, ""},
    {"element size forged to fit the type",
     [](Input& in) {
       Set(in.variant, VT_ARRAY | VT_I4, IntegerArray(VT_UI1, {1, 2, 3, 4}));
       // A four-byte VT_UI1 array is made to claim 4-byte elements; refusal is still expected, so
       // a matching cbElements alone does not make an array acceptable.
       in.variant.parray->cbElements = 4;
     },
     kVariantTypeRejected, ""},
    {"first bound larger than a two-dimensional array",
     [](Input& in) {
       const SAFEARRAYBOUND bounds[] = {{2, 0}, {3, 0}};
       Set(in.variant, VT_ARRAY | VT_UI1, SafeArrayCreate(VT_UI1, 2, bounds));
       // 7 exceeds the 6 elements held across both dimensions, so reading 7 bytes would run past
       // the data.
       in.variant.parray->rgsabound[0].cElements = 7;
     },
     kVariantTypeRejected, ""},
    {"VARIANT type on a byte array",
     [](Input& in) { Set(in.variant, VT_ARRAY | VT_VARIANT, IntegerArray(VT_UI1, {1})); },
     kVariantTypeRejected, ""},
    {"count beyond the data",
     [](Input& in) {
       Set(in.variant, VT_ARRAY | VT_UI1, IntegerArray(VT_UI1, {1, 2, 3, 4}));
       // Claims 1000 elements over 4 bytes of data.
       in.variant.parray->rgsabound[0].cElements = 1000;
     },
     kVariantTypeRejected, ""},
    {"null data with a count",
     [](Input& in) {
       Set(in.variant, VT_ARRAY | VT_UI1, IntegerArray(VT_UI1, {1, 2}));
       // The data pointer is cleared while the bound still says 2.
       in.variant.parray->pvData = nullptr;
     },
     kVariantTypeRejected, ""},
    {"data replaced behind the array",
     [](Input& in) {
       Set(in.variant, VT_ARRAY | VT_UI1, IntegerArray(VT_UI1, {1, 2}));
       // pvData is pointed at a VARIANT slot outside the array's own storage, and refusal is
       // expected.
       in.variant.parray->pvData = &in.referenced[0];
     },
     kVariantTypeRejected, ""},
};
// clang-format on

TEST_F(ConversionTest, VariantToBytes) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    Input input;
    row.build(input);
    // Copied byte for byte, padding included, so memcmp compares like with like.
    VARIANT before;
    std::memcpy(&before, &input.variant, sizeof before);
    // The lock count is read only when an array pointer is present, and the check after the call
    // uses the same condition.
    const ULONG locks = input.variant.vt & VT_ARRAY && input.variant.parray != nullptr
                            ? input.variant.parray->cLocks
                            : 0;

    const VariantBytes result = VariantToBytes(input.variant);

    EXPECT_EQ(result.status, row.status);
    // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison): copied by memcpy
    EXPECT_EQ(0, std::memcmp(&before, &input.variant, sizeof before));
    if ((input.variant.vt & VT_ARRAY) && input.variant.parray != nullptr) {
      EXPECT_EQ(input.variant.parray->cLocks, locks);
    }
    // Output bytes and the buffer are checked only on success; refused rows need only the status
    // and the untouched input.
    if (row.status == 0) {
      EXPECT_EQ(Hex(result.bytes()), row.bytes_hex);
      // The buffer holds one byte past the count, a zero, so it can also serve as a C string;
      // TextBufferDoublesAsAnsiName relies on this.
      ASSERT_EQ(result.buffer.size(), size_t{result.count} + 1);
      EXPECT_EQ(result.buffer.back(), 0);
    }
  }
}

// The view must give what the conversion gives, row for row, accepted and
// refused alike; a byte array is read where it is, locked while viewed.
TEST_F(ConversionTest, ByteViewAgreesWithVariantToBytes) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    Input input;
    row.build(input);
    // Copied byte for byte, padding included, so memcmp compares like with like.
    VARIANT before;
    std::memcpy(&before, &input.variant, sizeof before);
    SAFEARRAY* array = nullptr;
    if ((input.variant.vt & VT_ARRAY) && input.variant.parray != nullptr) {
      array = input.variant.parray;
    }
    const ULONG locks = array != nullptr ? array->cLocks : 0;
    const VariantBytes converted = VariantToBytes(input.variant);
    {
      const VariantByteView view(input.variant);
      EXPECT_EQ(view.status, converted.status);
      EXPECT_EQ(view.status, row.status);
      if (view.status == 0) {
        EXPECT_EQ(Hex(view.bytes()), Hex(converted.bytes()));
      } else {
        // A refused view exposes no bytes at all.
        EXPECT_TRUE(view.bytes().empty());
      }
      // Only a direct VT_ARRAY|VT_UI1 value with bytes is expected to be viewed in place: the
      // view's pointer must equal the array's data, and it must hold one extra lock while alive.
      // Other accepted rows need only agree with the converted bytes.
      if (view.status == 0 && input.variant.vt == (VT_ARRAY | VT_UI1) && !view.bytes().empty()) {
        EXPECT_EQ(view.bytes().data(), array->pvData);
        EXPECT_EQ(array->cLocks, locks + 1);
      }
    }
    // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison): copied by memcpy
    EXPECT_EQ(0, std::memcmp(&before, &input.variant, sizeof before));
    if (array != nullptr) {
      EXPECT_EQ(array->cLocks, locks);
    }
  }
}

TEST_F(ConversionTest, TextBufferDoublesAsAnsiName) {
  Input input;
  SetText(input.variant, u"中文.cer");
  const VariantBytes result = VariantToBytes(input.variant);
  ASSERT_EQ(result.status, 0u);
  // The buffer, read as a C string through c_str, must give the expected Big5 bytes of the whole
  // name; this works because of the trailing zero.
  EXPECT_EQ(std::string(result.c_str()), Unhex("a4a4a4e52e636572"));
}

TEST_F(ConversionTest, BytesToVariant) {
  // Covers no bytes, a single zero byte and a four-byte run.
  for (const std::string hex : {"", "00", "308201ff"}) {
    SCOPED_TRACE(hex);
    const std::string bytes = Unhex(hex);
    VARIANT out;
    VariantInit(&out);
    // An earlier value in the out-parameter is released, not leaked.
    SetText(out, u"earlier");
    ASSERT_EQ(BytesToVariant(reinterpret_cast<const uint8_t*>(bytes.data()),
                             static_cast<uint32_t>(bytes.size()), &out),
              S_OK);
    EXPECT_EQ(out.vt, VT_ARRAY | VT_UI1);
    ASSERT_NE(out.parray, nullptr);
    // The result must be a one-dimensional, zero-based byte vector whose count equals the input
    // length.
    EXPECT_EQ(SafeArrayGetDim(out.parray), 1u);
    LONG lower = -1;
    EXPECT_EQ(SafeArrayGetLBound(out.parray, 1, &lower), S_OK);
    EXPECT_EQ(lower, 0);
    const ULONG count = out.parray->rgsabound[0].cElements;
    EXPECT_EQ(Hex({static_cast<const uint8_t*>(out.parray->pvData), count}), hex);
    EXPECT_EQ(VariantClear(&out), S_OK);
  }
  // A null output is refused even when there is nothing to copy.
  EXPECT_EQ(BytesToVariant(nullptr, 0, nullptr), E_POINTER);
  VARIANT out;
  VariantInit(&out);
  // A null source with a nonzero count is invalid, and the output stays VT_EMPTY.
  EXPECT_EQ(BytesToVariant(nullptr, 3, &out), E_INVALIDARG);
  EXPECT_EQ(out.vt, VT_EMPTY);
}

TEST_F(ConversionTest, BytesToVariantFromItsOwnArray) {
  Input input;
  Set(input.variant, VT_ARRAY | VT_UI1, IntegerArray(VT_UI1, {7, 8, 9}));
  // The source bytes lie inside the array being replaced, so the expected 0708 requires them to be
  // copied before the old array goes away.
  ASSERT_EQ(
      BytesToVariant(static_cast<const uint8_t*>(input.variant.parray->pvData), 2, &input.variant),
      S_OK);
  EXPECT_EQ(Hex({static_cast<const uint8_t*>(input.variant.parray->pvData), 2}), "0708");
}

TEST_F(ConversionTest, AnOutputThatCannotBeClearedIsLeftAsItWas) {
  // A locked array cannot be released; overwriting it would leak it, so
  // both writers fail and leave the output untouched.
  Input input;
  Set(input.variant, VT_ARRAY | VT_UI1, IntegerArray(VT_UI1, {1, 2}));
  SAFEARRAY* held = input.variant.parray;
  // A locked array cannot be released while locked; the unlock at the end lets Input's destructor
  // free it.
  ASSERT_EQ(SafeArrayLock(held), S_OK);
  const uint8_t byte = 9;
  EXPECT_TRUE(FAILED(BytesToVariant(&byte, 1, &input.variant)));
  EXPECT_TRUE(FAILED(TextToVariant("x", &input.variant)));
  EXPECT_EQ(input.variant.vt, VT_ARRAY | VT_UI1);
  EXPECT_EQ(input.variant.parray, held);
  ASSERT_EQ(SafeArrayUnlock(held), S_OK);
}

// An output that was never initialised holds a type VariantClear does not
// know; it owns nothing, and both writers fill it in.
TEST_F(ConversionTest, AnOutputOfUnknownTypeIsWritten) {
  // Three vt values that VariantClear does not recognise; 0x20FF also carries the VT_ARRAY bit,
  // 0x2000, above an unknown base type.
  for (const VARTYPE garbage : {VARTYPE{0x00FF}, VARTYPE{0x0FFF}, VARTYPE{0x20FF}}) {
    SCOPED_TRACE(garbage);
    VARIANT out;
    // Every byte is 0xCD, so the union holds no valid pointer; only vt is then given a chosen
    // value.
    std::memset(&out, 0xCD, sizeof out);
    out.vt = garbage;
    const uint8_t byte = 9;
    ASSERT_EQ(BytesToVariant(&byte, 1, &out), S_OK);
    ASSERT_EQ(out.vt, VT_ARRAY | VT_UI1);
    EXPECT_EQ(static_cast<const uint8_t*>(out.parray->pvData)[0], 9);
    EXPECT_EQ(VariantClear(&out), S_OK);

    std::memset(&out, 0xCD, sizeof out);
    out.vt = garbage;
    ASSERT_EQ(TextToVariant("x", &out), S_OK);
    ASSERT_EQ(out.vt, VT_BSTR);
    EXPECT_EQ(std::u16string(out.bstrVal, SysStringLen(out.bstrVal)), u"x");
    EXPECT_EQ(VariantClear(&out), S_OK);
  }
}

TEST_F(ConversionTest, TextToVariant) {
  struct TextRow {
    const char* name;
    const char* bytes_hex;
    std::u16string expected;
  };
  // The embedded-zero row expects all five characters, so the length-taking overload converts the
  // whole count instead of stopping at a zero; the invalid-byte row expects U+FFFD.
  const TextRow rows[] = {
      {"ascii", "616263", u"abc"},
      {"Big5", "a4a4a4e5", u"中文"},
      {"empty", "", u""},
      {"embedded zero byte", "6100620000", std::u16string(u"a\0b\0\0", 5)},
      {"invalid byte", "ff", u"\uFFFD"},
  };
  for (const TextRow& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string bytes = Unhex(row.bytes_hex);
    VARIANT out;
    VariantInit(&out);
    // Each row starts with a byte array in out, so the call must release it before writing the
    // BSTR.
    Set(out, VT_ARRAY | VT_UI1, IntegerArray(VT_UI1, {1}));
    ASSERT_EQ(TextToVariant(bytes.data(), static_cast<uint32_t>(bytes.size()), &out), S_OK);
    ASSERT_EQ(out.vt, VT_BSTR);
    ASSERT_NE(out.bstrVal, nullptr);
    EXPECT_EQ(std::u16string(out.bstrVal, SysStringLen(out.bstrVal)), row.expected);
    EXPECT_EQ(VariantClear(&out), S_OK);
  }

  VARIANT out;
  VariantInit(&out);
  // The overload without a length reads a C string, so it stops at the first zero and gives only
  // ab.
  ASSERT_EQ(TextToVariant("ab\0cd", &out), S_OK);
  EXPECT_EQ(std::u16string(out.bstrVal, SysStringLen(out.bstrVal)), u"ab");
  // A null C string gives an empty, non-null BSTR, which replaces the earlier ab in the same out.
  ASSERT_EQ(TextToVariant(nullptr, &out), S_OK);
  ASSERT_NE(out.bstrVal, nullptr);
  EXPECT_EQ(SysStringLen(out.bstrVal), 0u);
  EXPECT_EQ(TextToVariant("a", nullptr), E_POINTER);
  // Null data with a length of 2 is invalid.
  EXPECT_EQ(TextToVariant(nullptr, 2, &out), E_INVALIDARG);
  EXPECT_EQ(VariantClear(&out), S_OK);
}

TEST_F(ConversionTest, CodePageFailureBecomesTheCallsResult) {
  // An unknown code-set name leaves no usable page; TearDown restores the environment's page
  // afterwards.
  setenv("ORRERY_ACP", "NO-SUCH-CODE-SET", 1);
  ReloadAnsiCodePage();
  Input input;
  SetText(input.variant, u"abc");
  // Both byte readers and the text writer report the failure as ERROR_INVALID_PARAMETER wrapped in
  // an HRESULT.
  EXPECT_EQ(VariantToBytes(input.variant).status,
            static_cast<StatusCode>(HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER)));
  EXPECT_EQ(VariantByteView(input.variant).status,
            static_cast<StatusCode>(HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER)));
  VARIANT out;
  VariantInit(&out);
  EXPECT_EQ(TextToVariant("abc", &out), HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER));
  // The failed write leaves the output empty.
  EXPECT_EQ(out.vt, VT_EMPTY);
  // Empty text needs no conversion and still succeeds.
  EXPECT_EQ(TextToVariant("", &out), S_OK);
  EXPECT_EQ(VariantClear(&out), S_OK);
}

}  // namespace
}  // namespace orrery
