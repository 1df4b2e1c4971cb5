#pragma once

#include <cstdint>
#include <string_view>

namespace vellmar::worldgen {

// The size of a generated world. The two presets are `demo` (a few megabytes, made in seconds)
// and `bench` (archives of the real client's scale: about 100,000 portal entries and 1,000,000
// cell entries); other sizes are for tests and benchmarks that build their own.
struct WorldConfig {
  // Portal archive.
  std::uint32_t portal_block_size = 1024;
  std::uint32_t surface_textures = 120;  // each lists one or two textures
  std::uint32_t surfaces = 220;          // at most 0xFFFF: cells name them by 16 bits
  std::uint32_t gfx_objs = 500;
  std::uint32_t setups = 150;
  std::uint32_t texture_min = 32;  // texture edge lengths, powers of two
  std::uint32_t texture_max = 128;

  // Cell archive: a grid of landblocks around 0xA9B4, which is always among them.
  std::uint32_t cell_block_size = 256;
  std::uint8_t grid_x_first = 0xA6;
  std::uint8_t grid_x_last = 0xAD;
  std::uint8_t grid_y_first = 0xB0;
  std::uint8_t grid_y_last = 0xB7;
  std::uint32_t dungeons = 3;  // landblocks beneath which a dungeon lies (besides 0xA9B4's)
  std::uint32_t dungeon_cells_min = 100;
  std::uint32_t dungeon_cells_max = 600;
  std::uint32_t home_dungeon_cells = 240;  // the catacombs under 0xA9B4
};

WorldConfig demo_preset();
WorldConfig bench_preset();
// "demo" or "bench"; false for any other name.
bool preset_by_name(std::string_view name, WorldConfig& config);

// The landblock that every generated world holds: a town with buildings, their interiors and
// catacombs beneath.
inline constexpr std::uint16_t kHomeLandblock = 0xA9B4;

}  // namespace vellmar::worldgen
