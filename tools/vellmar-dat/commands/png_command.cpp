/*
 * Registers the `png` subcommand, which decodes textures, surface textures or surfaces from a
 * portal archive and writes each as an RGBA PNG file through export_entries. run_png checks the
 * command line and opens the archive as a portal. It turns --as into an image source and gives
 * export_entries a function that calls png_of for each identifier. png_of decodes the image with
 * entry_image and encodes it with encode_png, turning either failure into a RunError.
 */
#include <optional>
#include <string>

#include "app/command.hpp"
#include "app/commands.hpp"
#include "commands/export_entries.hpp"
#include "vellmar/export/png_file.hpp"
#include "vellmar/dat/surface_image.hpp"

namespace vellmar::dat_tool {

using namespace exports;
namespace {

struct PngOptions {
  std::filesystem::path portal;
  ExportSelection selection;
  std::optional<std::string> as;
  std::string kind = "auto";
};

const ExportKind kPngExport{
    .ids_help =
        "Identifiers of textures (0x06), surface textures (0x05: their last texture) "
        "or surfaces (0x08: followed to their texture; a solid colour gives one pixel)",
    .landblock_help =
        "Every entry whose identifier's high 16 bits are this key (0xAABB), e.g. "
        "0x0800 for the surfaces 0x0800xxxx; not the surfaces a landblock uses",
    .file_help = "an RGBA PNG file",
    .extension = ".png",
};

std::optional<dat::ImageSource> source_named(const std::optional<std::string>& as) {
  // Without --as the source stays empty, so entry_image decides from the identifier. Any value
  // other than the two named here becomes Texture; the IsMember check on --as leaves "texture" as
  // the only such value.
  if (!as) return std::nullopt;
  if (*as == "surface") return dat::ImageSource::Surface;
  if (*as == "surface-texture") return dat::ImageSource::SurfaceTexture;
  return dat::ImageSource::Texture;
}

std::expected<std::vector<std::uint8_t>, RunError> png_of(const dat::DatDatabase& portal,
                                                          std::uint32_t id,
                                                          std::optional<dat::ImageSource> source,
                                                          const std::string& destination) {
  const auto image = dat::entry_image(portal, id, source);
  if (!image) {
    // The decoding error is rebuilt as a RunError with the same message and causes.
    return std::unexpected(
        RunError{.message = image.error().message, .causes = image.error().causes});
  }
  auto png = encode_png(*image);
  if (!png)
    return std::unexpected(RunError{.message = "write " + destination, .causes = {png.error()}});
  return std::move(*png);
}

void run_png(const CLI::App& command, const PngOptions& options) {
  check_export_command_line(options.selection);
  const dat::DatDatabase portal =
      open_archive_as(options.portal, ArchiveKind::Portal, options.kind == "given");
  const std::optional<dat::ImageSource> source = source_named(options.as);
  export_entries(command, portal, options.portal, options.selection, kPngExport,
                 [&](std::uint32_t id, const std::string& destination) {
                   return png_of(portal, id, source, destination);
                 });
}

}  // namespace

void add_png_command(CLI::App& app) {
  auto options = std::make_shared<PngOptions>();
  CLI::App* command = app.add_subcommand(
      "png", "Write textures, or the textures that surfaces show, as RGBA PNG files");
  command->add_option("PORTAL", options->portal, "Path to the portal DAT")->required();
  add_export_options(*command, options->selection, kPngExport);
  command
      ->add_option("--as", options->as,
                   "Read every entry as a texture, a surface texture or a surface, whatever "
                   "its top byte; by default the top byte says which (0x06, 0x05, 0x08), and an "
                   "entry of any other kind fails with what it is")
      ->check(CLI::IsMember({"texture", "surface-texture", "surface"}));
  add_given_kind_option(*command, options->kind);
  command->callback([command, options] { run_png(*command, *options); });
}

}  // namespace vellmar::dat_tool
