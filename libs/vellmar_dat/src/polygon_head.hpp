#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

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

// The head stored at `at`, which must hold kPolygonHeadSize bytes.
inline PolygonHead parse_polygon_head(const std::uint8_t* at) {
  PolygonHead head{.vertex_count = at[0], .flags = at[1]};
  std::memcpy(&head.sides_mode, at + 2, 4);
  std::memcpy(&head.surfaces.pos_surface, at + 6, 2);
  std::memcpy(&head.surfaces.neg_surface, at + 8, 2);
  const std::size_t n = head.vertex_count;
  head.pos_uv_count = Polygon::stores_pos_uv_indices(head.vertex_count, head.flags) ? n : 0;
  head.neg_uv_count =
      Polygon::stores_neg_uv_indices(head.vertex_count, head.flags, head.sides_mode) ? n : 0;
  return head;
}

// The head of the polygon at the cursor, when the whole polygon is there; the cursor stays put.
inline ReadResult<PolygonHead> read_polygon_head(const ByteCursor& cursor) {
  if (cursor.remaining() < kPolygonHeadSize) return std::unexpected(ReadError::unexpected_end());
  const PolygonHead head = parse_polygon_head(cursor.bytes().data() + cursor.position());
  if (cursor.remaining() < head.stored_size()) return std::unexpected(ReadError::unexpected_end());
  return head;
}

// Walks `count` stored (key, polygon) entries from the cursor, handing each key and polygon head
// to `visit`, and leaves the cursor after the last. The position lives in a local while the walk
// runs: sets run to thousands of entries. Fails where reading the entries one field at a time
// would.
template <class Visit>
ReadResult<void> walk_polygon_entries(ByteCursor& cursor, std::uint32_t count, Visit&& visit) {
  constexpr std::size_t kKeySize = 2;
  const std::span<const std::uint8_t> bytes = cursor.bytes();
  std::size_t at = cursor.position();
  for (std::uint32_t i = 0; i < count; ++i) {
    if (at > bytes.size() || bytes.size() - at < kKeySize + kPolygonHeadSize) {
      return std::unexpected(ReadError::unexpected_end());
    }
    std::uint16_t key;
    std::memcpy(&key, bytes.data() + at, kKeySize);
    const PolygonHead head = parse_polygon_head(bytes.data() + at + kKeySize);
    at += kKeySize;
    if (bytes.size() - at < head.stored_size()) return std::unexpected(ReadError::unexpected_end());
    visit(key, head);
    at += head.stored_size();
  }
  cursor.seek(at);
  return {};
}

// A polygon's two side surfaces; the cursor moves past the whole polygon.
inline ReadResult<PolygonSurfaces> read_polygon_surfaces(ByteCursor& cursor) {
  const auto head = read_polygon_head(cursor);
  if (!head) return std::unexpected(head.error());
  cursor.skip(head->stored_size());
  return head->surfaces;
}

}  // namespace vellmar::dat::detail
