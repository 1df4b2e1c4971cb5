#include "vellmar/dat/file_type/gfx_obj.hpp"

#include <algorithm>
#include <utility>

#include "../value_lists.hpp"
#include "vellmar/dat/utils.hpp"

namespace vellmar::dat {

namespace {

// Smallest stored polygon entry: its key and a polygon without vertices.
constexpr std::size_t kMinStoredPolygonEntry = 2 + 10;

// A packed count of (key, polygon) entries; a key that repeats keeps the polygon read later.
ReadResult<PolygonTable> read_polygon_set(ByteCursor& cursor) {
  return cursor.unframed<PolygonTable>([](RecordReader& r) {
    const std::uint32_t count = r.read(read_compressed_u32);
    if (!r.ok()) return PolygonTable{};
    std::vector<std::pair<std::uint16_t, Polygon>> entries;
    entries.reserve(std::min<std::size_t>(count, r.cursor().remaining() / kMinStoredPolygonEntry));
    for (std::uint32_t i = 0; i < count && r.ok(); ++i) {
      const std::uint16_t key = r.read(&ByteCursor::read_u16);
      Polygon polygon = r.read(Polygon::read);
      if (r.ok()) entries.emplace_back(key, std::move(polygon));
    }
    if (!r.ok()) return PolygonTable{};
    return PolygonTable(std::move(entries));
  });
}

auto bsp_tree(std::uint8_t kind) {
  return [kind](ByteCursor& cursor) { return BspNode::read(cursor, kind); };
}

}  // namespace

ReadResult<GfxObj> GfxObj::unpack(ByteCursor& cursor) {
  return cursor.unframed<GfxObj>([](RecordReader& r) {
    GfxObj gfx;
    gfx.id = r.read(&ByteCursor::read_u32);
    gfx.flags = r.read(&ByteCursor::read_u32);
    gfx.surfaces = r.read(read_smart_vec);
    gfx.vertex_array = r.read(CVertexArray::read);
    if ((gfx.flags & kHasFirstSet) != 0 && r.ok()) {
      gfx.first_polygons = r.read(read_polygon_set);
      gfx.first_bsp = r.read(bsp_tree(bsp_kind::kFirstSet));
    }
    gfx.center = r.read(detail::read_vector3);
    if ((gfx.flags & kHasPolygons) != 0 && r.ok()) {
      gfx.polygons = r.read(read_polygon_set);
      gfx.second_bsp = r.read(bsp_tree(bsp_kind::kSecondSet));
    }
    if ((gfx.flags & kHasExtraId) != 0 && r.ok()) gfx.extra_id = r.read(&ByteCursor::read_u32);
    return gfx;
  });
}

}  // namespace vellmar::dat
