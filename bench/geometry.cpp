// Decoding graphics objects, and the survey of one object-heavy landblock: 5,000 placements of
// setups (1 to 20 parts) and graphics objects, and 500 interior cells with static objects.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "vellmar/dat/dat_database.hpp"
#include "vellmar/dat/file_type/gfx_obj.hpp"
#include "vellmar/dat/ids.hpp"
#include "vellmar/dat_write/archive_builder.hpp"
#include "vellmar/dat_write/cell_records.hpp"
#include "vellmar/dat_write/geometry_records.hpp"
#include "vellmar/survey/run.hpp"
#include "vellmar/worldgen/prng.hpp"

namespace {

using namespace vellmar;
using Bytes = std::vector<std::uint8_t>;

// A graphics object of `polygons` triangles over 8 surfaces, both sets and both trees.
dat::GfxObj sample_gfx(std::uint32_t id, std::uint32_t polygons, worldgen::Prng& rng) {
  // Eight surface ids drawn from the generator; they may repeat, so an object can name fewer than
  // eight distinct surfaces.
  std::vector<std::uint32_t> surfaces;
  for (std::uint32_t i = 0; i < 8; ++i)
    surfaces.push_back(0x08000000 + rng.below(400));
  std::vector<dat_write::PolygonSides> sides;
  for (std::uint32_t i = 0; i < polygons; ++i) {
    // Every draw takes from the shared generator, so adding, removing or reordering a draw here
    // changes every object and placement generated after it in write_world.
    const auto pos = static_cast<std::int16_t>(rng.below(8));
    // About one polygon in four also gets a negative-side surface; the rest carry -1 there and add
    // no second reference when counted.
    const auto neg = static_cast<std::int16_t>(rng.below(4) == 0 ? rng.below(8) : -1);
    sides.push_back({.pos_surface = pos, .neg_surface = neg});
  }
  return dat_write::make_gfx_obj(id, std::move(surfaces), sides);
}

// Decoding one graphics object whole (GfxObj), or only what counting needs (GfxObjSurfaces).
template <class Record>
void BM_GfxObjUnpack(benchmark::State& state) {
  // A fixed seed, so every run encodes the same object and the three sizes stay comparable from
  // run to run.
  worldgen::Prng rng(42);
  const Bytes bytes = dat_write::encode_gfx_obj(
      sample_gfx(0x01000001, static_cast<std::uint32_t>(state.range(0)), rng));
  for (auto _ : state) {
    // A fresh cursor each iteration, so every unpack starts at the first byte of the same
    // encoding.
    ByteCursor cursor(bytes);
    auto gfx = Record::unpack(cursor);
    if (!gfx) std::abort();
    benchmark::DoNotOptimize(gfx);
  }
  // Throughput is measured against the encoded size, which the entry_bytes counter also reports,
  // so the full and the counting-only decoders are compared over identical input.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
  state.counters["entry_bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK_TEMPLATE(BM_GfxObjUnpack, dat::GfxObj)->Arg(50)->Arg(500)->Arg(5000);
BENCHMARK_TEMPLATE(BM_GfxObjUnpack, dat::GfxObjSurfaces)->Arg(50)->Arg(500)->Arg(5000);

constexpr std::uint16_t kKey = 0xA9B4;
constexpr std::uint32_t kGfxObjects = 400;
constexpr std::uint32_t kSetups = 600;
constexpr std::uint32_t kOutdoorObjects = 2'500;
constexpr std::uint32_t kBuildings = 500;
constexpr std::uint32_t kCells = 500;
// 2,500 outdoor objects plus 500 buildings plus 500 cells × 4 static objects gives the 5,000
// placements.
constexpr std::uint32_t kStabsPerCell = 4;  // 2,000 more placements: 5,000 in all

std::uint32_t gfx_id(std::uint32_t n) {
  return 0x01000000 + n;
}
std::uint32_t setup_id(std::uint32_t n) {
  return 0x02000000 + n;
}

// Mostly setups, some bare graphics objects.
std::uint32_t random_placement(worldgen::Prng& rng) {
  // Roughly one placement in five is a bare graphics object; the rest name a setup, whose parts
  // each count as a placed graphics object.
  return rng.below(5) == 0 ? gfx_id(rng.below(kGfxObjects)) : setup_id(rng.below(kSetups));
}

dat::Frame identity() {
  return dat::Frame{.origin = {}, .orientation = {1, 0, 0, 0}};
}

struct World {
  std::filesystem::path dir;
  std::uint64_t gfx_placed = 0;  // graphics objects placed, parts of setups included
};

World write_world() {
  char dir_template[] = "/tmp/vellmar-bench-geometry-XXXXXX";
  if (::mkdtemp(dir_template) == nullptr) std::abort();
  World world{.dir = dir_template};
  worldgen::Prng rng(7);

  dat_write::ArchiveBuilder portal(1024);
  for (std::uint32_t n = 0; n < kGfxObjects; ++n) {
    // Mostly small props, a few large pieces.
    const std::uint32_t polygons = rng.below(10) == 0 ? 200 + rng.below(300) : 12 + rng.below(60);
    // Every fourth object is stored compressed, so the survey reads both stored and compressed
    // entries.
    portal.add(gfx_id(n), dat_write::encode_gfx_obj(sample_gfx(gfx_id(n), polygons, rng)),
               {.compressed = n % 4 == 0});
  }
  // Part counts by setup index, kept so gfx_placed can be totalled without decoding the setups
  // again.
  std::vector<std::uint32_t> setup_parts(kSetups);
  for (std::uint32_t n = 0; n < kSetups; ++n) {
    std::vector<std::uint32_t> parts;
    const std::uint32_t part_count = 1 + rng.below(20);
    for (std::uint32_t i = 0; i < part_count; ++i)
      parts.push_back(gfx_id(rng.below(kGfxObjects)));
    setup_parts[n] = part_count;
    portal.add(setup_id(n),
               dat_write::encode_setup_model(dat_write::make_setup_model(setup_id(n), parts)));
  }
  if (!portal.write(world.dir / "portal.dat")) std::abort();

  const auto gfx_placed_by = [&](std::uint32_t id) -> std::uint64_t {
    // Ids with top byte 2 are setups, indexed by their low 24 bits: 0x02000007 counts
    // setup_parts[7]; any other id counts as one graphics object.
    return (id >> 24) == 2 ? setup_parts[id & 0xFFFFFF] : 1;
  };
  dat_write::ArchiveBuilder cell(256);
  dat::LandblockInfo info;
  info.id = dat::landblock_info_id(kKey);
  for (std::uint32_t i = 0; i < kOutdoorObjects; ++i) {
    info.objects.push_back({.id = random_placement(rng), .frame = identity()});
    world.gfx_placed += gfx_placed_by(info.objects.back().id);
  }
  for (std::uint32_t i = 0; i < kBuildings; ++i) {
    info.buildings.push_back(
        {.model_id = random_placement(rng), .frame = identity(), .num_leaves = 0, .portals = {}});
    world.gfx_placed += gfx_placed_by(info.buildings.back().model_id);
  }
  cell.add(info.id, dat_write::encode_landblock_info(info));
  for (std::uint32_t i = 1; i <= kCells; ++i) {
    dat::env_cell::EnvCell env;
    // The landblock key in the high 16 bits and the cell number from 1 in the low: 0xA9B40001
    // through 0xA9B401F4.
    env.id = (std::uint32_t{kKey} << 16) | i;
    env.flags = dat::env_cell::EnvCell::kHasStabs;
    for (std::uint32_t s = 0; s < 3; ++s)
      env.surfaces.push_back(static_cast<std::uint16_t>(rng.below(400)));
    for (std::uint32_t s = 0; s < kStabsPerCell; ++s) {
      env.stabs.push_back({.stab_id = random_placement(rng), .position = identity()});
      world.gfx_placed += gfx_placed_by(env.stabs.back().stab_id);
    }
    // Every eighth cell is stored compressed.
    cell.add(env.id, dat_write::encode_env_cell(env), {.compressed = i % 8 == 0});
  }
  if (!cell.write(world.dir / "cell.dat")) std::abort();
  return world;
}

void BM_SurveyLandblockWithManyPlacements(benchmark::State& state) {
  // The world is generated inside the benchmark function, so each call builds its own directory
  // and removes it at the end.
  const World world = write_world();
  auto portal = dat::DatDatabase::open(world.dir / "portal.dat");
  auto cell = dat::DatDatabase::open(world.dir / "cell.dat");
  if (!portal || !cell) std::abort();
  std::size_t surfaces = 0;
  for (auto _ : state) {
    const survey::CountMap counts = survey::count_landblock(*portal, *cell, kKey);
    const survey::RankedList ranked = survey::rank_counts(counts, 50);
    // Distinct surfaces counted in the last iteration, reported as a counter.
    surfaces = counts.size();
    benchmark::DoNotOptimize(ranked);
  }
  state.counters["gfx_placed"] = static_cast<double>(world.gfx_placed);
  state.counters["surfaces"] = static_cast<double>(surfaces);
  std::filesystem::remove_all(world.dir);
}
BENCHMARK(BM_SurveyLandblockWithManyPlacements)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
