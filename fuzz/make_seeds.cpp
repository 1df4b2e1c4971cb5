// Writes a seed corpus for every fuzz target: valid records of every shape and small archives,
// built with the writing library. Usage: make_seeds <output directory>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "vellmar/dat_write/archive_builder.hpp"
#include "vellmar/dat_write/byte_writer.hpp"
#include "vellmar/dat_write/compress_lrs.hpp"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using vellmar::dat_write::ByteWriter;

class SeedWriter {
 public:
  explicit SeedWriter(fs::path root) : root_(std::move(root)) {}

  void add(const std::string& target, const Bytes& bytes) {
    const fs::path dir = root_ / target;
    fs::create_directories(dir);
    const fs::path file = dir / ("seed-" + std::to_string(counts_[target]++));
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }

 private:
  fs::path root_;
  std::map<std::string, int> counts_;
};

void packed_seeds(SeedWriter& seeds) {
  for (std::uint32_t value : {0u, 0x7Fu, 0x80u, 0x3FFFu, 0x4000u, 0x01020304u, 0x3FFFFFFFu}) {
    ByteWriter w;
    w.compressed_u32(value);
    seeds.add("packed", w.take());
  }
  const std::vector<std::uint32_t> values = {1, 2, 0xFFFFFFFF};
  ByteWriter w;
  w.smart_vec(values);
  seeds.add("packed", w.take());
}

Bytes text_bytes(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

void lrs_seeds(SeedWriter& seeds) {
  using vellmar::dat_write::compress_lrs;
  seeds.add("lrs", compress_lrs(text_bytes("abcabcabcabcabcabc, the quick brown fox, abcabc")));
  seeds.add("lrs", compress_lrs(Bytes(300, 0x41)));
  seeds.add("lrs", {0x06, 0, 0, 0, 0x20, 'a', 'b', 0x01, 0x02});
  seeds.add("lrs", {0xFF, 0xFF, 0xFF, 0xFF, 0x40, 'x', 0x01, 0x0F, 'y'});
  seeds.add("lrs", {0x0A, 0, 0, 0, 0x40, 'q', 0x00, 0x00});
}

// A sound archive at `block_size` with a few entries of every kind: small, spanning blocks,
// compressed, empty.
Bytes small_archive(std::uint32_t block_size, std::size_t entry_count) {
  vellmar::dat_write::ArchiveBuilder builder(block_size);
  for (std::size_t i = 0; i < entry_count; ++i) {
    const auto id = static_cast<std::uint32_t>(0x01000000 + i);
    Bytes bytes(i * 37 % 200, static_cast<std::uint8_t>(i));
    builder.add(id, bytes, {.compressed = i % 3 == 1});
  }
  auto image = builder.build();
  return image ? std::move(*image) : Bytes{};
}

void archive_seeds(SeedWriter& seeds) {
  for (std::uint32_t block_size : {0u, 4u, 5u, 64u, 256u}) {
    seeds.add("archive", small_archive(block_size, 3));
  }
  seeds.add("archive", small_archive(64, 70));  // more than one directory node

  // A directory that loops.
  vellmar::dat_write::ArchiveImage loop(1024);
  vellmar::dat_write::DirectoryNode node;
  node.branches[0] = static_cast<std::uint32_t>(loop.end());
  loop.header().root_offset = loop.append_node(node);
  seeds.add("archive", std::move(loop).finish());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds <output directory>\n");
    return 2;
  }
  SeedWriter seeds{fs::path(argv[1])};
  packed_seeds(seeds);
  lrs_seeds(seeds);
  archive_seeds(seeds);
  return 0;
}
