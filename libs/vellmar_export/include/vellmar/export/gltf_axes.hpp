#pragma once

#include <array>

#include "vellmar/common/math.hpp"
#include "vellmar/dat/graphics.hpp"

// The game's space in glTF's. The game measures in metres with z up (x east, y north); glTF
// measures in metres with y up. Turning the world a quarter turn about x maps one onto the
// other without mirroring it, so windings and orientations keep their sense. Every point,
// normal and frame of an export goes through here.
namespace vellmar::exports {

// A glTF node's translation and rotation (x, y, z, w: the scalar last).
struct GltfTransform {
  std::array<float, 3> translation{};
  std::array<float, 4> rotation{0, 0, 0, 1};

  bool operator==(const GltfTransform&) const = default;
};

// A point or direction of the game's space in glTF's axes.
std::array<float, 3> gltf_vector(const Vector3& game);

// Where a frame of the game (origin, then orientation stored w x y z) puts a node. The rotation
// is normalised, since glTF takes only unit quaternions; one of zero length is no rotation.
GltfTransform gltf_transform(const dat::Frame& frame);

}  // namespace vellmar::exports
