/*
 * Runs a shell command through popen and returns everything it wrote to standard output, read in
 * 4096-byte chunks until fread yields nothing.
 */
#include "tests/support/command_output.h"

#include <cstdio>

namespace orrery::test_support {

std::string CommandOutput(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
  pclose(pipe);
  return output;
}

}  // namespace orrery::test_support
