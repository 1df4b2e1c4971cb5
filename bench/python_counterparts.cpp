// The C++ calls that the Python module's benchmark (bench/python_survey.py) measures against:
// tarnwick's whole run in-process on the bench world's densest landblock, and the pixels of a
// 512 x 512 DXT1 surface. The world is read from $VELLMAR_BENCH_WORLD (default: bench-world,
// as scripts/bench-world makes it); without it the survey's benchmark skips.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "bench_world.hpp"
#include "vellmar/dat/dat_database.hpp"
#include "vellmar/dat/file_type/surface.hpp"
#include "vellmar/dat/file_type/surface_texture.hpp"
#include "vellmar/dat/file_type/texture.hpp"
#include "vellmar/dat/surface_image.hpp"
#include "vellmar/dat_write/archive_builder.hpp"
#include "vellmar/dat_write/dxt_encode.hpp"
#include "vellmar/dat_write/material_records.hpp"
#include "vellmar/survey/run.hpp"

namespace {

using namespace vellmar;

using bench::bench_landblock;
using bench::bench_world;

constexpr std::uint32_t kSurfaceId = 0x08000001;
constexpr std::uint32_t kSurfaceTextureId = 0x05000001;
constexpr std::uint32_t kTextureId = 0x06000001;
constexpr std::uint32_t kSide = 512;

// A portal archive of one textured surface whose texture is 512 x 512 DXT1 (the bench world's
// textures are at most 256 x 256). Written to $VELLMAR_BENCH_DXT1_ARCHIVE, where the Python
// benchmark opens it too, or else to a temporary file.
// The archive's file, removed at exit when it is a temporary one.
struct Dxt1Archive {
  std::filesystem::path path;
  bool temporary = false;
  ~Dxt1Archive() {
    std::error_code ignored;
    if (temporary) std::filesystem::remove(path, ignored);
  }
};

std::filesystem::path dxt1_archive() {
  static const Dxt1Archive archive = [] {
    const char* given = std::getenv("VELLMAR_BENCH_DXT1_ARCHIVE");
    std::filesystem::path out = given != nullptr
                                    ? std::filesystem::path(given)
                                    : std::filesystem::temp_directory_path() /
                                          ("vellmar-bench-dxt1-" + std::to_string(::getpid()));
    std::vector<std::uint8_t> rgba(std::size_t{kSide} * kSide * 4);
    for (std::uint32_t y = 0; y < kSide; ++y) {
      for (std::uint32_t x = 0; x < kSide; ++x) {
        std::uint8_t* pixel = &rgba[(std::size_t{y} * kSide + x) * 4];
        pixel[0] = static_cast<std::uint8_t>(x ^ y);
        pixel[1] = static_cast<std::uint8_t>(x * 3 + y);
        pixel[2] = static_cast<std::uint8_t>((x * y) >> 5);
        pixel[3] = 255;
      }
    }
    dat::Texture texture{.id = kTextureId,
                         .width = kSide,
                         .height = kSide,
                         .format_raw = dat::texture_format::kDxt1,
                         .source_data = dat_write::encode_dxt1(rgba, kSide, kSide)};
    dat::SurfaceTexture surface_texture{.id = kSurfaceTextureId, .textures = {kTextureId}};
    dat::Surface surface{.surface_type = 0x2,
                         .texture_refs = dat::TextureRefs{.orig_texture_id = kSurfaceTextureId}};
    dat_write::ArchiveBuilder builder(1024);
    builder.add(kSurfaceId, dat_write::encode_surface(surface));
    builder.add(kSurfaceTextureId, dat_write::encode_surface_texture(surface_texture));
    builder.add(kTextureId, dat_write::encode_texture(texture));
    if (!builder.write(out)) std::abort();
    return Dxt1Archive{.path = out, .temporary = given == nullptr};
  }();
  return archive.path;
}

void BM_TarnwickInProcess(benchmark::State& state) {
  const survey::Cli options{.landblock = bench_landblock(),
                            .portal_dat = bench_world() / "client_portal.dat",
                            .cell_dat = bench_world() / "client_cell_1.dat",
                            .top = 50,
                            .json = std::nullopt,
                            .with_category = true};
  if (!std::filesystem::exists(options.cell_dat)) {
    state.SkipWithError("no bench world: set VELLMAR_BENCH_WORLD");
    return;
  }
  for (auto _ : state) {
    std::ostringstream out;
    std::ostringstream err;
    if (!survey::run_survey(options, out, err)) state.SkipWithError("run failed");
    benchmark::DoNotOptimize(out);
  }
}

void BM_SurfaceImageDxt1_512(benchmark::State& state) {
  auto portal = dat::DatDatabase::open(dxt1_archive());
  if (!portal) {
    state.SkipWithError("cannot open the DXT1 archive");
    return;
  }
  for (auto _ : state) {
    auto image = dat::surface_image(*portal, kSurfaceId);
    if (!image || image->width != kSide) state.SkipWithError("no image");
    benchmark::DoNotOptimize(image);
  }
}

// One call per repetition, so that the median over repetitions is the median call, as the
// Python benchmark takes it. Repetitions come from --benchmark_repetitions.
BENCHMARK(BM_TarnwickInProcess)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SurfaceImageDxt1_512)->Unit(benchmark::kMicrosecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
