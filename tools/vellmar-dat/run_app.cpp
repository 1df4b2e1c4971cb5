#include <exception>
#include <iostream>

#include "command.hpp"
#include "commands.hpp"
#include "vellmar/survey/cli.hpp"

namespace vellmar::dat_tool {

int run_app(CLI::App& app, int argc, const char* const* argv) {
  try {
    app.parse(argc, argv);
    return 0;
  } catch (const CLI::RuntimeError& ended) {
    // The subcommand has already written its error report.
    return ended.get_exit_code();
  } catch (const CLI::ParseError& error) {
    const int code = app.exit(error);
    return code == static_cast<int>(CLI::ExitCodes::Success) ? 0 : survey::kCommandLineErrorStatus;
  } catch (const std::exception& error) {
    // Out of memory and the like: still a report, never an abort.
    std::cout.flush();
    std::cerr << survey::error_report_text(survey::RunError{.message = error.what(), .causes = {}})
              << std::flush;
    return kRunErrorStatus;
  }
}

}  // namespace vellmar::dat_tool
