/*
 * Serializes landblock info and environment cell records into byte streams through ByteWriter.
 * write_landblock_info emits a header, the placed objects with their frames, and the buildings
 * with their portals. When the pack mask asks for it, a restriction table sorted by key follows.
 * write_env_cell emits header counts, surface ids, position, portals, the id list and the
 * flag-gated stab list and trailing value. The encode_ functions wrap each writer in a fresh
 * ByteWriter and return its bytes. A flag-gated field that is absent falls back to an empty or
 * zero value, so the flag alone decides the layout.
 */
#include "vellmar/dat_write/cell_records.hpp"

#include <algorithm>
#include <utility>

namespace vellmar::dat_write {
namespace {

// Origin x, y, z, then the orientation quaternion with w first.
void write_frame(ByteWriter& out, const dat::Frame& frame) {
  out.f32(frame.origin.x).f32(frame.origin.y).f32(frame.origin.z);
  out.f32(frame.orientation.w)
      .f32(frame.orientation.x)
      .f32(frame.orientation.y)
      .f32(frame.orientation.z);
}

void write_portal(ByteWriter& out, const dat::landblock::PortalInternal& portal) {
  out.u16(portal.flags).u16(portal.other_cell_id).u16(portal.other_portal_id);
  out.u16(static_cast<std::uint16_t>(portal.stab_list.size()));
  for (const std::uint16_t stab : portal.stab_list)
    out.u16(stab);
  if (portal.stab_list.size() % 2 != 0) out.zeros(2);  // keeps the next record 4-aligned
}

void write_building(ByteWriter& out, const dat::landblock::BuildInfo& building) {
  out.u32(building.model_id);
  write_frame(out, building.frame);
  out.u32(building.num_leaves).u32(static_cast<std::uint32_t>(building.portals.size()));
  for (const auto& portal : building.portals)
    write_portal(out, portal);
}

void write_restrictions(ByteWriter& out, const dat::landblock::RestrictionTable& table) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs(table.tables.begin(),
                                                             table.tables.end());
  // Sorting the copied pairs by key, then value, makes the bytes for a given table the same
  // whatever order the table iterates in.
  std::sort(pairs.begin(), pairs.end());
  // The pair count is stored in 16 bits, followed by a zero 16-bit word.
  out.u16(static_cast<std::uint16_t>(pairs.size())).u16(0);
  for (const auto& [key, value] : pairs)
    out.u32(key).u32(value);
}

}  // namespace

void write_landblock_info(ByteWriter& out, const dat::LandblockInfo& info) {
  // The object count is taken from the list size, while num_cells is written as stored.
  out.u32(info.id).u32(info.num_cells).u32(static_cast<std::uint32_t>(info.objects.size()));
  for (const auto& stab : info.objects) {
    out.u32(stab.id);
    write_frame(out, stab.frame);
  }
  out.u16(static_cast<std::uint16_t>(info.buildings.size())).u16(info.pack_mask);
  for (const auto& building : info.buildings)
    write_building(out, building);
  // A set restriction bit with no table still writes an empty table (count 0, then the zero word),
  // so the section the mask announces is present.
  if ((info.pack_mask & dat::LandblockInfo::kPackRestrictions) != 0) {
    write_restrictions(out, info.restriction_tables.value_or(dat::landblock::RestrictionTable{}));
  }
}

std::vector<std::uint8_t> encode_landblock_info(const dat::LandblockInfo& info) {
  ByteWriter out;
  write_landblock_info(out, info);
  return out.take();
}

void write_env_cell(ByteWriter& out, const dat::EnvCell& cell) {
  out.u32(cell.id).u32(cell.flags).u32(cell.header_word);
  // All three counts precede their lists. The surfaces come first, then word_a, word_b and the
  // position, then the portals and the id list.
  out.u8(static_cast<std::uint8_t>(cell.surfaces.size()))
      .u8(static_cast<std::uint8_t>(cell.portals.size()))
      .u16(static_cast<std::uint16_t>(cell.id_list.size()));
  for (const std::uint16_t surface : cell.surfaces)
    out.u16(surface);
  out.u16(cell.word_a).u16(cell.word_b);
  write_frame(out, cell.position);
  for (const auto& portal : cell.portals) {
    out.u16(portal.flags)
        .u16(portal.polygon_id)
        .u16(portal.other_cell_id)
        .u16(portal.other_portal_id);
  }
  for (const std::uint16_t id : cell.id_list)
    out.u16(id);
  if ((cell.flags & dat::EnvCell::kHasStabs) != 0) {
    out.u32(static_cast<std::uint32_t>(cell.stabs.size()));
    for (const auto& stab : cell.stabs) {
      out.u32(stab.stab_id);
      write_frame(out, stab.position);
    }
  }
  // A set flag with no value writes 0, so the flag alone fixes the record's length.
  if ((cell.flags & dat::EnvCell::kHasFlag8Value) != 0) out.u32(cell.flag8_value.value_or(0));
}

std::vector<std::uint8_t> encode_env_cell(const dat::EnvCell& cell) {
  ByteWriter out;
  write_env_cell(out, cell);
  return out.take();
}

}  // namespace vellmar::dat_write
