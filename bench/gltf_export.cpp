// `vellmar-dat gltf --landblock` in-process on the bench world's densest landblock: the scene
// (every placement, each distinct graphics object's triangles, each surface's PNG) and the
// .glb bytes. Target: under 2 s. The file's size is reported as a counter. The world is read
// from $VELLMAR_BENCH_WORLD (default: bench-world, as scripts/bench-world makes it), the
// landblock from $VELLMAR_BENCH_LANDBLOCK; without the world the benchmark skips.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_world.hpp"
#include "vellmar/export/gltf_export.hpp"
#include "vellmar/cli/numbers.hpp"
#include "vellmar/dat/dat_database.hpp"

namespace {

using namespace vellmar;

using bench::bench_world;

std::uint16_t landblock() {
  return static_cast<std::uint16_t>(parse_hex(bench::bench_landblock(), 4).value_or(0x0114));
}

void BM_GltfDensestLandblock(benchmark::State& state) {
  auto portal = dat::DatDatabase::open(bench_world() / "client_portal.dat");
  auto cell = dat::DatDatabase::open(bench_world() / "client_cell_1.dat");
  if (!portal || !cell) {
    state.SkipWithError("no bench world: set VELLMAR_BENCH_WORLD");
    return;
  }
  const std::uint16_t key = landblock();
  std::size_t bytes = 0;
  std::size_t meshes = 0;
  std::size_t nodes = 0;
  for (auto _ : state) {
    const auto exported = exports::export_landblock(*portal, *cell, key);
    if (!exported) {
      state.SkipWithError(exported.error().what.c_str());
      return;
    }
    const auto glb = exports::encode_glb(exported->scene);
    if (!glb) {
      state.SkipWithError(glb.error().c_str());
      return;
    }
    bytes = glb->size();
    meshes = exported->scene.meshes.size();
    nodes = exported->scene.nodes.size();
    benchmark::DoNotOptimize(glb->data());
  }
  state.counters["file_MiB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
  state.counters["meshes"] = static_cast<double>(meshes);
  state.counters["nodes"] = static_cast<double>(nodes);
}
BENCHMARK(BM_GltfDensestLandblock)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

}  // namespace

BENCHMARK_MAIN();
