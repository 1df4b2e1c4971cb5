/*
 * Turns a MeshSpec into a dat::GfxObj. MeshMaker emits keyed vertices and polygons, either as a
 * surface of revolution (a box is a four-sided one) or as a noise-raised grid of triangles, and
 * records each polygon's centroid and bounds as a PolyPlace. For colliding meshes, build_gfx_obj
 * adds a bounding-box mesh and partitions it with a physics TreeBuilder; it always partitions the
 * drawing polygons with a drawing TreeBuilder. Both trees split sorted polygons at their median
 * along the axis where centroids spread widest. The maker and the drawing tree draw from one Prng
 * in that order, so a seed fixes the whole object.
 */
#include "vellmar/worldgen/meshes.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <utility>

#include "vellmar/worldgen/det_math.hpp"

namespace vellmar::worldgen {

namespace {

using dat::BspNode;
using dat::Polygon;
using dat::SWVertex;

// Axis-aligned box that starts inverted (lo huge, hi very negative), so the first point added sets
// both corners; an untouched Bounds is not a usable box.
struct Bounds {
  Vector3 lo{1e30f, 1e30f, 1e30f};
  Vector3 hi{-1e30f, -1e30f, -1e30f};

  void add(const Vector3& p) {
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  }
  void add(const Bounds& b) {
    add(b.lo);
    add(b.hi);
  }
  Vector3 centre() const { return {(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2}; }
  // Centred on the box with half its diagonal as radius, so it encloses the whole box; a 2 × 2 × 1
  // box gives radius 1.5.
  Sphere sphere() const {
    const float dx = hi.x - lo.x;
    const float dy = hi.y - lo.y;
    const float dz = hi.z - lo.z;
    return {centre(), std::sqrt(dx * dx + dy * dy + dz * dz) / 2};
  }
};

// Reads x for 0, y for 1, and z for any other value.
float axis_of(const Vector3& v, int axis) {
  return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}

// What the tree builder needs of a polygon.
struct PolyPlace {
  // The polygon's key in its own table, which is what the tree nodes and leaves store.
  std::uint16_t id = 0;
  Vector3 centroid;
  Bounds bounds;
};

// Builds one BSP tree of either kind from a span of PolyPlaces and reorders that span in place as
// it sorts. Leaf indices count up from 0 for each builder.
class TreeBuilder {
 public:
  TreeBuilder(std::uint8_t kind, Prng& rng) : kind_(kind), rng_(rng) {}

  BspNode build(std::span<PolyPlace> polys, bool portal_at_root,
                std::span<const std::uint16_t> doorway_polys) {
    // Without a root portal, or with fewer than two polygons, the tree is an ordinary node at
    // depth 0.
    if (!portal_at_root || polys.size() < 2) return node(polys, 0);
    const int axis = split_axis(polys);
    sort_along(polys, axis);
    const std::size_t middle = polys.size() / 2;
    dat::BspPortal portal;
    portal.plane = plane_between(polys, middle, axis);
    // The upper half goes to the positive side: the normal points along +axis and the plane passes
    // between the two middle centroids, so larger coordinates lie in front. Seven polygons give
    // middle 3, so 4 go positive and 3 negative.
    portal.pos_node = std::make_unique<BspNode>(node(polys.subspan(middle), 1));
    portal.neg_node = std::make_unique<BspNode>(node(polys.first(middle), 1));
    // Only drawing trees fill the portal; each doorway polygon is tagged with its position in
    // doorway_polys.
    if (kind_ == dat::bsp_kind::kSecondSet) {
      portal.bounding_sphere = bounds_of(polys).sphere();
      for (std::size_t i = 0; i < doorway_polys.size(); ++i) {
        portal.polygon_ids.push_back(doorway_polys[i]);
        portal.portals.push_back(dat::PortalPoly{.portal_index = static_cast<std::uint16_t>(i),
                                                 .poly_id = doorway_polys[i]});
      }
    }
    return BspNode{std::move(portal)};
  }

 private:
  static constexpr std::size_t kLeafPolygons = 6;      // a physics leaf's polygons
  static constexpr std::size_t kSplitterPolygons = 4;  // polygons a drawing node keeps

  BspNode node(std::span<PolyPlace> polys, int depth) {
    // Physics trees (first set) split evenly down to small leaves, while drawing trees keep
    // polygons at the splits; each is built below.
    if (kind_ == dat::bsp_kind::kFirstSet) return collision_node(polys, depth);
    return drawing_node(polys, depth);
  }

  BspNode leaf(std::span<const PolyPlace> polys) {
    dat::BspLeaf leaf;
    // Numbered in creation order, empty leaves included; subtrees build their positive side before
    // their negative side.
    leaf.leaf_index = next_leaf_++;
    if (kind_ == dat::bsp_kind::kFirstSet) {
      leaf.leaf_word = polys.empty() ? 0 : 1;  // solid when it holds polygons
      // An empty leaf gets a zero-size box from bounds_of, so its sphere has radius 0 at the
      // origin.
      leaf.bounding_sphere = bounds_of(polys).sphere();
      for (const PolyPlace& p : polys)
        leaf.polygon_ids.push_back(p.id);
    }
    return BspNode{std::move(leaf)};
  }

  // Physics trees keep their polygons in the leaves and only a sphere at each split.
  BspNode collision_node(std::span<PolyPlace> polys, int depth) {
    // Stops at six polygons or fewer, or past depth 24. The six-face collision box becomes one
    // leaf, or two leaves of three under a root portal.
    if (polys.size() <= kLeafPolygons || depth > 24) return leaf(polys);
    const int axis = split_axis(polys);
    sort_along(polys, axis);
    const std::size_t middle = polys.size() / 2;
    dat::InternalNode inner;
    inner.node_type = {'B', 'P', 'I', 'N'};
    inner.plane = plane_between(polys, middle, axis);
    inner.pos_node = std::make_unique<BspNode>(collision_node(polys.subspan(middle), depth + 1));
    inner.neg_node = std::make_unique<BspNode>(collision_node(polys.first(middle), depth + 1));
    inner.bounding_sphere = bounds_of(polys).sphere();
    return BspNode{std::move(inner)};
  }

  // Drawing trees keep the polygons that lie on each splitting plane at that node; the regions
  // in front of and behind it are subtrees or empty leaves, and a side without any is left out.
  BspNode drawing_node(std::span<PolyPlace> polys, int depth) {
    if (polys.empty()) return leaf(polys);
    const int axis = split_axis(polys);
    sort_along(polys, axis);
    // Keeps up to four polygons around the median and hands the rest to the two sides. With 10
    // polygons it keeps indices 3 to 6, leaves 0 to 2 behind and 7 to 9 in front, and puts the
    // plane between centroids 4 and 5. With one polygon, the plane passes through that polygon's
    // own centroid.
    const std::size_t keep = std::min(kSplitterPolygons, polys.size());
    const std::size_t first_kept = (polys.size() - keep) / 2;
    dat::InternalNode inner;
    inner.plane = plane_between(polys, first_kept + keep / 2, axis);
    for (std::size_t i = first_kept; i < first_kept + keep; ++i)
      inner.polygon_ids.push_back(polys[i].id);
    const auto behind = polys.first(first_kept);
    const auto in_front = polys.subspan(first_kept + keep);
    // Past depth 40 no more subtrees are built, which bounds the recursion.
    const bool deep = depth > 40;
    if (!in_front.empty() && !deep) {
      inner.pos_node = std::make_unique<BspNode>(drawing_node(in_front, depth + 1));
    } else if (rng_.chance(0.5)) {
      inner.pos_node = std::make_unique<BspNode>(leaf({}));
    }
    if (!behind.empty() && !deep) {
      inner.neg_node = std::make_unique<BspNode>(drawing_node(behind, depth + 1));
    } else if (!inner.pos_node || rng_.chance(0.5)) {
      inner.neg_node = std::make_unique<BspNode>(leaf({}));
    }
    const bool alt = rng_.chance(0.5);  // both spellings of each tag occur
    // The tag records which children exist: both, only positive, or only negative in the last
    // branch, each in one of two spellings.
    if (inner.pos_node && inner.neg_node) {
      inner.node_type = alt ? std::array{'B', 'P', 'n', 'N'} : std::array{'B', 'P', 'I', 'N'};
    } else if (inner.pos_node) {
      inner.node_type = alt ? std::array{'B', 'P', 'n', 'n'} : std::array{'B', 'P', 'I', 'n'};
    } else {
      inner.node_type = alt ? std::array{'B', 'p', 'n', 'N'} : std::array{'B', 'p', 'I', 'N'};
    }
    // polys is still the whole span here, so the sphere covers the kept polygons and both sides.
    inner.bounding_sphere = bounds_of(polys).sphere();
    return BspNode{std::move(inner)};
  }

  static Bounds bounds_of(std::span<const PolyPlace> polys) {
    Bounds b;
    for (const PolyPlace& p : polys)
      b.add(p.bounds);
    // An empty span gives a zero-size box at the origin instead of the inverted starting box.
    if (polys.empty()) b = Bounds{{0, 0, 0}, {0, 0, 0}};
    return b;
  }

  static int split_axis(std::span<const PolyPlace> polys) {
    Bounds b;
    for (const PolyPlace& p : polys)
      b.add(p.centroid);
    const float dx = b.hi.x - b.lo.x;
    const float dy = b.hi.y - b.lo.y;
    const float dz = b.hi.z - b.lo.z;
    // The longest centroid extent wins and ties prefer x, then y; extents 3, 3, 1 pick x.
    return dx >= dy && dx >= dz ? 0 : dy >= dz ? 1 : 2;
  }

  // A total order (position, then id), so the tree does not depend on the sort's algorithm.
  static void sort_along(std::span<PolyPlace> polys, int axis) {
    std::sort(polys.begin(), polys.end(), [axis](const PolyPlace& a, const PolyPlace& b) {
      const float pa = axis_of(a.centroid, axis);
      const float pb = axis_of(b.centroid, axis);
      return pa != pb ? pa < pb : a.id < b.id;
    });
  }

  static Plane plane_between(std::span<const PolyPlace> polys, std::size_t at, int axis) {
    // The plane has a unit normal along axis and offset -(lo + hi) / 2, so it lies midway between
    // the centroids at at - 1 and at. x centroids 2 and 4 give d -3, the plane x = 3; an at of 0
    // uses polys[0] for both.
    const float lo = axis_of(polys[at > 0 ? at - 1 : 0].centroid, axis);
    const float hi = axis_of(polys[at].centroid, axis);
    const Vector3 normal{axis == 0 ? 1.0f : 0.0f, axis == 1 ? 1.0f : 0.0f, axis == 2 ? 1.0f : 0.0f};
    return {normal, -(lo + hi) / 2};
  }

  // Compared with the first-set kind to choose physics nodes; any other value builds drawing
  // nodes.
  std::uint8_t kind_;
  Prng& rng_;
  std::uint32_t next_leaf_ = 0;
};

double profile(Shape shape, double t) {
  // Radius factor over height t in [0, 1]: a cone narrows to 0.03 of its base at the top, a dome
  // follows a quarter circle down to 0, and a vase swings between 0.35 and 0.95; every other shape
  // keeps 1.
  switch (shape) {
    case Shape::Cone:
      return 1 - 0.97 * t;
    case Shape::Dome:
      return std::sqrt(std::max(0.0, 1 - t * t));
    case Shape::Vase:
      return 0.65 + 0.3 * det_sin(2 * kPi * t * 0.9);
    default:
      return 1;
  }
}

// One mesh's output. The vertices and polygons are paired with keys equal to their positions,
// places follow polygon order, doorway holds up to four polygon ids, and bounds covers every
// vertex added through add_vertex.
struct MeshBuild {
  std::vector<std::pair<std::uint16_t, SWVertex>> vertices;
  std::vector<std::pair<std::uint16_t, Polygon>> polygons;
  std::vector<PolyPlace> places;
  std::vector<std::uint16_t> doorway;
  Bounds bounds;
};

class MeshMaker {
 public:
  MeshMaker(const MeshSpec& mesh_spec, Prng& rng) : spec_(mesh_spec), rng_(rng) {
    // Both draws happen before any geometry, so they lead the mesh's Prng sequence.
    two_uv_sets_ = rng.chance(0.1);
    uv_repeat_ = static_cast<float>(rng.between(1, 4));
  }

  MeshBuild make() {
    if (spec_.shape == Shape::Slab) {
      make_slab();
    } else {
      make_lathe();
    }
    // out_ is moved out, so only the first call to make returns the full mesh.
    return std::move(out_);
  }

 private:
  std::uint16_t add_vertex(Vector3 origin, Vector3 normal, float u, float v) {
    // The key is the vertex's position in the list.
    const auto id = static_cast<std::uint16_t>(out_.vertices.size());
    SWVertex vertex{.num_uvs = 1,
                    .origin = origin,
                    .normal = normal,
                    .uvs = {{u * uv_repeat_, v * uv_repeat_}}};
    if (two_uv_sets_) {
      vertex.num_uvs = 2;
      vertex.uvs.push_back({u, v});  // an unrepeated second set, as for light maps
    }
    out_.bounds.add(origin);
    out_.vertices.emplace_back(id, std::move(vertex));
    return id;
  }

  // Which of the mesh's surfaces a polygon at height t (0 bottom, 1 top) wears.
  std::int16_t surface_at(double t) {
    // Each accent surface past the first three gets an 8% chance, in order, and the first hit
    // wins. Otherwise up to three surfaces are banded by height. With 3 surfaces, t 0.5 gives band
    // 1 and t 1 is clamped to band 2; with one surface every polygon gets 0.
    const std::size_t count = spec_.surfaces.size();
    if (count > 3) {
      for (std::size_t accent = 3; accent < count; ++accent) {
        if (rng_.chance(0.08)) return static_cast<std::int16_t>(accent);
      }
    }
    const std::size_t bands = std::min<std::size_t>(count, 3);
    const auto band = std::min(bands - 1, static_cast<std::size_t>(t * static_cast<double>(bands)));
    return static_cast<std::int16_t>(band);
  }

  void add_polygon(std::vector<std::uint16_t> vertex_ids, double height_t) {
    // The polygon's index is its key, and the same key goes into its PolyPlace and any doorway
    // entry.
    const auto key = static_cast<std::uint16_t>(out_.polygons.size());
    const std::int16_t surface = surface_at(height_t);
    const bool textured = spec_.surfaces[static_cast<std::size_t>(surface)].textured;
    Polygon polygon;
    polygon.vertex_count = static_cast<std::uint8_t>(vertex_ids.size());
    // Untextured surfaces carry no UV indices on either side. Where the flags let a list be
    // stored, it is filled with zeros, one per vertex.
    polygon.flags = textured ? 0 : Polygon::kNoPosUvIndices;
    polygon.pos_surface = surface;
    if (spec_.both_sides) {
      polygon.sides_mode = Polygon::kBothSidesTextured;
      polygon.neg_surface = surface;
    } else {
      // Single-sided polygons make two more draws, so the rest of the Prng sequence depends on
      // both_sides.
      polygon.sides_mode = rng_.chance(0.1) ? 1 : 0;
      // Single-sided faces mostly name no back surface; older art names the first one.
      polygon.neg_surface = rng_.chance(0.2) ? 0 : -1;
    }
    if (!textured) polygon.flags |= Polygon::kNoNegUvIndices;
    polygon.vertex_ids = std::move(vertex_ids);
    if (polygon.stores_pos_uv_indices()) polygon.pos_uv_indices.assign(polygon.vertex_count, 0);
    if (polygon.stores_neg_uv_indices()) polygon.neg_uv_indices.assign(polygon.vertex_count, 0);

    PolyPlace place;
    place.id = key;
    Vector3 sum{0, 0, 0};
    for (const std::uint16_t v : polygon.vertex_ids) {
      const Vector3& p = out_.vertices[v].second.origin;
      place.bounds.add(p);
      sum = {sum.x + p.x, sum.y + p.y, sum.z + p.z};
    }
    const auto n = static_cast<float>(polygon.vertex_ids.size());
    // The centroid is the plain mean of the vertex positions, which the tree builders sort and
    // split on.
    place.centroid = {sum.x / n, sum.y / n, sum.z / n};
    out_.places.push_back(place);
    // Doorway polygons are the first four that wear the spec's last surface.
    if (spec_.doorway && surface == static_cast<std::int16_t>(spec_.surfaces.size() - 1) &&
        out_.doorway.size() < 4) {
      out_.doorway.push_back(key);
    }
    out_.polygons.emplace_back(key, std::move(polygon));
  }

  void make_lathe() {
    const bool box = spec_.shape == Shape::Box;
    const std::uint32_t target = std::max<std::uint32_t>(spec_.polygon_target, 6);
    // A box always has 4 segments; other shapes use √target × 1.3, clamped to 5–64. Rings round
    // up, so the total is at least the target. Target 100 with a top cap gives 13 segments and
    // ceil(98 / 13) = 8 rings, for 8 × 13 + 2 = 106 polygons.
    std::uint32_t segments =
        box ? 4
            : std::clamp<std::uint32_t>(static_cast<std::uint32_t>(std::sqrt(target) * 1.3), 5, 64);
    // Cones and domes get only the bottom cap.
    const bool top_cap = spec_.shape != Shape::Cone && spec_.shape != Shape::Dome;
    const std::uint32_t caps = 1 + (top_cap ? 1 : 0);
    const std::uint32_t rings =
        std::max<std::uint32_t>(1, (target - std::min(target, caps) + segments - 1) / segments);
    // A box is a four-sided lathe turned 45 degrees with its radius scaled by √2, so its corners
    // land at (±width/2, ±depth/2), since cos 45° × √2 = 1.
    const double turn = box ? kPi / 4 : 0;
    std::vector<std::uint16_t> grid;
    for (std::uint32_t ring = 0; ring <= rings; ++ring) {
      const double t = static_cast<double>(ring) / rings;
      const double r = profile(spec_.shape, t);
      // There are segments + 1 columns: the last repeats the first position with u = 1, so the
      // texture wraps without reusing u = 0.
      for (std::uint32_t seg = 0; seg <= segments; ++seg) {
        const double angle = turn + 2 * kPi * seg / segments;
        const double c = det_cos(angle);
        const double s = det_sin(angle);
        const float scale = box ? static_cast<float>(std::sqrt(2.0)) : 1.0f;
        const Vector3 origin{static_cast<float>(c * r * spec_.width / 2) * scale,
                             static_cast<float>(s * r * spec_.depth / 2) * scale,
                             static_cast<float>(t * spec_.height)};
        // Normals point straight out from the axis with no vertical part, whatever the shape.
        grid.push_back(add_vertex(origin, {static_cast<float>(c), static_cast<float>(s), 0},
                                  static_cast<float>(seg) / segments, static_cast<float>(t)));
      }
    }
    const auto at = [&](std::uint32_t ring, std::uint32_t seg) {
      return grid[ring * (segments + 1) + seg];
    };
    for (std::uint32_t ring = 0; ring < rings; ++ring) {
      // Each band of quads picks its surface at its mid-height; with 8 rings, ring 0 uses t
      // 0.0625.
      const double t = (ring + 0.5) / rings;
      for (std::uint32_t seg = 0; seg < segments; ++seg) {
        add_polygon({at(ring, seg), at(ring, seg + 1), at(ring + 1, seg + 1), at(ring + 1, seg)},
                    t);
      }
    }
    std::vector<std::uint16_t> bottom;
    // The bottom cap lists ring 0 in reverse order, opposite to the top cap, so the two caps wind
    // in opposite directions; both skip the repeated seam column.
    for (std::uint32_t seg = segments; seg-- > 0;)
      bottom.push_back(at(0, seg));
    add_polygon(std::move(bottom), 0);
    if (top_cap) {
      std::vector<std::uint16_t> top;
      for (std::uint32_t seg = 0; seg < segments; ++seg)
        top.push_back(at(rings, seg));
      add_polygon(std::move(top), 1);
    }
  }

  void make_slab() {
    const std::uint32_t target = std::max<std::uint32_t>(spec_.polygon_target, 2);
    // Two triangles per cell with cells = floor(√(target / 2)): target 50 gives 5 × 5 cells and 50
    // triangles, while target 10 gives 2 × 2 cells and only 8.
    const auto cells =
        std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::sqrt(target / 2.0)));
    // A fresh salt for each slab, so every slab gets its own terrain.
    const std::uint64_t salt = rng_.next();
    std::vector<std::uint16_t> grid;
    for (std::uint32_t row = 0; row <= cells; ++row) {
      for (std::uint32_t col = 0; col <= cells; ++col) {
        const double u = static_cast<double>(col) / cells;
        const double v = static_cast<double>(row) / cells;
        // Height is the noise times the spec height; the 0.999 factor keeps the sample coordinates
        // just below 1.
        const double rise = fractal_noise(u * 0.999, v * 0.999, 2, 3, salt);
        const Vector3 origin{static_cast<float>((u - 0.5) * spec_.width),
                             static_cast<float>((v - 0.5) * spec_.depth),
                             static_cast<float>(rise * spec_.height)};
        grid.push_back(add_vertex(origin, {0, 0, 1}, static_cast<float>(u), static_cast<float>(v)));
      }
    }
    const auto at = [&](std::uint32_t row, std::uint32_t col) {
      return grid[row * (cells + 1) + col];
    };
    for (std::uint32_t row = 0; row < cells; ++row) {
      for (std::uint32_t col = 0; col < cells; ++col) {
        // Rows along v drive the surface bands; both triangles of a cell share the diagonal from
        // (row, col) to (row + 1, col + 1).
        const double t = (row + 0.5) / cells;
        add_polygon({at(row, col), at(row, col + 1), at(row + 1, col + 1)}, t);
        add_polygon({at(row, col), at(row + 1, col + 1), at(row + 1, col)}, t);
      }
    }
  }

  const MeshSpec& spec_;
  Prng& rng_;
  bool two_uv_sets_ = false;
  float uv_repeat_ = 1;
  MeshBuild out_;
};

// Six faces of the mesh's bounding box over eight corner vertices added to the table: what
// the collision tree partitions.
std::vector<std::pair<std::uint16_t, Polygon>> collision_box(MeshBuild& mesh,
                                                             std::vector<PolyPlace>& places) {
  const Bounds b = mesh.bounds;
  std::array<std::uint16_t, 8> corner{};
  for (std::uint16_t i = 0; i < 8; ++i) {
    // Bit 0 of i picks x, bit 1 picks y and bit 2 picks z, so corner 0 is the lo corner and corner
    // 7 the hi corner; their keys continue after the mesh's own vertices.
    const Vector3 p{(i & 1) ? b.hi.x : b.lo.x, (i & 2) ? b.hi.y : b.lo.y,
                    (i & 4) ? b.hi.z : b.lo.z};
    corner[i] = static_cast<std::uint16_t>(mesh.vertices.size());
    mesh.vertices.emplace_back(corner[i],
                               SWVertex{.num_uvs = 0, .origin = p, .normal = {0, 0, 1}, .uvs = {}});
  }
  // Faces in order: low z, high z, low y, high y, low x, high x.
  static constexpr std::array<std::array<int, 4>, 6> kFaces = {
      {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}}};
  std::vector<std::pair<std::uint16_t, Polygon>> faces;
  for (std::uint16_t f = 0; f < kFaces.size(); ++f) {
    Polygon polygon;
    polygon.vertex_count = 4;
    polygon.flags = Polygon::kNoPosUvIndices | Polygon::kNoNegUvIndices;
    polygon.neg_surface = -1;
    PolyPlace place;
    // Place ids are the face indices 0 to 5, matching the keys of the separate table returned here
    // and not the drawing polygons.
    place.id = f;
    Vector3 sum{0, 0, 0};
    for (const int c : kFaces[f]) {
      polygon.vertex_ids.push_back(corner[static_cast<std::size_t>(c)]);
      const Vector3& p = mesh.vertices[corner[static_cast<std::size_t>(c)]].second.origin;
      place.bounds.add(p);
      sum = {sum.x + p.x, sum.y + p.y, sum.z + p.z};
    }
    place.centroid = {sum.x / 4, sum.y / 4, sum.z / 4};
    places.push_back(place);
    faces.emplace_back(f, std::move(polygon));
  }
  return faces;
}

}  // namespace

dat::GfxObj build_gfx_obj(const MeshSpec& mesh_spec, Prng& rng) {
  MeshMaker maker(mesh_spec, rng);
  MeshBuild mesh = maker.make();

  dat::GfxObj gfx;
  gfx.id = mesh_spec.id;
  gfx.flags = dat::GfxObj::kHasPolygons;
  for (const MeshSurface& s : mesh_spec.surfaces)
    gfx.surfaces.push_back(s.id);
  // The centre is the middle of the vertex bounds; the collision corners appended later lie on
  // those bounds, so they would not move it.
  gfx.center = mesh.bounds.centre();

  if (mesh_spec.collides) {
    std::vector<PolyPlace> box_places;
    // Corner vertices are appended to mesh.vertices before that list moves into vertex_array, so
    // the collision faces can reference them.
    auto faces = collision_box(mesh, box_places);
    gfx.flags |= dat::GfxObj::kHasFirstSet;
    // Physics trees never call the Prng, so building this first does not change the drawing tree.
    TreeBuilder physics(dat::bsp_kind::kFirstSet, rng);
    // doorway gives the physics tree a portal root as well, but with no doorway polygons.
    gfx.first_bsp = physics.build(box_places, mesh_spec.doorway, {});
    gfx.first_polygons = dat::PolygonTable(std::move(faces));
  }
  TreeBuilder drawing(dat::bsp_kind::kSecondSet, rng);
  // The builder sorts mesh.places in place; polygon keys, not positions, tie each place to its
  // polygon.
  gfx.second_bsp = drawing.build(mesh.places, mesh_spec.doorway, mesh.doorway);
  gfx.polygons = dat::PolygonTable(std::move(mesh.polygons));
  gfx.vertex_array.vertex_type = dat::CVertexArray::kStoredVertices;
  gfx.vertex_array.vertices = dat::KeyedTable<std::uint16_t, SWVertex>(std::move(mesh.vertices));
  // extra_id is written, and its flag set, only when it is nonzero.
  if (mesh_spec.extra_id) {
    gfx.flags |= dat::GfxObj::kHasExtraId;
    gfx.extra_id = mesh_spec.extra_id;
  }
  return gfx;
}

}  // namespace vellmar::worldgen
