#include "gltf_axes.hpp"

#include <cmath>

namespace vellmar::dat_tool {

std::array<float, 3> gltf_vector(const Vector3& game) {
  // Up (game z) becomes y; north (game y) points away from a viewer looking down glTF's -z.
  return {game.x, game.z, -game.y};
}

GltfTransform gltf_transform(const dat::Frame& frame) {
  const Quaternion& q = frame.orientation;
  // A rotation turns with the space: its axis is a direction like any other, its angle stays.
  const std::array<float, 3> axis = gltf_vector(Vector3{q.x, q.y, q.z});
  const float length = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
  GltfTransform transform{.translation = gltf_vector(frame.origin)};
  if (length > 0 && std::isfinite(length)) {
    transform.rotation = {axis[0] / length, axis[1] / length, axis[2] / length, q.w / length};
  }
  return transform;
}

}  // namespace vellmar::dat_tool
