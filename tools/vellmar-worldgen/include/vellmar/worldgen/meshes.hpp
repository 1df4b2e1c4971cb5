#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "vellmar/dat/file_type/gfx_obj.hpp"
#include "vellmar/worldgen/prng.hpp"

namespace vellmar::worldgen {

// The outline of a mesh: a body of revolution with this profile (a box is a four-sided one), or
// a rolling slab of ground.
enum class Shape : std::uint8_t { Box, Cylinder, Cone, Dome, Vase, Slab };

// One surface of a mesh and whether it carries texture coordinates.
struct MeshSurface {
  std::uint32_t id = 0;
  bool textured = true;
};

struct MeshSpec {
  std::uint32_t id = 0;
  Shape shape = Shape::Box;
  float width = 1;
  float depth = 1;
  float height = 1;
  std::uint32_t polygon_target = 12;
  // Bottom to top the first three share the height in bands; any further ones are accents
  // scattered over the body.
  std::vector<MeshSurface> surfaces;
  bool collides = false;    // a coarse first polygon set with its tree, for collision
  bool doorway = false;     // the trees split at a portal (a way into a building)
  bool both_sides = false;  // thin things (leaves, banners, cloth) painted on both faces
  std::optional<std::uint32_t> extra_id;
};

// A graphics object: vertex table with texture coordinates, the drawing polygons with their
// tree, and for things that collide a coarse box with its own tree.
dat::GfxObj build_gfx_obj(const MeshSpec& mesh_spec, Prng& rng);

}  // namespace vellmar::worldgen
