#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "vellmar/export/report_page.hpp"
#include "vellmar/dat/dat_database.hpp"

// The report page's 3D view of its landblock. A page opened from disk may neither import
// modules nor fetch files beside it, so the viewer (three.js with our view) is one classic
// script beside the page, and the page carries the landblock's .glb as base64 text.
namespace vellmar::dat_tool {

// The bundled viewer: in share/vellmar/ beside the program's bin/ once installed, else where the
// build tree made it; nothing when neither has it.
std::optional<std::filesystem::path> find_view_script();

struct WrittenView {
  exports::ReportView files{};
  std::string summary;  // the line that says what the .glb holds and what it left out
};

// Writes into `dir` the landblock's .glb and copies of the viewer and three.js's licence, and
// keeps the .glb's bytes for the page. Fails with why the page cannot show the view; a file
// that cannot be written ends the run, as for every file the report writes.
std::expected<WrittenView, std::string> write_landblock_view(
    const dat::DatDatabase& portal, const dat::DatDatabase& cell, std::uint16_t landblock,
    const std::filesystem::path& view_script, const std::filesystem::path& dir);

}  // namespace vellmar::dat_tool
