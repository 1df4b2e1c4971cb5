#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "vellmar/cli/run_error.hpp"

// Numbers and keys as the command lines give them.
namespace vellmar::cli {

// Decimal digits with one optional leading "+", within 64 bits; nothing else is a count. (The
// command-line parser's own conversion would wrap "-1" and saturate large values.)
std::optional<std::uint64_t> parse_decimal_u64(std::string_view text);

// A hexadecimal number of at most `max_digits` digits, with or without "0x"; nothing otherwise.
std::optional<std::uint32_t> parse_hex(std::string_view text, std::size_t max_digits);

// The landblock key of a "0xAABB"-form text: the low 16 bits of a 32-bit hexadecimal number.
// A text that does not convert fails with "parse hex" and the reason as its cause.
std::expected<std::uint16_t, RunError> landblock_key(std::string_view text);

}  // namespace vellmar::cli
