/*
 * Registers the `gltf` subcommand, which writes a .glb file: either one object from a portal
 * archive, or a whole landblock read from a portal and a cell archive. CLI11 fills a shared
 * GltfOptions, and the callback reads the quiet setting and calls run_gltf. run_gltf checks which
 * form the command line takes, opens the archives and exports the scene. It then encodes the scene
 * as binary glTF, writes it to the output path and, unless quiet, prints a summary on standard
 * error.
 */
#include <fmt/format.h>

#include <iostream>
#include <limits>
#include <optional>
#include <string>

#include "app/command.hpp"
#include "app/commands.hpp"
#include "vellmar/export/gltf_export.hpp"
#include "vellmar/common/text.hpp"

namespace vellmar::dat_tool {

using namespace exports;
namespace {

struct GltfOptions {
  std::optional<std::filesystem::path> portal;
  std::optional<std::string> id;
  std::optional<std::string> placement;
  std::optional<std::string> landblock;
  std::optional<std::filesystem::path> portal_dat;
  std::optional<std::filesystem::path> cell_dat;
  std::filesystem::path output;
  std::string kind = "auto";
  std::uint64_t max_nodes = GltfLimits::kDefaultNodes;
  bool quiet = false;
};

// Either PORTAL and ID, or --landblock with both archives.
void check_form(const GltfOptions& options) {
  // With --landblock, both archive options are required and PORTAL, ID and --placement are
  // refused, so the two forms never mix on one command line.
  if (options.landblock) {
    if (!options.portal_dat || !options.cell_dat)
      throw CLI::ValidationError("--landblock", "needs --portal-dat and --cell-dat");
    if (options.portal || options.id)
      throw CLI::ValidationError("--landblock", "takes no PORTAL or ID; name --portal-dat");
    if (options.placement)
      throw CLI::ValidationError("--placement", "applies to one setup, not to a landblock");
    return;
  }
  // Neither positional is marked required in CLI11, so the landblock form can leave them out; the
  // one-object form must therefore check for both here.
  if (!options.portal || !options.id)
    throw CLI::ValidationError("PORTAL ID", "name an object (PORTAL ID) or a --landblock");
}

GltfExport export_chosen(const GltfOptions& options) {
  // Only the value "given" sets trust_given, for every archive this run opens; the default "auto"
  // and any other value leave it false.
  const bool trust_given = options.kind == "given";
  const GltfLimits limits{.nodes = options.max_nodes};
  if (options.landblock) {
    const dat::DatDatabase portal =
        open_archive_as(*options.portal_dat, ArchiveKind::Portal, trust_given);
    const dat::DatDatabase cell =
        open_archive_as(*options.cell_dat, ArchiveKind::Cell, trust_given);
    auto exported =
        export_landblock(portal, cell, landblock_value("--landblock", *options.landblock), limits);
    // A failed landblock export goes through limit_error before end_run, while a failed one-object
    // export below goes to end_run as it is.
    if (!exported) end_run(limit_error(exported.error()));
    return std::move(*exported);
  }
  const dat::DatDatabase portal =
      open_archive_as(*options.portal, ArchiveKind::Portal, trust_given);
  const std::uint32_t id = identifier_value("ID", *options.id);
  std::optional<std::uint32_t> placement;
  // The key was already checked by hex_validator when parsed; without --placement the choice is
  // left to export_object.
  if (options.placement) placement = hex_value(*options.placement);
  auto exported = export_object(portal, id, placement, limits);
  if (!exported) end_run(exported.error());
  return std::move(*exported);
}

void run_gltf(const GltfOptions& options) {
  check_form(options);
  const GltfExport exported = export_chosen(options);
  const auto glb = encode_glb(exported.scene);
  // An encoding failure is reported as a failure to write the output file, with the encoder's
  // error kept as its cause.
  if (!glb) {
    end_run(RunError{.message = "write " + display_path(options.output), .causes = {glb.error()}});
  }
  write_output_file(options.output, *glb);
  if (!options.quiet) std::cerr << summary_line("glTF", options.output, exported) << std::flush;
}

}  // namespace

void add_gltf_command(CLI::App& app) {
  auto options = std::make_shared<GltfOptions>();
  CLI::App* command = app.add_subcommand(
      "gltf", "Write a graphics object, a setup or a whole landblock as a glTF 2.0 binary file");
  command->add_option("PORTAL", options->portal, "Path to the portal DAT");
  command->add_option("ID", options->id, "A graphics object (0x01...) or setup (0x02...)")
      ->check(identifier_validator());
  command
      ->add_option("--placement", options->placement,
                   "The setup's placement whose frames place its parts (hexadecimal key; "
                   "default: the lowest key it has)")
      ->check(hex_validator("KEY", 8));
  command
      ->add_option("--landblock", options->landblock,
                   "Export this landblock (0xAABB): its outdoor objects, buildings and the "
                   "static objects of its interior cells")
      ->check(landblock_validator());
  command->add_option("--portal-dat", options->portal_dat,
                      "Path to the portal DAT (with --landblock)");
  command->add_option("--cell-dat", options->cell_dat, "Path to the cell DAT (with --landblock)");
  command->add_option("-o,--output", options->output, "The .glb file to write")->required();
  // The limit must be at least 1. Its default, GltfLimits::kDefaultNodes, is printed in the help
  // because of capture_default_str.
  command
      ->add_option("--max-nodes", options->max_nodes,
                   "The most nodes the scene may hold; the densest landblocks hold under "
                   "10,000. A larger scene is refused as soon as it passes the limit, as is one "
                   "whose vertices, indices and images pass the 4 GiB a .glb file can hold")
      ->type_name("N")
      ->check(CLI::Range(std::uint64_t{1}, std::numeric_limits<std::uint64_t>::max()))
      ->capture_default_str();
  add_given_kind_option(*command, options->kind);
  command->callback([options, command] {
    // Read inside the callback, after parsing has finished, rather than when the options are
    // added.
    options->quiet = quiet(*command);
    run_gltf(*options);
  });
}

}  // namespace vellmar::dat_tool
