/*
 * Renders a report page as one standalone HTML document: inline styles, a metadata list and an
 * ordered grid with one item per tile. Every text from the document goes through html_escape
 * before it enters the markup. A tile shows its PNG when export produced one. Otherwise it shows a
 * "?" placeholder with the failure reason below it.
 */
#include "report_page.hpp"

#include <fmt/format.h>

namespace vellmar::dat_tool {
namespace {

// Tiny textures (a solid colour is a single pixel) are scaled up without smoothing, so that a
// thumbnail shows the texels as they are.
constexpr std::string_view kStyle = R"(
  body { font-family: system-ui, sans-serif; margin: 1.5rem; background: #f3f1ec; color: #222; }
  h1 { font-size: 1.4rem; margin: 0 0 .5rem; }
  dl.meta { display: grid; grid-template-columns: max-content 1fr; gap: .15rem 1rem; margin: 0 0 1.2rem; }
  dl.meta dt { font-weight: 600; }
  dl.meta dd { margin: 0; font-family: ui-monospace, monospace; word-break: break-all; }
  ol.grid { list-style: none; padding: 0; margin: 0; display: grid; gap: .8rem;
            grid-template-columns: repeat(auto-fill, minmax(150px, 1fr)); }
  ol.grid li { background: #fff; border: 1px solid #d6d2c8; border-radius: 6px; padding: .5rem; }
  .thumb { width: 128px; height: 128px; display: block; margin: 0 auto .4rem; object-fit: contain;
           image-rendering: pixelated; background: #e9e6df; }
  .placeholder { display: flex; align-items: center; justify-content: center; color: #8a8577;
                 font-size: 2.5rem; border: 1px dashed #b9b4a8; box-sizing: border-box; }
  .rank { font-weight: 700; }
  .did { font-family: ui-monospace, monospace; }
  .refs, .category { display: block; font-size: .85rem; }
  .reason { display: block; font-size: .75rem; color: #9b2c20; word-break: break-word; }
)";

// Rank and polygon count are integers and go in unescaped. A missing category shows as
// "(unknown)".
std::string tile_html(const ReportTile& tile) {
  std::string picture;
  if (tile.image_file) {
    picture = fmt::format(R"(<img class="thumb" src="{}" alt="surface {}" loading="eager">)",
                          html_escape(*tile.image_file), html_escape(tile.did));
  } else {
    picture = R"(<div class="thumb placeholder" role="img" aria-label="no image">?</div>)";
  }
  std::string out = fmt::format(
      "<li>{}\n<span class=\"rank\">#{}</span> <span class=\"did\">{}</span>\n"
      "<span class=\"refs\">{} polygon refs</span>\n<span class=\"category\">{}</span>\n",
      picture, tile.rank, html_escape(tile.did), tile.polygon_refs,
      html_escape(tile.category.value_or("(unknown)")));
  // The reason is shown only for tiles without an image, so a failure text left on an exported
  // tile never appears.
  if (!tile.image_file) {
    out += fmt::format("<span class=\"reason\">{}</span>\n", html_escape(tile.failure));
  }
  return out + "</li>\n";
}

}  // namespace

// Replaces the five characters special in text and quoted attributes: "a<b & 'c'" becomes "a&lt;b
// &amp; &#39;c&#39;". The reserve is only a lower bound, because escapes make the output longer.
std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string report_html(const ReportPage& page) {
  // Escaped once and used in the title, the heading and the metadata.
  const std::string landblock = html_escape(page.landblock);
  // "Rows" shows the number of tiles on the page beside the document's top value.
  std::string out = fmt::format(
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<title>Surfaces of landblock {}</title>\n<style>{}</style>\n</head>\n<body>\n"
      "<h1>Surfaces of landblock {}</h1>\n<dl class=\"meta\">\n"
      "<dt>Landblock</dt><dd>{}</dd>\n<dt>Portal archive</dt><dd>{}</dd>\n"
      "<dt>Cell archive</dt><dd>{}</dd>\n<dt>Rows</dt><dd>{} (top {})</dd>\n</dl>\n"
      "<ol class=\"grid\">\n",
      landblock, kStyle, landblock, landblock, html_escape(page.portal_dat),
      html_escape(page.cell_dat), page.tiles.size(), page.top);
  for (const ReportTile& tile : page.tiles)
    out += tile_html(tile);
  return out + "</ol>\n</body>\n</html>\n";
}

}  // namespace vellmar::dat_tool
