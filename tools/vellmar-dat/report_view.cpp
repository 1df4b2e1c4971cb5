/*
 * Writes a landblock's 3D view for the report page. The landblock is exported to a scene and
 * encoded as a .glb, which is written as a file and again as base64 inside a script, next to
 * copies of the viewer script and the three.js licence. find_view_script supplies the path whose
 * directory those copies come from, so it runs before write_landblock_view. Plain files go through
 * write_output_file; the data script streams through write_file_with and write_base64, and a
 * failed write there ends the run.
 */
#include "report_view.hpp"

#include <fmt/format.h>

#include <array>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "command.hpp"
#include "gltf_export.hpp"
#include "vellmar/common/output_file.hpp"
#include "vellmar/common/text.hpp"

namespace vellmar::dat_tool {
namespace {

constexpr std::string_view kViewScript = "vellmar-view.js";
constexpr std::string_view kThreeLicence = "three-LICENSE";

// A browser holds no string longer than 2^29 - 24 characters; the base64 of a larger .glb
// cannot be loaded by the page.
constexpr std::uint64_t kMaxViewGlbBytes = (std::uint64_t{1} << 29) / 4 * 3 - 64;

// The error_code overload makes a missing or unreachable path give nullopt instead of throwing; a
// directory of that name also gives nullopt.
std::optional<std::filesystem::path> existing(const std::filesystem::path& path) {
  std::error_code error;
  if (std::filesystem::is_regular_file(path, error)) return path;
  return std::nullopt;
}

// Binary mode copies the bytes unchanged; gives nullopt when the file cannot be opened or the read
// fails part way.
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
  // The whole file is read into memory first; a file that cannot be read becomes the returned
  // message, while a failed write is left to write_output_file.
  const auto text = read_whole(from_dir / name);
  if (!text) return std::unexpected(fmt::format("{} cannot be read", display_path(from_dir / name)));
  write_output_file(dir / name, *text);
  return {};
}

// The script sets window.vellmarLandblockGlb to the base64 text, so a page opened from disk gets
// the .glb by loading a classic script; a failed write ends the run with the path and its reason.
void write_data_script(const std::filesystem::path& path, std::string_view glb_file,
                       std::span<const std::uint8_t> glb) {
  const auto written = write_file_with(path, [&](std::ostream& out) {
    out << "// " << glb_file << " as base64, for the 3D view of the page beside it.\n"
        << "window.vellmarLandblockGlb = \"";
    write_base64(out, glb);
    out << "\";\n";
  });
  if (!written) {
    end_run(cli::RunError{.message = "write " + display_path(path),
                          .causes = {written.error().reason()}});
  }
}

}  // namespace

std::optional<std::filesystem::path> find_view_script() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    const std::filesystem::path bin = program.parent_path();
    // Only the last path component is compared; on a match the viewer is looked for in the share
    // directory under the bin directory's parent. When /proc/self/exe cannot be read, or no
    // installed copy exists, only the build tree is tried.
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
  // A scene that cannot be encoded returns its error before any file is written.
  const GltfExport exported = export_landblock(portal, cell, landblock);
  const auto glb = encode_glb(exported.scene);
  if (!glb) return std::unexpected(glb.error());
  // The key is printed as four uppercase hex digits: landblock 0xA9B4 gives landblock-0xA9B4.glb
  // and landblock-0xA9B4.glb.js.
  const ReportView files{.glb_file = fmt::format("landblock-0x{:04X}.glb", landblock),
                         .data_script = fmt::format("landblock-0x{:04X}.glb.js", landblock),
                         .view_script = std::string(kViewScript)};
  // The .glb is written before the size check, so a file too large for the page is still left on
  // disk for a glTF viewer.
  write_output_file(dir / files.glb_file, *glb);
  WrittenView written{.files = files, .summary = summary_line("3D view", dir / files.glb_file,
                                                              exported)};
  // The limit is 2^29 / 4 * 3 - 64 = 402,653,120 bytes, whose base64 is 536,870,828 characters,
  // under 2^29 - 24. The message rounds both sizes down to whole MiB, so the limit shows as 383.
  if (glb->size() > kMaxViewGlbBytes) {
    return std::unexpected(fmt::format(
        "{} is {} MiB, more than a browser can load into a page ({} MiB); open it in a glTF "
        "viewer",
        files.glb_file, glb->size() >> 20, kMaxViewGlbBytes >> 20));
  }
  // Data script first, then viewer, then licence; the first copy that cannot be read returns its
  // message and skips the rest.
  write_data_script(dir / files.data_script, files.glb_file, *glb);
  if (auto copied = copy_beside(view_script.parent_path(), kViewScript, dir); !copied)
    return std::unexpected(copied.error());
  if (auto copied = copy_beside(view_script.parent_path(), kThreeLicence, dir); !copied)
    return std::unexpected(copied.error());
  return written;
}

void write_base64(std::ostream& out, std::span<const std::uint8_t> bytes) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Written a block at a time: one stream call per 48 KiB, not per character.
  constexpr std::size_t kBlockBytes = 3 * 16384;
  // kBlockBytes is a multiple of 3, so every block but the last encodes whole triples and '=' can
  // only appear at the very end; empty input writes nothing.
  std::string block;
  block.reserve(kBlockBytes / 3 * 4);
  for (std::size_t start = 0; start < bytes.size(); start += kBlockBytes) {
    const auto piece = bytes.subspan(start, std::min(kBlockBytes, bytes.size() - start));
    block.clear();
    std::size_t i = 0;
    for (; i + 3 <= piece.size(); i += 3) {
      // Three bytes are packed big-endian into 24 bits, then cut into four 6-bit alphabet indices
      // from the top.
      const std::uint32_t v = (std::uint32_t{piece[i]} << 16) | (std::uint32_t{piece[i + 1]} << 8) |
                              piece[i + 2];
      block += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63],
                kAlphabet[v & 63]};
    }
    // One or two leftover bytes are zero-filled to 24 bits and the missing characters become '='.
    // For 0x4D 0x61, v is 0x4D6100 and the indices 19, 22, 4 give "TWE=".
    if (const std::size_t rest = piece.size() - i; rest > 0) {
      const std::uint32_t v = (std::uint32_t{piece[i]} << 16) |
                              (rest == 2 ? std::uint32_t{piece[i + 1]} << 8 : 0);
      block += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63],
                rest == 2 ? kAlphabet[(v >> 6) & 63] : '=', '='};
    }
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
}

}  // namespace vellmar::dat_tool
