/*
 * Registers `png`, whose callback opens the portal archive, reads an entry as a surface or a
 * texture, encodes the image as PNG and writes the file. Each failure ends the run through
 * end_run.
 */
#include <optional>
#include <string>

#include "command.hpp"
#include "commands.hpp"
#include "png_file.hpp"
#include "vellmar/common/text.hpp"
#include "vellmar/dat/ids.hpp"
#include "vellmar/dat/surface_image.hpp"

namespace vellmar::dat_tool {
namespace {

struct PngOptions {
  std::filesystem::path portal;
  std::string id;
  std::filesystem::path output;
  std::optional<std::string> as;
  std::string kind = "auto";
};

// Carries the image error's message and causes over to a RunError unchanged.
RunError image_run_error(const dat::ImageError& error) {
  return RunError{.message = error.message, .causes = error.causes};
}

void run_png(const PngOptions& options) {
  const dat::DatDatabase portal =
      open_archive_as(options.portal, ArchiveKind::Portal, options.kind == "given");
  const std::uint32_t id = hex_value(options.id);
  // --as decides when given. Otherwise an id of the Surface portal kind is read as a surface and
  // any other id as a texture.
  const bool as_surface = options.as ? *options.as == "surface" : dat::is_portal_kind(id, dat::PortalKind::Surface);
  const auto image =
      as_surface ? dat::surface_image(portal, id) : dat::texture_image(portal, id);
  if (!image) end_run(image_run_error(image.error()));
  const auto png = encode_png(*image);
  if (!png) {
    // An encoding failure is reported under the output path, with the encoder's message as its
    // cause.
    end_run(RunError{.message = "write " + display_path(options.output), .causes = {png.error()}});
  }
  write_output_file(options.output, *png);
}

}  // namespace

void add_png_command(CLI::App& app) {
  auto options = std::make_shared<PngOptions>();
  CLI::App* command = app.add_subcommand(
      "png", "Write a texture, or the texture a surface shows, as an RGBA PNG file");
  command->add_option("PORTAL", options->portal, "Path to the portal DAT")->required();
  command->add_option("ID", options->id, "The texture's or surface's identifier (hexadecimal)")
      ->required()
      ->check(hex_validator("ID", 8));
  command->add_option("-o,--output", options->output, "The PNG file to write")->required();
  command
      ->add_option("--as", options->as,
                   "Read the entry as a texture or as a surface (followed to its texture; a "
                   "solid colour gives one pixel). By default top byte 0x08 is a surface, any "
                   "other a texture")
      ->check(CLI::IsMember({"texture", "surface"}));
  add_given_kind_option(*command, options->kind);
  command->callback([options] { run_png(*options); });
}

}  // namespace vellmar::dat_tool
