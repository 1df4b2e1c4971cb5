#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "vellmar/dat/file_type/gfx_obj.hpp"
#include "vellmar/dat/file_type/setup_model.hpp"
#include "vellmar/dat/graphics.hpp"
#include "vellmar/dat/physics.hpp"
#include "vellmar/dat_write/byte_writer.hpp"

namespace vellmar::dat_write {

// Encoders of the geometry records: each writes the stored form that the matching reader reads
// back. Counts come from the record's own fields where the stored form has them (a polygon's
// vertex_count, a setup's part count): lists that are shorter are padded with zeros and longer
// ones are cut, so the bytes always read back as one record.

void write_vec2duv(ByteWriter& out, const dat::Vec2Duv& uv);
void write_sw_vertex(ByteWriter& out, const dat::SWVertex& vertex);
// The vertex entries are written only for the stored vertex type; any other type gets a count
// of 0.
void write_vertex_array(ByteWriter& out, const dat::CVertexArray& array);
void write_polygon(ByteWriter& out, const dat::Polygon& polygon);
// A packed count, then each key and polygon.
void write_polygon_set(ByteWriter& out, const dat::PolygonTable& polygons);
void write_portal_poly(ByteWriter& out, const dat::PortalPoly& portal);
// A node and all its subtrees as a tree of `tree_kind`. A splitting node's children are written
// as its tag names them; a named child that is missing is written as an empty leaf.
void write_bsp_node(ByteWriter& out, const dat::BspNode& node, std::uint8_t tree_kind);
void write_location(ByteWriter& out, const dat::LocationType& location);
void write_cyl_sphere(ByteWriter& out, const dat::CylSphere& cyl_sphere);
void write_light(ByteWriter& out, const dat::LightInfo& light);
// The hook's payload is written padded or cut to the length its type and body require; a type
// past the last known one is written with its payload as is.
void write_animation_hook(ByteWriter& out, const dat::AnimationHook& hook);
void write_placement(ByteWriter& out, const dat::PlacementType& placement,
                     std::uint32_t part_count);

// Whole entries. The flags decide which optional parts are written; a part the flags name but
// the record lacks is written empty (an empty polygon set, an empty leaf as tree, extra id 0).
std::vector<std::uint8_t> encode_gfx_obj(const dat::GfxObj& gfx);
std::vector<std::uint8_t> encode_setup_model(const dat::SetupModel& setup);

// Builders of plausible records for tests, benchmarks and generated worlds.

// The two surface indices of one polygon.
struct PolygonSides {
  std::int16_t pos_surface = 0;
  std::int16_t neg_surface = -1;
};

// A triangle over the given vertices with positive-side texture indices, and negative-side ones
// too when `neg_surface` is not negative.
dat::Polygon make_triangle(PolygonSides sides, std::uint16_t v0, std::uint16_t v1,
                           std::uint16_t v2);

// A balanced tree of `tree_kind` over the polygon ids 0 to polygon_count - 1.
dat::BspNode make_balanced_bsp(std::uint8_t tree_kind, std::uint32_t polygon_count);

// A graphics object with one triangle per entry of `sides` (keys 0, 1, ...) as its `polygons`
// set, over a strip-shaped vertex table with texture coordinates, with its kind-0 tree. With
// `with_first_set` the same triangles also form the first set with its kind-1 tree.
dat::GfxObj make_gfx_obj(std::uint32_t id, std::vector<std::uint32_t> surfaces,
                         std::span<const PolygonSides> sides, bool with_first_set = true);

// A setup with the given parts, one placement (key 0) of identity frames with a few hooks, a
// location, a sphere, a cylinder and a light.
dat::SetupModel make_setup_model(std::uint32_t id, std::vector<std::uint32_t> parts);

}  // namespace vellmar::dat_write
