// Decoding and classification speed of surface textures, in megapixels per second.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "vellmar/dat/dat_database.hpp"
#include "vellmar/dat/file_type/dxt.hpp"
#include "vellmar/dat/surface_classify.hpp"
#include "vellmar/dat_write/archive_builder.hpp"
#include "vellmar/dat_write/dxt_encode.hpp"
#include "vellmar/dat_write/material_records.hpp"
#include "vellmar/survey/category.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace dat = vellmar::dat;
namespace dat_write = vellmar::dat_write;

// 1024 × 1024 = 1,048,576 pixels per full-size image.
constexpr std::uint32_t kSide = 1024;

// A gradient with noise: varied endpoints and indices in every block.
Bytes noisy_image(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> noise(-24, 24);
  Bytes rgba(std::size_t{width} * height * 4);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t* p = &rgba[(std::size_t{y} * width + x) * 4];
      // Red ramps with x, green with y, blue stays at 96 and alpha is the low byte of x xor y; for
      // x = 512 of 1024 red starts at 127 before noise. Noise of up to ±24 is clamped to 0..255.
      const int base[4] = {int(x * 255 / width), int(y * 255 / height), 96, int((x ^ y) & 255)};
      for (int c = 0; c < 4; ++c)
        p[c] = static_cast<std::uint8_t>(std::clamp(base[c] + noise(random), 0, 255));
    }
  }
  return rgba;
}

void set_pixel_rate(benchmark::State& state, std::uint64_t pixels_per_iteration) {
  // kIsRate divides the counter by elapsed seconds, so pixels × iterations / 1e6 becomes
  // megapixels per second.
  state.counters["Mpix/s"] = benchmark::Counter(
      static_cast<double>(pixels_per_iteration) * static_cast<double>(state.iterations()) / 1e6,
      benchmark::Counter::kIsRate);
}

template <auto Encode, auto Decode>
void BM_DecodeBlocks(benchmark::State& state) {
  // Encoding happens once, outside the timed loop; only decoding is measured.
  const Bytes blocks = Encode(noisy_image(kSide, kSide, 1), kSide, kSide);
  for (auto _ : state) {
    auto rgba = Decode(blocks, kSide, kSide);
    benchmark::DoNotOptimize(rgba->data());
  }
  set_pixel_rate(state, std::uint64_t{kSide} * kSide);
}
BENCHMARK(BM_DecodeBlocks<dat_write::encode_dxt1, dat::decompress_dxt1>)->Name("dxt1_decode_1024");
BENCHMARK(BM_DecodeBlocks<dat_write::encode_dxt3, dat::decompress_dxt3>)->Name("dxt3_decode_1024");
BENCHMARK(BM_DecodeBlocks<dat_write::encode_dxt5, dat::decompress_dxt5>)->Name("dxt5_decode_1024");

void BM_ComputeStats(benchmark::State& state) {
  const Bytes rgba = noisy_image(kSide, kSide, 2);
  for (auto _ : state) {
    benchmark::DoNotOptimize(dat::compute_stats(rgba, kSide, kSide));
  }
  set_pixel_rate(state, std::uint64_t{kSide} * kSide);
}
BENCHMARK(BM_ComputeStats)->Name("compute_stats_1024");

// A portal archive of 50 textured surfaces with 512 x 512 textures in the common formats.
class LookupArchive {
 public:
  static constexpr std::uint32_t kRows = 50;
  static constexpr std::int32_t kTextureSide = 512;

  LookupArchive() : path_(unique_path()) {
    dat_write::ArchiveBuilder b(4096);
    const Bytes rgba = noisy_image(kTextureSide, kTextureSide, 3);
    // Formats cycle by row: of 50 rows, 13 are DXT1, 13 DXT5, 12 BGRA8 and 12 Index8.
    const std::uint32_t formats[] = {dat::texture_format::kDxt1, dat::texture_format::kDxt5,
                                     dat::texture_format::kBgra8, dat::texture_format::kIndex8};
    // One palette entry, shared by every paletted texture through default_palette_id.
    b.add(0x04000001, dat_write::encode_palette(palette()));
    for (std::uint32_t i = 0; i < kRows; ++i) {
      const std::uint32_t format = formats[i % 4];
      dat::Texture t;
      // Each row links three entries by the same index: surface 0x08000000 + i points to surface
      // texture 0x05000000 + i, which lists texture 0x06000000 + i.
      t.id = 0x06000000 + i;
      t.width = t.height = kTextureSide;
      t.format_raw = format;
      t.source_data = texture_data(format, rgba);
      if (dat::texture_format::is_paletted(format)) t.default_palette_id = 0x04000001;
      b.add(t.id, dat_write::encode_texture(t));
      dat::SurfaceTexture st;
      st.id = 0x05000000 + i;
      st.textures = {t.id};
      b.add(st.id, dat_write::encode_surface_texture(st));
      dat::Surface s;
      s.surface_type = 0x2;
      s.texture_refs = dat::TextureRefs{st.id, 0};
      b.add(0x08000000 + i, dat_write::encode_surface(s));
    }
    if (!b.write(path_)) std::abort();
  }
  ~LookupArchive() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  static std::filesystem::path unique_path() {
    // A random number in the file name, so separate runs do not write to the same path.
    std::random_device entropy;
    return std::filesystem::temp_directory_path() /
           ("vellmar-bench-" + std::to_string(entropy()) + ".dat");
  }
  static dat::Palette palette() {
    dat::Palette p;
    p.id = 0x04000001;
    for (std::uint32_t i = 0; i < 256; ++i)
      p.colors.push_back(0xFF000000u | (i * 0x010101u));
    return p;
  }
  static Bytes texture_data(std::uint32_t format, const Bytes& rgba) {
    switch (format) {
      case dat::texture_format::kDxt1:
        return dat_write::encode_dxt1(rgba, kTextureSide, kTextureSide);
      case dat::texture_format::kDxt5:
        return dat_write::encode_dxt5(rgba, kTextureSide, kTextureSide);
      case dat::texture_format::kIndex8: {
        // One index byte per pixel, taken from each pixel's red byte: 512 × 512 = 262,144 indices
        // into the grey palette.
        Bytes indices(rgba.size() / 4);
        for (std::size_t i = 0; i < indices.size(); ++i)
          indices[i] = rgba[4 * i];
        return indices;
      }
      // BGRA8 takes the generated bytes unchanged.
      default:
        return rgba;
    }
  }

  std::filesystem::path path_;
};

void BM_CategoryLookup(benchmark::State& state) {
  // The archive is written on each call of the benchmark function and its file removed when the
  // function returns.
  const LookupArchive archive;
  auto portal = dat::DatDatabase::open(archive.path());
  if (!portal) {
    state.SkipWithError("archive did not open");
    return;
  }
  for (auto _ : state) {
    for (std::uint32_t i = 0; i < LookupArchive::kRows; ++i) {
      benchmark::DoNotOptimize(vellmar::survey::classify_did(*portal, 0x08000000 + i));
    }
  }
  // The rate counts every texture pixel of the 50 rows per iteration: 50 × 512 × 512 = 13,107,200.
  set_pixel_rate(state, std::uint64_t{LookupArchive::kRows} * LookupArchive::kTextureSide *
                            LookupArchive::kTextureSide);
}
BENCHMARK(BM_CategoryLookup)->Name("category_lookup_50_rows_512")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
