/*
 * Builds a pair of archives from a seed: a portal archive with surfaces, graphics objects whose
 * polygons name them, and setups made of graphics objects, and a cell archive of landblocks whose
 * infos and interior cells place those models and list surfaces. Records a survey must tolerate
 * are mixed in: unreadable records, missing ids, a zero surface entry, polygon sides indexing out
 * of range, ids outside the interior range, and a model of a kind not counted. All randomness
 * comes from one Prng in a fixed call order, so a seed always gives the same archives. The world's
 * sorted landblock keys are returned with the two paths.
 */
#include "vellmar/worldgen/prng.hpp"
#include "world_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "vellmar/dat_write/archive_builder.hpp"
#include "vellmar/dat_write/cell_records.hpp"
#include "vellmar/dat_write/geometry_records.hpp"
#include "vellmar/dat_write/material_records.hpp"

namespace vellmar::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kSurfaceCount = 12;
constexpr std::uint32_t kGfxCount = 10;
constexpr std::uint32_t kSetupCount = 6;
// kUnreadableGfx is added as three bytes that cannot decode; kMissingGfx is never added.
constexpr std::uint32_t kUnreadableGfx = 0x01000F00;
constexpr std::uint32_t kMissingGfx = 0x01000F01;

std::uint32_t surface_id(std::uint32_t n) {
  // n runs from 0 to 11, so surfaces are 0x08000001 to 0x0800000C.
  return 0x08000001 + n;
}

// Any placeable model: graphics objects, setups, and now and then one that adds nothing.
std::uint32_t random_model(worldgen::Prng& random) {
  // Of eight outcomes: one unreadable graphics object, one uncounted kind, three setups and three
  // graphics objects.
  switch (random.below(8)) {
    case 0:
      return kUnreadableGfx;
    case 1:
      return 0x03000001;  // not a kind that is counted
    case 2:
    case 3:
    case 4:
      // below(7) gives 0 to 6, so 0x02000007 is one past the six setups added.
      return 0x02000001 + random.below(kSetupCount + 1);  // the last one is missing
    default:
      return 0x01000001 + random.below(kGfxCount);
  }
}

void add_portal_content(dat_write::ArchiveBuilder& portal, worldgen::Prng& random) {
  for (std::uint32_t n = 0; n < kSurfaceCount; ++n) {
    dat::Surface surface;
    // Full alpha over random red, green and blue.
    surface.color_value = 0xFF000000u | static_cast<std::uint32_t>(random.next() & 0xFFFFFF);
    portal.add(surface_id(n), dat_write::encode_surface(surface));
  }
  for (std::uint32_t n = 0; n < kGfxCount; ++n) {
    std::vector<std::uint32_t> surfaces;
    // The bound is drawn again on every check of the condition, so the count varies but stays
    // between 1 and 4.
    for (std::uint32_t s = 0; s < 1 + random.below(4); ++s)
      surfaces.push_back(surface_id(random.below(kSurfaceCount)));
    surfaces.push_back(0);  // an entry that names no surface
    std::vector<dat_write::PolygonSides> sides;
    for (std::uint32_t p = 0; p < 1 + random.below(20); ++p) {
      // Indices from -1 to one past the end: some sides select nothing.
      const auto index = [&] {
        // Gives -1 to size, e.g. size 4 gives -1 to 4, where -1 and 4 select no entry.
        return static_cast<std::int16_t>(
            static_cast<int>(random.below(static_cast<std::uint32_t>(surfaces.size()) + 2)) - 1);
      };
      sides.push_back({.pos_surface = index(), .neg_surface = index()});
    }
    const std::uint32_t id = 0x01000001 + n;
    // Graphics objects 0, 3, 6 and 9 are stored compressed.
    portal.add(id, dat_write::encode_gfx_obj(dat_write::make_gfx_obj(id, surfaces, sides)),
               {.compressed = n % 3 == 0});
  }
  for (std::uint32_t n = 0; n < kSetupCount; ++n) {
    std::vector<std::uint32_t> parts;
    for (std::uint32_t p = 0; p < 1 + random.below(4); ++p)
      parts.push_back(random.below(6) == 0 ? kMissingGfx : 0x01000001 + random.below(kGfxCount));
    const std::uint32_t id = 0x02000001 + n;
    portal.add(id, dat_write::encode_setup_model(dat_write::make_setup_model(id, parts)));
  }
  portal.add(kUnreadableGfx, Bytes{1, 2, 3});
}

Bytes landblock_info(std::uint16_t key, worldgen::Prng& random) {
  dat::LandblockInfo info;
  // E.g. key 0x0305 gives 0x0305FFFE, the id the landblock's info is stored under.
  info.id = (std::uint32_t{key} << 16) | 0xFFFE;
  for (std::uint32_t n = 0; n < random.below(6); ++n)
    info.objects.push_back({.id = random_model(random), .frame = {}});
  for (std::uint32_t n = 0; n < random.below(3); ++n)
    info.buildings.push_back(
        {.model_id = random_model(random), .frame = {}, .num_leaves = 0, .portals = {}});
  return dat_write::encode_landblock_info(info);
}

Bytes interior_cell(std::uint32_t id, worldgen::Prng& random) {
  dat::EnvCell cell;
  cell.id = id;
  for (std::uint32_t n = 0; n < random.below(4); ++n)
    cell.surfaces.push_back(static_cast<std::uint16_t>(surface_id(random.below(kSurfaceCount))));
  const std::uint32_t stabs = random.below(4);
  // The stabs flag is set only when there are stabs.
  if (stabs > 0) cell.flags = dat::EnvCell::kHasStabs;
  for (std::uint32_t n = 0; n < stabs; ++n)
    cell.stabs.push_back({.stab_id = random_model(random), .position = {}});
  return dat_write::encode_env_cell(cell);
}

// One landblock: shape 0 has an info and cells, 1 an info only, 2 cells only, 3 an unreadable
// info and cells.
void add_landblock(dat_write::ArchiveBuilder& cell, std::uint16_t key, std::uint32_t shape,
                   worldgen::Prng& random) {
  const std::uint32_t base = std::uint32_t{key} << 16;
  const bool has_info = shape != 2;
  const bool has_cells = shape != 1;
  // Shape 3 has cells like shape 0, but its info bytes cannot be decoded.
  if (shape == 3) {
    cell.add(base | 0xFFFE, Bytes{0xFF, 0xFF, 0xFF});  // an info that cannot be read
  } else if (has_info) {
    cell.add(base | 0xFFFE, landblock_info(key, random), {.compressed = random.below(2) == 0});
  }
  if (has_cells) {
    // One to twelve cells from 0x0100 up, which never reaches the unreadable cell at 0x0200;
    // 0x0001 and 0xFFFD sit at the ends of the interior range.
    const std::uint32_t count = 1 + random.below(12);
    for (std::uint32_t n = 0; n < count; ++n) {
      const std::uint32_t id = base | (0x0100 + n);
      cell.add(id, interior_cell(id, random));
    }
    cell.add(base | 0x0001, interior_cell(base | 0x0001, random));
    cell.add(base | 0xFFFD, interior_cell(base | 0xFFFD, random));
    cell.add(base | 0x0200, Bytes{9, 9});  // a cell that cannot be read
  }
  // Ids outside the interior range, which no survey reads as cells.
  cell.add(base | 0x0000, interior_cell(base | 0x0000, random));
  cell.add(base | 0xFFFF, interior_cell(base | 0xFFFF, random));
}

}  // namespace

SmallWorld write_small_world(const std::filesystem::path& dir, std::uint64_t seed) {
  worldgen::Prng random(seed);
  SmallWorld world{.portal = dir / "client_portal.dat", .cell = dir / "client_cell_1.dat"};

  dat_write::ArchiveBuilder portal(256);
  add_portal_content(portal, random);
  EXPECT_TRUE(portal.write(world.portal).has_value());

  dat_write::ArchiveBuilder cell(256);
  std::set<std::uint16_t> keys;
  for (std::uint32_t n = 0; n < 40; ++n) {
    // Each byte of a key is 0 to 7, so there are 64 possible keys and at most 0x0707.
    const auto key = static_cast<std::uint16_t>((random.below(8) << 8) | random.below(8));
    // A repeated key is skipped after its draws are made, and its shape n % 4 is skipped with it,
    // so shapes are not evenly spread.
    if (!keys.insert(key).second) continue;
    add_landblock(cell, key, n % 4, random);
  }
  // A key with only ids outside the interior range is not a landblock of the world.
  cell.add(0x7F7F0000, Bytes{0});
  cell.add(0x7F7FFFFF, Bytes{0});
  EXPECT_TRUE(cell.write(world.cell).has_value());

  // The keys come from a std::set, so the list is ascending.
  world.landblocks.assign(keys.begin(), keys.end());
  return world;
}

}  // namespace vellmar::test
