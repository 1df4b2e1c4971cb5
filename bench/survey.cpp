// The survey of one landblock over a cell archive of 1,000,000 entries, 2,000 of them interior
// cells of the surveyed landblock: opening both archives, the cell walk, the output, and the
// whole run.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "vellmar/dat/ids.hpp"
#include "vellmar/dat_write/archive_builder.hpp"
#include "vellmar/dat_write/cell_records.hpp"
#include "vellmar/survey/run.hpp"

namespace {

using namespace vellmar;

// The surveyed landblock: its interior cells get ids (kKey << 16) | i, the filler loop skips it,
// and cli() names it as the text "0xA9B4", which must match.
constexpr std::uint16_t kKey = 0xA9B4;
// The cell archive's total entry count, counting the landblock info and the interior cells; the
// filler loop stops once the builder reaches it.
constexpr std::uint32_t kCellEntries = 1'000'000;
constexpr std::uint32_t kInteriorCells = 2'000;

struct Archives {
  std::filesystem::path dir;
  std::filesystem::path portal;
  std::filesystem::path cell;
};

std::vector<std::uint8_t> interior_cell(std::uint32_t id) {
  dat::EnvCell cell;
  cell.id = id;
  // Each cell lists a few of 300 surfaces, so the ranking has work to do.
  for (std::uint16_t i = 0; i < 4; ++i) {
    // The four indices step by 13, so they are distinct modulo 300; id * 7 wraps in 32 bits, which
    // still keeps every index in 0..299.
    cell.surfaces.push_back(static_cast<std::uint16_t>((id * 7 + i * 13) % 300));
  }
  cell.portals.resize(2);
  cell.id_list = {1, 2, 3};
  return dat_write::encode_env_cell(cell);
}

void write_archives(const Archives& archives) {
  // The portal archive holds no entries; the survey opens it alongside the cell archive.
  if (!dat_write::ArchiveBuilder(1024).write(archives.portal)) std::abort();

  dat_write::ArchiveBuilder cell(256);
  dat::LandblockInfo info;
  info.id = dat::landblock_info_id(kKey);
  cell.add(info.id, dat_write::encode_landblock_info(info));
  for (std::uint32_t i = 1; i <= kInteriorCells; ++i) {
    // For example, i = 1 gives 0xA9B40001 and i = 2,000 gives 0xA9B407D0.
    const std::uint32_t id = (std::uint32_t{kKey} << 16) | i;
    cell.add(id, interior_cell(id));
  }
  // The rest of the world: small entries of other landblocks, spread over the key space.
  const std::vector<std::uint8_t> filler = {0, 0, 0, 0};
  // Each key takes 64 consecutive values of n, with low halves 1..64. For example, n = 0 gives
  // 0x00000001, n = 64 gives 0x00010001, and n = 0x400000 starts a second sweep at low half 65, so
  // ids never repeat.
  for (std::uint32_t n = 0; cell.size() < kCellEntries; ++n) {
    const std::uint32_t key = (n / 64) % 0x10000;
    // Skipping still advances n, so no filler entry lands in the surveyed landblock.
    if (key == kKey) continue;
    cell.add((key << 16) | (n % 64 + 1 + (n / 0x400000) * 64), filler);
  }
  if (!cell.write(archives.cell)) std::abort();
}

const Archives& archives() {
  // Built once per process; the process id keeps concurrent runs' directories apart, and the
  // directory is removed at exit.
  static const Archives built = [] {
    Archives a;
    a.dir = std::filesystem::temp_directory_path() /
            ("vellmar-bench-survey-" + std::to_string(::getpid()));
    std::filesystem::create_directories(a.dir);
    a.portal = a.dir / "portal.dat";
    a.cell = a.dir / "cell.dat";
    write_archives(a);
    std::atexit([] { std::filesystem::remove_all(archives().dir); });
    return a;
  }();
  return built;
}

struct Opened {
  dat::DatDatabase portal;
  dat::DatDatabase cell;
};

const Opened& opened() {
  // Opened once and shared, so the cell-walk and output benchmarks time no archive opening.
  static const Opened archives_open{*dat::DatDatabase::open(archives().portal),
                                    *dat::DatDatabase::open(archives().cell)};
  return archives_open;
}

survey::Cli cli() {
  return survey::Cli{.landblock = "0xA9B4",
                     .portal_dat = archives().portal,
                     .cell_dat = archives().cell,
                     .top = 50,
                     .json = std::nullopt,
                     .with_category = true};
}

// Both archives are opened on every iteration, measuring the directory reads alone.
void BM_OpenBothArchives(benchmark::State& state) {
  const Archives& a = archives();
  for (auto _ : state) {
    auto portal = dat::DatDatabase::open(a.portal);
    auto cell = dat::DatDatabase::open(a.cell);
    if (!portal || !cell) state.SkipWithError("open failed");
    benchmark::DoNotOptimize(cell);
  }
}

void BM_CellWalk(benchmark::State& state) {
  const Opened& o = opened();
  for (auto _ : state) {
    const survey::CountMap counts = survey::count_landblock(o.portal, o.cell, kKey);
    // 300 is the range interior_cell draws surface indices from; a different count means the walk
    // missed cells.
    if (counts.size() != 300) state.SkipWithError("unexpected surface count");
    benchmark::DoNotOptimize(counts);
  }
}

void BM_Output(benchmark::State& state) {
  const Opened& o = opened();
  // Counted once, outside the loop, so only ranking, row building and table text are timed.
  const survey::CountMap counts = survey::count_landblock(o.portal, o.cell, kKey);
  for (auto _ : state) {
    const auto ranked = survey::rank_counts(counts, 50);
    const auto rows = survey::build_rows(o.portal, ranked, true);
    std::string text = survey::table_text(kKey, rows);
    benchmark::DoNotOptimize(text);
  }
}

// The full path from the command-line options: opening, walking, ranking and writing the output.
void BM_WholeRun(benchmark::State& state) {
  const survey::Cli options = cli();
  for (auto _ : state) {
    std::ostringstream out;
    std::ostringstream err;
    if (!survey::run_survey(options, out, err)) state.SkipWithError("run failed");
    benchmark::DoNotOptimize(out);
  }
}

void setup(benchmark::internal::Benchmark* b) {
  // Five repetitions with only their aggregates shown, which keeps the report to mean, median and
  // spread.
  b->Unit(benchmark::kMillisecond)->Repetitions(5)->DisplayAggregatesOnly(true);
}

BENCHMARK(BM_OpenBothArchives)->Apply(setup);
BENCHMARK(BM_CellWalk)->Apply(setup);
BENCHMARK(BM_Output)->Apply(setup);
BENCHMARK(BM_WholeRun)->Apply(setup);

}  // namespace

BENCHMARK_MAIN();
