#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vellmar/common/byte_cursor.hpp"
#include "vellmar/dat/graphics.hpp"

// The stored polygon's fixed head, shared by the whole-polygon reader and the readers that need
// only its surfaces; inline, because graphics objects hold thousands of polygons.
namespace vellmar::dat::detail {

// The fixed head of a stored polygon, which decides the lengths of the lists after it.
inline constexpr std::size_t kPolygonHeadSize = 10;
struct PolygonHead {
  std::uint8_t vertex_count = 0;
  std::uint8_t flags = 0;
  std::int32_t sides_mode = 0;
  PolygonSurfaces surfaces{};
  std::size_t pos_uv_count = 0;
  std::size_t neg_uv_count = 0;

  std::size_t stored_size() const {
    return kPolygonHeadSize + 2 * std::size_t{vertex_count} + pos_uv_count + neg_uv_count;
  }
};

// The head of the polygon at the cursor, when the whole polygon is there; the cursor stays put.
inline ReadResult<PolygonHead> read_polygon_head(const ByteCursor& cursor) {
  if (cursor.remaining() < kPolygonHeadSize) return std::unexpected(ReadError::unexpected_end());
  const std::uint8_t* at = cursor.bytes().data() + cursor.position();
  PolygonHead head{.vertex_count = at[0], .flags = at[1]};
  std::memcpy(&head.sides_mode, at + 2, 4);
  std::memcpy(&head.surfaces.pos_surface, at + 6, 2);
  std::memcpy(&head.surfaces.neg_surface, at + 8, 2);
  const std::size_t n = head.vertex_count;
  head.pos_uv_count = Polygon::stores_pos_uv_indices(head.vertex_count, head.flags) ? n : 0;
  head.neg_uv_count =
      Polygon::stores_neg_uv_indices(head.vertex_count, head.flags, head.sides_mode) ? n : 0;
  if (cursor.remaining() < head.stored_size()) return std::unexpected(ReadError::unexpected_end());
  return head;
}

// A polygon's two side surfaces; the cursor moves past the whole polygon.
inline ReadResult<PolygonSurfaces> read_polygon_surfaces(ByteCursor& cursor) {
  const auto head = read_polygon_head(cursor);
  if (!head) return std::unexpected(head.error());
  cursor.skip(head->stored_size());
  return head->surfaces;
}

}  // namespace vellmar::dat::detail
