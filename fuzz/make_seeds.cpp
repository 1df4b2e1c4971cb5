// Writes a seed corpus for every fuzz target: valid records of every shape and small archives,
// built with the writing library. Usage: make_seeds <output directory>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "vellmar/dat_write/byte_writer.hpp"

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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds <output directory>\n");
    return 2;
  }
  SeedWriter seeds{fs::path(argv[1])};
  packed_seeds(seeds);
  return 0;
}
