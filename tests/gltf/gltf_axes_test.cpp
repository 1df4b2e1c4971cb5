// The one place where the game's z-up space becomes glTF's y-up space.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "vellmar/export/gltf_axes.hpp"

namespace vellmar::test {
namespace {

using exports::gltf_transform;
using exports::gltf_vector;

constexpr float kTolerance = 1e-5f;

// `v` turned by the unit quaternion (w; x, y, z).
std::array<float, 3> rotated(float w, std::array<float, 3> u, std::array<float, 3> v) {
  const auto cross = [](std::array<float, 3> a, std::array<float, 3> b) {
    return std::array<float, 3>{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                                a[0] * b[1] - a[1] * b[0]};
  };
  const auto t = cross(u, v);
  const auto ut = cross(u, t);
  return {v[0] + 2 * (w * t[0] + ut[0]), v[1] + 2 * (w * t[1] + ut[1]),
          v[2] + 2 * (w * t[2] + ut[2])};
}

void expect_near(std::span<const float> actual, std::span<const float> expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i)
    EXPECT_NEAR(actual[i], expected[i], kTolerance) << "component " << i;
}

TEST(GltfAxes, AKnownFrameBecomesTheSamePlaceAndTurnInGltf) {
  // Three metres up at (1, 2), facing a quarter turn to the left about the vertical.
  const float half = std::sqrt(0.5f);
  const dat::Frame frame{.origin = {1, 2, 3}, .orientation = {half, 0, 0, half}};
  const auto transform = gltf_transform(frame);
  expect_near(transform.translation, std::array<float, 3>{1, 3, -2});
  // glTF stores x y z w, and its vertical is y.
  expect_near(transform.rotation, std::array<float, 4>{0, half, 0, half});
  // East turned a quarter to the left is north, which glTF calls -z.
  expect_near(rotated(transform.rotation[3],
                      {transform.rotation[0], transform.rotation[1], transform.rotation[2]},
                      gltf_vector({1, 0, 0})),
              std::array<float, 3>{0, 0, -1});
}

TEST(GltfAxes, TurningThenConvertingEqualsConvertingThenTurning) {
  const std::array<dat::Frame, 4> frames = {
      dat::Frame{.origin = {0, 0, 0}, .orientation = {1, 0, 0, 0}},
      dat::Frame{.origin = {-4, 7, 0.5f}, .orientation = {0.5f, 0.5f, 0.5f, 0.5f}},
      dat::Frame{.origin = {100, 50, -2}, .orientation = {0.8f, 0, 0.6f, 0}},
      dat::Frame{.origin = {3, 2, 1}, .orientation = {0.1f, -0.7f, 0.1f, 0.7f}},
  };
  const std::array<Vector3, 3> directions = {Vector3{1, 0, 0}, Vector3{0, 1, 0},
                                             Vector3{0.3f, -2, 5}};
  for (const dat::Frame& frame : frames) {
    const Quaternion& q = frame.orientation;
    const float length = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    const auto transform = gltf_transform(frame);
    for (const Vector3& v : directions) {
      const auto in_game =
          rotated(q.w / length, {q.x / length, q.y / length, q.z / length}, {v.x, v.y, v.z});
      expect_near(rotated(transform.rotation[3],
                          {transform.rotation[0], transform.rotation[1], transform.rotation[2]},
                          gltf_vector(v)),
                  gltf_vector({in_game[0], in_game[1], in_game[2]}));
    }
  }
}

TEST(GltfAxes, RotationsComeOutUnitLengthAndNoRotationWhenTheStoredOneHasNoLength) {
  const auto scaled = gltf_transform({.origin = {}, .orientation = {2, 0, 0, 0}});
  expect_near(scaled.rotation, std::array<float, 4>{0, 0, 0, 1});
  // Stored so short or so long that its square in float would be subnormal or infinite.
  const auto tiny = gltf_transform({.origin = {}, .orientation = {1e-22f, 0, 0, 1e-22f}});
  expect_near(tiny.rotation, std::array<float, 4>{0, std::sqrt(0.5f), 0, std::sqrt(0.5f)});
  const auto huge = gltf_transform({.origin = {}, .orientation = {3e38f, 0, 0, 0}});
  expect_near(huge.rotation, std::array<float, 4>{0, 0, 0, 1});
  const auto zero = gltf_transform({.origin = {}, .orientation = {0, 0, 0, 0}});
  EXPECT_EQ(zero.rotation, (std::array<float, 4>{0, 0, 0, 1}));
  const auto not_a_number = gltf_transform({.origin = {}, .orientation = {NAN, 0, 0, 0}});
  EXPECT_EQ(not_a_number.rotation, (std::array<float, 4>{0, 0, 0, 1}));
}

}  // namespace
}  // namespace vellmar::test
