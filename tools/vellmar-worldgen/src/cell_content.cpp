/*
 * Generates the cell archive's entries for every landblock of the configured grid, plus 0xA9B4 if
 * the grid misses it. build_cells first picks the dungeon landblocks from a world stream. For each
 * key it then computes the biome from the seed, and draws from that landblock's own stream its
 * outdoor objects, its settlement's objects and buildings (interiors from make_building), its
 * dungeon (make_dungeon), restrictions, landblock info and terrain entry. CellBook numbers a
 * landblock's interior cells consecutively from 0x0100 and writes each as it is finished. Chooser
 * draws ids from the PortalCatalog; all choices come from Prng draws in a fixed order.
 */
#include "vellmar/worldgen/cell_content.hpp"

#include <algorithm>
#include <array>
#include <deque>
#include <map>
#include <span>

#include "vellmar/dat/file_type/env_cell.hpp"
#include "vellmar/dat/landblock.hpp"
#include "vellmar/dat_write/byte_writer.hpp"
#include "vellmar/dat_write/cell_records.hpp"
#include "vellmar/worldgen/det_math.hpp"
#include "vellmar/worldgen/streams.hpp"

namespace vellmar::worldgen {

namespace {

using M = Material;
using dat::EnvCell;
using dat::LandblockInfo;
using dat::env_cell::CellPortal;

constexpr std::uint16_t kFirstInteriorCell = 0x0100;  // lower numbers are the outdoor land cells
constexpr std::uint16_t kOutside = 0xFFFF;            // a portal's "other cell" for the open air
constexpr float kLandblockEdge = 192;                 // metres

enum class Biome : std::uint8_t { Grassland, Forest, Desert, Snowfield, Volcanic };
enum class Settlement : std::uint8_t { None, Village, Town };

// A turn about the vertical axis: the cosine of half the angle first, its sine in the last
// component, the middle two zero.
Quaternion yaw(double angle) {
  return {static_cast<float>(det_cos(angle / 2)), 0, 0, static_cast<float>(det_sin(angle / 2))};
}
// Turns are taken mod 4, so 5 gives the same pi/2 as 1.
Quaternion quarter_turns(std::uint32_t turns) {
  return yaw(kPi / 2 * (turns % 4));
}

// At least 4 m inside the landblock's 192 m edges, 0 to 40 m up, facing any way.
dat::Frame outdoor_frame(Prng& rng) {
  return {.origin = {rng.rangef(4, kLandblockEdge - 4), rng.rangef(4, kLandblockEdge - 4),
                     rng.rangef(0, 40)},
          .orientation = yaw(rng.range(0, 2 * kPi))};
}

// Cells list surfaces by the low 16 bits of their ids: 0x08000123 becomes 0x0123.
std::uint16_t low16(std::uint32_t surface_id) {
  return static_cast<std::uint16_t>(surface_id & 0xFFFF);
}

// Chooses models and surfaces from the catalog, preferring a material when asked.
class Chooser {
 public:
  explicit Chooser(const PortalCatalog& catalog) : catalog_(catalog) {}

  // With a preferred material, up to 8 draws look for a model of that look; after that, one more
  // draw takes any model whatever its material. An empty pool gives nullopt without drawing.
  std::optional<std::uint32_t> model(Place place, Prng& rng,
                                     std::optional<Material> prefer = {}) const {
    const auto& pool = catalog_.models[static_cast<std::size_t>(place)];
    if (pool.empty()) return std::nullopt;
    const auto any = [&] { return pool[rng.below(static_cast<std::uint32_t>(pool.size()))]; };
    if (prefer) {
      for (int attempt = 0; attempt < 8; ++attempt) {
        const Model m = any();
        if (m.look == *prefer) return m.id;
      }
    }
    return any().id;
  }

  std::uint32_t surface(Material material, Prng& rng) const {
    const auto& pool = catalog_.surfaces[static_cast<std::size_t>(material)];
    // A material with no surfaces gives this fixed id and draws nothing.
    if (pool.empty()) return 0x08000001;
    return pool[rng.below(static_cast<std::uint32_t>(pool.size()))];
  }

 private:
  const PortalCatalog& catalog_;
};

// One landblock's interior cells while they are being made.
class CellBook {
 public:
  CellBook(std::uint16_t key, dat_write::ArchiveBuilder& archive) : key_(key), archive_(archive) {}

  // The number the next added cell gets, e.g. 0x0103 after three cells. Callers read it before
  // adding a run of cells, which then take consecutive numbers from it.
  std::uint16_t next_cell() const {
    return static_cast<std::uint16_t>(kFirstInteriorCell + count_);
  }
  // Landblock key above, cell below: key 0xA9B4 with cell 0x0103 gives 0xA9B40103.
  std::uint32_t id_of(std::uint16_t cell) const {
    return static_cast<std::uint32_t>(key_) << 16 | cell;
  }

  // Each cell goes into the archive at once, about 1 in 50 compressed, and its stabs count towards
  // the placements.
  void add(EnvCell cell, Prng& rng) {
    archive_.add(cell.id, dat_write::encode_env_cell(cell), {.compressed = rng.chance(0.02)});
    ++count_;
    placements_ += static_cast<std::uint32_t>(cell.stabs.size());
  }
  std::uint32_t count() const { return count_; }
  std::uint32_t placements() const { return placements_; }

 private:
  std::uint16_t key_;
  dat_write::ArchiveBuilder& archive_;
  std::uint32_t count_ = 0;
  std::uint32_t placements_ = 0;
};

// word_a falls in 0x0100 to 0x06FF and word_b in 0 to 11; the caller adds surfaces, portals and
// stabs.
EnvCell new_cell(const CellBook& book, std::uint16_t cell, Prng& rng) {
  EnvCell c;
  c.id = book.id_of(cell);
  c.header_word = rng.chance(0.2) ? 1 : 0;
  c.word_a = static_cast<std::uint16_t>(0x0100 + rng.below(0x600));  // the cell's environment
  c.word_b = static_cast<std::uint16_t>(rng.below(12));              // its shape in there
  return c;
}

// Must run after the stabs are placed: kHasStabs is set for any cell with stabs, and for 1 in 10
// without.
void finish_flags(EnvCell& c, Prng& rng) {
  if (!c.stabs.empty() || rng.chance(0.1)) c.flags |= EnvCell::kHasStabs;
  if (rng.chance(0.1)) {
    c.flags |= EnvCell::kHasFlag8Value;
    c.flag8_value = 0x70000000u | rng.below(0x10000);  // the owning house's restriction
  }
  if (rng.chance(0.3)) c.flags |= 0x1;  // seen from outside
}

// ---------------------------------------------------------------------------------------------
// Dungeons

struct DungeonTheme {
  // The slots are drawn uniformly, so a material or prop listed twice comes up twice as often.
  std::array<Material, 4> materials;
  std::array<Place, 6> props;
  // The material a Pool prop in this dungeon prefers.
  Material pool;
};

constexpr std::array<DungeonTheme, 6> kThemes = {{
    {{M::Stone, M::Stone, M::Dirt, M::Painted},
     {Place::Brazier, Place::Statue, Place::Crate, Place::Banner, Place::Furniture, Place::Lamp},
     M::Water},
    {{M::Stone, M::Lava, M::Dirt, M::Stone},
     {Place::Brazier, Place::Rock, Place::Pool, Place::Rock, Place::Statue, Place::Brazier},
     M::Lava},
    {{M::Snow, M::Stone, M::Water, M::Snow},
     {Place::Rock, Place::Rock, Place::Lamp, Place::Pool, Place::Crate, Place::Statue},
     M::Water},
    {{M::Stone, M::Water, M::Metal, M::Dirt},
     {Place::Pool, Place::Crate, Place::Lamp, Place::Crate, Place::Furniture, Place::Rock},
     M::Water},
    {{M::Wood, M::Dirt, M::Stone, M::Metal},
     {Place::Crate, Place::Lamp, Place::Wagon, Place::Rock, Place::Furniture, Place::Crate},
     M::Water},
    {{M::Sand, M::Stone, M::Painted, M::Sand},
     {Place::Statue, Place::Brazier, Place::Crate, Place::Banner, Place::Furniture,
      Place::Furniture},
     M::Sand},
}};

struct GridPos {
  int x, y, z;
  // The defaulted comparison orders positions so they can key the std::map below.
  auto operator<=>(const GridPos&) const = default;
};

// A dungeon grown cell by cell from its entrance: each new cell opens off a random earlier one,
// so there are long corridors, dead ends and the occasional loop.
void make_dungeon(CellBook& book, std::uint32_t cell_count, const Chooser& chooser, Prng& rng,
                  std::uint32_t dungeon_index) {
  // 6 to 10 surfaces from the theme's materials; every cell of the dungeon draws its own from this
  // set.
  const DungeonTheme& theme = kThemes[rng.below(kThemes.size())];
  std::vector<std::uint32_t> surfaces;
  for (auto n = rng.between(6, 10); n > 0; --n)
    surfaces.push_back(chooser.surface(theme.materials[rng.below(4)], rng));

  const std::uint16_t first = book.next_cell();
  // Caps the count so cell numbers stay at or below 0xFFFD, clear of 0xFFFE (landblock info) and
  // 0xFFFF (terrain and kOutside). From 0x0100, up to 0xFEFE cells fit.
  const std::uint32_t room = std::min<std::uint32_t>(cell_count, 0xFFFD - first + 1);
  // where maps index to grid position, at maps position to index, and links holds each cell's
  // neighbours, always added in pairs.
  std::vector<GridPos> where;
  std::map<GridPos, std::uint32_t> at;
  std::vector<std::vector<std::uint32_t>> links(room);
  where.push_back({0, 0, 0});
  at[{0, 0, 0}] = 0;
  static constexpr std::array<GridPos, 6> kSteps = {
      {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}}};
  while (where.size() < room) {
    // Mostly extend recent cells (corridors), sometimes branch from anywhere.
    const auto size = static_cast<std::uint32_t>(where.size());
    // 70% of the time one of the last four cells grows (size 10 gives 6 to 9); otherwise any cell
    // does.
    const std::uint32_t from =
        rng.chance(0.7) ? size - 1 - rng.below(std::min<std::uint32_t>(size, 4)) : rng.below(size);
    // Nine steps in ten stay level (the first four); the rest go up or down a floor.
    const GridPos step = kSteps[rng.chance(0.9) ? rng.below(4) : 4 + rng.below(2)];
    const GridPos next{where[from].x + step.x, where[from].y + step.y, where[from].z + step.z};
    const auto found = at.find(next);
    // Occupied square: with chance 0.05 the two cells are joined as a loop if not yet linked.
    // Either way the draws are spent and the loop tries again.
    if (found != at.end()) {
      if (rng.chance(0.05) && found->second != from &&
          std::find(links[from].begin(), links[from].end(), found->second) == links[from].end()) {
        links[from].push_back(found->second);  // a loop
        links[found->second].push_back(from);
      }
      continue;
    }
    const auto index = static_cast<std::uint32_t>(where.size());
    where.push_back(next);
    at[next] = index;
    links[from].push_back(index);
    links[index].push_back(from);
  }

  for (std::uint32_t i = 0; i < room; ++i) {
    const auto cell_number = static_cast<std::uint16_t>(first + i);
    EnvCell c = new_cell(book, cell_number, rng);
    // Replaces the drawn environment: each cell of the n-th dungeon gets 0x0200 + n mod 0x200, so
    // the second dungeon gets 0x0201.
    c.word_a = static_cast<std::uint16_t>(0x0200 + dungeon_index % 0x200);
    for (auto n = rng.between(2, 5); n > 0; --n)
      c.surfaces.push_back(low16(surfaces[rng.below(static_cast<std::uint32_t>(surfaces.size()))]));
    // 10 m per step across, and 6 m down per step of z, so higher z lies deeper.
    c.position = {.origin = {where[i].x * 10.0f, where[i].y * 10.0f, where[i].z * -6.0f},
                  .orientation = quarter_turns(rng.below(4))};
    // Portal p opens on polygon 2p, and other_portal_id is this cell's place in the neighbour's
    // link list, so both ends name each other. With links[3] = {1, 5} and links[5] = {3}, cell 3's
    // second portal goes to first + 5 with other_portal_id 0.
    for (std::size_t p = 0; p < links[i].size(); ++p) {
      const std::uint32_t other = links[i][p];
      const auto& back = links[other];
      const auto back_index =
          static_cast<std::uint16_t>(std::find(back.begin(), back.end(), i) - back.begin());
      c.portals.push_back(
          CellPortal{.flags = static_cast<std::uint16_t>(rng.chance(0.3) ? 0x2 : 0x0),
                     .polygon_id = static_cast<std::uint16_t>(p * 2),
                     .other_cell_id = static_cast<std::uint16_t>(first + other),
                     .other_portal_id = back_index});
    }
    // Only the entrance also opens to the outside, on polygon 40.
    if (i == 0)
      c.portals.push_back(CellPortal{
          .flags = 0x1, .polygon_id = 40, .other_cell_id = kOutside, .other_portal_id = 0});
    // Visible cells: those within two steps, nearest first.
    std::vector<std::uint32_t> seen{i};
    // Breadth-first from i: step 0 adds i's neighbours, steps 1 to links[i].size() add theirs,
    // then the walk stops. The list holds at most 32 entries, i included.
    for (std::size_t k = 0; k < seen.size() && seen.size() < 32; ++k) {
      if (k > 0 && k >= links[i].size() + 1) break;
      for (const std::uint32_t n : links[seen[k]]) {
        if (std::find(seen.begin(), seen.end(), n) == seen.end() && seen.size() < 32)
          seen.push_back(n);
      }
    }
    // seen[0] is the cell itself and is left out.
    for (std::size_t k = 1; k < seen.size(); ++k)
      c.id_list.push_back(static_cast<std::uint16_t>(first + seen[k]));
    // Rooms (many openings) hold more than corridors.
    const auto props = links[i].size() >= 3 ? rng.between(1, 6) : rng.between(0, 2);
    for (auto n = props; n > 0; --n) {
      const Place place = theme.props[rng.below(theme.props.size())];
      const auto model = chooser.model(
          place, rng, place == Place::Pool ? std::optional(theme.pool) : std::nullopt);
      // A place with no models skips the prop, though its draws are spent.
      if (!model) continue;
      c.stabs.push_back(
          {.stab_id = *model,
           .position = {.origin = {c.position.origin.x + rng.rangef(-4, 4),
                                   c.position.origin.y + rng.rangef(-4, 4), c.position.origin.z},
                        .orientation = yaw(rng.range(0, 2 * kPi))}});
    }
    finish_flags(c, rng);
    // Cells are added in index order, so cell i gets number first + i as the portals assumed.
    book.add(std::move(c), rng);
  }
}

// ---------------------------------------------------------------------------------------------
// Landblocks

struct LandblockPlan {
  Biome biome = Biome::Grassland;
  Settlement settlement = Settlement::None;
  std::uint32_t dungeon_cells = 0;
};

Biome biome_at(std::uint8_t x, std::uint8_t y, std::uint64_t seed) {
  const double u = x / 256.0;
  const double v = y / 256.0;
  const double warmth = fractal_noise(u, v, 3, 3, seed ^ 0x5EA5) * 0.8 + (1 - v) * 0.3;
  const double wet = fractal_noise(u, v, 4, 3, seed ^ 0x0A7E);
  if (warmth < 0.38) return Biome::Snowfield;
  if (warmth > 0.75 && wet > 0.62) return Biome::Volcanic;
  if (warmth > 0.68 && wet < 0.42) return Biome::Desert;
  if (wet > 0.55) return Biome::Forest;
  return Biome::Grassland;
}

Material ground_of(Biome biome) {
  switch (biome) {
    case Biome::Desert:
      return M::Sand;
    case Biome::Snowfield:
      return M::Snow;
    case Biome::Volcanic:
      return M::Stone;
    case Biome::Forest:
      return M::Foliage;
    default:
      return M::Dirt;
  }
}

// Eight slots drawn uniformly, so repeats weigh more; lo to hi draws per landblock.
struct OutdoorMix {
  std::array<Place, 8> places;
  std::uint32_t lo, hi;
};

// Forest lists Tree in 4 of 8 slots, so about half of its 30 to 80 draws are trees.
OutdoorMix wild_mix(Biome biome) {
  switch (biome) {
    case Biome::Forest:
      return {{Place::Tree, Place::Tree, Place::Tree, Place::Bush, Place::Bush, Place::Rock,
               Place::Tree, Place::Ground},
              30,
              80};
    case Biome::Desert:
      return {{Place::Rock, Place::Rock, Place::Ground, Place::Ground, Place::Statue, Place::Bush,
               Place::Rock, Place::Creature},
              5,
              25};
    case Biome::Snowfield:
      return {{Place::Rock, Place::Tree, Place::Rock, Place::Ground, Place::Tree, Place::Rock,
               Place::Bush, Place::Creature},
              8,
              30};
    case Biome::Volcanic:
      return {{Place::Rock, Place::Pool, Place::Rock, Place::Brazier, Place::Ground, Place::Rock,
               Place::Statue, Place::Creature},
              5,
              20};
    default:
      return {{Place::Tree, Place::Bush, Place::Rock, Place::Ground, Place::Fence, Place::Tree,
               Place::Bush, Place::Creature},
              10,
              40};
  }
}

// Extra outdoor places for villages and towns, each equally likely.
constexpr std::array<Place, 10> kTownPlaces = {
    Place::Lamp,   Place::Well,  Place::Wagon, Place::Statue, Place::Pool,
    Place::Banner, Place::Fence, Place::Crate, Place::Tree,   Place::Ground};

// nullopt lets any model of the place be chosen; Rock prefers Snow only in snowfields.
std::optional<Material> preferred_look(Place place, Biome biome) {
  switch (place) {
    case Place::Ground:
      return ground_of(biome);
    case Place::Pool:
      return biome == Biome::Volcanic ? M::Lava : M::Water;
    case Place::Tree:
      return biome == Biome::Snowfield ? std::optional(M::Snow) : std::optional(M::Foliage);
    case Place::Rock:
      return biome == Biome::Snowfield ? std::optional(M::Snow) : std::nullopt;
    default:
      return std::nullopt;
  }
}

// Surfaces of a building's interior: floors, walls, ceilings and trim.
std::vector<std::uint32_t> interior_surfaces(const Chooser& chooser, Prng& rng) {
  // Wood and Stone appear twice, so each is drawn 2 times in 7.
  static constexpr std::array kInterior = {M::Wood,    M::Wood,  M::Stone, M::Dirt,
                                           M::Painted, M::Metal, M::Stone};
  std::vector<std::uint32_t> surfaces;
  for (auto n = rng.between(4, 6); n > 0; --n)
    surfaces.push_back(chooser.surface(kInterior[rng.below(kInterior.size())], rng));
  return surfaces;
}

// One building with 1 to 6 interior cells, numbered consecutively from next_cell; its frame stays
// 20 m inside the edges and turns by quarter turns.
dat::landblock::BuildInfo make_building(CellBook& book, const Chooser& chooser, Prng& rng,
                                        std::uint32_t model) {
  dat::landblock::BuildInfo building;
  building.model_id = model;
  building.frame = {.origin = {rng.rangef(20, kLandblockEdge - 20),
                               rng.rangef(20, kLandblockEdge - 20), rng.rangef(0, 30)},
                    .orientation = quarter_turns(rng.below(4))};
  building.num_leaves = static_cast<std::uint32_t>(rng.between(1, 12));
  const auto cell_count = static_cast<std::uint32_t>(rng.between(1, 6));
  const std::uint16_t first = book.next_cell();
  std::vector<std::uint16_t> all_cells;
  for (std::uint32_t k = 0; k < cell_count; ++k)
    all_cells.push_back(static_cast<std::uint16_t>(first + k));
  // At most one door per cell, so 1 cell with 3 drawn gives 1 door. Door d leads into cell d, and
  // each building portal lists every cell.
  const auto doors =
      std::min<std::uint32_t>(cell_count, static_cast<std::uint32_t>(rng.between(1, 3)));
  for (std::uint32_t d = 0; d < doors; ++d) {
    building.portals.push_back({.flags = static_cast<std::uint16_t>(rng.chance(0.5) ? 0x1 : 0x3),
                                .other_cell_id = all_cells[d],
                                .other_portal_id = 0,
                                .stab_list = all_cells});
  }
  const std::vector<std::uint32_t> surfaces = interior_surfaces(chooser, rng);
  static constexpr std::array kFurnishing = {Place::Furniture, Place::Furniture, Place::Crate,
                                             Place::Lamp,      Place::Banner,    Place::Furniture,
                                             Place::Crate};
  for (std::uint32_t k = 0; k < cell_count; ++k) {
    EnvCell c = new_cell(book, all_cells[k], rng);
    for (auto n = rng.between(2, 5); n > 0; --n)
      c.surfaces.push_back(low16(surfaces[rng.below(static_cast<std::uint32_t>(surfaces.size()))]));
    // Cells line up 4 m apart along x from the building's origin, all facing its way.
    c.position = {.origin = {building.frame.origin.x + k * 4.0f, building.frame.origin.y,
                             building.frame.origin.z},
                  .orientation = building.frame.orientation};
    // The way in from outside, then a chain of rooms.
    std::uint16_t polygon = 0;
    // Polygon numbers count up over the portals a cell gets: the door if k < doors, the way back
    // if k > 0, the way on unless last. A door's other_portal_id k is the index of its building
    // portal.
    if (k < doors)
      c.portals.push_back({.flags = 0x1,
                           .polygon_id = polygon++,
                           .other_cell_id = kOutside,
                           .other_portal_id = static_cast<std::uint16_t>(k)});
    if (k > 0)
      c.portals.push_back({.flags = 0x0,
                           .polygon_id = polygon++,
                           .other_cell_id = all_cells[k - 1],
                           .other_portal_id = static_cast<std::uint16_t>(k - 1 < doors ? 1 : 0)});
    if (k + 1 < cell_count)
      c.portals.push_back({.flags = 0x0,
                           .polygon_id = polygon++,
                           .other_cell_id = all_cells[k + 1],
                           .other_portal_id = 0});
    // Every other cell of the building is listed as visible.
    for (const std::uint16_t other : all_cells) {
      if (other != all_cells[k]) c.id_list.push_back(other);
    }
    for (auto n = rng.between(0, 8); n > 0; --n) {
      const auto prop = chooser.model(kFurnishing[rng.below(kFurnishing.size())], rng);
      if (!prop) continue;
      c.stabs.push_back(
          {.stab_id = *prop,
           .position = {.origin = {c.position.origin.x + rng.rangef(-2, 2),
                                   c.position.origin.y + rng.rangef(-2, 2), c.position.origin.z},
                        .orientation = yaw(rng.range(0, 2 * kPi))}});
    }
    finish_flags(c, rng);
    book.add(std::move(c), rng);
  }
  return building;
}

// The landblock's 9 x 9 grid of terrain words and heights: stored for completeness, never
// read by the survey.
std::vector<std::uint8_t> terrain_entry(std::uint32_t id, Biome biome, Prng& rng) {
  // Id, a 0/1 word, 81 terrain words, then 81 height bytes. A word holds the biome above two
  // random bits, shifted up 2: Forest (1) with draw 2 gives (1 << 2 | 2) << 2 = 0x18. Heights run
  // 20 to 83, or 120 to 183 in snowfields.
  dat_write::ByteWriter out;
  out.u32(id).u32(rng.chance(0.5) ? 1 : 0);
  for (int i = 0; i < 81; ++i)
    out.u16(static_cast<std::uint16_t>((static_cast<unsigned>(biome) << 2 | rng.below(4)) << 2));
  for (int i = 0; i < 81; ++i)
    out.u8(static_cast<std::uint8_t>(rng.below(64) + (biome == Biome::Snowfield ? 120 : 20)));
  return out.take();
}

}  // namespace

CellSummary build_cells(const WorldConfig& config, std::uint64_t seed, const PortalCatalog& catalog,
                        dat_write::ArchiveBuilder& archive) {
  const Chooser chooser(catalog);
  CellSummary summary;

  // Keys are listed x major (0xA6B0, 0xA6B1, ...), which fixes the order of the draws below.
  std::vector<std::uint16_t> keys;
  for (unsigned x = config.grid_x_first; x <= config.grid_x_last; ++x) {
    for (unsigned y = config.grid_y_first; y <= config.grid_y_last; ++y)
      keys.push_back(static_cast<std::uint16_t>(x << 8 | y));
  }
  if (std::find(keys.begin(), keys.end(), kHomeLandblock) == keys.end())
    keys.push_back(kHomeLandblock);

  // Which landblocks lie over a dungeon, and how big each one is.
  std::map<std::uint16_t, std::uint32_t> dungeons;
  // The home dungeon is entered first, so the random picks never land on it.
  dungeons[kHomeLandblock] = config.home_dungeon_cells;
  Prng world = Prng::stream(seed, topic::kWorld, 0);
  // Stops early once every key has a dungeon; while the loop runs, at least one key is still free,
  // so the redraws end.
  for (std::uint32_t d = 0; d < config.dungeons && dungeons.size() < keys.size(); ++d) {
    std::uint16_t key = keys[world.below(static_cast<std::uint32_t>(keys.size()))];
    while (dungeons.contains(key))
      key = keys[world.below(static_cast<std::uint32_t>(keys.size()))];
    dungeons[key] = world.skewed(config.dungeon_cells_min, config.dungeon_cells_max);
  }

  std::uint32_t dungeon_index = 0;
  for (const std::uint16_t key : keys) {
    // Each landblock draws from a stream keyed by its key, so its content does not shift when
    // other landblocks draw more or less.
    Prng rng = Prng::stream(seed, topic::kLandblock, key);
    const auto x = static_cast<std::uint8_t>(key >> 8);
    const auto y = static_cast<std::uint8_t>(key);
    const Biome biome = biome_at(x, y, seed);
    Settlement settlement = Settlement::None;
    const double roll = rng.unit();
    // The roll is drawn even for the home landblock, which is always a town; others are towns
    // below 0.07 and villages from 0.07 to 0.25.
    if (key == kHomeLandblock || roll < 0.07) {
      settlement = Settlement::Town;
    } else if (roll < 0.25) {
      settlement = Settlement::Village;
    }
    const auto dungeon = dungeons.find(key);
    // Dungeon landblocks other than home get no outdoor objects or buildings, though a town roll
    // can still give them restrictions.
    const bool dungeon_only = dungeon != dungeons.end() && key != kHomeLandblock;

    CellBook book(key, archive);
    LandblockInfo info;
    // The landblock info is cell 0xFFFE of the key: 0xA9B4 gives 0xA9B4FFFE.
    info.id = static_cast<std::uint32_t>(key) << 16 | 0xFFFE;
    if (!dungeon_only) {
      const OutdoorMix mix = wild_mix(biome);
      for (auto n = rng.between(mix.lo, mix.hi); n > 0; --n) {
        const Place place = mix.places[rng.below(mix.places.size())];
        if (const auto id = chooser.model(place, rng, preferred_look(place, biome)))
          info.objects.push_back({*id, outdoor_frame(rng)});
      }
      if (settlement != Settlement::None) {
        const bool town = settlement == Settlement::Town;
        for (auto n = town ? rng.between(20, 80) : rng.between(4, 16); n > 0; --n) {
          const Place place = kTownPlaces[rng.below(kTownPlaces.size())];
          if (const auto id = chooser.model(place, rng, preferred_look(place, biome)))
            info.objects.push_back({*id, outdoor_frame(rng)});
        }
        for (auto n = town ? rng.between(3, 12) : rng.between(1, 4); n > 0; --n) {
          if (const auto model = chooser.model(Place::Building, rng))
            info.buildings.push_back(make_building(book, chooser, rng, *model));
        }
      }
    }
    // The dungeon follows the buildings, so its cells are numbered after theirs; dungeon_index
    // counts dungeons in key order.
    if (dungeon != dungeons.end())
      make_dungeon(book, dungeon->second, chooser, rng, dungeon_index++);
    if (settlement == Settlement::Town && rng.chance(0.3)) {
      info.pack_mask |= LandblockInfo::kPackRestrictions;
      dat::landblock::RestrictionTable restrictions;
      // Entries cover at most the first 8 interior cells; a town with none gets an empty table.
      for (std::uint32_t cell = 0; cell < std::min<std::uint32_t>(book.count(), 8); ++cell)
        restrictions.tables[book.id_of(static_cast<std::uint16_t>(kFirstInteriorCell + cell))] =
            0x70000000u | rng.below(0x10000);
      info.restriction_tables = std::move(restrictions);
    }
    info.num_cells = book.count();
    archive.add(info.id, dat_write::encode_landblock_info(info), {.compressed = rng.chance(0.05)});
    // The terrain entry is cell 0xFFFF, added without the compressed option.
    archive.add(static_cast<std::uint32_t>(key) << 16 | 0xFFFF,
                terrain_entry(static_cast<std::uint32_t>(key) << 16 | 0xFFFF, biome, rng));

    ++summary.landblocks;
    summary.interior_cells += book.count();
    // Placements are interior stabs plus outdoor objects and buildings.
    summary.placements +=
        book.placements() + static_cast<std::uint32_t>(info.objects.size() + info.buildings.size());
    // Strictly greater: ties keep the earlier key, and with no interior cells anywhere the home
    // landblock stays the default.
    if (book.count() > summary.densest_cells) {
      summary.densest_cells = book.count();
      summary.densest_landblock = key;
    }
  }
  return summary;
}

}  // namespace vellmar::worldgen
