/*
 * Implements the helpers that the subcommands share. Library failures, whether opening an archive,
 * fetching an entry or writing a file, become a RunError that end_run reports on standard error.
 * end_run then throws CLI::RuntimeError carrying the run-error status, so these helpers return
 * only on success and the caller needs no error path. An archive is classed as portal or cell by
 * counting landblock keys. Hexadecimal option values are checked by a validator during parsing and
 * read again afterwards with the same parser.
 */
#include "command.hpp"

#include <fmt/format.h>

#include <set>
#include <utility>

#include "vellmar/cli/program.hpp"
#include "vellmar/common/output_file.hpp"
#include "vellmar/dat/ids.hpp"

namespace vellmar::dat_tool {
namespace {

// -1 marks a character that is not a hexadecimal digit, which makes parse_hex reject the whole
// text.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

void end_run(const RunError& error) {
  cli::report_error(error);
  // The throw unwinds out of the subcommand callback through CLI11's parse to run_app, whose
  // RuntimeError handler returns this status without writing the report a second time.
  throw CLI::RuntimeError(cli::kRunErrorStatus);
}

dat::DatDatabase open_archive(const std::filesystem::path& path) {
  auto archive = dat::DatDatabase::open(path);
  if (!archive) end_run(RunError::from(archive.error()));
  return std::move(*archive);
}

dat::DatDatabase::Bytes fetch_entry(const dat::DatDatabase& archive, std::uint32_t id) {
  auto bytes = archive.get_file(id);
  if (!bytes) end_run(RunError::from(bytes.error()));
  return std::move(*bytes);
}

std::string_view kind_name(ArchiveKind kind) {
  return kind == ArchiveKind::Cell ? "cell" : "portal";
}

// Worked numbers: 3 distinct keys of which 2 have a landblock info or terrain entry gives 2*2 = 4
// >= 3, so Cell; with only 1 of 3 it gives 2 < 3, so Portal.
ArchiveKind guess_kind(const dat::DatDatabase& archive) {
  std::set<std::uint16_t> keys;
  std::set<std::uint16_t> keys_with_landblock;
  for (const auto& [id, entry] : archive.entries()) {
    const std::uint16_t key = dat::landblock_of(id);
    const dat::CellKind kind = dat::cell_kind(id);
    keys.insert(key);
    if (kind == dat::CellKind::LandblockInfo || kind == dat::CellKind::Terrain)
      keys_with_landblock.insert(key);
  }
  if (keys_with_landblock.empty()) return ArchiveKind::Portal;
  // Doubling the smaller count avoids the rounding of integer division, so exactly half still
  // counts as a cell archive.
  return keys_with_landblock.size() * 2 >= keys.size() ? ArchiveKind::Cell : ArchiveKind::Portal;
}

void add_kind_option(CLI::App& command, std::string& choice) {
  // IsMember turns any other word into a command-line error; default_str only sets what the help
  // shows, and `choice` keeps its own value when the option is absent.
  command
      .add_option("--kind", choice,
                  "Which archive this is; auto takes it for a cell archive when most landblock "
                  "keys in it have a landblock info (0xAABBFFFE) or terrain entry")
      ->check(CLI::IsMember({"auto", "portal", "cell"}))
      ->default_str("auto");
}

ArchiveKind resolve_kind(std::string_view choice, const dat::DatDatabase& archive) {
  if (choice == "portal") return ArchiveKind::Portal;
  if (choice == "cell") return ArchiveKind::Cell;
  // The option's check allows only these three words, so whatever else arrives here is "auto".
  return guess_kind(archive);
}

std::optional<std::uint32_t> parse_hex(std::string_view text, std::size_t max_digits) {
  // The prefix is removed before the length check: with max_digits 2, "0x08" passes, while "0x"
  // alone is left empty and fails.
  if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
  if (text.empty() || text.size() > max_digits) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : text) {
    const int digit = hex_digit(c);
    if (digit < 0) return std::nullopt;
    // For example, "1F" gives 1*16 + 15 = 31; eight digits, the most that hex_value reads, still
    // fit in 32 bits.
    value = value * 16 + static_cast<std::uint32_t>(digit);
  }
  return value;
}

CLI::Validator hex_validator(std::string name, std::size_t max_digits) {
  return CLI::Validator(
      [max_digits](std::string& text) -> std::string {
        // CLI11 treats an empty string from a validator as success and any other string as the
        // error message it reports.
        if (parse_hex(text, max_digits)) return {};
        return fmt::format("'{}' is not a hexadecimal number of at most {} digits", text,
                           max_digits);
      },
      std::move(name));
}

std::uint32_t hex_value(std::string_view text) {
  // Eight digits is the widest limit, so any text that passed hex_validator with a smaller limit
  // parses here too.
  return parse_hex(text, 8).value_or(0);
}

std::string id_text(std::uint32_t id) {
  // For example, 0x8000123 becomes "0x08000123", padded with zeros to eight digits.
  return fmt::format("0x{:08X}", id);
}

std::string json_text(const Json& json) {
  // Texts that are not valid UTF-8 (they come from the data) are shown with U+FFFD.
  return json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

void write_output_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  // write_file reports failure as an error value, which becomes the run's report.
  if (auto written = write_file(path, bytes); !written) end_run(RunError::from(written.error()));
}

void write_output_file(const std::filesystem::path& path, std::string_view text) {
  if (auto written = write_file(path, text); !written) end_run(RunError::from(written.error()));
}

}  // namespace vellmar::dat_tool
