#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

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

// Decimal digits with one optional leading "+", within 64 bits; nothing else is a count. (The
// command-line parser's own conversion would wrap "-1" and saturate large values.)
std::optional<std::uint64_t> parse_decimal_u64(std::string_view text);

// The landblock key of a "0xAABB"-form text: the low 16 bits of a 32-bit hexadecimal number.
// A text that does not convert fails with "parse hex" and the reason as its cause.
std::expected<std::uint16_t, RunError> landblock_key(std::string_view text);

}  // namespace vellmar::survey
