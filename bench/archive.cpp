#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "vellmar/dat/dat_database.hpp"
#include "vellmar/dat/utils.hpp"
#include "vellmar/dat_write/archive_builder.hpp"
#include "vellmar/dat_write/compress_lrs.hpp"

namespace {

using vellmar::dat::DatDatabase;
using vellmar::dat_write::ArchiveBuilder;
using Bytes = std::vector<std::uint8_t>;

// Archive files for the whole run, built once each outside the timed loops and removed at exit.
class BenchFiles {
 public:
  BenchFiles() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "vellmar-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) dir_ = pattern;
  }
  ~BenchFiles() {
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }
  static BenchFiles& instance() {
    static BenchFiles files;
    return files;
  }

  // An archive of `count` entries of 16 to 80 bytes, the first 1024 of them also 64 KiB large.
  const std::filesystem::path& archive(std::uint32_t count, std::uint32_t block_size) {
    const std::string name = std::to_string(count) + "-" + std::to_string(block_size) + ".dat";
    auto found = built_.find(name);
    if (found != built_.end()) return found->second;
    ArchiveBuilder builder(block_size);
    std::mt19937 random(1);
    Bytes bytes(80);
    for (std::uint32_t i = 0; i < count; ++i) {
      for (auto& b : bytes)
        b = static_cast<std::uint8_t>(random());
      builder.add(0x01000000 + i * 3, std::span(bytes).first(16 + i % 65));
    }
    const Bytes big(64 * 1024, 0x5A);
    for (std::uint32_t i = 0; i < 1024; ++i)
      builder.add(0x02000000 + i, big);
    const auto path = dir_ / name;
    if (!builder.write(path)) std::abort();
    return built_.emplace(name, path).first->second;
  }

 private:
  std::filesystem::path dir_;
  std::map<std::string, std::filesystem::path> built_;
};

void BM_Open(benchmark::State& state) {
  const auto& path = BenchFiles::instance().archive(static_cast<std::uint32_t>(state.range(0)),
                                                    static_cast<std::uint32_t>(state.range(1)));
  for (auto _ : state) {
    auto db = DatDatabase::open(path);
    if (!db) state.SkipWithError("open failed");
    benchmark::DoNotOptimize(db);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Open)->Args({1'000'000, 1024})->Args({1'000'000, 256})->Unit(benchmark::kMillisecond);

void BM_GetFile(benchmark::State& state) {
  const auto& path = BenchFiles::instance().archive(100'000, 1024);
  auto db = DatDatabase::open(path);
  if (!db) return state.SkipWithError("open failed");
  const bool big = state.range(0) != 0;
  std::uint32_t i = 0;
  std::int64_t bytes = 0;
  for (auto _ : state) {
    const std::uint32_t id = big ? 0x02000000 + i % 1024 : 0x01000000 + (i * 7919 % 100'000) * 3;
    auto file = db->get_file(id);
    if (!file) state.SkipWithError("get_file failed");
    bytes += static_cast<std::int64_t>(file->size());
    benchmark::DoNotOptimize(file);
    ++i;
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_GetFile)->Arg(0)->ArgName("big")->Arg(1);

// Mixed text-like data: runs, repeats at many distances and literals.
Bytes compressible(std::size_t size) {
  std::mt19937 random(3);
  Bytes out;
  out.reserve(size);
  const std::string words[] = {"stone ", "wood ", "metal ", "landblock ", "surface ", "0xA9B4 "};
  while (out.size() < size) {
    if (random() % 5 == 0) {
      out.push_back(static_cast<std::uint8_t>(random()));
    } else {
      const auto& w = words[random() % std::size(words)];
      out.insert(out.end(), w.begin(), w.end());
    }
  }
  out.resize(size);
  return out;
}

void BM_DecompressLrs(benchmark::State& state) {
  const Bytes stored = vellmar::dat_write::compress_lrs(compressible(1 << 20));
  std::int64_t produced = 0;
  for (auto _ : state) {
    auto out = vellmar::dat::decompress_lrs(stored);
    produced += static_cast<std::int64_t>(out.size());
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(produced);
}
BENCHMARK(BM_DecompressLrs);

void BM_CompressLrs(benchmark::State& state) {
  const Bytes data = compressible(1 << 20);
  for (auto _ : state)
    benchmark::DoNotOptimize(vellmar::dat_write::compress_lrs(data));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.size()));
}
BENCHMARK(BM_CompressLrs);

void BM_BuildArchive(benchmark::State& state) {
  Bytes bytes(48, 0x11);
  for (auto _ : state) {
    ArchiveBuilder builder(1024);
    for (std::uint32_t i = 0; i < 1'000'000; ++i)
      builder.add(i + 1, bytes);
    auto image = builder.build();
    benchmark::DoNotOptimize(image);
  }
}
BENCHMARK(BM_BuildArchive)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
