/*
 * Converts the geometry-heavy records (graphics objects and setup models) into JSON, using the
 * value helpers shared with record_json.cpp. A graphics object brings along its vertex table, its
 * polygon tables and up to two BSP trees. The trees are walked recursively, and each node kind
 * writes a "node_type" tag with its own members. Optional parts, such as spheres, child nodes and
 * trees, are left out when absent. Missing entries in the setup model's trailing list are the
 * exception and become null.
 */
#include <fmt/format.h>

#include "record_json.hpp"

namespace vellmar::dat_tool {
namespace {

// A keyed table as an object whose member names are the keys in decimal, ascending.
template <class Table, class Convert>
Json table_json(const Table& table, Convert convert) {
  // Starting from an object keeps an empty table as {} instead of null. fmt prints integer keys in
  // decimal, so key 12 becomes the name "12".
  Json out = Json::object();
  for (const auto& [key, value] : table)
    out[fmt::format("{}", key)] = convert(value);
  return out;
}

// The member is omitted rather than set to null when there is no sphere.
void optional_sphere(Json& out, const std::optional<Sphere>& sphere) {
  if (sphere) out["bounding_sphere"] = sphere_json(*sphere);
}

Json uv_json(const dat::Vec2Duv& uv) {
  Json out;
  out["u"] = float_json(uv.u);
  out["v"] = float_json(uv.v);
  return out;
}

// num_uvs is the count as stored, written beside the uvs list itself.
Json vertex_json(const dat::SWVertex& vertex) {
  Json out;
  out["num_uvs"] = vertex.num_uvs;
  out["origin"] = vector3_json(vertex.origin);
  out["normal"] = vector3_json(vertex.normal);
  out["uvs"] = list_json(vertex.uvs, uv_json);
  return out;
}

Json vertex_array_json(const dat::CVertexArray& array) {
  Json out;
  out["vertex_type"] = array.vertex_type;
  out["vertices"] = table_json(array.vertices, vertex_json);
  return out;
}

// Vertex and UV index lists go in as they are, as JSON arrays.
Json polygon_json(const dat::Polygon& polygon) {
  Json out;
  out["vertex_count"] = polygon.vertex_count;
  out["flags"] = polygon.flags;
  out["sides_mode"] = polygon.sides_mode;
  out["pos_surface"] = polygon.pos_surface;
  out["neg_surface"] = polygon.neg_surface;
  out["vertex_ids"] = polygon.vertex_ids;
  out["pos_uv_indices"] = polygon.pos_uv_indices;
  out["neg_uv_indices"] = polygon.neg_uv_indices;
  return out;
}

Json portal_poly_json(const dat::PortalPoly& portal) {
  Json out;
  out["portal_index"] = portal.portal_index;
  out["poly_id"] = portal.poly_id;
  return out;
}

Json bsp_json(const dat::BspNode& node);

// An empty child is left out, so a missing "pos_node" or "neg_node" key means that side has no
// subtree.
void child_json(Json& out, std::string_view name, const dat::BspChild& child) {
  if (child) out[std::string(name)] = bsp_json(*child);
}

// Leaves carry polygon ids and an optional sphere but no plane or children.
Json leaf_json(const dat::BspLeaf& leaf) {
  Json out;
  out["node_type"] = "LEAF";
  out["leaf_index"] = leaf.leaf_index;
  out["leaf_word"] = leaf.leaf_word;
  optional_sphere(out, leaf.bounding_sphere);
  out["polygon_ids"] = leaf.polygon_ids;
  return out;
}

// Besides the split plane and children, a portal node lists the portal polygons it holds.
Json portal_node_json(const dat::BspPortal& portal) {
  Json out;
  out["node_type"] = "PORT";
  out["plane"] = plane_json(portal.plane);
  child_json(out, "pos_node", portal.pos_node);
  child_json(out, "neg_node", portal.neg_node);
  optional_sphere(out, portal.bounding_sphere);
  out["polygon_ids"] = portal.polygon_ids;
  out["portals"] = list_json(portal.portals, portal_poly_json);
  return out;
}

// The tag comes from the node itself, so the different internal node kinds are told apart in the
// output.
Json internal_json(const dat::InternalNode& node) {
  Json out;
  out["node_type"] = std::string(node.tag_text());
  out["plane"] = plane_json(node.plane);
  child_json(out, "pos_node", node.pos_node);
  child_json(out, "neg_node", node.neg_node);
  optional_sphere(out, node.bounding_sphere);
  out["polygon_ids"] = node.polygon_ids;
  return out;
}

// Trees are at most dat::kMaxBspDepth levels deep (the reader refuses deeper ones), which bounds
// this recursion.
Json bsp_json(const dat::BspNode& node) {
  // Leaves and portals are checked first, and anything else is read as an internal node through
  // std::get.
  if (const auto* leaf = std::get_if<dat::BspLeaf>(&node.node)) return leaf_json(*leaf);
  if (const auto* portal = std::get_if<dat::BspPortal>(&node.node))
    return portal_node_json(*portal);
  return internal_json(std::get<dat::InternalNode>(node.node));
}

Json location_json(const dat::LocationType& location) {
  Json out;
  out["part_id"] = location.part_id;
  out["frame"] = frame_json(location.frame);
  return out;
}

// The hook's payload is left undecoded, as hex, two characters per byte.
Json hook_json(const dat::AnimationHook& hook) {
  Json out;
  out["hook_type"] = hook.hook_type;
  out["header_word"] = hook.header_word;
  out["payload"] = bytes_hex(hook.payload);
  return out;
}

Json placement_json(const dat::PlacementType& placement) {
  Json out;
  out["frames"] = list_json(placement.frames, frame_json);
  out["hooks"] = list_json(placement.hooks, hook_json);
  return out;
}

Json cyl_sphere_json(const dat::CylSphere& cyl) {
  Json out;
  out["origin"] = vector3_json(cyl.origin);
  out["radius"] = float_json(cyl.radius);
  out["height"] = float_json(cyl.height);
  return out;
}

// The colour is written as eight hex digits, and the other light values through float_json.
Json light_json(const dat::LightInfo& light) {
  Json out;
  out["viewer_space_location"] = frame_json(light.viewer_space_location);
  out["color"] = hex_text(light.color, 8);
  out["intensity"] = float_json(light.intensity);
  out["falloff"] = float_json(light.falloff);
  out["cone_angle"] = float_json(light.cone_angle);
  return out;
}

}  // namespace

// Both BSP trees and the extra id are optional and are left out when absent. The two polygon
// tables are converted the same way.
Json gfx_obj_json(const dat::GfxObj& gfx) {
  Json out;
  out["id"] = id_text(gfx.id);
  out["flags"] = gfx.flags;
  out["surfaces"] = ids_json(gfx.surfaces);
  out["vertex_array"] = vertex_array_json(gfx.vertex_array);
  out["first_polygons"] = table_json(gfx.first_polygons, polygon_json);
  if (gfx.first_bsp) out["first_bsp"] = bsp_json(*gfx.first_bsp);
  out["center"] = vector3_json(gfx.center);
  out["polygons"] = table_json(gfx.polygons, polygon_json);
  if (gfx.second_bsp) out["second_bsp"] = bsp_json(*gfx.second_bsp);
  if (gfx.extra_id) out["extra_id"] = id_text(*gfx.extra_id);
  return out;
}

Json setup_model_json(const dat::SetupModel& setup) {
  Json out;
  out["id"] = id_text(setup.id);
  out["flags"] = setup.flags;
  out["parts"] = ids_json(setup.parts);
  out["part_values"] = setup.part_values;
  out["part_vectors"] = list_json(setup.part_vectors, vector3_json);
  out["locations_a"] = table_json(setup.locations_a, location_json);
  out["locations_b"] = table_json(setup.locations_b, location_json);
  out["placements"] = table_json(setup.placements, placement_json);
  out["cyl_spheres"] = list_json(setup.cyl_spheres, cyl_sphere_json);
  out["spheres"] = list_json(setup.spheres, sphere_json);
  out["scalars"] = setup.scalars;
  out["sphere_a"] = sphere_json(setup.sphere_a);
  out["sphere_b"] = sphere_json(setup.sphere_b);
  out["lights"] = table_json(setup.lights, light_json);
  // Absent entries become null instead of being skipped, so each value keeps its position in the
  // list.
  Json trailing = Json::array();
  for (const auto& value : setup.trailing_values)
    trailing.push_back(value ? Json(*value) : Json(nullptr));
  out["trailing_values"] = std::move(trailing);
  return out;
}

}  // namespace vellmar::dat_tool
