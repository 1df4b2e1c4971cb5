#pragma once

#include <cstdint>
#include <vector>

#include "hostile_support.hpp"
#include "vellmar/dat_write/byte_writer.hpp"

namespace vellmar::hostile {

// Node tags of the BSP trees as 32-bit values: an internal node with only its positive child,
// and one with only its negative child.
inline constexpr std::uint32_t kTagPositiveOnly = 0x4250496E;  // "BPIn"
inline constexpr std::uint32_t kTagNegativeOnly = 0x4270494E;  // "BpIN"
inline constexpr std::uint32_t kTagLeaf = 0x4C454146;          // "LEAF"

inline dat_write::ByteWriter& frame_of_zeros(dat_write::ByteWriter& w) {
  return w.zeros(28);
}

// A cell with no surfaces, portals or values whose static object count is `count`, and
// nothing after it.
inline Bytes env_cell_with_stab_count(std::uint32_t count) {
  dat_write::ByteWriter w;
  w.u32(0xA9B40100).u32(0x2).u32(0).u8(0).u8(0).u16(0).u16(0).u16(0);
  return frame_of_zeros(w).u32(count).take();
}

// The fields of a graphics object up to its first polygon count: no surfaces, no vertices.
inline dat_write::ByteWriter gfx_head(std::uint32_t flags,
                                      std::vector<std::uint32_t> surfaces = {}) {
  dat_write::ByteWriter w;
  w.u32(0x01000001).u32(flags).smart_vec(surfaces).u32(1).u32(0);
  return w;
}

// A second polygon set that claims `count` polygons and holds none.
inline Bytes gfx_with_polygon_count(std::uint32_t count) {
  auto w = gfx_head(0x2);
  return w.zeros(12).compressed_u32(count).take();
}

// A first polygon set with no polygons whose tree is one leaf claiming `count` polygon ids.
inline Bytes gfx_with_leaf_polygon_count(std::uint32_t count) {
  auto w = gfx_head(0x1);
  w.compressed_u32(0).u32(kTagLeaf).u32(0).u32(0).zeros(16).u32(count);
  return w.take();
}

// One polygon on surface index 0 and a second-set tree of `depth` single-child nodes.
inline Bytes gfx_with_nested_tree(std::size_t depth, std::uint32_t tag) {
  auto w = gfx_head(0x2, {0x08000001});
  w.zeros(12).compressed_u32(1).u16(0);
  w.u8(0).u8(0).i32(0).i16(0).i16(0);  // a polygon without vertices
  for (std::size_t i = 0; i < depth; ++i)
    w.u32(tag).zeros(16);
  w.u32(kTagLeaf).u32(0);
  for (std::size_t i = 0; i < depth; ++i)
    w.zeros(16).u32(0);  // sphere, no polygon ids
  return w.take();
}

// The fields of a setup after its placements: empty lists, zero spheres, trailing values.
inline void setup_tail(dat_write::ByteWriter& w) {
  w.u32(0).u32(0).zeros(16).zeros(16).zeros(16).u32(0).zeros(20);
}

// The fields of a setup up to its placement count: `parts`, no per-part lists, no locations.
inline dat_write::ByteWriter setup_head(const std::vector<std::uint32_t>& parts) {
  dat_write::ByteWriter w;
  w.u32(0x0200001A).u32(0).u32(static_cast<std::uint32_t>(parts.size()));
  for (std::uint32_t part : parts)
    w.u32(part);
  w.u32(0).u32(0);
  return w;
}

// A setup whose placement count is `count`, each placement without hooks.
inline Bytes setup_with_placement_count(std::int32_t count,
                                        const std::vector<std::uint32_t>& parts = {}) {
  auto w = setup_head(parts);
  w.i32(count);
  for (std::int32_t i = 0; i < count && i < 4; ++i)
    w.u32(i).zeros(28 * parts.size()).u32(0);
  setup_tail(w);
  return w.take();
}

// A setup with one placement whose hook count is `count`, with hooks of `types` (40 body bytes
// each, the longest body of the supported types).
inline Bytes setup_with_hooks(std::uint32_t count, const std::vector<std::uint32_t>& types,
                              const std::vector<std::uint32_t>& parts = {}) {
  auto w = setup_head(parts);
  w.i32(1).u32(0).zeros(28 * parts.size()).u32(count);
  for (std::uint32_t type : types)
    w.u32(type).u32(0).zeros(40);
  if (count == types.size()) setup_tail(w);
  return w.take();
}

inline Bytes texture_bytes(std::int32_t width, std::int32_t height, std::uint32_t format,
                           const Bytes& data) {
  dat_write::ByteWriter w;
  w.u32(0x05000001).u32(0).i32(width).i32(height).u32(format);
  w.i32(static_cast<std::int32_t>(data.size())).bytes(data);
  if (format == 41 || format == 101) w.u32(0x04000001);
  return w.take();
}

}  // namespace vellmar::hostile
