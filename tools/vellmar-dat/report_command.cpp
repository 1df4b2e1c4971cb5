/*
 * Implements the "report" subcommand. It reads a survey document into a page of ranked surface
 * tiles and opens the portal archive, taken from the document or an option. It then exports each
 * tile's surface as a PNG into the output directory and writes index.html from the filled-in
 * tiles. Tiles must be exported before the HTML is built, because the page reads each tile's image
 * file or failure reason. A single surface that fails is kept as a reason on its tile, but a
 * failure to open the archive, create the directory or write the page ends the run.
 */
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "command.hpp"
#include "commands.hpp"
#include "png_file.hpp"
#include "report_document.hpp"
#include "report_page.hpp"
#include "vellmar/cli/numbers.hpp"
#include "vellmar/common/output_file.hpp"
#include "vellmar/common/text.hpp"
#include "vellmar/dat/surface_image.hpp"

namespace vellmar::dat_tool {
namespace {

// kind is compared with "given" when the archive is opened. The other fields come straight from
// the command-line options.
struct ReportOptions {
  std::filesystem::path document;
  std::optional<std::string> landblock;
  std::optional<std::filesystem::path> portal;
  std::filesystem::path output_dir;
  std::string kind = "auto";
  bool quiet = false;
};

// Exports one tile's surface next to the page and notes what stands behind its picture; a
// surface that gives no image keeps the reason.
void export_tile(const dat::DatDatabase& portal, const std::filesystem::path& dir,
                 ReportTile& tile) {
  // The did must parse as eight hex digits. If it does not, the tile keeps a reason and no image.
  const auto id = cli::parse_hex(tile.did, 8);
  if (!id) {
    tile.failure = fmt::format("'{}' is not a surface identifier", tile.did);
    return;
  }
  const dat::TracedSurfaceImage traced = dat::traced_surface_image(portal, *id);
  // The source is recorded even when decoding fails, so the page can tell what the surface pointed
  // at.
  tile.source = traced.source;
  if (!traced.image) {
    tile.failure = traced.image.error().to_string();
    return;
  }
  tile.image_size = ImageSize{.width = traced.image->width, .height = traced.image->height};
  const std::string file = id_text(*id) + ".png";
  // Encoding and writing failures both name the file, so the reason reads like "write 0x....png:
  // ...".
  const auto png = encode_png(*traced.image);
  if (!png) {
    tile.failure = "write " + file + ": " + png.error();
    return;
  }
  if (auto written = write_file(dir / file, *png); !written) {
    tile.failure = "write " + file + ": " + written.error().reason();
    return;
  }
  tile.image_file = file;
}

void export_tiles(const dat::DatDatabase& portal, const std::filesystem::path& dir,
                  std::vector<ReportTile>& tiles, bool quiet) {
  // Progress is drawn only when stderr is a terminal. The \r rewrites the same line for each tile,
  // and a single newline at the end closes it.
  const bool show_progress = !quiet && ::isatty(STDERR_FILENO) == 1;
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    if (show_progress) {
      std::cerr << fmt::format("\rExporting surfaces: {}/{} {}", i + 1, tiles.size(), tiles[i].did)
                << std::flush;
    }
    export_tile(portal, dir, tiles[i]);
  }
  if (show_progress && !tiles.empty()) std::cerr << '\n';
}

std::optional<std::uint16_t> chosen_landblock(const ReportOptions& options) {
  if (!options.landblock) return std::nullopt;
  // The text is read as hex and narrowed to 16 bits.
  return static_cast<std::uint16_t>(hex_value(*options.landblock));
}

void run_report(const ReportOptions& options) {
  auto page = read_report_document(options.document, chosen_landblock(options));
  if (!page) end_run(page.error());
  // --portal-dat overrides the archive path that the document recorded.
  const std::filesystem::path portal_path = options.portal.value_or(page->portal_dat);
  const dat::DatDatabase portal =
      open_archive_as(portal_path, ArchiveKind::Portal, options.kind == "given");
  std::error_code error;
  // Uses the error_code form so a failure becomes a run error with the system's message instead of
  // an exception.
  std::filesystem::create_directories(options.output_dir, error);
  if (error) {
    end_run(RunError{.message = "create " + display_path(options.output_dir),
                     .causes = {error.message()}});
  }
  export_tiles(portal, options.output_dir, page->tiles, options.quiet);
  const std::filesystem::path index = options.output_dir / "index.html";
  write_output_file(index, report_html(*page));
  // Counts the tiles that got an image file, for the closing summary.
  std::size_t exported = 0;
  for (const ReportTile& tile : page->tiles)
    exported += tile.image_file ? 1 : 0;
  if (options.quiet) return;
  std::cerr << fmt::format("Wrote report: {} ({} of {} surfaces as images)\n", display_path(index),
                           exported, page->tiles.size())
            << std::flush;
}

}  // namespace

void add_report_command(CLI::App& app) {
  // The options live in a shared_ptr that the callback captures, so the storage bound to each
  // option outlives this function.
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
      ->check(hex_validator("LANDBLOCK", 4));
  command->add_option("--portal-dat", options->portal,
                      "Path to the portal DAT (default: the document's portal_dat)");
  command
      ->add_option("-o,--output", options->output_dir,
                   "The directory to write index.html and one PNG per surface into")
      ->required();
  add_given_kind_option(*command, options->kind);
  // quiet is read when the command runs, after parsing, rather than when it is set up.
  command->callback([options, command] {
    options->quiet = quiet(*command);
    run_report(*options);
  });
}

}  // namespace vellmar::dat_tool
