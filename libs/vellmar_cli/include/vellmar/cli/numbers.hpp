#pragma once

#include <CLI/CLI.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vellmar/common/numbers.hpp"
#include "vellmar/survey/error_report.hpp"

// Numbers and keys as the command lines give them.
namespace vellmar::cli {

// The landblock key of a "0xAABB"-form text as tarnwick reads it: the low 16 bits of a 32-bit
// hexadecimal number. A text that does not convert fails with "parse hex" and the reason as its
// cause.
std::expected<std::uint16_t, survey::RunError> landblock_key(std::string_view text);

// vellmar-dat's identifiers and landblock keys. Spaces around a value are ignored; a failure is
// the reason, worded to follow the option's name ("--landblock: ...").

// An entry identifier: at most eight hexadecimal digits, "0x" optional.
std::expected<std::uint32_t, std::string> parse_identifier(std::string_view text);

// A landblock key (the high 16 bits of its entries' identifiers): at most four hexadecimal
// digits, "0x" optional.
std::expected<std::uint16_t, std::string> parse_landblock(std::string_view text);

// A selection of landblocks: keys and inclusive ranges ("0xA9B4-0xA9B8") separated by commas,
// and "@FILE" for the keys and ranges in a file, one per line or separated by commas (blank
// lines are ignored; a file does not name further files). Empty items are skipped, so the
// selection may be empty. The keys come out ascending, each once.
std::expected<std::vector<std::uint16_t>, std::string> parse_landblock_selection(
    std::string_view text);

// Validators for options that take these values; a bad value is a command-line error that names
// the option and the value.
CLI::Validator identifier_validator();
CLI::Validator landblock_validator();
CLI::Validator landblock_selection_validator();

// The value of an option, converted: a failure throws the parser's validation error for the
// option (a command-line error), as the validators report it. After a validator passed, this
// fails only when a selection's file changed in between.
std::uint32_t identifier_value(const std::string& option, std::string_view text);
std::uint16_t landblock_value(const std::string& option, std::string_view text);
std::vector<std::uint16_t> landblock_selection_value(const std::string& option,
                                                     std::string_view text);

}  // namespace vellmar::cli
