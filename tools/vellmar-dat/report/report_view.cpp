/*
 * Builds the 3D view for a report page. It exports a landblock from the portal and cell archives
 * to a glTF scene, encodes it as a .glb, writes that beside the page, and refuses the view when
 * the file is too big for a browser to embed. It then copies the viewer script and three.js's
 * licence from the script's own directory. The .glb bytes are returned as well, so the page can
 * carry them inline. find_view_script supplies the script path that write_landblock_view needs.
 */
#include "report/report_view.hpp"

#include <fmt/format.h>

#include <fstream>
#include <sstream>
#include <system_error>

#include "app/command.hpp"
#include "vellmar/cli/program.hpp"
#include "vellmar/export/gltf_export.hpp"
#include "vellmar/common/text.hpp"

namespace vellmar::dat_tool {

using namespace exports;
namespace {

constexpr std::string_view kViewScript = "vellmar-view.js";
constexpr std::string_view kThreeLicence = "three-LICENSE";

// A browser holds no string longer than 2^29 - 24 characters, so the page cannot take in the
// base64 text of a larger .glb.
constexpr std::uint64_t kMaxViewGlbBytes = (std::uint64_t{1} << 29) / 4 * 3 - 64;

// The error_code overload makes a path that cannot be inspected count as missing instead of
// throwing.
std::optional<std::filesystem::path> existing(const std::filesystem::path& path) {
  std::error_code error;
  if (std::filesystem::is_regular_file(path, error)) return path;
  return std::nullopt;
}

// Reads in binary mode, so the copy is byte for byte. bad() catches a read that failed part way
// through.
std::optional<std::string> read_whole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(text).str();
}

// Copies `name` from beside the viewer into `dir`, through the writer every output goes through.
std::expected<void, std::string> copy_beside(const std::filesystem::path& from_dir,
                                             std::string_view name,
                                             const std::filesystem::path& dir) {
  const auto text = read_whole(from_dir / name);
  if (!text) return std::unexpected(fmt::format("{} cannot be read", display_path(from_dir / name)));
  write_output_file(dir / name, *text);
  return {};
}

}  // namespace

// The installed share directory is tried only when the program sits in a directory named like the
// install bin directory. Otherwise, or when nothing is found there, the build tree's share
// directory is tried.
std::optional<std::filesystem::path> find_view_script() {
  if (const auto program = cli::program_file()) {
    const std::filesystem::path bin = program->parent_path();
    if (bin.filename() == std::filesystem::path(VELLMAR_INSTALL_BINDIR).filename()) {
      if (auto installed =
              existing(bin.parent_path() / VELLMAR_INSTALL_SHARE_DIR / kViewScript))
        return installed;
    }
  }
  return existing(std::filesystem::path(VELLMAR_BUILD_SHARE_DIR) / kViewScript);
}

std::expected<WrittenView, std::string> write_landblock_view(
    const dat::DatDatabase& portal, const dat::DatDatabase& cell, std::uint16_t landblock,
    const std::filesystem::path& view_script, const std::filesystem::path& dir) {
  // An export that passes a limit gives its reason. When the limit has an option, the message also
  // names the gltf command option that lifts it.
  const auto exported = export_landblock(portal, cell, landblock);
  if (!exported) {
    const GltfLimitPassed& passed = exported.error();
    if (passed.option.empty()) return std::unexpected(passed.what);
    return std::unexpected(
        fmt::format("{}; vellmar-dat gltf {} exports it", passed.what, passed.option));
  }
  auto glb = encode_glb(exported->scene);
  if (!glb) return std::unexpected(glb.error());
  const std::string glb_file = "landblock-" + landblock_text(landblock) + ".glb";
  // The .glb is written before the size check, so a file too big for the page is still on disk for
  // the glTF viewer the message points to.
  write_output_file(dir / glb_file, *glb);
  if (glb->size() > kMaxViewGlbBytes) {
    return std::unexpected(fmt::format(
        "{} is {} MiB, more than a browser can load into a page ({} MiB); open it in a glTF "
        "viewer",
        glb_file, glb->size() >> 20, kMaxViewGlbBytes >> 20));
  }
  WrittenView written{.summary = summary_line("3D view", dir / glb_file, *exported)};
  // The script and licence are copied only once the view is accepted. A copy that fails makes the
  // whole view fail.
  if (auto copied = copy_beside(view_script.parent_path(), kViewScript, dir); !copied)
    return std::unexpected(copied.error());
  if (auto copied = copy_beside(view_script.parent_path(), kThreeLicence, dir); !copied)
    return std::unexpected(copied.error());
  written.files = ReportView{.glb_file = glb_file,
                             .view_script = std::string(kViewScript),
                             .glb = std::move(*glb)};
  return written;
}

}  // namespace vellmar::dat_tool
