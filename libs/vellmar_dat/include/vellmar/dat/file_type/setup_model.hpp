#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "vellmar/common/byte_cursor.hpp"
#include "vellmar/common/math.hpp"
#include "vellmar/dat/graphics.hpp"
#include "vellmar/dat/keyed_table.hpp"

namespace vellmar::dat {

// A named location on a setup: which part, and where on it.
struct LocationType {
  std::uint32_t part_id = 0;
  Frame frame{};

  static ReadResult<LocationType> read(ByteCursor& cursor);
  bool operator==(const LocationType&) const = default;
};

// A collision cylinder.
struct CylSphere {
  Vector3 origin{};
  float radius = 0;
  float height = 0;

  static ReadResult<CylSphere> read(ByteCursor& cursor);
  bool operator==(const CylSphere&) const = default;
};

// A light attached to a setup.
struct LightInfo {
  Frame viewer_space_location{};
  std::uint32_t color = 0;  // 0xAARRGGBB
  float intensity = 0;
  float falloff = 0;
  float cone_angle = 0;

  static ReadResult<LightInfo> read(ByteCursor& cursor);
  bool operator==(const LightInfo&) const = default;
};

// One animation hook of a placement. Its body is kept as stored, padding included, and not
// decoded: nothing here interprets it.
struct AnimationHook {
  static constexpr std::uint32_t kMaxType = 26;

  std::uint32_t hook_type = 0;
  std::uint32_t header_word = 0;
  std::vector<std::uint8_t> payload{};  // body bytes, then the padding up to a multiple of 4

  bool operator==(const AnimationHook&) const = default;
};

// The frame of every part in one placement of a setup, and its animation hooks.
struct PlacementType {
  std::vector<Frame> frames{};  // one per part of the setup
  std::vector<AnimationHook> hooks{};

  // Reads one placement of a setup with `part_count` parts.
  static ReadResult<PlacementType> read(ByteCursor& cursor, std::uint32_t part_count);
  bool operator==(const PlacementType&) const = default;
};

// A model made of several graphics objects (its parts) with their placements, collision shapes
// and lights.
struct SetupModel {
  static constexpr std::uint32_t kHasPartValues = 0x01;
  static constexpr std::uint32_t kHasPartVectors = 0x02;

  std::uint32_t id = 0;
  std::uint32_t flags = 0;
  std::vector<std::uint32_t> parts{};        // graphics-object ids, in stored order
  std::vector<std::uint32_t> part_values{};  // one per part with kHasPartValues, else empty
  std::vector<Vector3> part_vectors{};       // one per part with kHasPartVectors, else empty
  KeyedTable<std::uint32_t, LocationType> locations_a{};
  KeyedTable<std::uint32_t, LocationType> locations_b{};
  KeyedTable<std::uint32_t, PlacementType> placements{};
  std::vector<CylSphere> cyl_spheres{};
  std::vector<Sphere> spheres{};
  std::array<std::uint32_t, 4> scalars{};  // stored bits, not interpreted
  Sphere sphere_a{};
  Sphere sphere_b{};
  KeyedTable<std::uint32_t, LightInfo> lights{};
  std::array<std::optional<std::uint32_t>, 5> trailing_values;  // a stored 0 is absent

  static constexpr std::string_view kRecordName = "SetupModel";
  static ReadResult<SetupModel> unpack(std::span<const std::uint8_t> bytes);
  // Reads on from the cursor's position.
  static ReadResult<SetupModel> unpack(ByteCursor& cursor);
  bool operator==(const SetupModel&) const = default;
};

// The stored size of a hook's body, or nothing for a type past kMaxType. Type 5 has a body of
// variable length and reports its 3-byte minimum.
std::optional<std::size_t> animation_hook_body_size(std::uint32_t hook_type);

}  // namespace vellmar::dat
