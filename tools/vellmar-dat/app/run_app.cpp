/*
 * Parses the vellmar-dat command line, runs the chosen subcommand and turns each way a run can end
 * into an exit status; it also registers the `help` subcommand. Two cases are settled before CLI11
 * parses anything: no arguments at all print the help on standard error, and a first plain word
 * that is no subcommand is named along with the list of subcommands. Parsing then runs the
 * subcommand's callback. A RunEnded is reported here, with or without source locations depending
 * on --verbose. Any other RuntimeError was already reported by the subcommand. A ParseError goes
 * through app.exit, which prints the help or the error.
 */
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/command.hpp"
#include "app/commands.hpp"
#include "vellmar/cli/arguments.hpp"
#include "vellmar/cli/program.hpp"

namespace vellmar::dat_tool {
namespace {

std::string subcommand_list(const CLI::App& app) {
  std::vector<std::string> names;
  // An empty filter makes get_subcommands return every registered subcommand, in the order of
  // registration.
  for (const CLI::App* sub : app.get_subcommands({}))
    names.push_back(sub->get_name());
  return fmt::format("{}", fmt::join(names, ", "));
}

const CLI::App* subcommand_named(const CLI::App& app, const std::string& name) {
  for (const CLI::App* sub : app.get_subcommands({})) {
    // check_name also accepts a subcommand's aliases, so `help` finds a subcommand by any name the
    // parser would take.
    if (sub->check_name(name)) return sub;
  }
  return nullptr;
}

// The first argument that is not an option, when it names no subcommand: the parser would only
// say that it was not expected.
std::optional<std::string> unknown_subcommand(const CLI::App& app,
                                              const std::vector<std::string>& args) {
  // args[0] is the program name, so the search starts after it; words starting with '-' are
  // options and are skipped.
  const auto first = std::find_if(args.begin() + 1, args.end(),
                                  [](const std::string& arg) { return !arg.starts_with('-'); });
  // For example, `vellmar-dat lss x` yields "lss"; `vellmar-dat ls x` and an argument list with
  // only options yield nothing, and the parser handles them.
  if (first == args.end() || subcommand_named(app, *first) != nullptr) return std::nullopt;
  return *first;
}

}  // namespace

void add_help_command(CLI::App& app) {
  // The option binds to *name, and the callback runs after this function has returned, so the
  // string lives on the heap and both share it; `app` is captured by reference and must outlive
  // the parse.
  auto name = std::make_shared<std::string>();
  CLI::App* command = app.add_subcommand("help", "Print the help of a subcommand, or this help");
  command->add_option("SUBCOMMAND", *name, "The subcommand to explain");
  command->callback([&app, name] {
    if (name->empty()) {
      // The program's own help, not that of the subcommand being run (this one).
      std::cout << app.get_formatter()->make_help(&app, app.get_name(), CLI::AppFormatMode::Normal);
      return;
    }
    const CLI::App* sub = subcommand_named(app, *name);
    if (sub == nullptr) {
      // A ValidationError is a ParseError, so run_app sends it through app.exit, which prints the
      // message, and the run ends with the command-line error status.
      throw CLI::ValidationError("SUBCOMMAND",
                                 fmt::format("no subcommand '{}'; the subcommands are: {}", *name,
                                             subcommand_list(app)));
    }
    std::cout << sub->help();
  });
}

int run_app(CLI::App& app, int argc, const char* const* argv) {
  const std::vector<std::string> args = cli::program_arguments(argc, argv);
  return cli::run_program([&app, &args] {
    // Without a subcommand there is nothing to run: the help says what there is.
    if (args.size() <= 1) {
      std::cerr << app.help();
      return cli::kCommandLineErrorStatus;
    }
    if (const auto unknown = unknown_subcommand(app, args)) {
      std::cerr << fmt::format("Error: no subcommand '{}'; the subcommands are: {}\n", *unknown,
                               subcommand_list(app));
      return cli::kCommandLineErrorStatus;
    }
    try {
      cli::parse_arguments(app, args);
      return cli::kSuccessStatus;
    } catch (const RunEnded& ended) {
      // The flag is counted on the top-level app, where -v/--verbose is registered, not on the
      // subcommand that threw.
      const bool verbose = app.count("--verbose") > 0;
      cli::report_error(verbose ? ended.error() : without_source_locations(ended.error()));
      return ended.get_exit_code();
    } catch (const CLI::RuntimeError& ended) {
      // The subcommand has already written its error report.
      return ended.get_exit_code();
    } catch (const CLI::ParseError& error) {
      // app.exit prints the help for a help request or the error message otherwise; only its
      // success code maps to success, and every other code maps to status 2.
      const int code = app.exit(error);
      return code == static_cast<int>(CLI::ExitCodes::Success) ? cli::kSuccessStatus
                                                               : cli::kCommandLineErrorStatus;
    }
  });
}

}  // namespace vellmar::dat_tool
