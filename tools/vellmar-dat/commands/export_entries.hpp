#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/command.hpp"

// Writing archive entries as files, one or many at a time: which entries a command line selects,
// where each file goes, and how a run over many entries shows its progress and failures. `png`
// and `extract` differ only in what they make of one entry.
namespace vellmar::dat_tool {

// The entries a command line selects and where they go: identifiers, or the entries that pass
// the filters (each filter given), never both.
struct ExportSelection {
  std::vector<std::string> ids;
  std::optional<std::string> top_byte;
  std::optional<std::string> landblock;
  std::filesystem::path output;
};

// What a subcommand writes, in its help and in the names of its files.
struct ExportKind {
  std::string_view ids_help;        // what the identifiers may name
  std::string_view landblock_help;  // what --landblock selects in the archives it reads
  std::string_view file_help;       // what one entry becomes
  std::string_view extension;       // of each file written into a directory, e.g. ".png"
};

// The identifiers, --top-byte, --landblock and -o/--output of `command`.
void add_export_options(CLI::App& command, ExportSelection& selection, const ExportKind& kind);

// Refuses, as a command-line error, a selection that its output cannot take: several entries
// need a directory; a file or standard output takes one entry. Called before the archive is
// opened, so that a command line that cannot work is told as such, whatever the archive.
void check_export_command_line(const ExportSelection& selection);

// The bytes of one entry's file, or why there are none. `destination` names where the bytes go,
// for messages about them.
using EntryFile = std::function<std::expected<std::vector<std::uint8_t>, RunError>(
    std::uint32_t id, const std::string& destination)>;

// Writes the selected entries of `archive`. One identifier with `-o FILE` (or `-o -`) writes that
// file and ends the run on a failure, as any subcommand does. A directory gets one file per
// entry, named by its identifier; a failed entry is named on standard error at once and the
// others are still written; a progress line (on a terminal) and a closing count of written and
// failed files follow, and any failure ends the run with status 1.
void export_entries(const CLI::App& command, const dat::DatDatabase& archive,
                    const std::filesystem::path& archive_path, const ExportSelection& selection,
                    const ExportKind& kind, const EntryFile& make_file);

}  // namespace vellmar::dat_tool
