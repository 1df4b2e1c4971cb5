/*
 * Registers `ls`. Its callback opens an archive, keeps the directory entries that match an
 * optional top byte and landblock, sorts them by identifier, and prints them to standard output as
 * a JSON array or a fixed-width table.
 */
#include <fmt/format.h>

#include <algorithm>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "command.hpp"
#include "commands.hpp"
#include "vellmar/dat/ids.hpp"

namespace vellmar::dat_tool {
namespace {

struct LsOptions {
  std::filesystem::path archive;
  std::optional<std::string> top_byte;
  std::optional<std::string> landblock;
  bool json = false;
};

// The directory entries that pass the filters, in ascending identifier order.
std::vector<dat::DatFileEntry> selected_entries(const dat::DatDatabase& archive,
                                                const LsOptions& options) {
  // Both filters are parsed from text that hex_validator has already checked, e.g. "0x08" becomes
  // 8.
  const std::optional<std::uint32_t> top_byte =
      options.top_byte ? std::optional(hex_value(*options.top_byte)) : std::nullopt;
  const std::optional<std::uint32_t> landblock =
      options.landblock ? std::optional(hex_value(*options.landblock)) : std::nullopt;
  std::vector<dat::DatFileEntry> out;
  for (const auto& [id, entry] : archive.entries()) {
    // An entry must pass every filter given; with no filters every entry is kept.
    if (top_byte && dat::top_byte(id) != *top_byte) continue;
    if (landblock && dat::landblock_of(id) != *landblock) continue;
    out.push_back(entry);
  }
  // Sorted here, so the output order does not depend on the order entries() yields.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  return out;
}

// The JSON rows carry offset, timestamp and version as well, which the table leaves out.
Json entries_json(const std::vector<dat::DatFileEntry>& entries) {
  Json json = Json::array();
  for (const dat::DatFileEntry& entry : entries) {
    Json& row = json.emplace_back();
    row["id"] = id_text(entry.id);
    row["size"] = entry.size;
    row["flags"] = entry.bit_flags;
    row["compressed"] = entry.is_compressed();
    row["offset"] = entry.offset;
    row["timestamp"] = entry.timestamp;
    row["version"] = entry.version;
  }
  return json;
}

std::string entries_table(const std::vector<dat::DatFileEntry>& entries) {
  // The header right-aligns its first three columns in 10 characters. Flags print as 0x plus 8 hex
  // digits, e.g. 0x00020000, which also fills 10.
  std::string out = fmt::format("{:>10} {:>10} {:>10} {}\n", "id", "size", "flags", "compressed");
  for (const dat::DatFileEntry& entry : entries) {
    out += fmt::format("{} {:>10} 0x{:08X} {}\n", id_text(entry.id), entry.size, entry.bit_flags,
                       entry.is_compressed() ? "yes" : "no");
  }
  return out;
}

void run_ls(const LsOptions& options) {
  const dat::DatDatabase archive = open_archive(options.archive);
  const auto entries = selected_entries(archive, options);
  // Only one form is printed, chosen by --json, and the stream is flushed at once.
  std::cout << (options.json ? json_text(entries_json(entries)) : entries_table(entries))
            << std::flush;
}

}  // namespace

void add_ls_command(CLI::App& app) {
  auto options = std::make_shared<LsOptions>();
  CLI::App* command =
      app.add_subcommand("ls",
                         "One line per entry (identifier, size, flags, compressed), in "
                         "ascending identifier order");
  command->add_option("ARCHIVE", options->archive, "Path to a portal or cell DAT")->required();
  command
      ->add_option("--top-byte", options->top_byte,
                   "Only identifiers with this top byte (0xNN), e.g. 0x08 for surfaces")
      ->check(hex_validator("0xNN", 2));
  command
      ->add_option("--landblock", options->landblock,
                   "Only identifiers of this landblock (0xAABB: the high 16 bits)")
      ->check(hex_validator("0xAABB", 4));
  command->add_flag("--json", options->json, "Print a JSON array instead of a table");
  command->callback([options] { run_ls(*options); });
}

}  // namespace vellmar::dat_tool
