#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "vellmar/cli/numbers.hpp"
#include "vellmar/survey/error_report.hpp"

namespace vellmar::survey {

// The survey's options, as the command line gave them or their defaults.
struct Cli {
  std::string landblock;
  std::filesystem::path portal_dat;
  std::filesystem::path cell_dat;
  std::uint64_t top = 0;
  std::optional<std::filesystem::path> json;
  bool with_category = true;
};

// The command line ended the process before any run: help, or a parser error. `out` and `err`
// are what goes to standard output and standard error.
struct CliExit {
  int status = 0;
  std::string out;
  std::string err;
};

// Parses the process arguments (`args[0]` names the program, as argv[0] does).
std::variant<Cli, CliExit> parse_cli(std::span<const std::string> args);

// The survey reads counts and landblock keys as both programs read them.
using cli::landblock_key;
using vellmar::parse_decimal_u64;

}  // namespace vellmar::survey
