// The graphics object with its polygons, vertex table and both BSP trees, its surface view, and
// the survey's counting over both.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "fuzz_input.hpp"
#include "vellmar/dat/file_type/gfx_obj.hpp"
#include "vellmar/dat_write/geometry_records.hpp"
#include "vellmar/survey/counting.hpp"

namespace {

using vellmar::fuzz::require;

vellmar::ReadResult<vellmar::dat::GfxObj> unpack(vellmar::fuzz::ByteSpan bytes) {
  vellmar::ByteCursor cursor(bytes);
  return vellmar::dat::GfxObj::unpack(cursor);
}

// The surface view must decode exactly when the whole object does, end at the same byte and
// agree with it on every surface and every polygon side.
void require_same_surfaces(vellmar::fuzz::ByteSpan bytes) {
  vellmar::ByteCursor whole_cursor(bytes);
  const auto whole = vellmar::dat::GfxObj::unpack(whole_cursor);
  vellmar::ByteCursor view_cursor(bytes);
  const auto view = vellmar::dat::GfxObjSurfaces::unpack(view_cursor);
  require(whole.has_value() == view.has_value());
  if (!whole) return;
  require(whole_cursor.position() == view_cursor.position());
  require(whole->surfaces == view->surfaces);
  require(std::equal(whole->polygons.begin(), whole->polygons.end(), view->polygons.begin(),
                     view->polygons.end(), [](const auto& polygon, const auto& sides) {
                       return polygon.first == sides.first &&
                              polygon.second.pos_surface == sides.second.pos_surface &&
                              polygon.second.neg_surface == sides.second.neg_surface;
                     }));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  require_same_surfaces({data, size});
  const auto gfx = unpack({data, size});
  if (!gfx) return 0;
  vellmar::fuzz::require_stable_encoding(*gfx, vellmar::dat_write::encode_gfx_obj, unpack);

  vellmar::survey::CountMap counts;
  vellmar::survey::add_polygon_refs(*gfx, counts);
  std::uint64_t total = 0;
  for (const auto& [surface, count] : counts) {
    require(surface != 0 && count > 0);
    total += count;
  }
  require(total <= 2 * gfx->polygons.size());
  return 0;
}
