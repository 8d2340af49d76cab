/*
 * Converts Python call arguments into VARIANTs and VARIANT results back into Python values, and
 * converts text to and from UTF-16. ToVariant chooses a converter by the value's Python type and
 * the parameter's InputKind. Each converter writes *out only after every check has passed, so *out
 * stays VT_EMPTY whenever an exception is thrown. FromVariant reads a result without taking
 * ownership of it; the caller's OwnedVariant still clears it.
 */
#include "python/variant_values.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

namespace orrery::python {

using platform::VARIANT;

namespace {

// The message names the parameter and the value's actual type, for example "argument 'x' must be
// int, not float".
[[noreturn]] void RejectType(py::handle value, std::string_view parameter, InputKind kind) {
  const char* expected = kind == InputKind::kInteger ? "int" : "bytes-like, str or int";
  throw py::type_error("argument '" + std::string(parameter) + "' must be " + expected + ", not " +
                       std::string(py::str(py::type::handle_of(value).attr("__name__"))));
}

// Only these three types take the buffer path. Other objects that support the buffer protocol fall
// through to the str check and are rejected.
bool IsByteBuffer(py::handle value) {
  return PyBytes_Check(value.ptr()) || PyByteArray_Check(value.ptr()) ||
         PyMemoryView_Check(value.ptr());
}

// The buffer's bytes go straight from Python's storage into the array: the
// only copy the call makes.
void BytesToArray(py::handle value, std::string_view parameter, VARIANT* out) {
  Py_buffer view;
  // PyBUF_SIMPLE requires one contiguous block. The Python error is cleared so that the TypeError
  // naming the parameter replaces it.
  if (PyObject_GetBuffer(value.ptr(), &view, PyBUF_SIMPLE) != 0) {
    PyErr_Clear();
    throw py::type_error("argument '" + std::string(parameter) +
                         "' must be a contiguous buffer of bytes");
  }
  const auto length = static_cast<uint64_t>(view.len);
  // The view is released before each throw, so the buffer is never left exported after a failed
  // conversion.
  if (length > std::numeric_limits<platform::ULONG>::max()) {
    PyBuffer_Release(&view);
    throw py::value_error("argument '" + std::string(parameter) + "' is longer than 2^32-1 bytes");
  }
  platform::SAFEARRAY* array =
      platform::SafeArrayCreateVector(platform::VT_UI1, 0, static_cast<platform::ULONG>(length));
  if (array == nullptr) {
    PyBuffer_Release(&view);
    throw std::bad_alloc();
  }
  // An empty buffer gives a zero-element array, and no copy is made.
  if (length != 0) std::memcpy(array->pvData, view.buf, length);
  PyBuffer_Release(&view);
  out->vt = platform::VT_ARRAY | platform::VT_UI1;
  out->parray = array;
}

void IntegerToI4(py::handle value, std::string_view parameter, VARIANT* out) {
  int overflow = 0;
  // The overflow flag reports values beyond long long; -1 together with a pending error means the
  // conversion itself failed.
  const long long number = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
  if (number == -1 && PyErr_Occurred()) throw py::error_already_set();
  // 4294967295 passes and is stored as lVal -1, while 4294967296 or -2147483649 raises
  // OverflowError.
  if (overflow != 0 || number < std::numeric_limits<int32_t>::min() ||
      number > std::numeric_limits<uint32_t>::max()) {
    PyErr_SetString(PyExc_OverflowError, ("argument '" + std::string(parameter) +
                                          "' does not fit in 32 bits (-2**31 .. 2**32-1)")
                                             .c_str());
    throw py::error_already_set();
  }
  out->vt = platform::VT_I4;
  // Going through uint32_t maps the upper half onto the same bit pattern without relying on a
  // narrowing signed conversion.
  out->lVal = static_cast<int32_t>(static_cast<uint32_t>(number));
}

}  // namespace

// The unit count is half the encoded byte count. surrogatepass lets lone surrogates encode instead
// of failing.
std::u16string Utf16(py::handle text) {
  py::object encoded = py::reinterpret_steal<py::object>(
      PyUnicode_AsEncodedString(text.ptr(), "utf-16-le", "surrogatepass"));
  if (!encoded) throw py::error_already_set();
  char* data = nullptr;
  Py_ssize_t size = 0;
  if (PyBytes_AsStringAndSize(encoded.ptr(), &data, &size) != 0) throw py::error_already_set();
  std::u16string units(static_cast<size_t>(size) / 2, u'\0');
  std::memcpy(units.data(), data, units.size() * sizeof(char16_t));
  return units;
}

py::str FromUtf16(const char16_t* units, size_t count) {
  int byte_order = -1;  // little-endian, as the units lie in memory here
  PyObject* text = PyUnicode_DecodeUTF16(reinterpret_cast<const char*>(units),
                                         static_cast<Py_ssize_t>(count * sizeof(char16_t)),
                                         "surrogatepass", &byte_order);
  if (text == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(text);
}

void ToVariant(py::handle value, std::string_view parameter, InputKind kind, VARIANT* out) {
  // bool is an int to Python, but a flag passed where a byte array or a
  // number belongs is a mistake worth reporting.
  if (PyBool_Check(value.ptr())) RejectType(value, parameter, kind);
  // Booleans are rejected above because bool passes this check. Integers are accepted for both
  // input kinds.
  if (PyLong_Check(value.ptr())) {
    IntegerToI4(value, parameter, out);
    return;
  }
  if (kind == InputKind::kInteger) RejectType(value, parameter, kind);
  if (IsByteBuffer(value)) {
    BytesToArray(value, parameter, out);
    return;
  }
  if (PyUnicode_Check(value.ptr())) {
    const std::u16string units = Utf16(value);
    // The limit keeps the string's byte length, which is twice its unit count, within UINT.
    if (units.size() > std::numeric_limits<platform::UINT>::max() / 2) {
      throw py::value_error("argument '" + std::string(parameter) + "' is too long");
    }
    platform::BSTR text =
        platform::SysAllocStringLen(units.data(), static_cast<platform::UINT>(units.size()));
    if (text == nullptr) throw std::bad_alloc();
    out->vt = platform::VT_BSTR;
    out->bstrVal = text;
    return;
  }
  RejectType(value, parameter, kind);
}

py::object FromVariant(const VARIANT& value, bool as_status) {
  switch (value.vt) {
    case platform::VT_EMPTY: return py::none();
    case platform::VT_ARRAY | platform::VT_UI1: {
      const platform::SAFEARRAY* array = value.parray;
      // A null array is returned as empty bytes.
      if (array == nullptr) return py::bytes();
      const uint64_t count =
          std::min<uint64_t>(array->rgsabound[0].cElements, platform::SafeArrayCapacity(array));
      if (count == 0) return py::bytes();
      return py::bytes(static_cast<const char*>(array->pvData), count);
    }
    case platform::VT_BSTR: return FromUtf16(value.bstrVal, platform::SysStringLen(value.bstrVal));
    case platform::VT_I4:
    case platform::VT_INT:
      // lVal -2147467259 gives 2147500037, which is 0x80004005, as a status.
      if (as_status) return py::int_(static_cast<uint32_t>(value.lVal));
      return py::int_(value.lVal);
    case platform::VT_I2: return py::int_(value.iVal);
    case platform::VT_UI1: return py::int_(value.bVal);
    // Any non-zero boolVal is True, not only VARIANT_TRUE.
    case platform::VT_BOOL: return py::bool_(value.boolVal != platform::VARIANT_FALSE);
    default:
      // The message gives the variant type as its decimal number.
      throw py::type_error("the member gave a value of variant type " + std::to_string(value.vt) +
                           ", which has no Python form here");
  }
}

}  // namespace orrery::python
