/*
 * Registers the `ls` subcommand, which lists an archive's directory entries as a table or a JSON
 * array on standard output. The entries can be filtered by top byte, by landblock, or by both.
 * run_ls collects pointers to the entries that pass, sorted by identifier, and hands them to one
 * of two writers. Both writers build text in a buffer, and flush_when_full writes it out whenever
 * it reaches kOutputChunk bytes and once more at the end.
 */
#include <fmt/format.h>

#include <algorithm>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/command.hpp"
#include "app/commands.hpp"
#include "vellmar/common/text.hpp"
#include "vellmar/dat/ids.hpp"

namespace vellmar::dat_tool {
namespace {

struct LsOptions {
  std::filesystem::path archive;
  std::optional<std::string> top_byte;
  std::optional<std::string> landblock;
  bool json = false;
  bool no_header = false;
};

// The directory entries that pass the filters, in ascending identifier order. They stay in the
// directory: a million-entry archive is listed without a second copy of it.
std::vector<const dat::DatFileEntry*> selected_entries(const dat::DatDatabase& archive,
                                                       const LsOptions& options) {
  // Both filter values were checked by their CLI11 validators when parsed. When both are given, an
  // entry must pass both.
  const std::optional<std::uint32_t> top_byte =
      options.top_byte ? std::optional(hex_value(*options.top_byte)) : std::nullopt;
  const std::optional<std::uint16_t> landblock =
      options.landblock ? std::optional(landblock_value("--landblock", *options.landblock))
                        : std::nullopt;
  std::vector<const dat::DatFileEntry*> out;
  for (const auto& [id, entry] : archive.entries()) {
    if (top_byte && dat::top_byte(id) != *top_byte) continue;
    if (landblock && dat::landblock_of(id) != *landblock) continue;
    out.push_back(&entry);
  }
  // The sort puts the entries in ascending identifier order, whatever order entries() yields them
  // in.
  std::sort(out.begin(), out.end(), [](const auto* a, const auto* b) { return a->id < b->id; });
  return out;
}

// Text goes out in pieces of about this size, so the listing is never held whole.
constexpr std::size_t kOutputChunk = 1 << 16;

void flush_when_full(std::string& pending, bool last = false) {
  // The buffer is kept while it is under 65,536 bytes, unless last is set. A row is appended
  // before this check, so each write is at least one chunk, not exactly one.
  if (pending.size() < kOutputChunk && !last) return;
  std::cout << pending;
  pending.clear();
}

// Written row by row, laid out as the whole array pretty-printed with two-space indents.
void write_entries_json(const std::vector<const dat::DatFileEntry*>& entries) {
  // An empty list prints "[]" on one line instead of an opening bracket with no rows, as a
  // pretty-printer would.
  if (entries.empty()) {
    std::cout << "[]\n";
    return;
  }
  std::string pending = "[";
  // The first row follows "[" after a bare newline and each later row follows ",\n", so no comma
  // comes before the closing bracket.
  const char* separator = "\n";
  for (const dat::DatFileEntry* entry : entries) {
    pending += separator;
    // The id is written quoted, as a JSON string, and the other fields as bare numbers;
    // is_compressed() is formatted by fmt as true or false.
    pending += fmt::format(
        "  {{\n    \"id\": \"{}\",\n    \"size\": {},\n    \"flags\": {},\n"
        "    \"compressed\": {},\n    \"offset\": {},\n    \"timestamp\": {},\n"
        "    \"version\": {}\n  }}",
        did_text(entry->id), entry->size, entry->bit_flags, entry->is_compressed(), entry->offset,
        entry->timestamp, entry->version);
    separator = ",\n";
    flush_when_full(pending);
  }
  pending += "\n]\n";
  flush_when_full(pending, true);
}

void write_entries_table(const std::vector<const dat::DatFileEntry*>& entries, bool header) {
  std::string pending;
  // Without the header line, the number of output lines equals the number of entries listed.
  if (header) pending = fmt::format("{:>10} {:>10} {:>10} {}\n", "id", "size", "flags", "compressed");
  for (const dat::DatFileEntry* entry : entries) {
    pending += fmt::format("{} {:>10} 0x{:08X} {}\n", did_text(entry->id), entry->size,
                           entry->bit_flags, entry->is_compressed() ? "yes" : "no");
    flush_when_full(pending);
  }
  flush_when_full(pending, true);
}

void run_ls(const LsOptions& options) {
  const dat::DatDatabase archive = open_archive(options.archive);
  const auto entries = selected_entries(archive, options);
  // An empty listing is a likely mistake when a landblock was named: say so beside it.
  if (options.landblock && !options.top_byte && entries.empty()) {
    std::cerr << fmt::format("Note: landblock {} has no entries in {}\n",
                             landblock_text(landblock_value("--landblock", *options.landblock)),
                             display_path(options.archive));
  }
  if (options.json) {
    write_entries_json(entries);
  } else {
    write_entries_table(entries, !options.no_header);
  }
  std::cout.flush();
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
      ->check(landblock_validator());
  command->add_flag("--json", options->json, "Print a JSON array instead of a table");
  command->add_flag("--no-header", options->no_header,
                    "Leave out the table's header line (one line per entry, for counting)");
  command->callback([options] { run_ls(*options); });
}

}  // namespace vellmar::dat_tool
