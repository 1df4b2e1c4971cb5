#include "vellmar/dat/graphics.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "value_lists.hpp"

namespace vellmar::dat {

namespace {

// Smallest stored vertex entry: its id and a vertex without texture coordinates.
constexpr std::size_t kMinStoredVertexEntry = 2 + 26;

static_assert(sizeof(Vec2Duv) == 8, "a texture pair is stored as its two floats");

ReadResult<SWVertex> read_field_by_field(ByteCursor& cursor) {
  return cursor.record<SWVertex>("SWVertex", [](RecordReader& r) {
    SWVertex vertex{.num_uvs = r.field("num_uvs", &ByteCursor::read_u16),
                    .origin = r.field("origin", Vector3::read),
                    .normal = r.field("normal", Vector3::read)};
    vertex.uvs = r.field("uvs", [count = vertex.num_uvs](ByteCursor& c) -> ReadResult<UvList> {
      UvList uvs;
      // A count the data cannot hold fails at the pair that runs out, before any reservation.
      if (count > c.remaining() / sizeof(Vec2Duv)) {
        c.skip(c.remaining() / sizeof(Vec2Duv) * sizeof(Vec2Duv));
        auto last = Vec2Duv::read(c);
        return std::unexpected(std::move(last).error());
      }
      if (!uvs.resize(count)) return std::unexpected(ReadError::unexpected_end());
      for (Vec2Duv& uv : uvs) {
        auto pair = Vec2Duv::read(c);
        if (!pair) return std::unexpected(std::move(pair).error());
        uv = *pair;
      }
      return uvs;
    });
    return vertex;
  });
}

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
  // The whole vertex in one step when all its bytes are there; otherwise field by field, which
  // names the field that runs out.
  constexpr std::size_t kFixedPart = 2 + 12 + 12;
  if (cursor.remaining() >= kFixedPart) {
    const std::uint8_t* at = cursor.bytes().data() + cursor.position();
    SWVertex vertex;
    std::memcpy(&vertex.num_uvs, at, 2);
    const std::size_t stored = kFixedPart + sizeof(Vec2Duv) * vertex.num_uvs;
    if (cursor.remaining() >= stored && vertex.uvs.resize(vertex.num_uvs)) {
      std::memcpy(&vertex.origin, at + 2, sizeof(Vector3));
      std::memcpy(&vertex.normal, at + 14, sizeof(Vector3));
      if (vertex.num_uvs != 0) {
        std::memcpy(vertex.uvs.data(), at + kFixedPart, sizeof(Vec2Duv) * vertex.num_uvs);
      }
      cursor.skip(stored);
      return vertex;
    }
  }
  return read_field_by_field(cursor);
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
  // Read straight from the bytes: polygons are the bulk of every graphics object, and a short
  // polygon fails with the bare cause wherever it runs out.
  constexpr std::size_t kFixedPart = 10;
  if (cursor.remaining() < kFixedPart) return std::unexpected(ReadError::unexpected_end());
  const std::uint8_t* at = cursor.bytes().data() + cursor.position();
  Polygon polygon;
  polygon.vertex_count = at[0];
  polygon.flags = at[1];
  std::memcpy(&polygon.sides_mode, at + 2, 4);
  std::memcpy(&polygon.pos_surface, at + 6, 2);
  std::memcpy(&polygon.neg_surface, at + 8, 2);
  const std::size_t n = polygon.vertex_count;
  const std::size_t pos_size = polygon.stores_pos_uv_indices() ? n : 0;
  const std::size_t neg_size = polygon.stores_neg_uv_indices() ? n : 0;
  const std::size_t stored = kFixedPart + 2 * n + pos_size + neg_size;
  if (cursor.remaining() < stored) return std::unexpected(ReadError::unexpected_end());
  if (!polygon.vertex_ids.resize(n) || !polygon.pos_uv_indices.resize(pos_size) ||
      !polygon.neg_uv_indices.resize(neg_size)) {
    return std::unexpected(ReadError::unexpected_end());
  }
  at += kFixedPart;
  if (n != 0) std::memcpy(polygon.vertex_ids.data(), at, 2 * n);
  at += 2 * n;
  if (pos_size != 0) std::memcpy(polygon.pos_uv_indices.data(), at, pos_size);
  at += pos_size;
  if (neg_size != 0) std::memcpy(polygon.neg_uv_indices.data(), at, neg_size);
  cursor.skip(stored);
  return polygon;
}

}  // namespace vellmar::dat
