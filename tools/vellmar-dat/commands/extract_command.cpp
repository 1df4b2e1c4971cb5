/*
 * Registers the `extract` subcommand, which writes the selected entries of one archive as files
 * with the extension .bin. CLI11 fills a shared ExtractOptions that the callback captures, so the
 * parsed values outlive add_extract_command. When the callback runs, run_extract checks the
 * command line before opening the archive. It then gives export_entries a function that turns each
 * identifier into that entry's bytes.
 */
#include <string>

#include "app/command.hpp"
#include "app/commands.hpp"
#include "commands/export_entries.hpp"

namespace vellmar::dat_tool {
namespace {

struct ExtractOptions {
  std::filesystem::path archive;
  ExportSelection selection;
};

const ExportKind kExtractExport{
    .ids_help = "Identifiers of the entries (hexadecimal, 0x optional)",
    .landblock_help =
        "Every entry whose identifier's high 16 bits are this key (0xAABB): in a "
        "cell archive, all of that landblock's records",
    .file_help = "the entry's bytes",
    .extension = ".bin",
};

void run_extract(const CLI::App& command, const ExtractOptions& options) {
  check_export_command_line(options.selection);
  const dat::DatDatabase archive = open_archive(options.archive);
  export_entries(command, archive, options.archive, options.selection, kExtractExport,
                 [&](std::uint32_t id,
                     const std::string&) -> std::expected<std::vector<std::uint8_t>, RunError> {
                   // An error from entry_bytes passes through unchanged. On success the bytes are
                   // copied into a new vector, the type that EntryFile returns.
                   auto bytes = entry_bytes(archive, options.archive, id);
                   if (!bytes) return std::unexpected(std::move(bytes.error()));
                   return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
                 });
}

}  // namespace

void add_extract_command(CLI::App& app) {
  auto options = std::make_shared<ExtractOptions>();
  CLI::App* command = app.add_subcommand(
      "extract",
      "Write entries' bytes to files. Entries that the archive stores compressed come out "
      "decompressed: the file holds the record itself, as the readers see it");
  command->add_option("ARCHIVE", options->archive, "Path to a portal or cell DAT")->required();
  add_export_options(*command, options->selection, kExtractExport);
  command->callback([command, options] { run_extract(*command, *options); });
}

}  // namespace vellmar::dat_tool
