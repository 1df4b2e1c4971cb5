#include <fmt/format.h>

#include <expected>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "app/command.hpp"
#include "app/commands.hpp"
#include "vellmar/export/report_document.hpp"
#include "vellmar/export/report_page.hpp"
#include "vellmar/export/report_tiles.hpp"
#include "report/report_view.hpp"
#include "vellmar/common/input_file.hpp"
#include "vellmar/cli/numbers.hpp"
#include "vellmar/cli/output.hpp"
#include "vellmar/cli/terminal.hpp"
#include "vellmar/common/text.hpp"

namespace vellmar::dat_tool {

using namespace exports;
namespace {

// How a path that was not valid UTF-8 stands in a document: each bad sequence became U+FFFD.
constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

struct ReportOptions {
  std::filesystem::path document;
  std::optional<std::string> landblock;
  std::optional<std::filesystem::path> portal;
  std::optional<std::filesystem::path> cell;
  std::filesystem::path output_dir;
  std::string kind = "auto";
  bool quiet = false;
};

// An archive that a document names, as the document has it.
struct NamedArchive {
  std::string_view label;   // "portal"
  std::string_view field;   // the document's member, "portal_dat"
  std::string_view option;  // the option that names it instead, "--portal-dat"
  std::string text;
};

// Why a path cannot be read as a file, or nothing when it can.
std::optional<std::string> unreadable_reason(const std::filesystem::path& path) {
  auto opened = open_regular_file(path);
  if (!opened) return std::move(opened.error());
  return std::nullopt;
}

// Why an archive path from a document leads nowhere; `tried` says where it was looked for.
RunError unlocated_archive(const std::filesystem::path& document, const NamedArchive& archive,
                           std::vector<std::string> tried) {
  const std::string doc = display_path(document);
  const std::string origin = fmt::format("{} archive path '{}' from {} (field {})", archive.label,
                                         archive.text, doc, archive.field);
  const std::string instead = fmt::format("{} names the {} archive", archive.option, archive.label);
  if (archive.text.find(kReplacementCharacter) != std::string::npos) {
    return RunError{.message = origin + " was not valid text where it was written",
                    .causes = {"the bytes that were not UTF-8 stand replaced by U+FFFD, so the "
                               "path cannot be read back; " +
                               instead}};
  }
  RunError error{
      .message = path_from_utf8(archive.text).is_relative()
                     ? fmt::format("{} opens neither as given nor beside {}", origin, doc)
                     : origin + " does not open",
      .causes = std::move(tried)};
  error.causes.push_back(instead);
  return error;
}

// Where an archive path from a document leads: as given (from the working directory), else
// beside the document, so that a document kept with its archives finds them from anywhere.
std::expected<std::filesystem::path, RunError> find_archive(const std::filesystem::path& document,
                                                           const NamedArchive& archive) {
  const std::filesystem::path given = path_from_utf8(archive.text);
  std::vector<std::pair<std::string, std::filesystem::path>> places = {{"as given", given}};
  if (given.is_relative() && !document.parent_path().empty())
    places.emplace_back("beside " + display_path(document), document.parent_path() / given);
  std::vector<std::string> tried;
  for (const auto& [how, candidate] : places) {
    const auto reason = unreadable_reason(candidate);
    if (!reason) return candidate;
    tried.push_back(fmt::format("{}, {}: {}", how, display_path(candidate), *reason));
  }
  return std::unexpected(unlocated_archive(document, archive, std::move(tried)));
}

std::filesystem::path portal_archive(const ReportOptions& options, const ReportPage& page) {
  if (options.portal) return *options.portal;
  auto found = find_archive(options.document, {.label = "portal",
                                               .field = "portal_dat",
                                               .option = "--portal-dat",
                                               .text = page.portal_dat});
  if (!found) end_run(found.error());
  return *found;
}

// A reason for a page without its view, on one line.
std::string in_one_line(const RunError& error) {
  std::string line = error.message;
  for (const std::string& cause : error.causes)
    line += "; " + cause;
  return line;
}

// The cell archive of a landblock's 3D view. One named by --cell-dat must open; one that only
// the document names, and that is not found or does not open as a cell archive, costs the page
// its view, not the report.
std::expected<dat::DatDatabase, std::string> view_cell_archive(const ReportOptions& options,
                                                               const ReportPage& page) {
  const bool trust_given = options.kind == "given";
  if (options.cell) return open_archive_as(*options.cell, ArchiveKind::Cell, trust_given);
  if (page.cell_dat.empty())
    return std::unexpected("the document names no cell archive; --cell-dat names it");
  const auto found = find_archive(options.document, {.label = "cell",
                                                     .field = "cell_dat",
                                                     .option = "--cell-dat",
                                                     .text = page.cell_dat});
  if (!found) return std::unexpected(in_one_line(found.error()));
  auto opened = try_open_archive_as(*found, ArchiveKind::Cell, trust_given);
  if (!opened) return std::unexpected(in_one_line(opened.error()));
  return std::move(*opened);
}

std::expected<WrittenView, std::string> landblock_view(const ReportOptions& options,
                                                       const dat::DatDatabase& portal,
                                                       const ReportPage& page) {
  const auto key = parse_hex(*page.landblock, 4);
  if (!key) return std::unexpected(fmt::format("'{}' is not a landblock key", *page.landblock));
  const auto view_script = find_view_script();
  if (!view_script) {
    return std::unexpected(
        "the viewer (vellmar-view.js) is not installed beside this program in share/vellmar/");
  }
  const auto cell = view_cell_archive(options, page);
  if (!cell) return std::unexpected(cell.error());
  return write_landblock_view(portal, *cell, static_cast<std::uint16_t>(*key), *view_script,
                              options.output_dir);
}

// A landblock's page shows it in 3D beside the thumbnails; when it cannot, the page and a note
// say why, and the report goes on without it.
void attach_view(const ReportOptions& options, const dat::DatDatabase& portal, ReportPage& page) {
  if (!page.landblock) return;
  auto written = landblock_view(options, portal, page);
  if (!written) {
    page.no_view_reason = written.error();
    std::cerr << fmt::format("Note: the page shows no 3D view: {}\n",
                             printable(written.error()));
    return;
  }
  page.view = std::move(written->files);
  if (!options.quiet) std::cerr << written->summary;
}

std::optional<std::uint16_t> chosen_landblock(const ReportOptions& options) {
  if (!options.landblock) return std::nullopt;
  return landblock_value("--landblock", *options.landblock);
}

void run_report(const ReportOptions& options) {
  auto page = read_report_document(options.document, chosen_landblock(options));
  if (!page) end_run(page.error());
  const dat::DatDatabase portal =
      open_archive_as(portal_archive(options, *page), ArchiveKind::Portal, options.kind == "given");
  std::error_code error;
  std::filesystem::create_directories(options.output_dir, error);
  if (error) {
    end_run(RunError{.message = "create " + display_path(options.output_dir),
                     .causes = {error.message()}});
  }
  export_tiles(portal, options.output_dir, page->tiles,
               !options.quiet && cli::is_terminal(cli::StandardStream::Error));
  attach_view(options, portal, *page);
  const std::filesystem::path index = options.output_dir / "index.html";
  const auto written = cli::write_output_with(
      index, [&page](std::ostream& out) { write_report_html(out, *page); });
  if (!written) end_run(written.error());
  std::size_t exported = 0;
  for (const ReportTile& tile : page->tiles)
    exported += tile.image_file ? 1 : 0;
  if (options.quiet) return;
  std::cerr << fmt::format("Wrote report: {} ({} of {} surfaces as images)\n",
                           printable(display_path(index)), exported, page->tiles.size())
            << std::flush;
}

}  // namespace

void add_report_command(CLI::App& app) {
  auto options = std::make_shared<ReportOptions>();
  CLI::App* command = app.add_subcommand(
      "report",
      "Turn a survey document (tarnwick --json, or vellmar-dat survey --json) into an HTML page "
      "of surface thumbnails");
  command
      ->add_option("REPORT", options->document,
                   "The JSON document that tarnwick or vellmar-dat survey wrote")
      ->required();
  command
      ->add_option("--landblock", options->landblock,
                   "Show this landblock's ranking from a vellmar-dat survey document instead of "
                   "the world's")
      ->type_name("0xAABB")
      ->check(landblock_validator());
  command->add_option(
      "--portal-dat", options->portal,
      "Path to the portal DAT (default: the document's portal_dat, as given or beside the "
      "document)");
  command->add_option(
      "--cell-dat", options->cell,
      "Path to the cell DAT for a landblock's 3D view (default: the document's cell_dat, as "
      "given or beside the document)");
  command
      ->add_option("-o,--output", options->output_dir,
                   "The directory to write index.html, one PNG per surface and, for a "
                   "landblock, its 3D view into")
      ->required();
  add_given_kind_option(*command, options->kind);
  command->callback([options, command] {
    options->quiet = quiet(*command);
    run_report(*options);
  });
}

}  // namespace vellmar::dat_tool
