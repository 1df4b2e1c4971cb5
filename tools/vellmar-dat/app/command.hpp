#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "vellmar/dat/dat_database.hpp"
#include "vellmar/dat/ids.hpp"
#include "vellmar/cli/numbers.hpp"
#include "vellmar/survey/error_report.hpp"

// What every subcommand of vellmar-dat shares: ending a run, opening archives, identifiers on
// the command line, and writing results.
namespace vellmar::dat_tool {

using Json = nlohmann::ordered_json;

using survey::RunError;
using survey::with_context;

// How a subcommand ends its run with an error: the report is written once parsing is over, when
// the program knows whether to show the readers' source locations (-v).
class RunEnded : public CLI::RuntimeError {
 public:
  explicit RunEnded(RunError error);
  const RunError& error() const { return error_; }

 private:
  RunError error_;
};

// Ends the subcommand with the error report and status 1.
[[noreturn]] void end_run(const RunError& error);

// The error without the source file locations that the readers add to their context lines:
// they help whoever debugs a reader, not whoever reads an archive.
RunError without_source_locations(RunError error);

// Opens an archive, or ends the run: a file that is not an archive is named as such.
dat::DatDatabase open_archive(const std::filesystem::path& path);
std::expected<dat::DatDatabase, RunError> try_open_archive(const std::filesystem::path& path);
// The entry's bytes as `get_file` returns them. An identifier that is not in the archive is
// named with the archive, with a hint when its kind lives in the other archive.
std::expected<dat::DatDatabase::Bytes, RunError> entry_bytes(const dat::DatDatabase& archive,
                                                             const std::filesystem::path& path,
                                                             std::uint32_t id);
// Why entry `id` could not be fetched, as entry_bytes says it.
RunError fetch_failure(const dat::DatDatabase& archive, const std::filesystem::path& path,
                       std::uint32_t id, const dat::DatError& error);
// The same, or ends the run.
dat::DatDatabase::Bytes fetch_entry(const dat::DatDatabase& archive,
                                    const std::filesystem::path& path, std::uint32_t id);

// The kind in words, plural ("surface textures").
std::string_view portal_kind_name(dat::PortalKind kind);

// Which records an archive holds. A cell archive names its entries by landblock: the high 16
// bits are the landblock key, the low 16 bits 0xFFFE its landblock info, 0x0001 to 0xFFFD its
// interior cells (and 0xFFFF its terrain in the game's own archives).
enum class ArchiveKind { Portal, Cell };
std::string_view kind_name(ArchiveKind kind);
// Auto: a cell archive when at least half of the landblock keys seen (high 16 bits of the
// identifiers) have a landblock info or terrain entry; a portal archive's few key values
// (0x0100, 0x0800, ...) almost never do. An empty archive counts as a portal archive.
ArchiveKind guess_kind(const dat::DatDatabase& archive);

// Opens an archive that an option names as a portal or cell archive. Unless `trust_given`, an
// archive that looks like the other kind ends the run: reading one kind as the other finds
// nothing and would print an empty but plausible result.
std::expected<void, RunError> check_archive_kind(const dat::DatDatabase& archive,
                                                const std::filesystem::path& path,
                                                ArchiveKind expected);
dat::DatDatabase open_archive_as(const std::filesystem::path& path, ArchiveKind expected,
                                 bool trust_given);
// The same, for an archive the run can do without: why it cannot be had, instead of the end.
std::expected<dat::DatDatabase, RunError> try_open_archive_as(const std::filesystem::path& path,
                                                             ArchiveKind expected,
                                                             bool trust_given);
// The `--kind auto|given` option of the commands that read an archive as a named kind;
// `choice` holds "auto" until the user asks to take each archive as the command names it.
void add_given_kind_option(CLI::App& command, std::string& choice);

// The `--kind auto|portal|cell` option; `choice` holds "auto" until the user names a kind.
void add_kind_option(CLI::App& command, std::string& choice);
ArchiveKind resolve_kind(std::string_view choice, const dat::DatDatabase& archive);

// Whether `-q/--quiet` was given to the program: progress and summary lines are left out.
bool quiet(const CLI::App& command);
// Whether `-v/--verbose` was given to the program: errors keep the readers' source locations.
bool verbose(const CLI::App& command);

// Identifiers and landblock keys on the command line, read by one parser (see
// vellmar/cli/numbers.hpp): a validator for each, and the value once validated.
using cli::identifier_validator;
using cli::identifier_value;
using cli::landblock_selection_validator;
using cli::landblock_selection_value;
using cli::landblock_validator;
using cli::landblock_value;

// A validator for options that take such a number that is neither an identifier nor a
// landblock key, such as a top byte (a bad value is a command-line error).
CLI::Validator hex_validator(std::string name, std::size_t max_digits);
// The value of an option that passed `hex_validator`.
std::uint32_t hex_value(std::string_view text);

// The landblocks that a command going over the whole world is limited to.
struct LandblockChoice {
  std::string landblocks = "all";         // --landblocks: "all" or a selection
  std::optional<std::string> landblock{};  // --landblock: one key
  // The keys of --landblocks as its check read them: a file it names is read once only, since
  // a pipe ("@/dev/stdin") gives its keys only once.
  std::optional<std::vector<std::uint16_t>> selected{};
};
// What the commands that go over the world share on their command lines: both archives, the
// landblocks to go over, the worker threads and whether to trust the archives' kinds.
struct WorldOptions {
  std::filesystem::path portal_dat;
  std::filesystem::path cell_dat;
  LandblockChoice choice{};
  unsigned threads = 0;  // 0 until given: one per hardware thread
  std::string kind = "auto";
};
void add_world_options(CLI::App& command, WorldOptions& options);

// The chosen keys, ascending and each once; nothing when every landblock is chosen. An empty
// choice is noted on standard error, even in a quiet run: it is likely a mistake.
std::optional<std::vector<std::uint16_t>> chosen_landblocks(const LandblockChoice& choice);
// Notes on standard error the chosen landblocks that have neither a landblock info nor an
// interior cell in the cell archive: nothing is counted for them.
void note_landblocks_without_records(std::span<const std::uint16_t> keys,
                                     const dat::DatDatabase& cell,
                                     const std::filesystem::path& cell_path);

// Identifiers and landblock keys as every program writes them.
using dat::did_text;
using dat::landblock_text;

// A document as pretty-printed JSON with a final line feed (paths and texts are already UTF-8).
std::string json_text(const Json& json);

// Writes bytes to a file, whole or not at all, or ends the run with "write <path>" and the
// reason. Missing directories above the file are created first, as for every file the program
// writes.
void write_output_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
void write_output_file(const std::filesystem::path& path, std::string_view text);

}  // namespace vellmar::dat_tool
