// The subcommands of the orrery tool. Each Add* function adds its
// subcommand to the application and gives the function that runs it once
// the command line has been parsed.
#ifndef ORRERY_TOOLS_COMMANDS_H_
#define ORRERY_TOOLS_COMMANDS_H_

#include <functional>
#include <iosfwd>

#include <CLI/CLI.hpp>

#include "tools/report.h"

namespace orrery::tools {

// Exit statuses.
inline constexpr int kExitSuccess = 0;        // every operation reported 0
inline constexpr int kExitStatusFailure = 1;  // an operation reported a non-zero status
inline constexpr int kExitUsage = 2;          // usage or input error
inline constexpr int kExitRevoked = 3;        // crl-check: the list names the certificate

struct Subcommand {
  CLI::App* app = nullptr;
  std::function<int()> run;
};

Subcommand AddInspectCommand(CLI::App& parent);
Subcommand AddVerifyCertCommand(CLI::App& parent);
Subcommand AddVerifyCommand(CLI::App& parent);
Subcommand AddCrlCheckCommand(CLI::App& parent);
Subcommand AddSha1Command(CLI::App& parent);
Subcommand AddKeygenCommand(CLI::App& parent);
Subcommand AddRegisterCommand(CLI::App& parent);
Subcommand AddUnregisterCommand(CLI::App& parent);
Subcommand AddHostCommand(CLI::App& parent);

// Emit prints a report (JSON or text) on `out` and gives
// kExitStatusFailure when it records a failure, else kExitSuccess.
int Emit(const Report& report, bool json, std::ostream& out);
int Emit(const Report& report, bool json);

}  // namespace orrery::tools

#endif  // ORRERY_TOOLS_COMMANDS_H_
