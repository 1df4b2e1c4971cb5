#pragma once

#include <cstdint>
#include <vector>

#include "vellmar/common/byte_cursor.hpp"
#include "vellmar/common/math.hpp"
#include "vellmar/dat/keyed_table.hpp"
#include "vellmar/dat/small_list.hpp"

namespace vellmar::dat {

// Position and orientation of a placed thing: the one frame record of every format.
struct Frame {
  Vector3 origin{};
  Quaternion orientation{};

  static ReadResult<Frame> read(ByteCursor& cursor);
  bool operator==(const Frame&) const = default;
};

// One texture-coordinate pair.
struct Vec2Duv {
  float u = 0;
  float v = 0;

  static ReadResult<Vec2Duv> read(ByteCursor& cursor);
  bool operator==(const Vec2Duv&) const = default;
};

// Lists sized for the usual vertex and polygon; longer ones move to the heap.
using UvList = SmallList<Vec2Duv, 2>;
using VertexIdList = SmallList<std::uint16_t, 8>;
using UvIndexList = SmallList<std::uint8_t, 8>;

// One vertex of a graphics object with its texture coordinates.
struct SWVertex {
  std::uint16_t num_uvs = 0;
  Vector3 origin{};
  Vector3 normal{};
  UvList uvs{};  // num_uvs pairs

  static ReadResult<SWVertex> read(ByteCursor& cursor);
  bool operator==(const SWVertex&) const = default;
};

// The vertex table of one graphics object, keyed by vertex id.
struct CVertexArray {
  // The only vertex type whose entries are stored; any other type is read as an empty table
  // and its entries are left in the stream.
  static constexpr std::uint32_t kStoredVertices = 1;

  std::uint32_t vertex_type = 0;
  KeyedTable<std::uint16_t, SWVertex> vertices{};

  static ReadResult<CVertexArray> read(ByteCursor& cursor);
  // Steps over a stored table without building it; fails exactly where `read` fails.
  static ReadResult<void> skip(ByteCursor& cursor);
  bool operator==(const CVertexArray&) const = default;
};

// The two side surfaces of a polygon (indices into its object's surface list), without the rest.
struct PolygonSurfaces {
  std::int16_t pos_surface = 0;
  std::int16_t neg_surface = 0;

  bool operator==(const PolygonSurfaces&) const = default;
};

// One face of a graphics object: its vertices, the surfaces of its two sides (indices into the
// object's surface list; negative or out-of-range means none) and its texture-coordinate indices.
struct Polygon {
  static constexpr std::uint8_t kNoPosUvIndices = 0x04;  // flags bit: positive-side list absent
  static constexpr std::uint8_t kNoNegUvIndices = 0x08;  // flags bit: negative-side list absent
  static constexpr std::int32_t kBothSidesTextured = 2;  // the sides_mode with a negative list

  std::uint8_t vertex_count = 0;
  std::uint8_t flags = 0;
  std::int32_t sides_mode = 0;
  std::int16_t pos_surface = 0;
  std::int16_t neg_surface = 0;
  VertexIdList vertex_ids{};     // vertex_count ids
  UvIndexList pos_uv_indices{};  // vertex_count indices, or empty when not stored
  UvIndexList neg_uv_indices{};  // vertex_count indices, or empty when not stored

  bool stores_pos_uv_indices() const { return stores_pos_uv_indices(vertex_count, flags); }
  bool stores_neg_uv_indices() const {
    return stores_neg_uv_indices(vertex_count, flags, sides_mode);
  }
  static constexpr bool stores_pos_uv_indices(std::uint8_t vertex_count, std::uint8_t flags) {
    return vertex_count > 0 && (flags & kNoPosUvIndices) == 0;
  }
  static constexpr bool stores_neg_uv_indices(std::uint8_t vertex_count, std::uint8_t flags,
                                              std::int32_t sides_mode) {
    return vertex_count > 0 && (flags & kNoNegUvIndices) == 0 && sides_mode == kBothSidesTextured;
  }

  static ReadResult<Polygon> read(ByteCursor& cursor);
  // Reads only the two side surfaces and steps over the rest; fails exactly where `read` fails.
  static ReadResult<PolygonSurfaces> read_surfaces(ByteCursor& cursor);
  bool operator==(const Polygon&) const = default;
};

// A polygon set of a graphics object, keyed by the 16-bit polygon id.
using PolygonTable = KeyedTable<std::uint16_t, Polygon>;

}  // namespace vellmar::dat
