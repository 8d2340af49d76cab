// The tool object in the tests, created as the class factory creates it.
#ifndef ORRERY_TESTS_SUPPORT_LODESTAR_H_
#define ORRERY_TESTS_SUPPORT_LODESTAR_H_

#include <gtest/gtest.h>

#include "component/tool_object.h"
#include "platform/com.h"

namespace orrery::test_support {

// Lodestar: one tool object, created as the class factory creates it and
// released at the end.
class Lodestar {
 public:
  Lodestar() {
    void* object = nullptr;
    EXPECT_EQ(CLodestar::Create(IID_ILodestar, &object), platform::S_OK);
    tool_ = static_cast<ILodestar*>(object);
  }
  ~Lodestar() {
    if (tool_ != nullptr) tool_->Release();
  }
  Lodestar(const Lodestar&) = delete;
  Lodestar& operator=(const Lodestar&) = delete;

  ILodestar* operator->() const { return tool_; }
  ILodestar* get() const { return tool_; }

 private:
  ILodestar* tool_ = nullptr;
};

}  // namespace orrery::test_support

#endif  // ORRERY_TESTS_SUPPORT_LODESTAR_H_
