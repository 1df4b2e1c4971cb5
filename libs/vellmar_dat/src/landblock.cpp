/*
 * Reads a landblock's info record: its id and cell count, placed objects, buildings, and
 * restriction tables when the pack mask asks for them. Each building carries a frame, a leaf count
 * and portals, and each portal carries a list of 16-bit stab ids padded to four bytes. unpack runs
 * the record reader from the start of the bytes and wraps its ReadError in a DatError.
 */
#include "vellmar/dat/landblock.hpp"

#include <utility>

namespace vellmar::dat::landblock {
namespace {

using KeyValue = std::pair<std::uint32_t, std::uint32_t>;

// Reads one 32-bit key and one 32-bit value as a bare pair for the restriction list.
ReadResult<KeyValue> read_key_value(ByteCursor& cursor) {
  return cursor.unframed<KeyValue>([](RecordReader& r) {
    const std::uint32_t key = r.read(&ByteCursor::read_u32);
    const std::uint32_t value = r.read(&ByteCursor::read_u32);
    return KeyValue{key, value};
  });
}

}  // namespace

ReadResult<Stab> Stab::read(ByteCursor& cursor) {
  return cursor.record<Stab>("Stab", [](RecordReader& r) {
    return Stab{.id = r.field("id", &ByteCursor::read_u32), .frame = r.field("frame", Frame::read)};
  });
}

ReadResult<PortalInternal> PortalInternal::read(ByteCursor& cursor) {
  return cursor.record<PortalInternal>("PortalInternal", [](RecordReader& r) {
    PortalInternal portal{.flags = r.field("flags", &ByteCursor::read_u16),
                          .other_cell_id = r.field("other_cell_id", &ByteCursor::read_u16),
                          .other_portal_id = r.field("other_portal_id", &ByteCursor::read_u16),
                          .stab_list = {}};
    const std::uint16_t num_stabs = r.field("num_stabs", &ByteCursor::read_u16);
    // Each stab id is 2 bytes; an odd count leaves the record 2 bytes short of a four-byte
    // boundary.
    portal.stab_list = r.list("stab_list", num_stabs, &ByteCursor::read_u16, 2);
    // Alignment to four bytes; data that ends inside it only fails the next read.
    if (num_stabs % 2 != 0) r.skip(2);
    return portal;
  });
}

ReadResult<BuildInfo> BuildInfo::read(ByteCursor& cursor) {
  return cursor.record<BuildInfo>("BuildInfo", [](RecordReader& r) {
    BuildInfo building{.model_id = r.field("model_id", &ByteCursor::read_u32),
                       .frame = r.field("frame", Frame::read),
                       .num_leaves = r.field("num_leaves", &ByteCursor::read_u32),
                       .portals = {}};
    const std::uint32_t num_portals = r.field("num_portals", &ByteCursor::read_u32);
    building.portals =
        r.list("portals", num_portals, PortalInternal::read, PortalInternal::kMinStoredSize);
    return building;
  });
}

ReadResult<RestrictionTable> RestrictionTable::read(ByteCursor& cursor) {
  return cursor.record<RestrictionTable>("RestrictionTable", [](RecordReader& r) {
    const std::uint16_t count = r.field("count", &ByteCursor::read_u16);
    // Read to keep the cursor in step; the value is not kept.
    r.field("_bucket_size", &ByteCursor::read_u16);
    RestrictionTable table;
    // Each pair is 8 bytes; a key that repeats keeps the value that comes later in the list.
    for (const auto& [key, value] : r.list("tables", count, read_key_value, 8)) {
      table.tables[key] = value;
    }
    return table;
  });
}

ReadResult<LandblockInfo> LandblockInfo::read(ByteCursor& cursor) {
  return cursor.record<LandblockInfo>("LandblockInfo", [](RecordReader& r) {
    LandblockInfo info;
    info.id = r.field("id", &ByteCursor::read_u32);
    info.num_cells = r.field("num_cells", &ByteCursor::read_u32);
    const std::uint32_t num_objects = r.field("num_objects", &ByteCursor::read_u32);
    // Each object is reserved at Stab::kStoredSize, so a corrupt count reserves no more than the
    // bytes could hold.
    info.objects = r.list("objects", num_objects, Stab::read, Stab::kStoredSize);
    const std::uint16_t num_buildings = r.field("num_buildings", &ByteCursor::read_u16);
    info.pack_mask = r.field("pack_mask", &ByteCursor::read_u16);
    info.buildings = r.list("buildings", num_buildings, BuildInfo::read, BuildInfo::kMinStoredSize);
    // Read only when the pack mask sets the restrictions bit; otherwise the field stays empty.
    info.restriction_tables = r.optional_field((info.pack_mask & kPackRestrictions) != 0,
                                               "restriction_tables", RestrictionTable::read);
    return info;
  });
}

DatResult<LandblockInfo> LandblockInfo::unpack(std::span<const std::uint8_t> bytes) {
  ByteCursor cursor(bytes);
  auto info = read(cursor);
  // The read error is wrapped unchanged, so its position and field names are kept.
  if (!info) return std::unexpected(DatError(std::move(info).error()));
  return std::move(*info);
}

}  // namespace vellmar::dat::landblock
