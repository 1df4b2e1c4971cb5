#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "vellmar/common/byte_cursor.hpp"
#include "vellmar/common/math.hpp"
#include "vellmar/dat/graphics.hpp"
#include "vellmar/dat/physics.hpp"

namespace vellmar::dat {

// A graphics object: one mesh, its surface list, its vertex table and up to two polygon sets,
// each followed by its BSP tree.
struct GfxObj {
  static constexpr std::uint32_t kHasFirstSet = 0x01;  // first polygon set and its tree
  static constexpr std::uint32_t kHasPolygons = 0x02;  // second polygon set and its tree
  static constexpr std::uint32_t kHasExtraId = 0x08;

  std::uint32_t id = 0;
  std::uint32_t flags = 0;
  std::vector<std::uint32_t> surfaces{};  // surface ids; polygons index into this list
  CVertexArray vertex_array{};
  PolygonTable first_polygons{};       // empty without kHasFirstSet
  std::optional<BspNode> first_bsp{};  // a first-set tree
  Vector3 center{};
  PolygonTable polygons{};              // the second set; empty without kHasPolygons
  std::optional<BspNode> second_bsp{};  // a second-set tree
  std::optional<std::uint32_t> extra_id{};

  static constexpr std::string_view kRecordName = "GfxObj";
  static ReadResult<GfxObj> unpack(std::span<const std::uint8_t> bytes);
  // Reads on from the cursor's position.
  static ReadResult<GfxObj> unpack(ByteCursor& cursor);
  bool operator==(const GfxObj&) const = default;
};

// What a graphics object says about its surfaces: the surface list and the two side surfaces of
// each polygon of the second set, keyed like `GfxObj::polygons`. Read from the same stored
// layout, it succeeds exactly when GfxObj::unpack succeeds on the same bytes (failing with the
// cause alone, without frames), but steps over the vertex table, the first set and both trees
// without building them: counting surface references needs nothing more, and building the rest
// is most of the cost of decoding an object.
struct GfxObjSurfaces {
  std::vector<std::uint32_t> surfaces{};
  KeyedTable<std::uint16_t, PolygonSurfaces> polygons{};

  // What it reads is a graphics object, and messages name it so.
  static constexpr std::string_view kRecordName = GfxObj::kRecordName;
  static ReadResult<GfxObjSurfaces> unpack(std::span<const std::uint8_t> bytes);
  // Reads on from the cursor's position.
  static ReadResult<GfxObjSurfaces> unpack(ByteCursor& cursor);
  bool operator==(const GfxObjSurfaces&) const = default;
};

}  // namespace vellmar::dat
