// The survey of a whole generated world of mid size (384 landblocks with their buildings'
// interiors and a dozen dungeons) on one and on two threads, against the same landblocks
// surveyed one run at a time as the one-landblock survey does (each run opening both archives
// again), and the where-used lookup of one surface against the counting it turns around.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "vellmar/survey/report.hpp"
#include "vellmar/survey/run.hpp"
#include "vellmar/survey/surface_uses.hpp"
#include "vellmar/survey/world_survey.hpp"
#include "vellmar/worldgen/world.hpp"

namespace {

using namespace vellmar;

struct World {
  std::filesystem::path dir;
  std::filesystem::path portal;
  std::filesystem::path cell;
  std::vector<std::uint16_t> keys;  // every landblock of the cell archive
};

// Between the generator's demo and bench sizes: a 24 x 16 grid of landblocks with a dozen
// dungeons beneath.
worldgen::WorldConfig mid_size() {
  worldgen::WorldConfig config;
  config.surface_textures = 300;
  config.surfaces = 600;
  config.gfx_objs = 2000;
  config.setups = 600;
  config.grid_x_first = 0xA0;
  config.grid_x_last = 0xB7;
  config.grid_y_first = 0xA8;
  config.grid_y_last = 0xB7;
  config.dungeons = 12;
  return config;
}

const World& world() {
  static const World built = [] {
    World w;
    w.dir = std::filesystem::temp_directory_path() /
            ("vellmar-bench-world-" + std::to_string(::getpid()));
    if (!worldgen::generate_world(mid_size(), 0xB0B, w.dir)) std::abort();
    std::atexit([] { std::filesystem::remove_all(world().dir); });
    w.portal = w.dir / worldgen::kPortalFileName;
    w.cell = w.dir / worldgen::kCellFileName;
    const auto cell = dat::DatDatabase::open(w.cell);
    if (!cell) std::abort();
    for (const survey::WorldLandblock& landblock : survey::LandblockIndex(cell->entries()).all())
      w.keys.push_back(landblock.key);
    return w;
  }();
  return built;
}

// The whole world survey, archives opened, table written: once per iteration.
void BM_WorldSurvey(benchmark::State& state) {
  const World& w = world();
  const survey::WorldSurveyOptions options{.portal_dat = w.portal,
                                           .cell_dat = w.cell,
                                           .top = 50,
                                           .threads = static_cast<unsigned>(state.range(0))};
  for (auto _ : state) {
    std::ostringstream out;
    std::ostringstream err;
    if (!survey::run_world_survey(options, out, err, false)) state.SkipWithError("run failed");
    benchmark::DoNotOptimize(out);
  }
  state.counters["landblocks/s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * w.keys.size()), benchmark::Counter::kIsRate);
}

// Every landblock of the same world surveyed by its own run of the one-landblock survey, each
// opening both archives (without the cost of starting a process, which would add to it).
void BM_SeparateSurveys(benchmark::State& state) {
  const World& w = world();
  for (auto _ : state) {
    for (const std::uint16_t key : w.keys) {
      const survey::Cli cli{.landblock = survey::landblock_text(key),
                            .portal_dat = w.portal,
                            .cell_dat = w.cell,
                            .top = 50,
                            .json = std::nullopt,
                            .with_category = true};
      std::ostringstream out;
      std::ostringstream err;
      if (!survey::run_survey(cli, out, err)) state.SkipWithError("run failed");
      benchmark::DoNotOptimize(out);
    }
  }
  state.counters["landblocks/s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * w.keys.size()), benchmark::Counter::kIsRate);
}

// Both archives of the world, opened once for the counting benchmarks.
struct OpenWorld {
  dat::DatDatabase portal;
  dat::DatDatabase cell;
  std::vector<survey::WorldLandblock> landblocks;
  std::uint32_t most_used = 0;  // the surface with the most references
};

const OpenWorld& open_world() {
  static const OpenWorld opened = [] {
    auto portal = dat::DatDatabase::open(world().portal);
    auto cell = dat::DatDatabase::open(world().cell);
    if (!portal || !cell) std::abort();
    static const survey::LandblockIndex index(cell->entries());
    OpenWorld o{std::move(*portal), std::move(*cell), index.all(), 0};
    const auto counts = survey::count_world(o.portal, o.cell, o.landblocks, {.threads = 1});
    std::uint64_t most = 0;
    for (const auto& [surface_id, count] : counts.world) {
      if (count > most) std::tie(o.most_used, most) = std::pair(surface_id, count);
    }
    return o;
  }();
  return opened;
}

// The world survey's counting without rankings (what its table needs).
void BM_CountWorld(benchmark::State& state) {
  const OpenWorld& w = open_world();
  const auto threads = static_cast<unsigned>(state.range(0));
  for (auto _ : state)
    benchmark::DoNotOptimize(survey::count_world(w.portal, w.cell, w.landblocks, {.threads = threads}));
}

// Where the most referenced surface is used: the same walk, attributed.
void BM_SurfaceUses(benchmark::State& state) {
  const OpenWorld& w = open_world();
  const auto threads = static_cast<unsigned>(state.range(0));
  const std::vector<std::uint32_t> surfaces = {w.most_used};
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        survey::find_surface_uses(w.portal, w.cell, w.landblocks, surfaces, {.threads = threads}));
  }
}

// The whole-world runs, each on one and on two threads: five repetitions, medians reported.
void on_one_and_two_threads(benchmark::internal::Benchmark* run) {
  run->Arg(1)
      ->Arg(2)
      ->ArgName("threads")
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Repetitions(5)
      ->DisplayAggregatesOnly(true);
}

BENCHMARK(BM_CountWorld)
    ->Apply(on_one_and_two_threads);
BENCHMARK(BM_SurfaceUses)
    ->Apply(on_one_and_two_threads);
BENCHMARK(BM_WorldSurvey)
    ->Apply(on_one_and_two_threads);
BENCHMARK(BM_SeparateSurveys)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->DisplayAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
