#include "vellmar/dat/file_type/gfx_obj.hpp"

#include <algorithm>
#include <utility>

#include "../polygon_head.hpp"
#include "../value_lists.hpp"
#include "vellmar/dat/utils.hpp"

namespace vellmar::dat {

namespace {

// Smallest stored polygon entry: its key and a polygon without vertices.
constexpr std::size_t kMinStoredPolygonEntry = 2 + detail::kPolygonHeadSize;

// A packed count of (key, polygon) entries; a key that repeats keeps the polygon read later.
// Read without record plumbing per entry: sets run to thousands of polygons.
ReadResult<PolygonTable> read_polygons(ByteCursor& cursor) {
  const auto count = read_compressed_u32(cursor);
  if (!count) return std::unexpected(count.error());
  std::vector<std::pair<std::uint16_t, Polygon>> entries;
  entries.reserve(std::min<std::size_t>(*count, cursor.remaining() / kMinStoredPolygonEntry));
  for (std::uint32_t i = 0; i < *count; ++i) {
    const auto key = cursor.read_u16();
    if (!key) return std::unexpected(key.error());
    auto polygon = Polygon::read(cursor);
    if (!polygon) return std::unexpected(std::move(polygon).error());
    entries.emplace_back(*key, std::move(*polygon));
  }
  return PolygonTable(std::move(entries));
}

// The same set keeping only each polygon's two side surfaces.
ReadResult<KeyedTable<std::uint16_t, PolygonSurfaces>> read_polygon_surfaces(ByteCursor& cursor) {
  const auto count = read_compressed_u32(cursor);
  if (!count) return std::unexpected(count.error());
  std::vector<std::pair<std::uint16_t, PolygonSurfaces>> entries;
  entries.reserve(std::min<std::size_t>(*count, cursor.remaining() / kMinStoredPolygonEntry));
  const auto walked = detail::walk_polygon_entries(
      cursor, *count,
      [&](std::uint16_t key, const auto& head) { entries.emplace_back(key, head.surfaces); });
  if (!walked) return std::unexpected(walked.error());
  return KeyedTable<std::uint16_t, PolygonSurfaces>(std::move(entries));
}

// Steps over a polygon set without keeping it; fails where reading the set would.
ReadResult<void> skip_polygon_set(ByteCursor& cursor) {
  const auto count = read_compressed_u32(cursor);
  if (!count) return std::unexpected(count.error());
  return detail::walk_polygon_entries(cursor, *count, [](std::uint16_t, const auto&) {});
}

auto bsp_tree(std::uint8_t kind) {
  return [kind](ByteCursor& cursor) { return BspNode::read(cursor, kind); };
}

// Steps over a part that GfxObjSurfaces does not keep; fails where reading the part would.
template <class Skip>
void step_over(RecordReader& r, Skip&& skip) {
  if (!r.ok()) return;
  if (auto stepped = skip(r.cursor()); !stepped) r.fail(std::move(stepped).error());
}

void step_over_tree(RecordReader& r, std::uint8_t kind) {
  step_over(r, [kind](ByteCursor& cursor) { return BspNode::skip(cursor, kind); });
}

}  // namespace

ReadResult<GfxObj> GfxObj::unpack(std::span<const std::uint8_t> bytes) {
  ByteCursor cursor(bytes);
  return unpack(cursor);
}

ReadResult<GfxObj> GfxObj::unpack(ByteCursor& cursor) {
  return cursor.unframed<GfxObj>([](RecordReader& r) {
    GfxObj gfx;
    gfx.id = r.read(&ByteCursor::read_u32);
    gfx.flags = r.read(&ByteCursor::read_u32);
    gfx.surfaces = r.read(read_smart_vec);
    gfx.vertex_array = r.read(CVertexArray::read);
    if ((gfx.flags & kHasFirstSet) != 0 && r.ok()) {
      gfx.first_polygons = r.read(read_polygons);
      gfx.first_bsp = r.read(bsp_tree(bsp_kind::kFirstSet));
    }
    gfx.center = r.read(detail::read_vector3);
    if ((gfx.flags & kHasPolygons) != 0 && r.ok()) {
      gfx.polygons = r.read(read_polygons);
      gfx.second_bsp = r.read(bsp_tree(bsp_kind::kSecondSet));
    }
    if ((gfx.flags & kHasExtraId) != 0 && r.ok()) gfx.extra_id = r.read(&ByteCursor::read_u32);
    return gfx;
  });
}

// The layout of GfxObj::unpack, keeping only the surface list and the second set's sides.
ReadResult<GfxObjSurfaces> GfxObjSurfaces::unpack(std::span<const std::uint8_t> bytes) {
  ByteCursor cursor(bytes);
  return unpack(cursor);
}

ReadResult<GfxObjSurfaces> GfxObjSurfaces::unpack(ByteCursor& cursor) {
  return cursor.unframed<GfxObjSurfaces>([](RecordReader& r) {
    GfxObjSurfaces gfx;
    r.read(&ByteCursor::read_u32);  // id
    const std::uint32_t flags = r.read(&ByteCursor::read_u32);
    gfx.surfaces = r.read(read_smart_vec);
    step_over(r, CVertexArray::skip);
    if ((flags & GfxObj::kHasFirstSet) != 0) {
      step_over(r, skip_polygon_set);
      step_over_tree(r, bsp_kind::kFirstSet);
    }
    r.read(detail::read_vector3);  // center
    if ((flags & GfxObj::kHasPolygons) != 0) {
      gfx.polygons = r.read(read_polygon_surfaces);
      step_over_tree(r, bsp_kind::kSecondSet);
    }
    if ((flags & GfxObj::kHasExtraId) != 0) r.read(&ByteCursor::read_u32);
    return gfx;
  });
}

}  // namespace vellmar::dat
