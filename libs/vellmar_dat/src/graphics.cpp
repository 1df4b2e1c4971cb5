/*
 * Reads the graphics building blocks: frames, texture coordinate pairs, vertices, vertex arrays
 * and polygons. Vertices and polygons are copied straight from the bytes when enough remain.
 * Vertices fall back to a field-by-field read that names the field that ran out.
 * CVertexArray::skip walks the same layout as read by sizes alone, peeking each vertex's pair
 * count to step over it.
 */
#include "vellmar/dat/graphics.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "polygon_head.hpp"
#include "value_lists.hpp"

namespace vellmar::dat {

namespace {

// A stored vertex: texture-pair count, origin and normal, then its texture pairs.
constexpr std::size_t kVertexFixedPart = 2 + 12 + 12;
// For example 3 texture pairs give 26 + 3 × 8 = 50 bytes.
constexpr std::size_t stored_vertex_size(std::uint16_t num_uvs) {
  return kVertexFixedPart + sizeof(Vec2Duv) * num_uvs;
}

// Smallest stored vertex entry: its id and a vertex without texture coordinates.
constexpr std::size_t kMinStoredVertexEntry = 2 + stored_vertex_size(0);

// The size formulas and the bulk copy of pairs both rely on this 8-byte layout.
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
        // For example with 20 bytes left and a count of 5: 2 pairs fit, 16 bytes are skipped, and
        // reading the third pair from 4 bytes fails with its own error.
        c.skip(c.remaining() / sizeof(Vec2Duv) * sizeof(Vec2Duv));
        auto last = Vec2Duv::read(c);
        return std::unexpected(std::move(last).error());
      }
      // A resize refused by UvList is reported as the data ending.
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
  if (cursor.remaining() >= kVertexFixedPart) {
    // Peeks at the bytes; the cursor is not moved until the whole vertex has been copied.
    const std::uint8_t* at = cursor.bytes().data() + cursor.position();
    SWVertex vertex;
    std::memcpy(&vertex.num_uvs, at, 2);
    const std::size_t stored = stored_vertex_size(vertex.num_uvs);
    // If the pair count needs more bytes than remain, or the resize fails, the slower path below
    // is used instead.
    if (cursor.remaining() >= stored && vertex.uvs.resize(vertex.num_uvs)) {
      // The origin sits after the 2-byte count and the normal after the 12-byte origin, matching
      // kVertexFixedPart.
      std::memcpy(&vertex.origin, at + 2, sizeof(Vector3));
      std::memcpy(&vertex.normal, at + 14, sizeof(Vector3));
      if (vertex.num_uvs != 0) {
        std::memcpy(vertex.uvs.data(), at + kVertexFixedPart, sizeof(Vec2Duv) * vertex.num_uvs);
      }
      // The cursor moves once, by the full stored size.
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
    // Only the stored-vertex type carries vertex entries; for any other type the count is read and
    // ignored.
    if (!r.ok() || array.vertex_type != kStoredVertices) return array;

    std::vector<std::pair<std::uint16_t, SWVertex>> entries;
    // The reservation is capped by how many 28-byte minimal entries the remaining bytes could
    // hold.
    entries.reserve(std::min<std::size_t>(count, r.cursor().remaining() / kMinStoredVertexEntry));
    for (std::uint32_t i = 0; i < count && r.ok(); ++i) {
      const std::uint16_t id = r.read(&ByteCursor::read_u16);
      SWVertex vertex = r.read(SWVertex::read);
      if (r.ok()) entries.emplace_back(id, std::move(vertex));
    }
    // On failure the vertex table is left empty rather than holding a partial list.
    if (r.ok()) array.vertices = KeyedTable<std::uint16_t, SWVertex>(std::move(entries));
    return array;
  });
}

ReadResult<void> CVertexArray::skip(ByteCursor& cursor) {
  const auto vertex_type = cursor.read_u32();
  if (!vertex_type) return std::unexpected(vertex_type.error());
  const auto count = cursor.read_u32();
  if (!count) return std::unexpected(count.error());
  // Mirrors read: other vertex types have no entries to step over.
  if (*vertex_type != kStoredVertices) return {};
  for (std::uint32_t i = 0; i < *count; ++i) {
    // The vertex id, then the vertex, whose texture-pair count sits right after the id.
    std::uint16_t num_uvs = 0;
    // With fewer than 4 bytes left the count stays 0, and the 28-byte minimum check below then
    // fails.
    if (cursor.remaining() >= 4) {
      std::memcpy(&num_uvs, cursor.bytes().data() + cursor.position() + 2, sizeof(num_uvs));
    }
    const std::size_t entry = 2 + stored_vertex_size(num_uvs);
    // A short entry fails with a bare unexpected end, without naming a field.
    if (cursor.remaining() < entry) return std::unexpected(ReadError::unexpected_end());
    cursor.skip(entry);
  }
  return {};
}

ReadResult<Polygon> Polygon::read(ByteCursor& cursor) {
  // Read straight from the bytes: polygons are the bulk of every graphics object, and a short
  // polygon fails with the bare cause wherever it runs out.
  const auto head = detail::read_polygon_head(cursor);
  if (!head) return std::unexpected(head.error());
  Polygon polygon{.vertex_count = head->vertex_count,
                  .flags = head->flags,
                  .sides_mode = head->sides_mode,
                  .pos_surface = head->surfaces.pos_surface,
                  .neg_surface = head->surfaces.neg_surface};
  // Each vertex id takes 2 bytes, and each uv index on either side takes 1 byte.
  const std::size_t n = head->vertex_count;
  if (!polygon.vertex_ids.resize(n) || !polygon.pos_uv_indices.resize(head->pos_uv_count) ||
      !polygon.neg_uv_indices.resize(head->neg_uv_count)) {
    return std::unexpected(ReadError::unexpected_end());
  }
  // The vertex ids, the front uv indices and the back uv indices follow the head in that order.
  const std::uint8_t* at = cursor.bytes().data() + cursor.position() + detail::kPolygonHeadSize;
  if (n != 0) std::memcpy(polygon.vertex_ids.data(), at, 2 * n);
  at += 2 * n;
  if (head->pos_uv_count != 0) std::memcpy(polygon.pos_uv_indices.data(), at, head->pos_uv_count);
  at += head->pos_uv_count;
  if (head->neg_uv_count != 0) std::memcpy(polygon.neg_uv_indices.data(), at, head->neg_uv_count);
  // The cursor is advanced once, after all three copies.
  cursor.skip(head->stored_size());
  return polygon;
}

ReadResult<PolygonSurfaces> Polygon::read_surfaces(ByteCursor& cursor) {
  // Delegates to the shared head reader, which yields only the two surfaces.
  return detail::read_polygon_surfaces(cursor);
}

}  // namespace vellmar::dat
