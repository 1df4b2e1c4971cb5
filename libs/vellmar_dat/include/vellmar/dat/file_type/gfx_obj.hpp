#pragma once

#include <cstdint>
#include <optional>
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

  static ReadResult<GfxObj> unpack(ByteCursor& cursor);
  bool operator==(const GfxObj&) const = default;
};

}  // namespace vellmar::dat
