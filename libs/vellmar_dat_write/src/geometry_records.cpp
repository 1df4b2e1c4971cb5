/*
 * Serializes graphics objects and setup models into byte records, and builds small sample
 * instances of both. Each encoder writes fields in a fixed order and lets flag bits decide which
 * sections appear. Lists whose length the reader takes from another field go through
 * write_exactly, padded with zeros or cut to that length. Absent trees or optional values become
 * an empty node or zero. BSP trees are written recursively by write_bsp_node, whose kind argument
 * decides the extra fields of each leaf, portal and internal node. make_gfx_obj builds a triangle
 * strip with trees from make_balanced_bsp.
 */
#include "vellmar/dat_write/geometry_records.hpp"

#include <algorithm>
#include <utility>
#include <variant>

namespace vellmar::dat_write {

namespace {

void write_vector3(ByteWriter& out, const Vector3& v) {
  out.f32(v.x).f32(v.y).f32(v.z);
}

void write_quaternion(ByteWriter& out, const Quaternion& q) {
  out.f32(q.w).f32(q.x).f32(q.y).f32(q.z);
}

void write_plane(ByteWriter& out, const Plane& plane) {
  write_vector3(out, plane.normal);
  out.f32(plane.d);
}

void write_sphere(ByteWriter& out, const Sphere& sphere) {
  write_vector3(out, sphere.center);
  out.f32(sphere.radius);
}

void write_frame(ByteWriter& out, const dat::Frame& frame) {
  write_vector3(out, frame.origin);
  write_quaternion(out, frame.orientation);
}

// Exactly `count` values of `values`, zeros past its end.
template <class List>
void write_exactly(ByteWriter& out, const List& values, std::size_t count) {
  using T = typename List::value_type;
  // Example: count 4 with three stored ids writes the three ids, then a default value. Extra
  // entries past count are dropped.
  for (std::size_t i = 0; i < count; ++i) out.put(i < values.size() ? values[i] : T{});
}

void write_polygon_ids(ByteWriter& out, std::span<const std::uint16_t> ids) {
  for (std::uint16_t id : ids)
    out.u16(id);
}

// Stands in for a tree or child that the stored form needs but the record lacks.
const dat::BspNode& node_or_empty_leaf(const dat::BspNode* node) {
  // One default-constructed node is shared by every call and only ever read.
  static const dat::BspNode empty_leaf;
  return node != nullptr ? *node : empty_leaf;
}

void write_child(ByteWriter& out, const dat::BspChild& child, std::uint8_t kind) {
  write_bsp_node(out, node_or_empty_leaf(child.get()), kind);
}

void write_leaf(ByteWriter& out, const dat::BspLeaf& leaf, std::uint8_t kind) {
  // Every kind stores the tag and leaf index. Only the first set adds leaf_word, a sphere (zero
  // when absent), the polygon count and the ids.
  out.u32(dat::BspNode::kLeafTag).u32(leaf.leaf_index);
  if (kind != dat::bsp_kind::kFirstSet) return;
  out.u32(leaf.leaf_word);
  write_sphere(out, leaf.bounding_sphere.value_or(Sphere{}));
  out.u32(static_cast<std::uint32_t>(leaf.polygon_ids.size()));
  write_polygon_ids(out, leaf.polygon_ids);
}

void write_portal(ByteWriter& out, const dat::BspPortal& portal, std::uint8_t kind) {
  out.u32(dat::BspNode::kPortalTag);
  write_plane(out, portal.plane);
  write_child(out, portal.pos_node, kind);
  write_child(out, portal.neg_node, kind);
  // Only the second set adds a sphere, then both counts, then both lists in that order.
  if (kind != dat::bsp_kind::kSecondSet) return;
  write_sphere(out, portal.bounding_sphere.value_or(Sphere{}));
  out.u32(static_cast<std::uint32_t>(portal.polygon_ids.size()));
  out.u32(static_cast<std::uint32_t>(portal.portals.size()));
  write_polygon_ids(out, portal.polygon_ids);
  for (const dat::PortalPoly& p : portal.portals)
    write_portal_poly(out, p);
}

void write_internal(ByteWriter& out, const dat::InternalNode& internal, std::uint8_t kind) {
  // Which children are stored follows from the tag, not from which pointers are set. A child the
  // tag requires but the node lacks is written as the empty node.
  const std::uint32_t tag = dat::bsp_tag_value(internal.tag_text());
  out.u32(tag);
  write_plane(out, internal.plane);
  const dat::BspChildren children = dat::bsp_children_of(tag);
  if (children.pos) write_child(out, internal.pos_node, kind);
  if (children.neg) write_child(out, internal.neg_node, kind);
  // Every kind but kBare stores a sphere. Polygon ids appear only for kinds other than kFirstSet
  // and kBare, matching what balanced_node puts into each kind.
  if (kind != dat::bsp_kind::kBare) {
    write_sphere(out, internal.bounding_sphere.value_or(Sphere{}));
  }
  if (kind != dat::bsp_kind::kFirstSet && kind != dat::bsp_kind::kBare) {
    out.u32(static_cast<std::uint32_t>(internal.polygon_ids.size()));
    write_polygon_ids(out, internal.polygon_ids);
  }
}

// The payload length the reader takes for this hook: body plus padding.
std::size_t stored_payload_size(const dat::AnimationHook& hook) {
  std::size_t body = dat::animation_hook_body_size(hook.hook_type).value_or(0);
  // Type 5 with the high bit set in payload byte 2 carries a 5-byte body regardless of the table.
  // Unknown types count as 0.
  if (hook.hook_type == 5 && hook.payload.size() >= 3 && (hook.payload[2] & 0x80) != 0) body = 5;
  // The body is rounded up to a multiple of 4: 5 gives 5 + 3 = 8, while 0 and 4 stay as they are.
  return body + (4 - body % 4) % 4;
}

template <class Value, class Writer>
void write_keyed(ByteWriter& out, const dat::KeyedTable<std::uint32_t, Value>& table,
                 Writer&& write_value) {
  // The entry count comes first, then each key with its value, in the table's iteration order.
  out.u32(static_cast<std::uint32_t>(table.size()));
  for (const auto& [key, value] : table) {
    out.u32(key);
    write_value(out, value);
  }
}

Sphere unit_sphere() {
  return Sphere{.center = {0, 0, 0}, .radius = 1};
}

dat::BspNode balanced_node(std::uint8_t kind, std::uint32_t first, std::uint32_t last,
                           std::uint32_t& next_leaf) {
  // The tree recursively splits the polygon range [first, last). Example, first set with 5
  // polygons: middle 2, the neg leaf 0 gets ids 0 and 1, and [2, 5) splits again into leaf 1 (id
  // 2) and leaf 2 (ids 3 and 4).
  const std::uint32_t count = last - first;
  // Ranges of two or fewer polygons, including an empty one, end in a leaf numbered in creation
  // order.
  if (count <= 2) {
    dat::BspLeaf leaf{.leaf_index = next_leaf++, .leaf_word = 0};
    // Only first-set leaves carry polygon ids, a sphere and a nonzero leaf_word.
    if (kind == dat::bsp_kind::kFirstSet) {
      leaf.leaf_word = 1;
      leaf.bounding_sphere = unit_sphere();
      for (std::uint32_t id = first; id < last; ++id) {
        leaf.polygon_ids.push_back(static_cast<std::uint16_t>(id));
      }
    }
    return dat::BspNode{.node = std::move(leaf)};
  }
  const std::uint32_t middle = first + count / 2;
  dat::InternalNode internal;
  internal.node_type = {'B', 'P', 'I', 'N'};
  // The split is on a plane x = middle, with unit spheres as bounds.
  internal.plane = Plane{.normal = {1, 0, 0}, .d = static_cast<float>(middle)};
  if (kind != dat::bsp_kind::kBare) internal.bounding_sphere = unit_sphere();
  std::uint32_t pos_first = first;
  // In the second set the middle polygon stays in this node. With 5 polygons it holds polygon 2,
  // and the pos side covers [3, 5).
  if (kind != dat::bsp_kind::kFirstSet && kind != dat::bsp_kind::kBare) {
    // The polygon that lies in the splitting plane belongs to the node itself.
    internal.polygon_ids.push_back(static_cast<std::uint16_t>(middle));
    pos_first = middle + 1;
  } else {
    pos_first = middle;
  }
  // The neg side is built before the pos side, so its leaves get the lower numbers.
  internal.neg_node = std::make_unique<dat::BspNode>(balanced_node(kind, first, middle, next_leaf));
  internal.pos_node =
      std::make_unique<dat::BspNode>(balanced_node(kind, pos_first, last, next_leaf));
  return dat::BspNode{.node = std::move(internal)};
}

}  // namespace

void write_vec2duv(ByteWriter& out, const dat::Vec2Duv& uv) {
  out.f32(uv.u).f32(uv.v);
}

void write_sw_vertex(ByteWriter& out, const dat::SWVertex& vertex) {
  out.u16(vertex.num_uvs);
  write_vector3(out, vertex.origin);
  write_vector3(out, vertex.normal);
  // Exactly num_uvs coordinates are written, padded with zero UVs when fewer are stored.
  for (std::size_t i = 0; i < vertex.num_uvs; ++i) {
    write_vec2duv(out, i < vertex.uvs.size() ? vertex.uvs[i] : dat::Vec2Duv{});
  }
}

void write_vertex_array(ByteWriter& out, const dat::CVertexArray& array) {
  out.u32(array.vertex_type);
  // Any other vertex type writes a zero count and no vertices.
  if (array.vertex_type != dat::CVertexArray::kStoredVertices) {
    out.u32(0);
    return;
  }
  out.u32(static_cast<std::uint32_t>(array.vertices.size()));
  for (const auto& [id, vertex] : array.vertices) {
    out.u16(id);
    write_sw_vertex(out, vertex);
  }
}

void write_polygon(ByteWriter& out, const dat::Polygon& polygon) {
  // One-byte vertex count and flags, then the sides mode and both surface indices.
  out.u8(polygon.vertex_count).u8(polygon.flags).i32(polygon.sides_mode);
  out.i16(polygon.pos_surface).i16(polygon.neg_surface);
  // Each list is written at exactly vertex_count entries, whatever its stored length.
  write_exactly(out, polygon.vertex_ids, polygon.vertex_count);
  if (polygon.stores_pos_uv_indices()) {
    write_exactly(out, polygon.pos_uv_indices, polygon.vertex_count);
  }
  if (polygon.stores_neg_uv_indices()) {
    write_exactly(out, polygon.neg_uv_indices, polygon.vertex_count);
  }
}

void write_polygon_set(ByteWriter& out, const dat::PolygonTable& polygons) {
  // The polygon count uses the variable-length form: under 128 polygons it takes one byte.
  out.compressed_u32(static_cast<std::uint32_t>(polygons.size()));
  for (const auto& [key, polygon] : polygons) {
    out.u16(key);
    write_polygon(out, polygon);
  }
}

void write_portal_poly(ByteWriter& out, const dat::PortalPoly& portal) {
  out.u16(portal.portal_index).u16(portal.poly_id);
}

void write_bsp_node(ByteWriter& out, const dat::BspNode& node, std::uint8_t tree_kind) {
  // Leaf and portal bodies are matched by type; any other alternative is written as an internal
  // node.
  std::visit(
      [&](const auto& body) {
        using Body = std::decay_t<decltype(body)>;
        if constexpr (std::is_same_v<Body, dat::BspLeaf>) {
          write_leaf(out, body, tree_kind);
        } else if constexpr (std::is_same_v<Body, dat::BspPortal>) {
          write_portal(out, body, tree_kind);
        } else {
          write_internal(out, body, tree_kind);
        }
      },
      node.node);
}

void write_location(ByteWriter& out, const dat::LocationType& location) {
  out.u32(location.part_id);
  write_frame(out, location.frame);
}

void write_cyl_sphere(ByteWriter& out, const dat::CylSphere& cyl_sphere) {
  write_vector3(out, cyl_sphere.origin);
  out.f32(cyl_sphere.radius).f32(cyl_sphere.height);
}

void write_light(ByteWriter& out, const dat::LightInfo& light) {
  write_frame(out, light.viewer_space_location);
  out.u32(light.color).f32(light.intensity).f32(light.falloff).f32(light.cone_angle);
}

void write_animation_hook(ByteWriter& out, const dat::AnimationHook& hook) {
  out.u32(hook.hook_type).u32(hook.header_word);
  // Types above kMaxType have no known size, so the payload is written as stored, without padding.
  if (hook.hook_type > dat::AnimationHook::kMaxType) {
    out.bytes(hook.payload);
    return;
  }
  // Known types are written at the reader's expected length, zero-padded or cut.
  write_exactly(out, hook.payload, stored_payload_size(hook));
}

void write_placement(ByteWriter& out, const dat::PlacementType& placement,
                     std::uint32_t part_count) {
  // Exactly part_count frames are written, default frames filling any shortfall.
  for (std::uint32_t i = 0; i < part_count; ++i) {
    write_frame(out, i < placement.frames.size() ? placement.frames[i] : dat::Frame{});
  }
  out.u32(static_cast<std::uint32_t>(placement.hooks.size()));
  for (const dat::AnimationHook& hook : placement.hooks)
    write_animation_hook(out, hook);
}

std::vector<std::uint8_t> encode_gfx_obj(const dat::GfxObj& gfx) {
  ByteWriter out;
  out.u32(gfx.id).u32(gfx.flags);
  out.smart_vec(gfx.surfaces);
  write_vertex_array(out, gfx.vertex_array);
  // The first polygon set and its tree come before the center, the second set after it.
  if ((gfx.flags & dat::GfxObj::kHasFirstSet) != 0) {
    write_polygon_set(out, gfx.first_polygons);
    // A missing tree is written as the empty node, so a set flag always has a tree behind it.
    write_bsp_node(out, node_or_empty_leaf(gfx.first_bsp ? &*gfx.first_bsp : nullptr),
                   dat::bsp_kind::kFirstSet);
  }
  write_vector3(out, gfx.center);
  if ((gfx.flags & dat::GfxObj::kHasPolygons) != 0) {
    write_polygon_set(out, gfx.polygons);
    write_bsp_node(out, node_or_empty_leaf(gfx.second_bsp ? &*gfx.second_bsp : nullptr),
                   dat::bsp_kind::kSecondSet);
  }
  // A set extra-id flag with no value writes 0.
  if ((gfx.flags & dat::GfxObj::kHasExtraId) != 0) out.u32(gfx.extra_id.value_or(0));
  return out.take();
}

std::vector<std::uint8_t> encode_setup_model(const dat::SetupModel& setup) {
  ByteWriter out;
  // part_count, taken from parts, also fixes how many part values, part vectors and placement
  // frames are written.
  const auto part_count = static_cast<std::uint32_t>(setup.parts.size());
  out.u32(setup.id).u32(setup.flags).u32(part_count);
  for (std::uint32_t part : setup.parts)
    out.u32(part);
  if ((setup.flags & dat::SetupModel::kHasPartValues) != 0) {
    write_exactly(out, setup.part_values, part_count);
  }
  if ((setup.flags & dat::SetupModel::kHasPartVectors) != 0) {
    for (std::uint32_t i = 0; i < part_count; ++i) {
      write_vector3(out, i < setup.part_vectors.size() ? setup.part_vectors[i] : Vector3{});
    }
  }
  write_keyed(out, setup.locations_a, write_location);
  write_keyed(out, setup.locations_b, write_location);
  write_keyed(out, setup.placements, [part_count](ByteWriter& o, const dat::PlacementType& p) {
    write_placement(o, p, part_count);
  });
  out.u32(static_cast<std::uint32_t>(setup.cyl_spheres.size()));
  for (const dat::CylSphere& c : setup.cyl_spheres)
    write_cyl_sphere(out, c);
  out.u32(static_cast<std::uint32_t>(setup.spheres.size()));
  for (const Sphere& s : setup.spheres)
    write_sphere(out, s);
  // No count precedes the scalars, so their number must be known from the type alone.
  for (std::uint32_t scalar : setup.scalars)
    out.u32(scalar);
  write_sphere(out, setup.sphere_a);
  write_sphere(out, setup.sphere_b);
  write_keyed(out, setup.lights, write_light);
  // Each empty entry is written as 0.
  for (const auto& trailing : setup.trailing_values)
    out.u32(trailing.value_or(0));
  return out.take();
}

dat::Polygon make_triangle(PolygonSides sides, std::uint16_t v0, std::uint16_t v1,
                           std::uint16_t v2) {
  dat::Polygon polygon;
  polygon.vertex_count = 3;
  polygon.flags = 0;
  // A negative neg_surface marks a one-sided triangle; zero or more selects both-sides texturing.
  polygon.sides_mode = sides.neg_surface >= 0 ? dat::Polygon::kBothSidesTextured : 0;
  polygon.pos_surface = sides.pos_surface;
  polygon.neg_surface = sides.neg_surface;
  polygon.vertex_ids = {v0, v1, v2};
  polygon.pos_uv_indices = {0, 0, 0};
  // Negative UV indices are filled only when the polygon would store them, keeping the list in
  // step with write_polygon.
  if (polygon.stores_neg_uv_indices()) polygon.neg_uv_indices = {0, 0, 0};
  return polygon;
}

dat::BspNode make_balanced_bsp(std::uint8_t tree_kind, std::uint32_t polygon_count) {
  std::uint32_t next_leaf = 0;
  return balanced_node(tree_kind, 0, polygon_count, next_leaf);
}

dat::GfxObj make_gfx_obj(std::uint32_t id, std::vector<std::uint32_t> surfaces,
                         std::span<const PolygonSides> sides, bool with_first_set) {
  dat::GfxObj gfx;
  gfx.id = id;
  gfx.flags = dat::GfxObj::kHasPolygons | (with_first_set ? dat::GfxObj::kHasFirstSet : 0u);
  gfx.surfaces = std::move(surfaces);

  // A strip: triangle i uses vertices i, i+1 and i+2 (ids wrap at the 16-bit limit).
  const std::size_t vertex_count = std::min<std::size_t>(sides.size() + 2, 0x10000);
  std::vector<std::pair<std::uint16_t, dat::SWVertex>> vertices;
  vertices.reserve(vertex_count);
  for (std::size_t i = 0; i < vertex_count; ++i) {
    const float x = static_cast<float>(i / 2);
    const float y = static_cast<float>(i % 2);
    vertices.emplace_back(static_cast<std::uint16_t>(i),
                          dat::SWVertex{.num_uvs = 1,
                                        .origin = {x, y, 0},
                                        .normal = {0, 0, 1},
                                        .uvs = {dat::Vec2Duv{.u = x, .v = y}}});
  }
  gfx.vertex_array.vertex_type = dat::CVertexArray::kStoredVertices;
  gfx.vertex_array.vertices = dat::KeyedTable<std::uint16_t, dat::SWVertex>(std::move(vertices));

  std::vector<std::pair<std::uint16_t, dat::Polygon>> polygons;
  polygons.reserve(sides.size());
  for (std::size_t i = 0; i < sides.size(); ++i) {
    const auto vertex = [&](std::size_t offset) {
      // The modulo only matters once the strip passes 65536 vertices, wrapping ids back to 0.
      return static_cast<std::uint16_t>((i + offset) % vertex_count);
    };
    polygons.emplace_back(static_cast<std::uint16_t>(i),
                          make_triangle(sides[i], vertex(0), vertex(1), vertex(2)));
  }
  gfx.polygons = dat::PolygonTable(std::move(polygons));
  const auto polygon_count = static_cast<std::uint32_t>(sides.size());
  // The second tree is always built, to match kHasPolygons always being set above. The first set
  // reuses the same polygons.
  gfx.second_bsp = make_balanced_bsp(dat::bsp_kind::kSecondSet, polygon_count);
  if (with_first_set) {
    gfx.first_polygons = gfx.polygons;
    gfx.first_bsp = make_balanced_bsp(dat::bsp_kind::kFirstSet, polygon_count);
  }
  // The center's x is vertex_count / 4, for example 1.25 for 5 vertices.
  gfx.center = {static_cast<float>(vertex_count) / 4, 0.5f, 0};
  return gfx;
}

dat::SetupModel make_setup_model(std::uint32_t id, std::vector<std::uint32_t> parts) {
  dat::SetupModel setup;
  setup.id = id;
  // Only the part-values section is flagged, and its values are all zero.
  setup.flags = dat::SetupModel::kHasPartValues;
  setup.part_values.assign(parts.size(), 0);
  const dat::Frame identity{.origin = {0, 0, 0}, .orientation = {1, 0, 0, 0}};
  dat::PlacementType placement;
  placement.frames.assign(parts.size(), identity);
  // The type 5 hook has payload byte 2 clear, so its stored size comes from the table rather than
  // the 5-byte special case.
  placement.hooks = {
      dat::AnimationHook{.hook_type = 0, .header_word = 0, .payload = {}},
      dat::AnimationHook{.hook_type = 5, .header_word = 1, .payload = {7, 0x01, 0x00, 0}},
      dat::AnimationHook{.hook_type = 1, .header_word = 2, .payload = {1, 2, 3, 4}},
  };
  setup.parts = std::move(parts);
  setup.placements.insert_or_assign(0, std::move(placement));
  setup.locations_a.insert_or_assign(1, dat::LocationType{.part_id = 0, .frame = identity});
  setup.cyl_spheres = {dat::CylSphere{.origin = {0, 0, 0}, .radius = 1, .height = 2}};
  setup.spheres = {unit_sphere()};
  setup.sphere_a = unit_sphere();
  setup.sphere_b = unit_sphere();
  setup.lights.insert_or_assign(0, dat::LightInfo{.viewer_space_location = identity,
                                                  .color = 0xFFFFE0C0,
                                                  .intensity = 1,
                                                  .falloff = 5,
                                                  .cone_angle = 0});
  // Only the first trailing value is set; the other four are written as 0.
  setup.trailing_values = {0x34000001u, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  return setup;
}

}  // namespace vellmar::dat_write
