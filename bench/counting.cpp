// Counting a landblock whose one setup names the same large graphics object 10,000 times and is
// placed 4 times: a portal archive of about 250 KB that reading every part of every placement
// again would turn into 40,000 decodes of a 192 KB object. The one-landblock survey (counting and
// the whole run) and the world survey over that landblock.
//
// And a landblock that places one graphics object naming 32,767 surfaces 40,000 times: adding
// every surface at every placement would be 1.3 billion additions; counted by object, it is one
// pass over the surfaces.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "vellmar/dat/ids.hpp"
#include "vellmar/dat/landblock.hpp"
#include "vellmar/dat_write/archive_builder.hpp"
#include "vellmar/dat_write/cell_records.hpp"
#include "vellmar/dat_write/geometry_records.hpp"
#include "vellmar/survey/run.hpp"
#include "vellmar/survey/world_survey.hpp"

namespace {

using namespace vellmar;

constexpr std::uint16_t kKey = 0xA9B4;
constexpr std::uint32_t kGfxId = 0x01000001;
constexpr std::uint32_t kSetupId = 0x02000001;
constexpr std::uint32_t kPolygons = 1'340;  // about 192 KB with both polygon sets and trees
constexpr std::uint32_t kPartsNamed = 10'000;
constexpr std::uint32_t kPlacements = 4;
constexpr std::uint32_t kSurfaces = 8;
constexpr std::uint32_t kWideGfxId = 0x01000002;
constexpr std::int16_t kWideSurfaces = 32'767;
constexpr std::uint32_t kWidePlacements = 40'000;

struct Archives {
  std::filesystem::path dir;
  std::filesystem::path portal;
  std::filesystem::path cell;
  std::size_t gfx_bytes = 0;
  std::size_t portal_bytes = 0;
};

std::vector<std::uint8_t> large_gfx() {
  std::vector<std::uint32_t> surfaces;
  for (std::uint32_t i = 0; i < kSurfaces; ++i)
    surfaces.push_back(dat::cell_surface_id(static_cast<std::uint16_t>(0x100 + i)));
  std::vector<dat_write::PolygonSides> sides;
  for (std::uint32_t i = 0; i < kPolygons; ++i) {
    sides.push_back(
        {.pos_surface = static_cast<std::int16_t>(i % kSurfaces),
         .neg_surface = static_cast<std::int16_t>(i % 3 == 0 ? (i / 3) % kSurfaces : -1)});
  }
  return dat_write::encode_gfx_obj(dat_write::make_gfx_obj(kGfxId, surfaces, sides));
}

void write_archives(Archives& archives) {
  dat_write::ArchiveBuilder portal(1024);
  const std::vector<std::uint8_t> gfx = large_gfx();
  archives.gfx_bytes = gfx.size();
  portal.add(kGfxId, gfx);
  const std::vector<std::uint32_t> parts(kPartsNamed, kGfxId);
  // Each part brings per-part records along; stored compressed, the setup is small.
  portal.add(kSetupId, dat_write::encode_setup_model(dat_write::make_setup_model(kSetupId, parts)),
             {.compressed = true});
  if (!portal.write(archives.portal)) std::abort();
  archives.portal_bytes = std::filesystem::file_size(archives.portal);

  dat_write::ArchiveBuilder cell(256);
  dat::LandblockInfo info;
  info.id = dat::landblock_info_id(kKey);
  for (std::uint32_t i = 0; i < kPlacements; ++i)
    info.objects.push_back({.id = kSetupId, .frame = {.origin = {}, .orientation = {1, 0, 0, 0}}});
  cell.add(info.id, dat_write::encode_landblock_info(info));
  if (!cell.write(archives.cell)) std::abort();
}

std::vector<std::uint8_t> wide_gfx() {
  std::vector<std::uint32_t> surfaces;
  std::vector<dat_write::PolygonSides> sides;
  for (std::int16_t i = 0; i < kWideSurfaces; ++i) {
    surfaces.push_back(0x08000000 + static_cast<std::uint32_t>(i));
    sides.push_back({.pos_surface = i, .neg_surface = -1});
  }
  return dat_write::encode_gfx_obj(dat_write::make_gfx_obj(kWideGfxId, surfaces, sides));
}

void write_wide_archives(Archives& archives) {
  dat_write::ArchiveBuilder portal(1024);
  const std::vector<std::uint8_t> gfx = wide_gfx();
  archives.gfx_bytes = gfx.size();
  portal.add(kWideGfxId, gfx);
  if (!portal.write(archives.portal)) std::abort();
  archives.portal_bytes = std::filesystem::file_size(archives.portal);

  dat_write::ArchiveBuilder cell(1024);
  dat::LandblockInfo info;
  info.id = dat::landblock_info_id(kKey);
  for (std::uint32_t i = 0; i < kWidePlacements; ++i) {
    info.objects.push_back(
        {.id = kWideGfxId, .frame = {.origin = {}, .orientation = {1, 0, 0, 0}}});
  }
  cell.add(info.id, dat_write::encode_landblock_info(info));
  if (!cell.write(archives.cell)) std::abort();
}

// A directory of this process, removed with what it holds when the program ends.
struct ScratchDir {
  std::filesystem::path path;

  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

const std::filesystem::path& scratch_dir() {
  // Made before the archives, so it outlives them and goes last.
  static const ScratchDir scratch{std::filesystem::temp_directory_path() /
                                  ("vellmar-bench-counting-" + std::to_string(::getpid()))};
  return scratch.path;
}

Archives archives_named(const std::string& name, void (*write)(Archives&)) {
  Archives a;
  a.dir = scratch_dir() / name;
  std::filesystem::create_directories(a.dir);
  a.portal = a.dir / "portal.dat";
  a.cell = a.dir / "cell.dat";
  write(a);
  return a;
}

const Archives& archives() {
  static const Archives built = archives_named("repeated-parts", &write_archives);
  return built;
}

const Archives& wide_archives() {
  static const Archives built = archives_named("wide-object", &write_wide_archives);
  return built;
}

void add_archive_counters(benchmark::State& state, const Archives& used = archives()) {
  state.counters["gfx_bytes"] = static_cast<double>(used.gfx_bytes);
  state.counters["portal_bytes"] = static_cast<double>(used.portal_bytes);
}

// The counting of the landblock and its ranking, archives already open.
void BM_CountRepeatedParts(benchmark::State& state) {
  const auto portal = dat::DatDatabase::open(archives().portal);
  const auto cell = dat::DatDatabase::open(archives().cell);
  if (!portal || !cell) std::abort();
  const std::uint64_t expected_refs =
      std::uint64_t{kPlacements} * kPartsNamed * (kPolygons + (kPolygons + 2) / 3);
  for (auto _ : state) {
    const survey::CountMap counts = survey::count_landblock(*portal, *cell, kKey);
    const survey::RankedList ranked = survey::rank_counts(counts, 50);
    std::uint64_t refs = 0;
    for (const auto& [surface_id, count] : ranked)
      refs += count;
    if (refs != expected_refs) state.SkipWithError("unexpected reference count");
    benchmark::DoNotOptimize(ranked);
  }
  add_archive_counters(state);
}

// The whole one-landblock survey: opening both archives, counting, categories and the table.
void BM_SurveyRepeatedParts(benchmark::State& state) {
  const survey::Cli cli{.landblock = "0xA9B4",
                        .portal_dat = archives().portal,
                        .cell_dat = archives().cell,
                        .top = 50,
                        .json = std::nullopt,
                        .with_category = true};
  for (auto _ : state) {
    std::ostringstream out;
    std::ostringstream err;
    if (!survey::run_survey(cli, out, err)) state.SkipWithError("run failed");
    benchmark::DoNotOptimize(out);
  }
  add_archive_counters(state);
}

// The world survey of the same landblock, on one thread.
void BM_WorldSurveyRepeatedParts(benchmark::State& state) {
  const survey::WorldSurveyOptions options{
      .portal_dat = archives().portal, .cell_dat = archives().cell, .top = 50, .threads = 1};
  for (auto _ : state) {
    std::ostringstream out;
    std::ostringstream err;
    if (!survey::run_world_survey(options, out, err, false)) state.SkipWithError("run failed");
    benchmark::DoNotOptimize(out);
  }
  add_archive_counters(state);
}

// The whole one-landblock survey of the object of 32,767 surfaces placed 40,000 times.
void BM_SurveyWideObjectPlacedOften(benchmark::State& state) {
  const survey::Cli cli{.landblock = "0xA9B4",
                        .portal_dat = wide_archives().portal,
                        .cell_dat = wide_archives().cell,
                        .top = 50,
                        .json = std::nullopt,
                        .with_category = true};
  for (auto _ : state) {
    std::ostringstream out;
    std::ostringstream err;
    if (!survey::run_survey(cli, out, err)) state.SkipWithError("run failed");
    benchmark::DoNotOptimize(out);
  }
  add_archive_counters(state, wide_archives());
}

// The world survey of the same landblock, on one thread.
void BM_WorldSurveyWideObjectPlacedOften(benchmark::State& state) {
  const survey::WorldSurveyOptions options{.portal_dat = wide_archives().portal,
                                           .cell_dat = wide_archives().cell,
                                           .top = 50,
                                           .threads = 1};
  for (auto _ : state) {
    std::ostringstream out;
    std::ostringstream err;
    if (!survey::run_world_survey(options, out, err, false)) state.SkipWithError("run failed");
    benchmark::DoNotOptimize(out);
  }
  add_archive_counters(state, wide_archives());
}

void setup(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->Repetitions(5)->DisplayAggregatesOnly(true);
}

BENCHMARK(BM_CountRepeatedParts)->Apply(setup);
BENCHMARK(BM_SurveyRepeatedParts)->Apply(setup);
BENCHMARK(BM_WorldSurveyRepeatedParts)->Apply(setup);
BENCHMARK(BM_SurveyWideObjectPlacedOften)->Apply(setup);
BENCHMARK(BM_WorldSurveyWideObjectPlacedOften)->Apply(setup);

}  // namespace

BENCHMARK_MAIN();
