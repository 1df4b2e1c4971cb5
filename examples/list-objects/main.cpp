#include <cstdio>
#include <filesystem>

#include "vellmar/dat/dat_database.hpp"
#include "vellmar/dat/file_type/gfx_obj.hpp"
#include "vellmar/dat/landblock.hpp"
#include "vellmar/dat/read_record.hpp"

int list_outdoor_objects(const std::filesystem::path& world, std::FILE* out) {
  using vellmar::dat::DatDatabase;
  using vellmar::dat::read_record;
  auto portal = DatDatabase::open(world / "client_portal.dat");
  auto cell = DatDatabase::open(world / "client_cell_1.dat");
  if (!portal || !cell) {
    const auto& error = !portal ? portal.error() : cell.error();
    std::fprintf(stderr, "%s\n", error.to_string().c_str());
    return 1;
  }
  // The landblock info of 0xA9B4: what the landblock places outdoors.
  auto info = read_record<vellmar::dat::LandblockInfo>(*cell, 0xA9B4FFFE);
  if (!info) return 1;
  for (const auto& object : info->objects) {
    if (object.id >> 24 != 0x01) continue;  // graphics objects; 0x02 would be setups
    auto gfx = read_record<vellmar::dat::GfxObj>(*portal, object.id);
    if (!gfx) continue;
    std::fprintf(out, "0x%08X at (%5.1f, %5.1f): %zu polygons, %zu surfaces\n", object.id,
                 object.frame.origin.x, object.frame.origin.y, gfx->polygons.size(),
                 gfx->surfaces.size());
  }
  return 0;
}

// The world's directory is the first argument, demo-world by default.
int main(int argc, char** argv) {
  return list_outdoor_objects(argc > 1 ? argv[1] : "demo-world", stdout);
}
