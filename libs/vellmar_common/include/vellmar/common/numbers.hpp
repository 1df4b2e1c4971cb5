#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// Numbers as people type them, read strictly: what does not convert whole is nothing.
namespace vellmar {

// The value of one hexadecimal digit, either case; -1 for anything else.
int hex_digit(char c);

// Decimal digits with one optional leading "+", within 64 bits; nothing else is a count. (The
// command-line parser's own conversion would wrap "-1" and saturate large values.)
std::optional<std::uint64_t> parse_decimal_u64(std::string_view text);

// A hexadecimal number of at most `max_digits` digits, with or without "0x"; nothing otherwise.
std::optional<std::uint32_t> parse_hex(std::string_view text, std::size_t max_digits);

}  // namespace vellmar
