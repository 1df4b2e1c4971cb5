/*
 * Writes archive entries out as files for the commands that export them. add_export_options
 * registers identifier arguments, the --top-byte and --landblock filters and a required -o.
 * check_export_command_line rejects a selection of several entries aimed at a single file or at
 * standard output. export_entries then sends one entry to a file or standard output, or writes a
 * batch into a directory. The caller's make_file builds each entry's bytes and receives the
 * output's display name for its messages. In a batch, each failure is named and the loop goes on;
 * the run ends with status 1 only after every entry has been tried.
 */
#include "commands/export_entries.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <iostream>
#include <set>
#include <system_error>
#include <utility>

#include "vellmar/cli/output.hpp"
#include "vellmar/cli/program.hpp"
#include "vellmar/cli/terminal.hpp"
#include "vellmar/common/text.hpp"
#include "vellmar/dat/ids.hpp"

namespace vellmar::dat_tool {
namespace {

enum class Destination { File, StandardOutput, Directory };

// A trailing "/" asks for a directory whether it exists yet or not; an existing directory is one
// too, so that `-o .` writes into the working directory.
bool names_directory(const std::filesystem::path& output) {
  // A path like "out/" has no filename component, so it counts as a directory even before it
  // exists.
  if (!output.has_filename()) return true;
  if (output.filename() == "." || output.filename() == "..") return true;
  std::error_code ignored;
  // A path whose status cannot be read counts as not a directory, so it is taken as a file.
  return std::filesystem::is_directory(output, ignored);
}

Destination destination_of(const std::filesystem::path& output) {
  // Only the exact text "-" means standard output; "./-" names a file.
  if (output == "-") return Destination::StandardOutput;
  return names_directory(output) ? Destination::Directory : Destination::File;
}

bool has_filter(const ExportSelection& selection) {
  // add_export_options makes the identifiers exclude both filters, so when either filter is set
  // `selection.ids` is empty.
  return selection.top_byte || selection.landblock;
}

// The identifiers as given, each once, in the order of their first mention.
std::vector<std::uint32_t> given_ids(const ExportSelection& selection) {
  std::vector<std::uint32_t> ids;
  std::set<std::uint32_t> seen;
  for (const std::string& text : selection.ids) {
    const std::uint32_t id = identifier_value("ID", text);
    // insert reports false for a repeat, so "5 3 5" yields [5, 3].
    if (seen.insert(id).second) ids.push_back(id);
  }
  return ids;
}

// The entries that pass every filter given, in ascending identifier order.
std::vector<std::uint32_t> filtered_ids(const dat::DatDatabase& archive,
                                        const ExportSelection& selection) {
  const std::optional<std::uint32_t> top_byte =
      selection.top_byte ? std::optional(hex_value(*selection.top_byte)) : std::nullopt;
  const std::optional<std::uint16_t> landblock =
      selection.landblock ? std::optional(landblock_value("--landblock", *selection.landblock))
                          : std::nullopt;
  std::vector<std::uint32_t> ids;
  // An entry must pass both filters when both are given; entries() gives no order that is relied
  // on, hence the sort below.
  for (const auto& [id, entry] : archive.entries()) {
    if (top_byte && dat::top_byte(id) != *top_byte) continue;
    if (landblock && dat::landblock_of(id) != *landblock) continue;
    ids.push_back(id);
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

// The filters in the form the command line takes them, for messages.
std::string filter_text(const ExportSelection& selection) {
  std::vector<std::string> filters;
  if (selection.top_byte)
    filters.push_back(fmt::format("--top-byte 0x{:02X}", hex_value(*selection.top_byte)));
  if (selection.landblock) {
    filters.push_back(
        "--landblock " + landblock_text(landblock_value("--landblock", *selection.landblock)));
  }
  return fmt::format("{}", fmt::join(filters, " "));
}

// Why the selection may be more than one entry, in the words of a message; nothing when it is
// one identifier.
std::optional<std::string> several_entries(const ExportSelection& selection) {
  if (has_filter(selection)) return filter_text(selection) + " selects any number of entries";
  const std::size_t count = given_ids(selection).size();
  // Repeats are counted once, so "ID ID" still counts as one entry and may go to a single file.
  if (count > 1) return fmt::format("{} identifiers are given", count);
  return std::nullopt;
}

// A failure as one line: the message and its causes, each line of a cause joined on.
std::string one_line(const RunError& error) {
  std::string text = error.message;
  for (const std::string& cause : error.causes) {
    text += ": ";
    for (const char c : cause)
      text += c == '\n' ? ' ' : c;
  }
  return text;
}

// What a run over many entries tells the user on standard error as it goes.
class BatchReport {
 public:
  BatchReport(const CLI::App& command, std::size_t total)
      : total_(total),
        quiet_(quiet(command)),
        verbose_(verbose(command)),
        progress_(!quiet_ && cli::is_terminal(cli::StandardStream::Error)) {}

  void starting(std::size_t index, std::uint32_t id) const {
    if (!progress_) return;
    // Redrawn in place; the rest of a longer previous line is erased.
    std::cerr << fmt::format("\rWriting {}/{} {}\x1b[K", index + 1, total_, did_text(id))
              << std::flush;
  }

  void written() { ++written_; }

  void failed(std::uint32_t id, const RunError& error) {
    ++failed_;
    // The progress line is erased first, so the failure starts at column 0 instead of after the
    // progress text.
    clear_progress();
    const RunError shown = verbose_ ? error : without_source_locations(error);
    std::cerr << fmt::format("Failed {}: {}\n", did_text(id), one_line(shown)) << std::flush;
  }

  // The closing count; a run in which any entry failed ends with status 1, so that scripts
  // notice, after its failures have been named.
  void finish(const std::filesystem::path& dir) const {
    clear_progress();
    if (!quiet_) {
      std::cerr << fmt::format("Wrote {} file{} into {}", written_, written_ == 1 ? "" : "s",
                               display_path(dir));
      if (failed_ > 0) std::cerr << fmt::format(", {} failed", failed_);
      std::cerr << '\n' << std::flush;
    }
    // The failures have already been named, so the run ends with a bare RuntimeError instead of
    // end_run; run_app returns its status without a further report.
    if (failed_ > 0) throw CLI::RuntimeError(cli::kRunErrorStatus);
  }

 private:
  void clear_progress() const {
    // A carriage return followed by the ANSI erase-to-end-of-line sequence.
    if (progress_) std::cerr << "\r\x1b[K";
  }

  std::size_t total_;
  bool quiet_;
  bool verbose_;
  bool progress_;
  std::size_t written_ = 0;
  std::size_t failed_ = 0;
};

void make_output_directory(const std::filesystem::path& dir) {
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error)
    end_run(RunError{.message = "create " + display_path(dir), .causes = {error.message()}});
}

void export_into_directory(const CLI::App& command, const std::vector<std::uint32_t>& ids,
                           const std::filesystem::path& dir, const ExportKind& kind,
                           const EntryFile& make_file) {
  // The directory is made even when there are no ids, and the run then reports "Wrote 0 files".
  make_output_directory(dir);
  BatchReport report(command, ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    report.starting(i, ids[i]);
    // Each file is named by its identifier plus the kind's extension, so repeated runs overwrite
    // the same files.
    const std::filesystem::path file = dir / (did_text(ids[i]) + std::string(kind.extension));
    const auto bytes = make_file(ids[i], display_path(file));
    // A failure to build the bytes and a failure to write them take the same path: the entry is
    // named as failed and the loop goes on.
    const auto written = bytes ? cli::write_output(file, *bytes) : std::unexpected(bytes.error());
    if (written) {
      report.written();
    } else {
      report.failed(ids[i], written.error());
    }
  }
  report.finish(dir);
}

void export_one(std::uint32_t id, const std::filesystem::path& output, Destination destination,
                const EntryFile& make_file) {
  const bool to_standard_output = destination == Destination::StandardOutput;
  const auto bytes = make_file(id, to_standard_output ? "standard output" : display_path(output));
  // With a single entry, a failure ends the run at once, and nothing is written.
  if (!bytes) end_run(bytes.error());
  if (!to_standard_output) {
    write_output_file(output, *bytes);
    return;
  }
  // The bytes are written raw, since they may be binary, and flushed so that a pipe gets all of
  // them before the process exits.
  std::cout.write(reinterpret_cast<const char*>(bytes->data()),
                  static_cast<std::streamsize>(bytes->size()));
  std::cout.flush();
}

}  // namespace

void add_export_options(CLI::App& command, ExportSelection& selection, const ExportKind& kind) {
  CLI::Option* ids = command.add_option("ID", selection.ids, std::string(kind.ids_help))
                         ->check(identifier_validator());
  CLI::Option* top_byte =
      command
          .add_option("--top-byte", selection.top_byte,
                      "Every entry whose identifier has this top byte (0xNN), e.g. 0x08 for "
                      "surfaces")
          ->check(hex_validator("0xNN", 2));
  CLI::Option* landblock =
      command.add_option("--landblock", selection.landblock, std::string(kind.landblock_help))
          ->check(landblock_validator());
  // CLI11 rejects identifiers combined with a filter as a command-line error; the two filters may
  // be combined with each other.
  ids->excludes(top_byte)->excludes(landblock);
  command
      .add_option("-o,--output", selection.output,
                  fmt::format("The file to write ({}), - for standard output, or a directory "
                              "for several entries: a path that ends in / or names a directory "
                              "gets one file per entry, named by its identifier (0x08000123{}), "
                              "and is made if missing",
                              kind.file_help, kind.extension))
      ->required();
}

void check_export_command_line(const ExportSelection& selection) {
  if (selection.ids.empty() && !has_filter(selection)) {
    throw CLI::ValidationError(
        "name one or more identifiers, or select entries with --top-byte or --landblock");
  }
  const std::optional<std::string> several = several_entries(selection);
  if (!several) return;
  // Only a directory can take several entries; the other two destinations end as command-line
  // errors that say why.
  switch (destination_of(selection.output)) {
    case Destination::StandardOutput:
      throw CLI::ValidationError(
          fmt::format("standard output (-o -) takes one entry, but {}", *several));
    case Destination::File:
      throw CLI::ValidationError(
          fmt::format("--output {} is one file, but {}: end it with / to write one file per "
                      "entry into a directory",
                      display_path(selection.output), *several));
    case Destination::Directory:
      return;
  }
}

void export_entries(const CLI::App& command, const dat::DatDatabase& archive,
                    const std::filesystem::path& archive_path, const ExportSelection& selection,
                    const ExportKind& kind, const EntryFile& make_file) {
  check_export_command_line(selection);
  const Destination destination = destination_of(selection.output);
  if (destination != Destination::Directory) {
    // Reaching this point means the check found no filter and exactly one distinct identifier, so
    // front() exists.
    export_one(given_ids(selection).front(), selection.output, destination, make_file);
    return;
  }
  const std::vector<std::uint32_t> ids =
      has_filter(selection) ? filtered_ids(archive, selection) : given_ids(selection);
  // The check guarantees at least one identifier when no filter is set, so an empty list here
  // comes from a filter.
  if (ids.empty()) {
    std::cerr << fmt::format("Note: no entry of {} passes {}\n", display_path(archive_path),
                             filter_text(selection));
  }
  // Still called when the list is empty, so the directory exists and the closing count is printed.
  export_into_directory(command, ids, selection.output, kind, make_file);
}

}  // namespace vellmar::dat_tool
