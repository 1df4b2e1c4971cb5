#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>

#include "command.hpp"
#include "commands.hpp"
#include "png_file.hpp"
#include "report_page.hpp"
#include "vellmar/cli/numbers.hpp"
#include "vellmar/common/output_file.hpp"
#include "vellmar/common/text.hpp"
#include "vellmar/dat/surface_image.hpp"

namespace vellmar::dat_tool {
namespace {

struct ReportOptions {
  std::filesystem::path document;
  std::optional<std::filesystem::path> portal;
  std::filesystem::path output_dir;
  std::string kind = "auto";
  bool quiet = false;
};

// A survey document as tarnwick --json writes it, with the rows as tiles still to export.
struct SurveyDocument {
  ReportPage page;
  std::filesystem::path portal_dat;
};

[[noreturn]] void bad_document(const std::filesystem::path& path, std::string why) {
  end_run(RunError{.message = "read survey document " + display_path(path),
                   .causes = {std::move(why)}});
}

std::string read_document_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) bad_document(path, std::strerror(errno));
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string string_member(const Json& json, std::string_view name, std::string_view where) {
  const auto it = json.find(name);
  if (it == json.end() || !it->is_string()) {
    throw std::invalid_argument(fmt::format("{} has no text member '{}'", where, name));
  }
  return it->get<std::string>();
}

std::uint64_t count_member(const Json& json, std::string_view name, std::string_view where) {
  const auto it = json.find(name);
  if (it == json.end() || !it->is_number_unsigned()) {
    throw std::invalid_argument(fmt::format("{} has no unsigned number '{}'", where, name));
  }
  return it->get<std::uint64_t>();
}

ReportTile tile_of(const Json& row, std::size_t index) {
  const std::string where = fmt::format("row {}", index);
  if (!row.is_object()) throw std::invalid_argument(where + " is not an object");
  ReportTile tile{.rank = count_member(row, "rank", where),
                  .did = string_member(row, "did", where),
                  .polygon_refs = count_member(row, "polygon_refs", where),
                  .category = std::nullopt,
                  .image_file = std::nullopt,
                  .failure = {}};
  if (row.contains("category")) tile.category = string_member(row, "category", where);
  return tile;
}

SurveyDocument parse_document(const std::filesystem::path& path) {
  const Json json = Json::parse(read_document_text(path), nullptr, false);
  if (json.is_discarded()) bad_document(path, "not a JSON document");
  try {
    if (!json.is_object()) throw std::invalid_argument("the document is not a JSON object");
    SurveyDocument doc;
    doc.page.landblock = string_member(json, "landblock", "the document");
    doc.page.portal_dat = string_member(json, "portal_dat", "the document");
    doc.page.cell_dat = string_member(json, "cell_dat", "the document");
    doc.page.top = count_member(json, "top", "the document");
    doc.portal_dat = doc.page.portal_dat;
    const auto rows = json.find("rows");
    if (rows == json.end() || !rows->is_array()) {
      throw std::invalid_argument("the document has no array 'rows'");
    }
    for (std::size_t i = 0; i < rows->size(); ++i)
      doc.page.tiles.push_back(tile_of((*rows)[i], i));
    return doc;
  } catch (const std::exception& error) {
    bad_document(path, error.what());
  }
}

// Exports one tile's surface next to the page; a surface that gives no image keeps the reason.
void export_tile(const dat::DatDatabase& portal, const std::filesystem::path& dir,
                 ReportTile& tile) {
  const auto id = cli::parse_hex(tile.did, 8);
  if (!id) {
    tile.failure = fmt::format("'{}' is not a surface identifier", tile.did);
    return;
  }
  const auto image = dat::surface_image(portal, *id);
  if (!image) {
    tile.failure = image.error().to_string();
    return;
  }
  const std::string file = id_text(*id) + ".png";
  const auto png = encode_png(*image);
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

void run_report(const ReportOptions& options) {
  SurveyDocument doc = parse_document(options.document);
  const dat::DatDatabase portal = open_archive_as(options.portal.value_or(doc.portal_dat),
                                                  ArchiveKind::Portal, options.kind == "given");
  std::error_code error;
  std::filesystem::create_directories(options.output_dir, error);
  if (error) {
    end_run(RunError{.message = "create " + display_path(options.output_dir),
                     .causes = {error.message()}});
  }
  export_tiles(portal, options.output_dir, doc.page.tiles, options.quiet);
  const std::filesystem::path index = options.output_dir / "index.html";
  write_output_file(index, report_html(doc.page));
  std::size_t exported = 0;
  for (const ReportTile& tile : doc.page.tiles)
    exported += tile.image_file ? 1 : 0;
  if (options.quiet) return;
  std::cerr << fmt::format("Wrote report: {} ({} of {} surfaces as images)\n", display_path(index),
                           exported, doc.page.tiles.size())
            << std::flush;
}

}  // namespace

void add_report_command(CLI::App& app) {
  auto options = std::make_shared<ReportOptions>();
  CLI::App* command = app.add_subcommand(
      "report", "Turn a tarnwick --json document into an HTML page of surface thumbnails");
  command->add_option("REPORT", options->document, "The JSON document tarnwick wrote")->required();
  command->add_option("--portal-dat", options->portal,
                      "Path to the portal DAT (default: the document's portal_dat)");
  command
      ->add_option("-o,--output", options->output_dir,
                   "The directory to write index.html and one PNG per surface into")
      ->required();
  add_given_kind_option(*command, options->kind);
  command->callback([options, command] {
    options->quiet = quiet(*command);
    run_report(*options);
  });
}

}  // namespace vellmar::dat_tool
