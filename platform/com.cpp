/*
 * Formats a GUID in its braced, uppercase registry text form.
 */
#include "platform/com.h"

#include <cstdio>

namespace orrery::platform {

std::string FormatGuid(REFGUID guid) {
  // The 38 characters and a NUL fit exactly; the fixed-width %X fields keep every GUID that
  // length.
  char text[39];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid.Data1,
                guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3],
                guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
  return text;
}

}  // namespace orrery::platform
