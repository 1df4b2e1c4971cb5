#include "vellmar/dat/graphics.hpp"

#include <algorithm>
#include <utility>

#include "value_lists.hpp"

namespace vellmar::dat {

namespace {

// Smallest stored vertex entry: its id and a vertex without texture coordinates.
constexpr std::size_t kMinStoredVertexEntry = 2 + 26;

}  // namespace

ReadResult<Frame> Frame::read(ByteCursor& cursor) {
  return cursor.record<Frame>("Frame", [](RecordReader& r) {
    return Frame{.origin = r.field("origin", Vector3::read),
                 .orientation = r.field("orientation", Quaternion::read)};
  });
}

ReadResult<Vec2Duv> Vec2Duv::read(ByteCursor& cursor) {
  return cursor.record<Vec2Duv>("Vec2Duv", [](RecordReader& r) {
    return Vec2Duv{.u = r.field("u", &ByteCursor::read_f32),
                   .v = r.field("v", &ByteCursor::read_f32)};
  });
}

ReadResult<SWVertex> SWVertex::read(ByteCursor& cursor) {
  return cursor.record<SWVertex>("SWVertex", [](RecordReader& r) {
    SWVertex vertex{.num_uvs = r.field("num_uvs", &ByteCursor::read_u16),
                    .origin = r.field("origin", Vector3::read),
                    .normal = r.field("normal", Vector3::read)};
    vertex.uvs = r.list("uvs", vertex.num_uvs, Vec2Duv::read, sizeof(float) * 2);
    return vertex;
  });
}

ReadResult<CVertexArray> CVertexArray::read(ByteCursor& cursor) {
  return cursor.unframed<CVertexArray>([](RecordReader& r) {
    CVertexArray array{.vertex_type = r.read(&ByteCursor::read_u32)};
    const std::uint32_t count = r.read(&ByteCursor::read_u32);
    if (!r.ok() || array.vertex_type != kStoredVertices) return array;

    std::vector<std::pair<std::uint16_t, SWVertex>> entries;
    entries.reserve(std::min<std::size_t>(count, r.cursor().remaining() / kMinStoredVertexEntry));
    for (std::uint32_t i = 0; i < count && r.ok(); ++i) {
      const std::uint16_t id = r.read(&ByteCursor::read_u16);
      SWVertex vertex = r.read(SWVertex::read);
      if (r.ok()) entries.emplace_back(id, std::move(vertex));
    }
    if (r.ok()) array.vertices = KeyedTable<std::uint16_t, SWVertex>(std::move(entries));
    return array;
  });
}

ReadResult<Polygon> Polygon::read(ByteCursor& cursor) {
  return cursor.unframed<Polygon>([](RecordReader& r) {
    Polygon polygon{.vertex_count = r.read(&ByteCursor::read_u8),
                    .flags = r.read(&ByteCursor::read_u8),
                    .sides_mode = r.read(&ByteCursor::read_i32),
                    .pos_surface = r.read(&ByteCursor::read_i16),
                    .neg_surface = r.read(&ByteCursor::read_i16)};
    if (!r.ok()) return polygon;
    polygon.vertex_ids = r.read(detail::value_list<std::uint16_t>(polygon.vertex_count));
    if (polygon.stores_pos_uv_indices()) {
      polygon.pos_uv_indices = r.read(detail::value_list<std::uint8_t>(polygon.vertex_count));
    }
    if (polygon.stores_neg_uv_indices()) {
      polygon.neg_uv_indices = r.read(detail::value_list<std::uint8_t>(polygon.vertex_count));
    }
    return polygon;
  });
}

}  // namespace vellmar::dat
