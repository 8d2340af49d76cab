// Key generation operations: ComKeyGeneration, SPKIKeyGeneration.
#include "component/tool_object.h"

namespace orrery {

using platform::E_NOTIMPL;

CLodestar::HRESULT CLodestar::ComKeyGeneration(int32_t /*halfKeyLen*/, VARIANT* /*PubKeyDer*/,
                                               VARIANT* /*PriKeyDer*/, int32_t* /*rcode*/) {
  return E_NOTIMPL;
}

CLodestar::HRESULT CLodestar::SPKIKeyGeneration(int32_t /*halfKeyLen*/, VARIANT* /*SPKIDer*/,
                                                VARIANT* /*PriKeyDer*/, int32_t* /*rcode*/) {
  return E_NOTIMPL;
}

}  // namespace orrery
