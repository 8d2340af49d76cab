// One tool object, driven through ILodestar as any caller would drive it:
// VARIANTs in, VARIANTs and statuses out.
#ifndef ORRERY_TOOLS_LODESTAR_H_
#define ORRERY_TOOLS_LODESTAR_H_

#include <cstdint>
#include <span>

#include "component/tool_object.h"
#include "tools/automation_values.h"
#include "tools/report.h"

namespace orrery::tools {

// Lodestar holds one reference on a new object of class Lodestar.
class Lodestar {
 public:
  // Throws std::runtime_error when the object cannot be made.
  Lodestar();
  ~Lodestar();
  Lodestar(const Lodestar&) = delete;
  Lodestar& operator=(const Lodestar&) = delete;

  ILodestar* operator->() const { return object_; }

  // SetCertificate with the bytes as a byte array.
  Call SetCertificate(std::span<const uint8_t> der);

  // PropertyGetter: a get_X member.
  using PropertyGetter = platform::HRESULT (ILodestar::*)(platform::VARIANT*);

  // Properties: every property of the interface in dispatch order, with the
  // name that dispatch knows it by.
  struct PropertyEntry {
    const char* name;
    PropertyGetter get;
  };
  static std::span<const PropertyEntry> Properties();

  // Read calls one get_X; the value lands in *value.
  platform::HRESULT Read(PropertyGetter get, ScopedVariant& value);

 private:
  ILodestar* object_ = nullptr;
};

}  // namespace orrery::tools

#endif  // ORRERY_TOOLS_LODESTAR_H_
