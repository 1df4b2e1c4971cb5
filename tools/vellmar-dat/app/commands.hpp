#pragma once

#include <CLI/CLI.hpp>

// The subcommands of vellmar-dat. Each registers itself on the program's parser; its callback
// runs the command and ends a failed run with the error report (status 1).
namespace vellmar::dat_tool {

void add_info_command(CLI::App& app);
void add_ls_command(CLI::App& app);
void add_show_command(CLI::App& app);
void add_extract_command(CLI::App& app);
void add_png_command(CLI::App& app);
void add_report_command(CLI::App& app);
void add_refs_command(CLI::App& app);
void add_gltf_command(CLI::App& app);
// `help [SUBCOMMAND]`: the help of one subcommand, or of the program.
void add_help_command(CLI::App& app);

// Parses the arguments and runs the chosen subcommand; returns the exit status: 0 on success
// and for help, 1 when the run ends with an error, 2 for a command-line error (no arguments
// at all among them: the help goes to standard error).
int run_app(CLI::App& app, int argc, const char* const* argv);

}  // namespace vellmar::dat_tool
