// A graphics object from any bytes drawn as glTF triangles and written as a .glb: every side the
// survey counts is drawn or counted as undrawable, every index names a vertex of its primitive,
// every number is finite, every normal unit length, and the file's framing holds.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <nlohmann/json.hpp>

#include "fuzz_input.hpp"
#include "vellmar/export/gltf_mesh.hpp"
#include "vellmar/export/gltf_scene.hpp"
#include "vellmar/dat/file_type/gfx_obj.hpp"
#include "vellmar/survey/counting.hpp"

namespace {

using vellmar::fuzz::require;
namespace tool = vellmar::exports;

template <std::size_t N>
bool all_finite(const std::array<float, N>& values) {
  for (const float value : values) {
    if (!std::isfinite(value)) return false;
  }
  return true;
}

// The sides drawn, by the rule that a fan of n corners has n vertices and n - 2 triangles.
std::uint64_t check_primitive(const tool::GltfPrimitive& primitive) {
  const std::size_t vertices = primitive.positions.size();
  require(primitive.normals.size() == vertices && primitive.uvs.size() == vertices);
  require(primitive.indices.size() % 3 == 0);
  for (const std::uint32_t index : primitive.indices)
    require(index < vertices);
  for (std::size_t i = 0; i < vertices; ++i) {
    require(all_finite(primitive.positions[i]) && all_finite(primitive.uvs[i]));
    const auto& n = primitive.normals[i];
    require(all_finite(n) && std::fabs(n[0] * n[0] + n[1] * n[1] + n[2] * n[2] - 1) < 1e-3f);
  }
  const std::size_t triangles = primitive.indices.size() / 3;
  require(vertices >= triangles && (vertices - triangles) % 2 == 0);
  return (vertices - triangles) / 2;
}

void check_glb(const tool::GltfScene& scene) {
  const auto encoded = tool::encode_glb(scene);
  require(encoded.has_value());
  const std::vector<std::uint8_t>& glb = *encoded;
  require(glb.size() >= 20 && glb.size() % 4 == 0);
  std::uint32_t total = 0;
  std::uint32_t json_length = 0;
  std::memcpy(&total, glb.data() + 8, 4);
  std::memcpy(&json_length, glb.data() + 12, 4);
  require(total == glb.size() && 20 + std::size_t{json_length} <= glb.size());
  const auto json = nlohmann::json::parse(glb.begin() + 20, glb.begin() + 20 + json_length,
                                          nullptr, false);
  require(!json.is_discarded());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vellmar::ByteCursor cursor({data, size});
  const auto gfx = vellmar::dat::GfxObj::unpack(cursor);
  if (!gfx) return 0;
  tool::GltfScene scene;
  const auto triangles = tool::gfx_triangles(*gfx, [&scene](std::uint32_t surface_id) {
    scene.materials.push_back(tool::GltfMaterial{.surface_id = surface_id});
    return scene.materials.size() - 1;
  });
  std::uint64_t drawn = 0;
  for (const auto& primitive : triangles.primitives) {
    require(primitive.material < scene.materials.size());
    drawn += check_primitive(primitive);
  }
  vellmar::survey::CountMap counts;
  vellmar::survey::add_polygon_refs(*gfx, counts);
  std::uint64_t counted = 0;
  for (const auto& [surface, count] : counts)
    counted += count;
  require(drawn + triangles.undrawable_sides == counted);

  if (!triangles.primitives.empty()) {
    scene.meshes.push_back(tool::GltfMesh{.name = "mesh", .primitives = triangles.primitives});
    scene.nodes.push_back(tool::GltfNode{.name = "node", .mesh = 0});
    scene.roots.push_back(0);
  }
  check_glb(scene);
  return 0;
}
