// Python values and automation values: what a Python argument becomes on
// its way into a member, and what a member's VARIANT becomes on its way
// back to Python.
#ifndef ORRERY_PYTHON_VARIANT_VALUES_H_
#define ORRERY_PYTHON_VARIANT_VALUES_H_

#include <pybind11/pybind11.h>

#include <string>
#include <string_view>

#include "platform/automation.h"

namespace orrery::python {

namespace py = pybind11;

// OwnedVariant owns one VARIANT: VT_EMPTY when made, cleared when
// destroyed. Passed by value to an [in] parameter it stays owned here: the
// callee neither changes nor releases its inputs.
class OwnedVariant {
 public:
  OwnedVariant() { platform::VariantInit(&value_); }
  ~OwnedVariant() { (void)platform::VariantClear(&value_); }
  OwnedVariant(const OwnedVariant&) = delete;
  OwnedVariant& operator=(const OwnedVariant&) = delete;
  OwnedVariant(OwnedVariant&& other) noexcept : value_(other.value_) {
    platform::VariantInit(&other.value_);
  }
  OwnedVariant& operator=(OwnedVariant&&) = delete;

  platform::VARIANT* get() { return &value_; }
  const platform::VARIANT& operator*() const { return value_; }

 private:
  platform::VARIANT value_;
};

// InputKind: what an [in] parameter accepts. A VARIANT parameter takes a
// byte array, a text or an integer (the component decides what it makes of
// each); a `long` or `int` parameter takes only an integer.
enum class InputKind { kVariant, kInteger };

// ToVariant converts `value` for the [in] parameter `parameter` into *out
// (VT_EMPTY on entry):
//   bytes, bytearray, memoryview -> VT_ARRAY|VT_UI1, the bytes copied once,
//                                   straight into the array;
//   str                          -> VT_BSTR (UTF-16);
//   int                          -> VT_I4; -2^31 .. 2^32-1, the upper half
//                                   kept as the same 32-bit pattern.
// Must be called with the GIL held. Raises TypeError naming the parameter
// for any other type (bool included) and for a buffer that is not
// contiguous, OverflowError for an integer or buffer out of range,
// MemoryError when the array or string cannot be made.
void ToVariant(py::handle value, std::string_view parameter, InputKind kind,
               platform::VARIANT* out);

// FromVariant gives the Python value of a result: VT_ARRAY|VT_UI1 -> bytes,
// VT_BSTR -> str, VT_I2 / VT_I4 / VT_INT / VT_UI1 / VT_BOOL -> int (a
// status, `as_status`, as its unsigned 32-bit pattern), VT_EMPTY -> None.
// Raises TypeError for any other variant type.
py::object FromVariant(const platform::VARIANT& value, bool as_status);

// Utf16 / FromUtf16 convert between Python text and UTF-16 units;
// surrogates pass through unpaired. The GIL must be held.
std::u16string Utf16(py::handle text);
py::str FromUtf16(const char16_t* units, size_t count);

}  // namespace orrery::python

#endif  // ORRERY_PYTHON_VARIANT_VALUES_H_
