// The triangles of one graphics object: every normal the export writes is unit length, whatever
// the stored one is.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vellmar/export/gltf_mesh.hpp"

namespace vellmar::test {
namespace {

// A right triangle in the z = 0 plane, its legs `size` long, whose corners all carry `normal`.
dat::GfxObj triangle_with_normal(Vector3 normal, float size) {
  dat::GfxObj gfx;
  gfx.flags = dat::GfxObj::kHasPolygons;
  gfx.surfaces = {0x08000001};
  gfx.vertex_array.vertex_type = dat::CVertexArray::kStoredVertices;
  const Vector3 corners[] = {{0, 0, 0}, {size, 0, 0}, {0, size, 0}};
  for (std::uint16_t id = 0; id < 3; ++id) {
    dat::SWVertex vertex;
    vertex.origin = corners[id];
    vertex.normal = normal;
    gfx.vertex_array.vertices.insert_or_assign(id, vertex);
  }
  dat::Polygon polygon;
  polygon.vertex_count = 3;
  polygon.pos_surface = 0;
  polygon.neg_surface = 0;
  polygon.sides_mode = dat::Polygon::kBothSidesTextured;
  polygon.vertex_ids = {0, 1, 2};
  gfx.polygons = {{0, polygon}};
  return gfx;
}

TEST(GltfMesh, EveryNormalComesOutUnitLengthWhateverIsStored) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  constexpr float kDenormal = std::numeric_limits<float>::denorm_min() * 3;
  const struct {
    const char* what;
    Vector3 stored;
    float size = 1;
  } cases[] = {
      {"ordinary, not unit length", {0, 0, 2}},
      {"so small its square is zero", {1e-30f, 0, 0}},
      {"so small its square is subnormal", {1e-22f, 0, 0}},
      {"subnormal", {kDenormal, kDenormal, 0}},
      {"so small one over its length is infinite", {1e-39f, 0, 0}},
      {"so large its square is infinite", {3e38f, 3e38f, 0}},
      {"infinite", {kInf, 0, 0}},
      {"not a number", {std::nanf(""), 0, 1}},
      // No direction stored: the face's own normal, from corners however near or far apart.
      {"zero", {0, 0, 0}},
      {"zero, on a tiny face", {0, 0, 0}, 1e-11f},
      {"zero, on a face too small to have a direction", {0, 0, 0}, 1e-30f},
      {"zero, on a huge face", {0, 0, 0}, 1e30f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto triangles =
        exports::gfx_triangles(triangle_with_normal(c.stored, c.size), [](std::uint32_t) { return 0; });
    ASSERT_EQ(triangles.primitives.size(), 1u);
    const auto& normals = triangles.primitives[0].normals;
    ASSERT_EQ(normals.size(), 6u);  // both sides
    for (const auto& n : normals) {
      ASSERT_TRUE(std::isfinite(n[0]) && std::isfinite(n[1]) && std::isfinite(n[2]));
      EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0f, 1e-5f);
    }
  }
}

}  // namespace
}  // namespace vellmar::test
