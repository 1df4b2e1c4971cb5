#include "vellmar/export/gltf_mesh.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace vellmar::exports {
namespace {

enum class Side { Positive, Negative };

// The surface a side names: an index into the object's list, and neither 0 nor out of range.
std::optional<std::uint32_t> side_surface(const dat::GfxObj& gfx, std::int16_t index) {
  if (index < 0 || static_cast<std::size_t>(index) >= gfx.surfaces.size()) return std::nullopt;
  const std::uint32_t surface = gfx.surfaces[static_cast<std::size_t>(index)];
  if (surface == 0) return std::nullopt;
  return surface;
}

Vector3 scaled(const Vector3& v, float factor) {
  return {v.x * factor, v.y * factor, v.z * factor};
}

// The vector at unit length, or nothing when it has no direction. Worked in double: the square
// of any finite float neither overflows nor goes subnormal there, so a stored vector however
// short or long still comes out unit length.
std::optional<Vector3> unit(const Vector3& v) {
  const double x = v.x, y = v.y, z = v.z;
  const double length = std::sqrt(x * x + y * y + z * z);
  if (!(length > 0) || !std::isfinite(length)) return std::nullopt;
  return Vector3{static_cast<float>(x / length), static_cast<float>(y / length),
                 static_cast<float>(z / length)};
}

// The normal of a planar polygon by Newell's method: the corners' order gives its sense.
Vector3 face_normal(const std::vector<const dat::SWVertex*>& corners) {
  Vector3 sum;
  for (std::size_t i = 0; i < corners.size(); ++i) {
    const Vector3& a = corners[i]->origin;
    const Vector3& b = corners[(i + 1) % corners.size()]->origin;
    sum.x += (a.y - b.y) * (a.z + b.z);
    sum.y += (a.z - b.z) * (a.x + b.x);
    sum.z += (a.x - b.x) * (a.y + b.y);
  }
  return unit(sum).value_or(Vector3{0, 0, 1});
}

// A corner's texture coordinates: the pair its index names in its vertex, or (0, 0) when the
// polygon stores no index for it or the vertex has no such pair.
std::array<float, 2> corner_uv(const dat::SWVertex& vertex, const dat::UvIndexList& indices,
                               std::size_t corner) {
  if (corner >= indices.size() || indices[corner] >= vertex.uvs.size()) return {0, 0};
  const dat::Vec2Duv& uv = vertex.uvs[indices[corner]];
  if (!std::isfinite(uv.u) || !std::isfinite(uv.v)) return {0, 0};
  return {uv.u, uv.v};
}

// The polygon's corners in the order the side is drawn, into `corners`; false when one cannot
// be drawn.
bool gather_corners(const dat::GfxObj& gfx, const dat::Polygon& polygon, Side side,
                    std::vector<const dat::SWVertex*>& corners) {
  corners.clear();
  if (polygon.vertex_ids.size() < 3) return false;
  for (const std::uint16_t id : polygon.vertex_ids) {
    const dat::SWVertex* vertex = gfx.vertex_array.vertices.find(id);
    if (vertex == nullptr || !is_finite(vertex->origin)) return false;
    corners.push_back(vertex);
  }
  if (side == Side::Negative) std::reverse(corners.begin(), corners.end());
  return true;
}

// Appends one side as a fan of triangles from its first corner.
void append_fan(GltfPrimitive& primitive, const dat::Polygon& polygon, Side side,
                const std::vector<const dat::SWVertex*>& corners) {
  const bool negative = side == Side::Negative;
  const dat::UvIndexList& uv_indices =
      negative && !polygon.neg_uv_indices.empty() ? polygon.neg_uv_indices : polygon.pos_uv_indices;
  std::optional<Vector3> fallback_normal;  // only for corners without a usable normal
  const auto base = static_cast<std::uint32_t>(primitive.positions.size());
  const std::size_t count = corners.size();
  for (std::size_t i = 0; i < count; ++i) {
    const dat::SWVertex& vertex = *corners[i];
    // Corner i of a reversed side is stored corner count - 1 - i.
    const std::size_t stored = negative ? count - 1 - i : i;
    auto normal = unit(vertex.normal);
    if (normal) {
      normal = scaled(*normal, negative ? -1.0f : 1.0f);
    } else {
      if (!fallback_normal) fallback_normal = face_normal(corners);
      normal = fallback_normal;
    }
    primitive.positions.push_back(gltf_vector(vertex.origin));
    primitive.normals.push_back(gltf_vector(*normal));
    primitive.uvs.push_back(corner_uv(vertex, uv_indices, stored));
  }
  for (std::uint32_t i = 1; i + 1 < count; ++i) {
    primitive.indices.insert(primitive.indices.end(), {base, base + i, base + i + 1});
  }
}

// Calls `visit(side, surface_id)` for every polygon side that names a surface.
template <class Visit>
void for_each_named_side(const dat::GfxObj& gfx, Visit&& visit) {
  // The second polygon set is the object's drawn shape, the one the survey counts.
  for (const auto& [key, polygon] : gfx.polygons) {
    if (const auto surface = side_surface(gfx, polygon.pos_surface))
      visit(polygon, Side::Positive, *surface);
    if (const auto surface = side_surface(gfx, polygon.neg_surface))
      visit(polygon, Side::Negative, *surface);
  }
}

// A small table from surface identifier to a value; an object names a handful of surfaces.
template <class Value>
class BySurface {
 public:
  Value* find(std::uint32_t surface_id) {
    const auto it = std::find(surfaces_.begin(), surfaces_.end(), surface_id);
    return it == surfaces_.end() ? nullptr
                                 : &values_[static_cast<std::size_t>(it - surfaces_.begin())];
  }
  Value& add(std::uint32_t surface_id, Value value) {
    surfaces_.push_back(surface_id);
    values_.push_back(std::move(value));
    return values_.back();
  }
  std::vector<Value> take() && { return std::move(values_); }

 private:
  std::vector<std::uint32_t> surfaces_;
  std::vector<Value> values_;
};

// Primitives by surface, in order of first use, each with room for all its corners.
class PrimitivesBySurface {
 public:
  PrimitivesBySurface(const dat::GfxObj& gfx, const MaterialFor& material_for)
      : material_for_(material_for) {
    // The corners of every side a surface names: its primitive's lists are allocated once.
    for_each_named_side(gfx, [this](const dat::Polygon& polygon, Side, std::uint32_t surface) {
      std::size_t* corners = corners_.find(surface);
      if (corners == nullptr) corners = &corners_.add(surface, 0);
      *corners += polygon.vertex_ids.size();
    });
  }

  GltfPrimitive& of(std::uint32_t surface_id) {
    if (GltfPrimitive* found = primitives_.find(surface_id)) return *found;
    GltfPrimitive primitive;
    primitive.material = material_for_(surface_id);
    const std::size_t corners = *corners_.find(surface_id);
    primitive.positions.reserve(corners);
    primitive.normals.reserve(corners);
    primitive.uvs.reserve(corners);
    primitive.indices.reserve(3 * corners);
    return primitives_.add(surface_id, std::move(primitive));
  }

  std::vector<GltfPrimitive> take() && { return std::move(primitives_).take(); }

 private:
  const MaterialFor& material_for_;
  BySurface<std::size_t> corners_;
  BySurface<GltfPrimitive> primitives_;
};

}  // namespace

bool is_finite(const Vector3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

GfxTriangles gfx_triangles(const dat::GfxObj& gfx, const MaterialFor& material_for) {
  PrimitivesBySurface primitives(gfx, material_for);
  std::uint64_t undrawable = 0;
  std::vector<const dat::SWVertex*> corners;
  for_each_named_side(gfx, [&](const dat::Polygon& polygon, Side side, std::uint32_t surface) {
    if (gather_corners(gfx, polygon, side, corners)) {
      append_fan(primitives.of(surface), polygon, side, corners);
    } else {
      ++undrawable;
    }
  });
  return GfxTriangles{.primitives = std::move(primitives).take(), .undrawable_sides = undrawable};
}

}  // namespace vellmar::exports
