#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "vellmar/export/gltf_scene.hpp"
#include "vellmar/dat/file_type/gfx_obj.hpp"

// The triangles of one graphics object. Each polygon side that names a surface is drawn as a
// fan, as the survey counts it: the positive side with the stored winding and its texture
// coordinates, the negative side with the winding reversed and its own coordinates where the
// polygon stores them (else the positive side's).
namespace vellmar::exports {

struct GfxTriangles {
  std::vector<GltfPrimitive> primitives;  // one per surface named, in order of first use
  // Sides that name a surface but cannot be drawn: fewer than three corners, a corner that is
  // not in the vertex table, or one at no finite place.
  std::uint64_t undrawable_sides = 0;
};

// The material index of a surface, made on first use.
using MaterialFor = std::function<std::size_t(std::uint32_t surface_id)>;

GfxTriangles gfx_triangles(const dat::GfxObj& gfx, const MaterialFor& material_for);

// Whether a place or direction has every coordinate finite: nothing else can be drawn.
bool is_finite(const Vector3& v);

}  // namespace vellmar::exports
