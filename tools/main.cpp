// orrery: the command-line face of the Lodestar component. Every
// subcommand drives a Lodestar object through its interface, as a script
// would, and reports each status the object gives.
#include <exception>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "component/module_resources.h"
#include "tools/commands.h"
#include "tools/input_files.h"

#ifndef ORRERY_BUILD_DESCRIPTION
#define ORRERY_BUILD_DESCRIPTION "unknown build"
#endif

namespace {

std::string VersionText() {
  const auto& version = orrery::kModuleVersionInfo.file_version;
  return "orrery " + std::to_string(version[0]) + "." + std::to_string(version[1]) + "." +
         std::to_string(version[2]) + "." + std::to_string(version[3]) +
         "\nbuild: " ORRERY_BUILD_DESCRIPTION;
}

int Main(int argc, char** argv) {
  using namespace orrery::tools;
  CLI::App app{
      "Drive the Lodestar certificate component from the command line: read a certificate's "
      "fields, verify certificates and signatures, check revocation lists, digest with SHA-1, "
      "generate RSA keys, register the component and host scripts.",
      "orrery"};
  app.set_version_flag("--version", VersionText(), "Print the module version and the build");
  app.require_subcommand(1);
  const std::vector<Subcommand> commands = {
      AddInspectCommand(app),  AddVerifyCertCommand(app), AddVerifyCommand(app),
      AddCrlCheckCommand(app), AddSha1Command(app),       AddKeygenCommand(app),
      AddRegisterCommand(app), AddUnregisterCommand(app), AddHostCommand(app),
  };
  // Set after the subcommands are made, which would otherwise inherit it.
  app.footer(
      "Inputs: every FILE may be - for standard input. Certificates, revocation lists and keys "
      "are DER or PEM (CERTIFICATE, X509 CRL, RSA PUBLIC KEY, PUBLIC KEY), told apart by their "
      "content; MESSAGE and SIGNATURE are raw bytes. Inputs are bounded: 64 MiB for "
      "certificates, keys and signatures, 4 GiB for lists, messages and bytes to digest. A "
      "certificate, list or key whose first bytes start neither a DER SEQUENCE that fits its "
      "bound nor PEM text is read no further, and fails as malformed DER does.\n"
      "Exit status: 0 when every operation reported 0 (inspect: when SetCertificate succeeds; "
      "what a classification does not find is shown as absent); 1 when one reported a non-zero "
      "status; 2 for a usage or input error; 3 when crl-check finds the certificate listed. "
      "Each subcommand's --help gives its own rule.\n"
      "Run 'orrery SUBCOMMAND --help' for each subcommand's options.");

  // A first word that is no option and no subcommand is a mistyped
  // subcommand: name it and the ones there are.
  if (argc > 1 && argv[1][0] != '-') {
    const std::string word = argv[1];
    std::string names;
    bool known = false;
    for (const Subcommand& command : commands) {
      known = known || command.app->get_name() == word;
      names += (names.empty() ? "" : ", ") + command.app->get_name();
    }
    if (!known) {
      std::cerr << "orrery: unknown subcommand " << word << "; the subcommands are " << names
                << " (orrery --help)\n";
      return kExitUsage;
    }
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& success) {
    return app.exit(success);  // --help, --version
  } catch (const CLI::ParseError& error) {
    (void)app.exit(error);
    return kExitUsage;
  }

  for (const Subcommand& command : commands) {
    if (!command.app->parsed()) continue;
    try {
      return command.run();
    } catch (const InputError& error) {
      std::cerr << "orrery " << command.app->get_name() << ": " << error.what() << '\n';
      return kExitUsage;
    }
  }
  return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const int status = Main(argc, argv);
    // A report that could not be written (a full disk, a closed pipe) must
    // not pass for one that was.
    if (!std::cout.flush()) {
      std::cerr << "orrery: cannot write standard output\n";
      return orrery::tools::kExitUsage;
    }
    return status;
  } catch (const std::bad_alloc&) {
    std::cerr << "orrery: out of memory\n";
  } catch (const std::exception& error) {
    std::cerr << "orrery: " << error.what() << '\n';
  }
  return orrery::tools::kExitUsage;
}
