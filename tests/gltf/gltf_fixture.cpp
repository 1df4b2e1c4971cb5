/*
 * Writes small portal and cell archives through ArchiveBuilder for the glTF tests, each record
 * chosen so one export path has something to draw, skip or fall back on. solid, vertex and polygon
 * build records; drawn_gfx is the one drawn graphics object, reused with other surfaces and copied
 * into the crowded archive. placement_frame is outside the unnamed namespace and is used both to
 * build the setup and by tests that recompute node transforms. Write failures are reported with
 * EXPECT_TRUE and do not stop the test.
 */
#include "gltf_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "vellmar/dat/file_type/env_cell.hpp"
#include "vellmar/dat/file_type/gfx_obj.hpp"
#include "vellmar/dat/file_type/setup_model.hpp"
#include "vellmar/dat/file_type/surface.hpp"
#include "vellmar/dat/file_type/surface_texture.hpp"
#include "vellmar/dat/file_type/texture.hpp"
#include "vellmar/dat/landblock.hpp"
#include "vellmar/dat_write/archive_builder.hpp"
#include "vellmar/dat_write/cell_records.hpp"
#include "vellmar/dat_write/geometry_records.hpp"
#include "vellmar/dat_write/material_records.hpp"

namespace vellmar::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A surface of type 0x1 holding an ARGB colour and a translucency, the inputs behind the solid and
// blended materials.
dat::Surface solid(std::uint32_t argb, float translucency) {
  dat::Surface surface;
  surface.surface_type = 0x1;
  surface.color_value = argb;
  surface.translucency = translucency;
  return surface;
}

dat::SWVertex vertex(Vector3 origin, std::vector<dat::Vec2Duv> uvs) {
  dat::SWVertex v;
  // num_uvs follows the list so count and stored pairs agree; a vertex may hold fewer pairs than a
  // polygon's index asks for.
  v.num_uvs = static_cast<std::uint16_t>(uvs.size());
  v.origin = origin;
  v.normal = {0, 0, 2};  // not unit length: the export normalises
  for (const auto& uv : uvs)
    v.uvs.push_back(uv);
  return v;
}

// pos and neg index the object's surface list, with -1 for none; the negative side is marked
// textured only when neg pair indices are given, so one-sided polygons pass none.
dat::Polygon polygon(std::int16_t pos, std::int16_t neg, std::vector<std::uint16_t> ids,
                     std::vector<std::uint8_t> pos_uvs, std::vector<std::uint8_t> neg_uvs = {}) {
  dat::Polygon p;
  p.vertex_count = static_cast<std::uint8_t>(ids.size());
  p.sides_mode = neg_uvs.empty() ? 0 : dat::Polygon::kBothSidesTextured;
  p.pos_surface = pos;
  p.neg_surface = neg;
  for (const auto id : ids)
    p.vertex_ids.push_back(id);
  for (const auto uv : pos_uvs)
    p.pos_uv_indices.push_back(uv);
  for (const auto uv : neg_uvs)
    p.neg_uv_indices.push_back(uv);
  return p;
}

// Polygons: 0 a quad on slot 1 whose fourth corner asks for a pair vertex 3 lacks, 1 a triangle on
// both sides, 2 on slot 2 with neg 7 past the five slots, 3 on slot 4, and 4 naming vertex 9,
// which is not stored.
dat::GfxObj drawn_gfx() {
  dat::GfxObj gfx;
  gfx.id = 0x01000001;
  gfx.flags = dat::GfxObj::kHasPolygons;
  // Slot 2 is 0, which draws nothing, and slot 4 names 0x08000004, which the portal never stores.
  gfx.surfaces = {0x08000001, 0x08000002, 0, 0x08000003, 0x08000004};
  gfx.vertex_array.vertex_type = dat::CVertexArray::kStoredVertices;
  gfx.vertex_array.vertices = {
      {0, vertex({0, 0, 0}, {{0, 0}, {0.5f, 0.5f}})},
      {1, vertex({1, 0, 0}, {{1, 0}, {0.25f, 0.75f}})},
      {2, vertex({1, 1, 0}, {{1, 1}})},
      {3, vertex({0, 1, 0}, {{0, 1}})},
      {4, vertex({0, 0, 1}, {{0.5f, 0}})},
  };
  gfx.polygons = {
      {0, polygon(1, -1, {0, 1, 2, 3}, {0, 1, 0, 1})},
      {1, polygon(0, 3, {0, 1, 4}, {0, 0, 0}, {1, 1, 0})},
      {2, polygon(2, 7, {0, 1, 2}, {0, 0, 0})},
      {3, polygon(4, -1, {1, 2, 3}, {0, 0, 0})},
      {4, polygon(0, -1, {0, 1, 9}, {0, 0, 0})},
  };
  return gfx;
}

dat::SetupModel placed_setup() {
  dat::SetupModel setup;
  setup.id = 0x02000001;
  // Parts 0 and 1 share 0x01000001 and part 2 is the unreadable 0x01000002; key 5 is inserted
  // before 3, so picking 3 by default rests on key order, not insertion order.
  setup.parts = {0x01000001, 0x01000001, 0x01000002};
  for (const std::uint32_t key : {5u, 3u}) {
    dat::PlacementType placement;
    for (std::size_t part = 0; part < setup.parts.size(); ++part)
      placement.frames.push_back(placement_frame(key, part));
    setup.placements.insert_or_assign(key, placement);
  }
  return setup;
}

dat::Frame at(Vector3 origin) {
  // Identity orientation, so only the origin moves.
  return dat::Frame{.origin = origin, .orientation = {1, 0, 0, 0}};
}

dat::EnvCell cell_placing(std::uint32_t id, std::vector<std::uint32_t> objects) {
  dat::EnvCell cell;
  cell.id = id;
  cell.flags = dat::EnvCell::kHasStabs;
  cell.surfaces = {0x0001};
  for (const std::uint32_t object : objects)
    cell.stabs.push_back({.stab_id = object, .position = at({1, 2, 3})});
  return cell;
}

}  // namespace

// Key 3 moves part i east by i + 1 and turns it a quarter about z (w = z = √0.5); any other key
// raises it by i + 1, unturned. Part 1 is at (2, 0, 0) under key 3 and (0, 0, 2) under key 5.
dat::Frame placement_frame(std::uint32_t key, std::size_t part) {
  const auto step = static_cast<float>(part + 1);
  if (key == 3) {
    const float half = std::sqrt(0.5f);
    return dat::Frame{.origin = {step, 0, 0}, .orientation = {half, 0, 0, half}};
  }
  return at({0, 0, step});
}

// 0x08000004 and 0x01000055 are never added, 0x01000002 is three raw bytes that cannot decode,
// 0x01000003 has no polygon flag, and 0x02000002 has a part but no placements.
void write_object_portal(const std::filesystem::path& path) {
  dat_write::ArchiveBuilder portal;
  portal.add(0x08000001, dat_write::encode_surface(solid(0xFF2040C0, 0)));
  dat::Surface textured;
  textured.surface_type = 0x2;
  textured.texture_refs = dat::TextureRefs{.orig_texture_id = 0x05000001, .orig_palette_id = 0};
  portal.add(0x08000002, dat_write::encode_surface(textured));
  portal.add(0x08000003, dat_write::encode_surface(solid(0xFF808080, 0.25f)));
  dat::SurfaceTexture surface_texture;
  surface_texture.id = 0x05000001;
  surface_texture.textures = {0x06000001};
  portal.add(0x05000001, dat_write::encode_surface_texture(surface_texture));
  dat::Texture texture;
  texture.id = 0x06000001;
  texture.width = 2;
  texture.height = 3;
  texture.format_raw = dat::texture_format::kBgra8;
  // 2 × 3 pixels of 4 bytes each make 24 bytes, all with alpha 255; length records that size.
  texture.source_data = {1,  2,  3,  255, 5,  6,  7,  255, 9,  10, 11, 255,
                         13, 14, 15, 255, 17, 18, 19, 255, 21, 22, 23, 255};
  texture.length = static_cast<std::int32_t>(texture.source_data.size());
  portal.add(0x06000001, dat_write::encode_texture(texture));

  portal.add(0x01000001, dat_write::encode_gfx_obj(drawn_gfx()));
  dat::GfxObj same_pixels = drawn_gfx();
  same_pixels.id = 0x01000004;
  // The same geometry on 0x08000002 and 0x08000005, both encoded from the one textured record and
  // so showing the same pixels.
  same_pixels.surfaces = {0x08000002, 0x08000005, 0, 0x08000002, 0x08000005};
  portal.add(0x01000004, dat_write::encode_gfx_obj(same_pixels));
  portal.add(0x08000005, dat_write::encode_surface(textured));
  portal.add(0x01000002, Bytes{1, 2, 3});
  dat::GfxObj bare;
  bare.id = 0x01000003;
  portal.add(0x01000003, dat_write::encode_gfx_obj(bare));
  portal.add(0x02000001, dat_write::encode_setup_model(placed_setup()));
  dat::SetupModel unplaced;
  unplaced.id = 0x02000002;
  unplaced.parts = {0x01000001};
  portal.add(0x02000002, dat_write::encode_setup_model(unplaced));
  EXPECT_TRUE(portal.write(path).has_value());
}

void write_landblock_cells(const std::filesystem::path& path) {
  dat::LandblockInfo info;
  info.id = 0x1234FFFE;
  // Five objects: a drawn object, a setup, an identifier never stored, the unreadable 0x01000002
  // and the texture 0x06000001; the one building reuses 0x01000001.
  info.objects = {{.id = 0x01000001, .frame = at({10, 20, 30})},
                  {.id = 0x02000001, .frame = at({5, 5, 0})},
                  {.id = 0x01000099, .frame = at({0, 0, 0})},
                  {.id = 0x01000002, .frame = at({0, 0, 0})},
                  {.id = 0x06000001, .frame = at({0, 0, 0})}};
  info.buildings = {
      {.model_id = 0x01000001, .frame = at({50, 50, 0}), .num_leaves = 0, .portals = {}}};
  dat::LandblockInfo empty;
  empty.id = 0x2345FFFE;

  dat_write::ArchiveBuilder cells;
  cells.add(0x1234FFFE, dat_write::encode_landblock_info(info));
  cells.add(0x12340100,
            dat_write::encode_env_cell(cell_placing(0x12340100, {0x01000001, 0x01000003})));
  // Cell 0x12340101 cannot be decoded.
  cells.add(0x12340101, Bytes{1, 2, 3});
  // Landblock 0x2345 gets a record with no objects, while no record is written for 0x7777.
  cells.add(0x2345FFFE, dat_write::encode_landblock_info(empty));
  EXPECT_TRUE(cells.write(path).has_value());
}

// Only 0x01000001 and the setup are stored, so the object's surfaces have no records; the
// landblock places the setup `placements` times, each with `parts` copies of the object.
void write_crowded_landblock(const std::filesystem::path& portal_path,
                             const std::filesystem::path& cell_path, std::size_t parts,
                             std::size_t placements) {
  dat_write::ArchiveBuilder portal;
  portal.add(0x01000001, dat_write::encode_gfx_obj(drawn_gfx()));
  dat::SetupModel setup;
  setup.id = 0x02000001;
  setup.parts.assign(parts, 0x01000001);
  portal.add(0x02000001, dat_write::encode_setup_model(setup));
  EXPECT_TRUE(portal.write(portal_path).has_value());

  dat::LandblockInfo info;
  info.id = 0x1234FFFE;
  const dat::landblock::Stab stab{.id = 0x02000001, .frame = at({1, 2, 3})};
  info.objects.assign(placements, stab);
  dat_write::ArchiveBuilder cells;
  cells.add(0x1234FFFE, dat_write::encode_landblock_info(info));
  EXPECT_TRUE(cells.write(cell_path).has_value());
}

}  // namespace vellmar::test
