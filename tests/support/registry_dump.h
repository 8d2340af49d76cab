// A dump of HKEY_CLASSES_ROOT as text, for comparing what registration
// leaves in the store.
#ifndef ORRERY_TESTS_SUPPORT_REGISTRY_DUMP_H_
#define ORRERY_TESTS_SUPPORT_REGISTRY_DUMP_H_

#include <set>
#include <string>

namespace orrery::test_support {

// DumpClassesRoot lists every key of HKEY_CLASSES_ROOT as its path and every
// value as `path|name=data` (name empty for the default value; REG_SZ data
// as text without its terminating zero, other types as `type:<n>`).
std::set<std::string> DumpClassesRoot();

}  // namespace orrery::test_support

#endif  // ORRERY_TESTS_SUPPORT_REGISTRY_DUMP_H_
