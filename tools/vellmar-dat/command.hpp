#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "vellmar/dat/dat_database.hpp"
#include "vellmar/cli/run_error.hpp"

// What every subcommand of vellmar-dat shares: ending a run, opening archives, identifiers on
// the command line, and writing results.
namespace vellmar::dat_tool {

using Json = nlohmann::ordered_json;

using cli::RunError;
using cli::with_context;

// Writes the error report on standard error and ends the subcommand with status 1.
[[noreturn]] void end_run(const RunError& error);

// Opens an archive, or ends the run with the archive's error.
dat::DatDatabase open_archive(const std::filesystem::path& path);
// The entry's bytes as `get_file` returns them, or ends the run with the archive's error.
dat::DatDatabase::Bytes fetch_entry(const dat::DatDatabase& archive, std::uint32_t id);

// Which records an archive holds. A cell archive names its entries by landblock: the high 16
// bits are the landblock key, the low 16 bits 0xFFFE its landblock info, 0x0001 to 0xFFFD its
// interior cells (and 0xFFFF its terrain in the game's own archives).
enum class ArchiveKind { Portal, Cell };
std::string_view kind_name(ArchiveKind kind);
// Auto: a cell archive when at least half of the landblock keys seen (high 16 bits of the
// identifiers) have a landblock info or terrain entry; a portal archive's few key values
// (0x0100, 0x0800, ...) almost never do. An empty archive counts as a portal archive.
ArchiveKind guess_kind(const dat::DatDatabase& archive);

// The `--kind auto|portal|cell` option; `choice` holds "auto" until the user names a kind.
void add_kind_option(CLI::App& command, std::string& choice);
ArchiveKind resolve_kind(std::string_view choice, const dat::DatDatabase& archive);

// A hexadecimal number of at most `max_digits` digits, with or without "0x"; nothing otherwise.
std::optional<std::uint32_t> parse_hex(std::string_view text, std::size_t max_digits);
// A validator for options that take such a number (a bad value is a command-line error).
CLI::Validator hex_validator(std::string name, std::size_t max_digits);
// The value of an option that passed `hex_validator`.
std::uint32_t hex_value(std::string_view text);

// "0x" + eight upper-case hexadecimal digits.
std::string id_text(std::uint32_t id);

// A document as pretty-printed JSON with a final line feed (paths and texts are already UTF-8).
std::string json_text(const Json& json);

// Writes bytes to a file, whole or not at all, or ends the run with "write <path>" and the
// reason.
void write_output_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
void write_output_file(const std::filesystem::path& path, std::string_view text);

}  // namespace vellmar::dat_tool
