#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <ostream>
#include <span>
#include <string>

#include "report_page.hpp"
#include "vellmar/dat/dat_database.hpp"

// The report page's 3D view of its landblock. A page opened from disk may neither import
// modules nor fetch files beside it, so the view comes as classic scripts: the bundled viewer
// (three.js with our view) and the landblock's .glb as base64 text.
namespace vellmar::dat_tool {

// The bundled viewer: in share/vellmar/ beside the program's bin/ once installed, else where the
// build tree made it; nothing when neither has it.
std::optional<std::filesystem::path> find_view_script();

struct WrittenView {
  ReportView files;
  std::string summary;  // the line that says what the .glb holds and what it left out
};

// Writes into `dir` the landblock's .glb, the same bytes as a script for the page, and copies of
// the viewer and three.js's licence. Fails with why the page cannot show the view; a file that
// cannot be written ends the run, as for every file the report writes.
std::expected<WrittenView, std::string> write_landblock_view(
    const dat::DatDatabase& portal, const dat::DatDatabase& cell, std::uint16_t landblock,
    const std::filesystem::path& view_script, const std::filesystem::path& dir);

// `bytes` as base64 with padding (RFC 4648), streamed: a landblock's .glb can be hundreds of
// megabytes, and no library the programs link offers this.
void write_base64(std::ostream& out, std::span<const std::uint8_t> bytes);

}  // namespace vellmar::dat_tool
