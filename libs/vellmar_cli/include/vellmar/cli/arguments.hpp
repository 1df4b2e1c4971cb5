#pragma once

#include <CLI/CLI.hpp>

#include <span>
#include <string>
#include <vector>

// The command line as both programs read it, on top of the parser's own rules.
namespace vellmar::cli {

// Parses the process arguments (`args[0]` names the program, as argv[0] does) with `app`,
// throwing the parser's errors as `app.parse` does. Beyond the parser's own rules:
// - an option that takes a value, given the next argument as its value, takes no argument that
//   starts with "-" (a lone "-" is a value): "--landblock -A9B4" is the parser's missing-value
//   error, while "--landblock=-A9B4" gives the value "-A9B4";
// - "--name=" with nothing after "=" gives the option an empty value (instead of the next
//   argument);
// - a switch that refuses a value refuses one attached with "=", whatever the value.
void parse_arguments(CLI::App& app, std::span<const std::string> args);

// The process's arguments as UTF-8 text, the program's name first. On POSIX systems these are
// argv's bytes as they are; on Windows the command line is read as the UTF-16 text the user
// typed (argv would have passed it through the ANSI code page, losing what it cannot show).
std::vector<std::string> program_arguments(int argc, const char* const* argv);

}  // namespace vellmar::cli
