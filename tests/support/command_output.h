// The output of the command-line oracles (openssl, the fixture script's
// renderer).
#ifndef ORRERY_TESTS_SUPPORT_COMMAND_OUTPUT_H_
#define ORRERY_TESTS_SUPPORT_COMMAND_OUTPUT_H_

#include <string>

namespace orrery::test_support {

// CommandOutput: what a shell command prints on standard output; empty when
// it cannot be started.
std::string CommandOutput(const std::string& command);

}  // namespace orrery::test_support

#endif  // ORRERY_TESTS_SUPPORT_COMMAND_OUTPUT_H_
