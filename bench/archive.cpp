#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>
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

// The directory shapes: full nodes of 61 entries (about 16,000 nodes for a million entries), as
// the builder packs them, and the sparse directory of an archive patched over years, about
// 250,000 nodes of 4 entries, each node's blocks consecutive and the nodes one after another.
constexpr std::int64_t kPacked = 61;
constexpr std::int64_t kSparse = 4;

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

  // An archive of `count` entries of 16 to 80 bytes, the first 1024 of them also 64 KiB large,
  // with at most `per_node` entries in a directory node.
  const std::filesystem::path& archive(std::uint32_t count, std::uint32_t block_size,
                                       std::int64_t per_node = kPacked) {
    const std::string name = std::to_string(count) + "-" + std::to_string(block_size) + "-" +
                             std::to_string(per_node) + ".dat";
    auto found = built_.find(name);
    if (found != built_.end()) return found->second;
    ArchiveBuilder builder(block_size);
    builder.set_node_entries(static_cast<std::size_t>(per_node));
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

const std::filesystem::path& archive_of(const benchmark::State& state) {
  return BenchFiles::instance().archive(static_cast<std::uint32_t>(state.range(0)),
                                        static_cast<std::uint32_t>(state.range(1)), state.range(2));
}

void open_shapes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"entries", "block", "per_node"});
  for (const std::int64_t per_node : {kPacked, kSparse}) {
    for (const std::int64_t block_size : {1024, 256})
      b->Args({1'000'000, block_size, per_node});
  }
  b->Unit(benchmark::kMillisecond);
}

void BM_Open(benchmark::State& state) {
  const auto& path = archive_of(state);
  for (auto _ : state) {
    auto db = DatDatabase::open(path);
    if (!db) state.SkipWithError("open failed");
    benchmark::DoNotOptimize(db);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Open)->Apply(open_shapes);

// The same opening with positioned reads only, as where the file cannot be mapped.
void BM_OpenPositioned(benchmark::State& state) {
  const auto& path = archive_of(state);
  for (auto _ : state) {
    auto db = DatDatabase::open(path, {.read_method = DatDatabase::ReadMethod::PositionedReads});
    if (!db) state.SkipWithError("open failed");
    benchmark::DoNotOptimize(db);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_OpenPositioned)->Apply(open_shapes);

// The floors for opening: the least a reader of the whole directory does. The file is opened
// and mapped, each node's blocks are copied out of the map into one buffer, following the
// links, and its children are walked depth-first; then the map is dropped. No index over the
// identifiers, no check beyond staying inside the file. `entries` is given for the floor that
// copies each node's entries into a flat list, and left out for the bare walk, which only
// counts them.
std::size_t walk_directory_floor(const std::filesystem::path& path,
                                 std::vector<vellmar::dat::DatFileEntry>* entries) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat info {};
  ::fstat(fd, &info);
  const auto length = static_cast<std::size_t>(info.st_size);
  void* mapped = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
  if (mapped == MAP_FAILED) {
    ::close(fd);
    return 0;
  }
  const auto* file = static_cast<const std::uint8_t*>(mapped);
  const auto u32_at = [&](std::size_t at) {
    std::uint32_t value = 0;
    std::memcpy(&value, file + at, 4);
    return value;
  };
  const std::uint32_t block_size = u32_at(0x144);
  const std::uint32_t room = block_size - 4;
  std::vector<std::uint32_t> pending;
  if (const std::uint32_t root = u32_at(0x160); root != 0) pending.push_back(root);
  std::array<std::uint8_t, 1716> node;
  std::size_t met = 0;
  while (!pending.empty()) {
    std::uint64_t at = pending.back();
    pending.pop_back();
    for (std::size_t done = 0; done < node.size();) {
      if (at + block_size > length) break;
      const std::uint32_t link = u32_at(at);
      const std::size_t take =
          link == 0 ? node.size() - done : std::min<std::size_t>(room, node.size() - done);
      std::memcpy(node.data() + done, file + at + 4, take);
      done += take;
      at = link;
    }
    std::uint32_t count = 0;
    std::memcpy(&count, node.data() + 248, 4);
    count = std::min<std::uint32_t>(count, 61);
    met += count;
    if (entries != nullptr) {
      const std::size_t first_entry = entries->size();
      entries->resize(first_entry + count);
      std::memcpy(entries->data() + first_entry, node.data() + 252, count * 24);
    }
    std::uint32_t first_branch = 0;
    std::memcpy(&first_branch, node.data(), 4);
    if (first_branch == 0) continue;
    for (std::size_t j = count + 1; j-- > 0;) {
      std::uint32_t branch = 0;
      std::memcpy(&branch, node.data() + 4 * j, 4);
      if (branch != 0) pending.push_back(branch);
    }
  }
  ::munmap(mapped, length);
  ::close(fd);
  return met;
}

void BM_OpenFloor(benchmark::State& state) {
  const auto& path = archive_of(state);
  std::size_t found = 0;
  for (auto _ : state) {
    std::vector<vellmar::dat::DatFileEntry> entries;
    found = walk_directory_floor(path, &entries);
    benchmark::DoNotOptimize(entries.data());
  }
  if (found < static_cast<std::size_t>(state.range(0))) state.SkipWithError("walk failed");
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_OpenFloor)->Apply(open_shapes);

// The walk alone, keeping nothing: what opening costs before anything is stored.
void BM_OpenFloorWalkOnly(benchmark::State& state) {
  const auto& path = archive_of(state);
  std::size_t found = 0;
  for (auto _ : state) {
    found = walk_directory_floor(path, nullptr);
    benchmark::DoNotOptimize(found);
  }
  if (found < static_cast<std::size_t>(state.range(0))) state.SkipWithError("walk failed");
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_OpenFloorWalkOnly)->Apply(open_shapes);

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
    if (!out) state.SkipWithError("decompress failed");
    produced += static_cast<std::int64_t>(out->size());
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
