#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The HTML page of a survey report: the ranked surfaces as a grid of thumbnails.
namespace vellmar::dat_tool {

// One ranked surface and what its export gave: an image file next to the page, or the reason
// there is none.
struct ReportTile {
  std::uint64_t rank = 0;
  std::string did;  // "0x" + eight hexadecimal digits
  std::uint64_t polygon_refs = 0;
  std::optional<std::string> category;
  std::optional<std::string> image_file;  // a file name relative to the page
  std::string failure;                    // why there is no image, when there is none
};

struct ReportPage {
  std::string landblock;
  std::string portal_dat;
  std::string cell_dat;
  std::uint64_t top = 0;
  std::vector<ReportTile> tiles;
};

// Text made safe inside HTML elements and attribute values.
std::string html_escape(std::string_view text);

// A self-contained page: styles inline, no scripts, nothing fetched but the images beside it.
std::string report_html(const ReportPage& page);

}  // namespace vellmar::dat_tool
