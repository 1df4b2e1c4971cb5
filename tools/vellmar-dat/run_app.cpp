/*
 * Parses the command line with the CLI11 app inside cli::run_program and turns each way parsing
 * ends into an exit status.
 */
#include <string>
#include <vector>

#include "command.hpp"
#include "commands.hpp"
#include "vellmar/cli/arguments.hpp"
#include "vellmar/cli/program.hpp"

namespace vellmar::dat_tool {

int run_app(CLI::App& app, int argc, const char* const* argv) {
  // A negative argc counts as zero, so the vector's range is never reversed.
  const std::vector<std::string> args(argv, argv + std::max(argc, 0));
  return cli::run_program([&app, &args] {
    try {
      cli::parse_arguments(app, args);
      return cli::kSuccessStatus;
    } catch (const CLI::RuntimeError& ended) {
      // The subcommand has already written its error report.
      return ended.get_exit_code();
    } catch (const CLI::ParseError& error) {
      // CLI11's Success code, as after --help, stays success; any other becomes the command-line
      // error status.
      const int code = app.exit(error);
      return code == static_cast<int>(CLI::ExitCodes::Success) ? cli::kSuccessStatus
                                                               : cli::kCommandLineErrorStatus;
    }
  });
}

}  // namespace vellmar::dat_tool
