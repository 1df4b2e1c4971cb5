/*
 * Shared helpers for the vellmar-dat commands: opening archives and fetching entries with readable
 * errors, telling portal archives from cell archives, and the command-line options for archives,
 * landblocks and threads. Failing operations come in pairs. A try_ form returns std::expected with
 * a RunError, and a plain form calls end_run, which throws RunEnded carrying that error and the
 * run-error exit status. The archive kind is guessed in one pass that sets a byte of flags for
 * each of the 65536 landblock keys, and the same flags drive the note about chosen landblocks with
 * no records. The landblock selection validator parses its text once and keeps the keys for
 * chosen_landblocks.
 */
#include "app/command.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iostream>
#include <optional>
#include <regex>
#include <thread>
#include <utility>

#include "vellmar/cli/output.hpp"
#include "vellmar/cli/program.hpp"
#include "vellmar/cli/threads.hpp"
#include "vellmar/common/text.hpp"
#include "vellmar/dat/ids.hpp"

namespace vellmar::dat_tool {
namespace {

// Upper bound for --threads, enforced by CLI::Range.
constexpr unsigned kMaxThreads = 1024;

// Where records of the identifier's kind are kept, or how to find what this archive holds.
std::optional<std::string> where_kind_lives(const dat::DatDatabase& archive, std::uint32_t id) {
  const std::optional<dat::PortalKind> portal_kind = dat::portal_kind(id);
  // In a cell archive only ids of a portal kind get a hint, which points to the portal archive. In
  // a portal archive, an id with no portal kind is treated as a landblock's record, and an id of a
  // portal kind gets the ls command that lists that kind.
  if (guess_kind(archive) == ArchiveKind::Cell) {
    if (!portal_kind) return std::nullopt;
    return fmt::format("{} (top byte 0x{:02X}) are in the portal archive",
                       portal_kind_name(*portal_kind), dat::top_byte(id));
  }
  if (!portal_kind) {
    return fmt::format("the records of landblock {} are in the cell archive",
                       landblock_text(dat::landblock_of(id)));
  }
  return fmt::format("`vellmar-dat ls --top-byte 0x{:02X}` lists the {} it holds",
                     dat::top_byte(id), portal_kind_name(*portal_kind));
}

// What one pass over a directory finds about each landblock key (the high 16 bits of the
// identifiers), one byte per key: a fixed 64 KiB however many entries there are.
using LandblockFlags = std::vector<std::uint8_t>;
constexpr std::uint8_t kKeySeen = 1;
constexpr std::uint8_t kKeyHasLandblock = 2;  // a landblock info or terrain entry
constexpr std::uint8_t kKeyHasRecords = 4;    // a landblock info or an interior cell

LandblockFlags landblock_flags(const dat::DatDatabase::EntryMap& entries) {
  // One byte for each possible 16-bit key, indexed directly by the key, so a lookup needs no
  // search.
  LandblockFlags flags(std::size_t{1} << 16, 0);
  for (const auto& entry : entries) {
    const std::uint32_t id = entry.first;
    // Every entry sets kKeySeen. A landblock info sets both other bits, terrain sets only
    // kKeyHasLandblock, an interior cell only kKeyHasRecords, and any other kind nothing more.
    const dat::CellKind kind = dat::cell_kind(id);
    std::uint8_t& key_flags = flags[dat::landblock_of(id)];
    key_flags |= kKeySeen;
    if (kind == dat::CellKind::LandblockInfo || kind == dat::CellKind::Terrain)
      key_flags |= kKeyHasLandblock;
    if (kind == dat::CellKind::LandblockInfo || kind == dat::CellKind::InteriorCell)
      key_flags |= kKeyHasRecords;
  }
  return flags;
}

std::string key_list_text(std::span<const std::uint16_t> keys) {
  // A long list would bury the note: the first few say enough.
  constexpr std::size_t kShown = 8;
  std::string text;
  // With 10 keys, the first 8 are joined by commas and ' and 2 more' follows.
  for (std::size_t i = 0; i < std::min(keys.size(), kShown); ++i)
    text += fmt::format("{}{}", i == 0 ? "" : ", ", landblock_text(keys[i]));
  if (keys.size() > kShown) text += fmt::format(" and {} more", keys.size() - kShown);
  return text;
}

// "all", or a landblock selection, whose keys are kept in `choice`; the option's type name says
// so already.
CLI::Validator all_or_landblock_selection(LandblockChoice& choice) {
  return CLI::Validator(
      [&choice](std::string& text) -> std::string {
        // Each validation clears the kept selection first, so 'all' or a failed parse never leaves
        // keys from an earlier value.
        choice.selected.reset();
        if (text == "all") return {};
        auto keys = cli::parse_landblock_selection(text);
        // A non-empty return is the validation error CLI11 reports; an empty string means the text
        // is accepted.
        if (!keys) return keys.error();
        choice.selected = std::move(*keys);
        return {};
      },
      "");
}

// The program's own options (-q, -v) are counted on the top-level parser.
const CLI::App& program_of(const CLI::App& command) {
  // Follows get_parent until it is null, so a subcommand at any depth reaches the root.
  const CLI::App* top = &command;
  while (top->get_parent() != nullptr)
    top = top->get_parent();
  return *top;
}

}  // namespace

std::string_view portal_kind_name(dat::PortalKind kind) {
  switch (kind) {
    case dat::PortalKind::GfxObj:
      return "graphics objects";
    case dat::PortalKind::SetupModel:
      return "setups";
    case dat::PortalKind::Palette:
      return "palettes";
    case dat::PortalKind::SurfaceTexture:
      return "surface textures";
    case dat::PortalKind::Texture:
      return "textures";
    case dat::PortalKind::Surface:
      return "surfaces";
  }
  return "records";
}

// The exception carries cli::kRunErrorStatus as its exit code and keeps the RunError for the
// report.
RunEnded::RunEnded(RunError error)
    : CLI::RuntimeError(cli::kRunErrorStatus), error_(std::move(error)) {}

void end_run(const RunError& error) {
  throw RunEnded(error);
}

RunError without_source_locations(RunError error) {
  // A context line ends in " (file.cpp:123)".
  static const std::regex location(R"( \([^ ()]+\.[ch]pp:[0-9]+\)$)", std::regex::multiline);
  for (std::string& cause : error.causes)
    cause = std::regex_replace(cause, location, "");
  return error;
}

std::expected<dat::DatDatabase, RunError> try_open_archive(const std::filesystem::path& path) {
  auto archive = dat::DatDatabase::open(path);
  if (archive) return std::move(*archive);
  // A file that cannot be opened says so itself; any other failure is in what the file holds.
  if (archive.error().get_if<dat::DatError::PathError>() != nullptr)
    return std::unexpected(RunError::from(archive.error()));
  // Any other open failure is wrapped under '<path> is not a DAT archive', with the original error
  // kept as context.
  return std::unexpected(with_context(fmt::format("{} is not a DAT archive", display_path(path)),
                                      archive.error()));
}

dat::DatDatabase open_archive(const std::filesystem::path& path) {
  auto archive = try_open_archive(path);
  if (!archive) end_run(archive.error());
  return std::move(*archive);
}

std::expected<dat::DatDatabase::Bytes, RunError> entry_bytes(const dat::DatDatabase& archive,
                                                             const std::filesystem::path& path,
                                                             std::uint32_t id) {
  auto bytes = archive.get_file(id);
  if (bytes) return std::move(*bytes);
  return std::unexpected(fetch_failure(archive, path, id, bytes.error()));
}

RunError fetch_failure(const dat::DatDatabase& archive, const std::filesystem::path& path,
                       std::uint32_t id, const dat::DatError& error) {
  // Only a missing entry gets its own message; any other failure passes through unchanged.
  if (error.get_if<dat::DatError::NotFound>() == nullptr) return RunError::from(error);
  RunError missing{.message = fmt::format("{} is not in {}", did_text(id), display_path(path)),
                   .causes = {}};
  // The hint, when there is one, becomes the only cause.
  if (auto hint = where_kind_lives(archive, id)) missing.causes.push_back(std::move(*hint));
  return missing;
}

dat::DatDatabase::Bytes fetch_entry(const dat::DatDatabase& archive,
                                    const std::filesystem::path& path, std::uint32_t id) {
  auto bytes = entry_bytes(archive, path, id);
  if (!bytes) end_run(bytes.error());
  return std::move(*bytes);
}

std::string_view kind_name(ArchiveKind kind) {
  return kind == ArchiveKind::Cell ? "cell" : "portal";
}

ArchiveKind guess_kind(const dat::DatDatabase& archive) {
  const LandblockFlags flags = landblock_flags(archive.entries());
  // With 10 keys seen and 5 of them having an info or terrain entry, 5 × 2 ≥ 10 makes a cell
  // archive; with only 4 it is a portal archive.
  std::size_t keys = 0;
  std::size_t keys_with_landblock = 0;
  for (const std::uint8_t key_flags : flags) {
    keys += (key_flags & kKeySeen) != 0 ? 1 : 0;
    keys_with_landblock += (key_flags & kKeyHasLandblock) != 0 ? 1 : 0;
  }
  // Without this check, an archive with no keys at all would pass 0 ≥ 0 below and be taken for a
  // cell archive.
  if (keys_with_landblock == 0) return ArchiveKind::Portal;
  return keys_with_landblock * 2 >= keys ? ArchiveKind::Cell : ArchiveKind::Portal;
}

std::expected<void, RunError> check_archive_kind(const dat::DatDatabase& archive,
                                                const std::filesystem::path& path,
                                                ArchiveKind expected) {
  // An empty archive is as good as an empty archive of either kind.
  if (archive.entries().empty()) return {};
  const ArchiveKind guessed = guess_kind(archive);
  if (guessed == expected) return {};
  // The cause explains the guess and offers --kind given as the way to read the archive as its
  // option names it.
  return std::unexpected(RunError{
      .message = fmt::format("{} looks like a {} archive, not a {} archive",
                             display_path(path), kind_name(guessed), kind_name(expected)),
      .causes = {fmt::format("most landblock keys in it {} a landblock info or terrain entry; "
                             "--kind given reads it as the {} archive anyway",
                             guessed == ArchiveKind::Cell ? "have" : "lack", kind_name(expected))}});
}

std::expected<dat::DatDatabase, RunError> try_open_archive_as(const std::filesystem::path& path,
                                                             ArchiveKind expected,
                                                             bool trust_given) {
  auto archive = try_open_archive(path);
  // An open failure is returned unchanged, and trust_given skips the kind check entirely.
  if (!archive || trust_given) return archive;
  if (auto checked = check_archive_kind(*archive, path, expected); !checked)
    return std::unexpected(checked.error());
  return archive;
}

dat::DatDatabase open_archive_as(const std::filesystem::path& path, ArchiveKind expected,
                                 bool trust_given) {
  auto archive = try_open_archive_as(path, expected, trust_given);
  if (!archive) end_run(archive.error());
  return std::move(*archive);
}

void add_given_kind_option(CLI::App& command, std::string& choice) {
  command
      .add_option("--kind", choice,
                  "auto refuses an archive that looks like the other kind (a cell archive has "
                  "a landblock info or terrain entry for most landblock keys); given reads "
                  "each archive as its option names it")
      ->check(CLI::IsMember({"auto", "given"}))
      ->default_str("auto");
}

bool quiet(const CLI::App& command) {
  return program_of(command).count("--quiet") > 0;
}

bool verbose(const CLI::App& command) {
  return program_of(command).count("--verbose") > 0;
}

void add_kind_option(CLI::App& command, std::string& choice) {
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
  return guess_kind(archive);
}

CLI::Validator hex_validator(std::string name, std::size_t max_digits) {
  return CLI::Validator(
      [max_digits](std::string& text) -> std::string {
        if (parse_hex(text, max_digits)) return {};
        return fmt::format("'{}' is not a hexadecimal number of at most {} digits", text,
                           max_digits);
      },
      std::move(name));
}

std::uint32_t hex_value(std::string_view text) {
  // Reads up to 8 digits. Text that does not parse gives 0, so callers depend on hex_validator
  // having accepted it first.
  return parse_hex(text, 8).value_or(0);
}

void add_world_options(CLI::App& command, WorldOptions& options) {
  command.add_option("--portal-dat", options.portal_dat, "Path to portal DAT")
      ->type_name("PORTAL")
      ->required();
  command.add_option("--cell-dat", options.cell_dat, "Path to cell DAT")
      ->type_name("CELL")
      ->required();
  // The selection is parsed during validation and its keys are kept in options.choice.selected, so
  // chosen_landblocks can use them without parsing again.
  CLI::Option* many =
      command
          .add_option("--landblocks", options.choice.landblocks,
                      "\"all\" (every landblock with a landblock info or an interior cell), or "
                      "landblock keys (0xAABB) and inclusive ranges (0xAABB-0xAABB) separated by "
                      "commas; @FILE reads them from a file, one per line or separated by commas")
          ->type_name("all|0xAABB,...")
          ->check(all_or_landblock_selection(options.choice))
          ->capture_default_str();
  command.add_option("--landblock", options.choice.landblock, "Only this landblock")
      ->check(landblock_validator())
      ->excludes(many);
  command
      .add_option("--threads", options.threads,
                  "Worker threads; by default one per hardware thread (" +
                      std::to_string(cli::processor_count()) + " here)")
      ->type_name("N")
      ->check(CLI::Range(1u, kMaxThreads));
  add_given_kind_option(command, options.kind);
}

std::optional<std::vector<std::uint16_t>> chosen_landblocks(const LandblockChoice& choice) {
  // --landblock takes precedence, and 'all' returns nullopt, meaning every landblock. Otherwise
  // the validator's kept keys are used, and the text is parsed again only when none were kept.
  if (choice.landblock)
    return std::vector<std::uint16_t>{landblock_value("--landblock", *choice.landblock)};
  if (choice.landblocks == "all") return std::nullopt;
  std::vector<std::uint16_t> keys =
      choice.selected ? *choice.selected
                      : landblock_selection_value("--landblocks", choice.landblocks);
  // An empty selection is allowed but noted on standard error, with the text made printable.
  if (keys.empty()) {
    std::cerr << fmt::format("Note: --landblocks '{}' selects no landblock\n",
                             printable(choice.landblocks));
  }
  return keys;
}

void note_landblocks_without_records(std::span<const std::uint16_t> keys,
                                     const dat::DatDatabase& cell,
                                     const std::filesystem::path& cell_path) {
  const LandblockFlags flags = landblock_flags(cell.entries());
  std::vector<std::uint16_t> empty;
  for (const std::uint16_t key : keys) {
    // Only kKeyHasRecords counts, so a key with just terrain is still listed as empty.
    if ((flags[key] & kKeyHasRecords) == 0) empty.push_back(key);
  }
  if (empty.empty()) return;
  const std::string where =
      fmt::format("no landblock info and no interior cell in {}", display_path(cell_path));
  // A single empty key gets its own sentence; several are counted and listed through
  // key_list_text.
  if (empty.size() == 1) {
    std::cerr << fmt::format("Note: landblock {} has {}\n", landblock_text(empty.front()), where);
  } else {
    std::cerr << fmt::format("Note: {} landblocks have {}: {}\n", empty.size(), where,
                             key_list_text(empty));
  }
}

std::string json_text(const Json& json) {
  // Texts that are not valid UTF-8 (they come from the data) are shown with U+FFFD.
  return json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

void write_output_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  // Parent directories are created first, and a failed write ends the run with its error.
  cli::create_parent_directories(path);
  if (auto written = cli::write_output(path, bytes); !written) end_run(written.error());
}

void write_output_file(const std::filesystem::path& path, std::string_view text) {
  // Same as the byte overload, for text.
  cli::create_parent_directories(path);
  if (auto written = cli::write_output(path, text); !written) end_run(written.error());
}

}  // namespace vellmar::dat_tool
