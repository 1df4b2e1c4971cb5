#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "vellmar/dat/surface_image.hpp"

// The HTML page of a survey report: the ranked surfaces as a grid of thumbnails, with what the
// ranking adds up to and what stands behind each picture.
namespace vellmar::exports {

struct ImageSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// One ranked surface and what its export gave: an image file next to the page, or the reason
// there is none.
struct ReportTile {
  std::uint64_t rank = 0;
  std::string did;  // "0x" + eight hexadecimal digits
  std::uint64_t polygon_refs = 0;
  std::optional<std::string> category{};
  dat::SurfaceSource source{};              // the entries behind the picture, as far as they go
  std::optional<ImageSize> image_size{};    // of the decoded image, when there is one
  std::optional<std::string> image_file{};  // a file name relative to the page
  std::string failure{};                    // why there is no image, when there is none
};

// The landblock's 3D view beside the thumbnails.
struct ReportView {
  std::string glb_file;     // the landblock as glTF beside the page, "landblock-0xA9B4.glb"
  std::string view_script;  // the viewer beside the page: three.js and the view, one script
  // The same .glb, which the page carries as base64 text: a page opened from disk may not
  // fetch the file beside it, and a browser reads text in a page far faster than in a script.
  std::vector<std::uint8_t> glb{};
};

struct ReportPage {
  std::string subject;  // what was surveyed: "landblock 0xA9B4", "64 landblocks"
  std::string origin;   // the program and document the ranking comes from
  std::optional<std::string> landblock{};
  std::string portal_dat;
  std::string cell_dat;
  std::uint64_t top = 0;
  // How many distinct surfaces the survey counted; nothing when the document does not say and
  // its rows may have been cut (then there are at least as many as rows).
  std::optional<std::uint64_t> distinct_surfaces{};
  std::vector<ReportTile> tiles{};
  std::optional<ReportView> view{};
  std::string no_view_reason{};  // why a landblock's page shows no 3D view, when it shows none
};

// Text made safe inside HTML elements and attribute values.
std::string html_escape(std::string_view text);

// "12.3%" of `total`; "<0.1%" for a share too small to show, "-" of nothing.
std::string share_text(std::uint64_t part, std::uint64_t total);

// The rows' references summed (at most the largest count: a document's counts may not fit).
std::uint64_t total_references(const std::vector<ReportTile>& tiles);

// Rows and references per category, the most referenced first (ties by name); rows without a
// category count as "(unknown)".
struct CategoryTotal {
  std::string category;
  std::uint64_t surfaces = 0;
  std::uint64_t polygon_refs = 0;
};
std::vector<CategoryTotal> category_totals(const std::vector<ReportTile>& tiles);

// What a tile's picture is: "2 × 3 BGRA8", "solid #2040C0", or nothing when unknown.
std::string picture_text(const ReportTile& tile);

// A self-contained page: styles inline, nothing fetched but the files beside it. With a view,
// the thumbnails sit beside the landblock in 3D, and clicking one lights up its surface there.
// Written as it is made: with its landblock's bytes a page can be hundreds of megabytes.
void write_report_html(std::ostream& out, const ReportPage& page);
std::string report_html(const ReportPage& page);

}  // namespace vellmar::exports
