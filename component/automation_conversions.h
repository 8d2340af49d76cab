// Conversions between automation values and bytes, shared by every
// operation of the tool object.
//
// Inputs: an operation turns each input VARIANT into bytes with
// VariantToBytes. Outputs: bytes leave as a byte array (BytesToVariant),
// text in the ANSI code page as a BSTR (TextToVariant).
#ifndef ORRERY_COMPONENT_AUTOMATION_CONVERSIONS_H_
#define ORRERY_COMPONENT_AUTOMATION_CONVERSIONS_H_

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "platform/automation.h"
#include "platform/status_codes.h"

namespace orrery {

// VariantBytes: the bytes an input VARIANT stands for.
struct VariantBytes {
  // 0 on success; kVariantTypeRejected (0x8004F011) when the input's type
  // is not accepted or the value is malformed; otherwise the HRESULT of a
  // platform failure as its 32-bit pattern (E_OUTOFMEMORY, or the
  // HRESULT_FROM_WIN32 of a code-page conversion error).
  StatusCode status = 0;
  // The number of bytes converted.
  uint32_t count = 0;
  // The `count` bytes followed by one zero byte, so that the same bytes
  // also serve as a NUL-terminated ANSI text. Empty only on failure.
  std::vector<uint8_t> buffer;

  // bytes: exactly the converted bytes, without the zero byte.
  std::span<const uint8_t> bytes() const { return {buffer.data(), count}; }
  // c_str: the bytes as NUL-terminated text (text stops at an embedded
  // zero byte). Only valid on success.
  const char* c_str() const { return reinterpret_cast<const char*>(buffer.data()); }
};

// VariantToBytes turns an input VARIANT into bytes. The VARIANT is neither
// changed nor released. Accepted types:
//   VT_EMPTY                      no bytes
//   VT_BSTR                       the text up to its first NUL, converted to
//                                 the ANSI code page (null: no bytes)
//   VT_ARRAY|VT_UI1               the bytes as they are
//   VT_ARRAY|VT_I2, VT_ARRAY|VT_I4
//                                 the low-order byte of each element
//   VT_ARRAY|VT_VARIANT           the low-order byte of each element, each
//                                 of which must be VT_I2, VT_I4 or VT_UI1
//   VT_BYREF forms of the above (VT_BYREF|VT_VARIANT: the VARIANT referred
//   to, by this same table)
// A null array counts as empty. For an array, the element count is that of
// its first bound and the elements are read from the start of its data,
// whatever its dimensions or the element type it was created with.
// Statuses: kVariantTypeRejected for any other type or element type, and
// for malformed values, which are never read beyond what they hold: a null
// VT_BYREF pointer, a VT_BYREF|VT_VARIANT chain longer than four links (a
// chain that loops included), an array whose element size disagrees with
// the VARIANT's type, whose data is null for a non-zero count, or whose
// count of such elements runs past the storage it was created with.
// E_OUTOFMEMORY, or HRESULT_FROM_WIN32 of a failed code-page conversion,
// as the status for platform failures.
[[nodiscard]] VariantBytes VariantToBytes(const platform::VARIANT& input);

// VariantByteView: the bytes of VariantToBytes, for an operation that only
// reads them. A byte array (VT_ARRAY|VT_UI1, or its VT_BYREF form, behind
// any accepted chain of references) is read where it is, kept locked while
// the view lives; every other type is converted by VariantToBytes. Accepted
// types, statuses and bytes are those of VariantToBytes, except that
// reading an array in place cannot run out of memory. There is no trailing
// zero byte to rely on: text-taking operations use VariantToBytes.
class VariantByteView {
 public:
  explicit VariantByteView(const platform::VARIANT& input);
  ~VariantByteView();
  VariantByteView(const VariantByteView&) = delete;
  VariantByteView& operator=(const VariantByteView&) = delete;

  // As VariantBytes::status.
  StatusCode status = 0;
  // bytes: the converted bytes; empty on failure.
  std::span<const uint8_t> bytes() const { return bytes_; }

 private:
  platform::SAFEARRAY* locked_ = nullptr;
  VariantBytes converted_;
  std::span<const uint8_t> bytes_;
};

// ClearOutput releases what a caller's [out] VARIANT holds before it is
// overwritten. A type that VariantClear does not know (the VARIANT was
// never initialised) owns nothing: the VARIANT is only initialised. A
// locked array cannot be released, and overwriting it would leak it: that
// failure (DISP_E_ARRAYISLOCKED) is returned and the VARIANT left as it
// was. Also E_INVALIDARG for a null output.
[[nodiscard]] platform::HRESULT ClearOutput(platform::VARIANT* output);

// The two writers below clear *output with ClearOutput first.
//
// BytesToVariant clears *output (VariantClear, then VariantInit) and sets
// it to VT_ARRAY|VT_UI1: a one-dimensional array, lower bound 0, holding a
// copy of the bytes (no bytes give an empty array, not a null one). The
// bytes may belong to *output itself. Gives S_OK, E_POINTER for a null
// output, E_INVALIDARG for null bytes with a non-zero count, or
// E_OUTOFMEMORY; on failure *output is left as it was.
[[nodiscard]] platform::HRESULT BytesToVariant(const uint8_t* bytes, uint32_t count,
                                               platform::VARIANT* output);
[[nodiscard]] platform::HRESULT BytesToVariant(std::span<const uint8_t> bytes,
                                               platform::VARIANT* output);

// TextToVariant converts text in the ANSI code page to UTF-16
// (MultiByteToWideChar, CP_ACP, MB_PRECOMPOSED), clears *output
// (VariantClear, then VariantInit) and sets it to a VT_BSTR of exactly the
// converted units; embedded zero bytes are kept. An empty text gives an
// empty BSTR, not a null one. The NUL-terminated form stops at the NUL.
// Gives S_OK, E_POINTER for a null output, E_INVALIDARG for a null text
// with a non-zero count or a count above INT32_MAX, E_OUTOFMEMORY, or
// HRESULT_FROM_WIN32 of a failed conversion; on failure *output is not
// written.
[[nodiscard]] platform::HRESULT TextToVariant(const char* text, uint32_t count,
                                              platform::VARIANT* output);
[[nodiscard]] platform::HRESULT TextToVariant(const char* text, platform::VARIANT* output);

}  // namespace orrery

#endif  // ORRERY_COMPONENT_AUTOMATION_CONVERSIONS_H_
