#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

// Where the benchmarks that read a generated world find it: $VELLMAR_BENCH_WORLD (default
// bench-world, as scripts/bench-world makes it), and the landblock they survey:
// $VELLMAR_BENCH_LANDBLOCK (default 0x0114, the densest landblock of the bench world, seed 1).
namespace vellmar::bench {

inline std::filesystem::path bench_world() {
  const char* dir = std::getenv("VELLMAR_BENCH_WORLD");
  return dir != nullptr ? dir : "bench-world";
}

inline std::string bench_landblock() {
  const char* key = std::getenv("VELLMAR_BENCH_LANDBLOCK");
  return key != nullptr ? key : "0x0114";
}

}  // namespace vellmar::bench
