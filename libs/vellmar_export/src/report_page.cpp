/*
 * Renders a ReportPage as one self-contained HTML page: inline style, a metadata list, a category
 * table and a grid of surface thumbnails, each linking to its PNG. When the page has a view, the
 * same content sits in a two-column grid beside a 3D canvas, and the landblock's glTF binary is
 * embedded as base64 after everything else, followed by the viewer script and an inline script
 * that wires thumbnails to the view. Every share is a percentage of the rows' summed polygon
 * references, summed with saturation. Every document-supplied string passes through html_escape
 * before it reaches the markup. write_report_html streams the page, and report_html collects it
 * into a string.
 */
#include "vellmar/export/report_page.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <map>
#include <sstream>

#include "vellmar/common/base64.hpp"
#include "vellmar/dat/ids.hpp"
#include "vellmar/dat/record_fields.hpp"

namespace vellmar::exports {
namespace {

// Tiny textures (a solid colour is a single pixel) are scaled up without smoothing, so that a
// thumbnail shows the texels as they are.
constexpr std::string_view kStyle = R"(
  body { font-family: system-ui, sans-serif; margin: 1.5rem; background: #f3f1ec; color: #222; }
  h1 { font-size: 1.4rem; margin: 0 0 .5rem; }
  h2 { font-size: 1.1rem; margin: 1.2rem 0 .5rem; }
  dl.meta { display: grid; grid-template-columns: max-content 1fr; gap: .15rem 1rem; margin: 0 0 1.2rem; }
  dl.meta dt { font-weight: 600; }
  dl.meta dd { margin: 0; font-family: ui-monospace, monospace; word-break: break-all; }
  table.categories { border-collapse: collapse; background: #fff; }
  table.categories th, table.categories td { border: 1px solid #d6d2c8; padding: .2rem .6rem; }
  table.categories td.number { text-align: right; font-family: ui-monospace, monospace; }
  ol.grid { list-style: none; padding: 0; margin: 0; display: grid; gap: .8rem;
            grid-template-columns: repeat(auto-fill, minmax(170px, 1fr)); }
  ol.grid li { background: #fff; border: 1px solid #d6d2c8; border-radius: 6px; padding: .5rem; }
  .thumb { width: 128px; height: 128px; display: block; margin: 0 auto .4rem; object-fit: contain;
           image-rendering: pixelated; background: #e9e6df; }
  .placeholder { display: flex; align-items: center; justify-content: center; color: #8a8577;
                 font-size: 2.5rem; border: 1px dashed #b9b4a8; box-sizing: border-box; }
  .rank { font-weight: 700; }
  .did, .source { font-family: ui-monospace, monospace; }
  .refs, .share, .category, .picture, .source { display: block; font-size: .85rem; }
  .source { font-size: .75rem; color: #555; }
  .reason { display: block; font-size: .75rem; color: #9b2c20; word-break: break-word; }
  .with-view { display: grid; grid-template-columns: minmax(0, 1fr) minmax(300px, 42%);
               gap: 1.2rem; align-items: start; }
  .view { position: sticky; top: 1rem; }
  .view canvas { display: block; width: 100%; height: min(70vh, 640px); border-radius: 6px;
                 background: #1d2024; cursor: grab; touch-action: none; }
  .view p { font-size: .8rem; margin: .4rem 0; }
  .no-view { font-size: .85rem; color: #9b2c20; }
  ol.grid li.chosen { outline: 3px solid #ffaa00; }
)";

// Loads the landblock into the view once the page is drawn, then lets a plain click on a
// thumbnail light up its surface (a second click clears); a click with a modifier key still
// follows the link to the full-size picture. The .glb's base64 text is decoded natively.
constexpr std::string_view kViewScript = R"(
(() => {
  const canvas = document.getElementById('landblock-view');
  const status = document.getElementById('landblock-view-status');
  const tiles = [...document.querySelectorAll('ol.grid [data-surface]')];
  const failed = (error) => {
    status.textContent = 'The 3D view could not be shown: ' + error.message;
    document.body.dataset.view = 'failed';
    console.error(error);
  };
  const data = document.getElementById('landblock-glb');
  if (typeof VellmarView !== 'object') {
    failed(new Error('its script, ' + canvas.dataset.viewer + ', did not load'));
    return;
  }
  const text = data.textContent;
  data.remove();
  let chosen = null;
  const glb = typeof Uint8Array.fromBase64 === 'function'
    ? Promise.resolve(Uint8Array.fromBase64(text).buffer)
    : fetch('data:application/octet-stream;base64,' + text).then((response) => response.arrayBuffer());
  glb.then((bytes) => VellmarView.showLandblock(canvas, bytes))
    .then((view) => {
      const choose = (surface) => {
        chosen = chosen === surface ? null : surface;
        if (chosen === null) view.clear(); else view.highlight(chosen);
        for (const tile of tiles)
          tile.closest('li').classList.toggle('chosen', tile.dataset.surface === chosen);
      };
      for (const tile of tiles) {
        tile.addEventListener('click', (event) => {
          if (event.button !== 0 || event.ctrlKey || event.metaKey || event.shiftKey || event.altKey) return;
          event.preventDefault();
          choose(tile.dataset.surface);
        });
      }
      status.textContent = view.surfaces.length + ' surfaces drawn. Click a thumbnail to light up its surface; click it again to clear.';
      document.body.dataset.view = 'ready';
    })
    .catch(failed);
})();
)";

// A document's counts are not trusted to fit a sum.
std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) {
  // __builtin_add_overflow reports a wrap, and the sum then pins at the maximum. For example, max
  // + 1 gives max, not 0.
  std::uint64_t sum = 0;
  return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::uint64_t>::max() : sum;
}

// The input is ARGB. An opaque colour gives six digits, and any other alpha gives eight:
// 0x80FF0000 gives "#FF000080".
std::string colour_text(std::uint32_t argb) {
  const std::uint32_t alpha = argb >> 24;
  if (alpha == 0xFF) return fmt::format("#{:06X}", argb & 0xFFFFFF);
  // CSS's eight-digit form: the alpha last.
  return fmt::format("#{:06X}{:02X}", argb & 0xFFFFFF, alpha);
}

// The entries a textured surface's picture comes from.
std::string source_text(const dat::SurfaceSource& source) {
  // No surface texture means nothing is named, so the caller omits the line. A texture id is only
  // shown after a surface texture.
  if (!source.surface_texture_id) return {};
  std::string out = "surface texture " + dat::did_text(*source.surface_texture_id);
  if (source.texture_id) out += " \u2192 texture " + dat::did_text(*source.texture_id);
  return out;
}

// The one place a thumbnail is made: the picture links to the full-size PNG beside the page,
// and carries its surface so that other views on the page can find it.
std::string thumbnail_html(const ReportTile& tile) {
  // The placeholder also carries data-surface, so the view script treats it like a real thumbnail
  // and a click on it highlights that surface too.
  const std::string did = html_escape(tile.did);
  if (!tile.image_file) {
    return fmt::format(
        R"(<div class="thumb placeholder" role="img" aria-label="no image" data-surface="{}">?</div>)",
        did);
  }
  // The href is the bare file name, so the page finds its PNGs only when they sit in the same
  // directory as the page.
  const std::string file = html_escape(*tile.image_file);
  return fmt::format(
      R"(<a class="thumb-link" href="{0}" data-surface="{1}" title="full size: {0}">)"
      R"(<img class="thumb" src="{0}" alt="surface {1}" loading="eager"></a>)",
      file, did);
}

// The list item's id is built from the surface id, so "#surface-<did>" links to it. A missing
// category shows as "(unknown)", the same label category_totals groups it under. The failure
// reason is shown only when no image file was written.
std::string tile_html(const ReportTile& tile, std::uint64_t total, std::string_view share_of) {
  std::string out = fmt::format(
      "<li id=\"surface-{0}\">{1}\n<span class=\"rank\">#{2}</span> <span "
      "class=\"did\">{0}</span>\n"
      "<span class=\"refs\">{3} polygon refs</span>\n"
      "<span class=\"share\">{4} of {5}</span>\n<span class=\"category\">{6}</span>\n",
      html_escape(tile.did), thumbnail_html(tile), tile.rank, tile.polygon_refs,
      share_text(tile.polygon_refs, total), share_of,
      html_escape(tile.category.value_or("(unknown)")));
  if (const std::string picture = picture_text(tile); !picture.empty())
    out += fmt::format("<span class=\"picture\">{}</span>\n", html_escape(picture));
  if (const std::string source = source_text(tile.source); !source.empty())
    out += fmt::format("<span class=\"source\">{}</span>\n", html_escape(source));
  if (!tile.image_file)
    out += fmt::format("<span class=\"reason\">{}</span>\n", html_escape(tile.failure));
  return out + "</li>\n";
}

// The canvas's data-viewer holds the viewer script's path, so the inline script can name it when
// the viewer failed to load.
std::string view_html(const ReportView& view) {
  return fmt::format(
      "<aside class=\"view\">\n"
      "<canvas id=\"landblock-view\" aria-label=\"the landblock in 3D\" "
      "data-viewer=\"{}\"></canvas>\n"
      "<p>Drag to turn, right-drag to pan, scroll to zoom. The scene as glTF: "
      "<a href=\"{}\">{}</a></p>\n<p id=\"landblock-view-status\">Loading\u2026</p>\n"
      "</aside>\n",
      html_escape(view.view_script), html_escape(view.glb_file), html_escape(view.glb_file));
}

// The landblock's bytes and the viewer come last, so that the thumbnails show while a large
// landblock is still on its way. Base64 text holds no '<', so it cannot end its element early.
void write_view_data(std::ostream& out, const ReportView& view) {
  // The inline script reads this element's text by its id and removes it once the view has loaded,
  // so the page keeps one copy of the bytes only while they are needed.
  out << "<script type=\"application/octet-stream\" id=\"landblock-glb\">";
  write_base64(out, view.glb);
  out << "</script>\n"
      << fmt::format("<script src=\"{}\"></script>\n<script>{}</script>\n",
                     html_escape(view.view_script), kViewScript);
}

// A known count is shown as is. Otherwise the rows give only a lower bound: 50 rows cut at 50 read
// "at least 50 (the document keeps the top 50 only)".
std::string distinct_text(const ReportPage& page) {
  if (page.distinct_surfaces) return fmt::format("{}", *page.distinct_surfaces);
  return fmt::format("at least {} (the document keeps the top {} only)", page.tiles.size(),
                     page.top);
}

// Whether the rows hold every surface counted, so that their references are all there were.
bool rows_are_complete(const ReportPage& page) {
  // An unknown distinct count is never complete. Forty distinct surfaces and forty rows are
  // complete, and forty and fifty are not.
  return page.distinct_surfaces && *page.distinct_surfaces == page.tiles.size();
}

// Rows come from category_totals, so the largest share comes first, and shares are of the same
// total as the tiles'.
std::string categories_html(const std::vector<ReportTile>& tiles, std::uint64_t total) {
  std::string out =
      "<h2>Categories</h2>\n<table class=\"categories\">\n<thead><tr><th>Category</th>"
      "<th>Surfaces</th><th>Polygon refs</th><th>Share</th></tr></thead>\n<tbody>\n";
  for (const CategoryTotal& row : category_totals(tiles)) {
    out += fmt::format(
        "<tr><td>{}</td><td class=\"number\">{}</td><td class=\"number\">{}</td>"
        "<td class=\"number\">{}</td></tr>\n",
        html_escape(row.category), row.surfaces, row.polygon_refs,
        share_text(row.polygon_refs, total));
  }
  return out + "</tbody>\n</table>\n";
}

// The polygon-refs line says whether that total is every reference or just those of the rows
// shown, which decides what a share means.
std::string meta_html(const ReportPage& page, std::uint64_t total) {
  std::string out = "<dl class=\"meta\">\n";
  out += fmt::format("<dt>Ranking</dt><dd>{}</dd>\n", html_escape(page.origin));
  if (page.landblock)
    out += fmt::format("<dt>Landblock</dt><dd>{}</dd>\n", html_escape(*page.landblock));
  out += fmt::format(
      "<dt>Portal archive</dt><dd>{}</dd>\n<dt>Cell archive</dt><dd>{}</dd>\n"
      "<dt>Rows</dt><dd>{} (top {})</dd>\n<dt>Distinct surfaces</dt><dd>{}</dd>\n",
      html_escape(page.portal_dat), html_escape(page.cell_dat), page.tiles.size(), page.top,
      distinct_text(page));
  out += fmt::format("<dt>Polygon refs</dt><dd>{} {}</dd>\n", total,
                     rows_are_complete(page) ? "(every surface counted is a row)"
                                             : "in these rows (shares are of these)");
  return out + "</dl>\n";
}

}  // namespace

// All five characters that can end an element's text or a single- or double-quoted attribute are
// replaced, so one function serves both places. Output is at least as long as input, hence the
// reserve.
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

// A zero total gives "-" instead of dividing by zero. A nonzero part that would round to 0.0%
// shows as "<0.1%": 1 of 5000 is 0.02%, so "<0.1%", and 1 of 3 gives "33.3%".
std::string share_text(std::uint64_t part, std::uint64_t total) {
  if (total == 0) return "-";
  const double percent = 100.0 * static_cast<double>(part) / static_cast<double>(total);
  if (part > 0 && percent < 0.05) return "<0.1%";
  return fmt::format("{:.1f}%", percent);
}

// Saturates rather than wraps, so a hostile count cannot make the total small and every share
// huge.
std::uint64_t total_references(const std::vector<ReportTile>& tiles) {
  std::uint64_t total = 0;
  for (const ReportTile& tile : tiles)
    total = add_saturating(total, tile.polygon_refs);
  return total;
}

// The std::map keys categories alphabetically, and stable_sort keeps that order among equal
// totals. With A 10, B 30 and C 10, the result is B, A, C.
std::vector<CategoryTotal> category_totals(const std::vector<ReportTile>& tiles) {
  std::map<std::string, CategoryTotal> by_name;
  for (const ReportTile& tile : tiles) {
    const std::string name = tile.category.value_or("(unknown)");
    CategoryTotal& total = by_name[name];
    total.category = name;
    ++total.surfaces;
    total.polygon_refs = add_saturating(total.polygon_refs, tile.polygon_refs);
  }
  std::vector<CategoryTotal> out;
  for (auto& [name, total] : by_name)
    out.push_back(std::move(total));
  std::stable_sort(out.begin(), out.end(), [](const CategoryTotal& a, const CategoryTotal& b) {
    return a.polygon_refs > b.polygon_refs;
  });
  return out;
}

// A solid colour describes the whole picture. Otherwise size and texture format are joined by a
// space when both are known, as in "64 × 64" followed by the format name. The result is empty when
// neither is known.
std::string picture_text(const ReportTile& tile) {
  if (tile.source.colour) return "solid " + colour_text(*tile.source.colour);
  std::string out;
  if (tile.image_size)
    out = fmt::format("{} \u00D7 {}", tile.image_size->width, tile.image_size->height);
  if (tile.source.texture_format) {
    if (!out.empty()) out += ' ';
    out += dat::fields::texture_format_name(*tile.source.texture_format);
  }
  return out;
}

// The total and the share wording are worked out once and used by the metadata, the category table
// and every tile.
void write_report_html(std::ostream& out, const ReportPage& page) {
  const std::string subject = html_escape(page.subject);
  const std::uint64_t total = total_references(page.tiles);
  const std::string_view share_of = rows_are_complete(page) ? "all refs" : "the rows' refs";
  out << fmt::format(
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<title>Surfaces of {0}</title>\n<style>{1}</style>\n</head>\n<body>\n"
      "<h1>Surfaces of {0}</h1>\n",
      subject, kStyle);
  // The section opened here is closed after the grid, so the content and the aside form the two
  // columns of .with-view.
  if (page.view) out << "<div class=\"with-view\">\n<section>\n";
  out << meta_html(page, total) << categories_html(page.tiles, total);
  if (!page.no_view_reason.empty()) {
    out << fmt::format("<p class=\"no-view\">No 3D view: {}</p>\n",
                       html_escape(page.no_view_reason));
  }
  out << "<h2>Surfaces</h2>\n<ol class=\"grid\">\n";
  for (const ReportTile& tile : page.tiles)
    out << tile_html(tile, total, share_of);
  out << "</ol>\n";
  // The view's data is written after the grid has closed, so the thumbnails can render while a
  // large embedded landblock is still arriving.
  if (page.view) {
    out << "</section>\n" << view_html(*page.view) << "</div>\n";
    write_view_data(out, *page.view);
  }
  out << "</body>\n</html>\n";
}

// Moving out of the rvalue stream lets the string's buffer be taken rather than copied, where the
// library supports it.
std::string report_html(const ReportPage& page) {
  std::ostringstream out;
  write_report_html(out, page);
  return std::move(out).str();
}

}  // namespace vellmar::exports
