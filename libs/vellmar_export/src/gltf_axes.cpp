#include "vellmar/export/gltf_axes.hpp"

#include <cmath>

namespace vellmar::exports {

std::array<float, 3> gltf_vector(const Vector3& game) {
  // Up (game z) becomes y; north (game y) points away from a viewer looking down glTF's -z.
  return {game.x, game.z, -game.y};
}

GltfTransform gltf_transform(const dat::Frame& frame) {
  const Quaternion& q = frame.orientation;
  // A rotation turns with the space: its axis is a direction like any other, its angle stays.
  const std::array<float, 3> axis = gltf_vector(Vector3{q.x, q.y, q.z});
  // In double, where no float's square overflows or goes subnormal: a stored rotation however
  // short or long still comes out unit length.
  const double w = q.w, x = axis[0], y = axis[1], z = axis[2];
  const double length = std::sqrt(w * w + x * x + y * y + z * z);
  GltfTransform transform{.translation = gltf_vector(frame.origin)};
  if (length > 0 && std::isfinite(length)) {
    transform.rotation = {static_cast<float>(x / length), static_cast<float>(y / length),
                          static_cast<float>(z / length), static_cast<float>(w / length)};
  }
  return transform;
}

}  // namespace vellmar::exports
