/*
 * Parses a cell record from raw bytes. The record holds fixed header words, three counts, the
 * surface list, two further words and a frame, then the portal and ID lists. A stab list and one
 * extra word follow only when their flag bits are set. Portals and stabs are small fixed records,
 * each read through its own read function.
 */
#include "vellmar/dat/file_type/env_cell.hpp"

namespace vellmar::dat::env_cell {

ReadResult<CellPortal> CellPortal::read(ByteCursor& cursor) {
  return cursor.record<CellPortal>("CellPortal", [](RecordReader& r) {
    // Fields are read in the order written, because a braced initializer list evaluates its
    // elements left to right.
    return CellPortal{.flags = r.field("flags", &ByteCursor::read_u16),
                      .polygon_id = r.field("polygon_id", &ByteCursor::read_u16),
                      .other_cell_id = r.field("other_cell_id", &ByteCursor::read_u16),
                      .other_portal_id = r.field("other_portal_id", &ByteCursor::read_u16)};
  });
}

ReadResult<Stab> Stab::read(ByteCursor& cursor) {
  return cursor.record<Stab>("Stab", [](RecordReader& r) {
    return Stab{.stab_id = r.field("stab_id", &ByteCursor::read_u32),
                .position = r.field("position", Frame::read)};
  });
}

ReadResult<EnvCell> EnvCell::unpack(std::span<const std::uint8_t> bytes) {
  ByteCursor cursor(bytes);
  return unpack(cursor);
}

ReadResult<EnvCell> EnvCell::unpack(ByteCursor& cursor) {
  return cursor.unframed<EnvCell>([](RecordReader& r) {
    EnvCell cell;
    cell.id = r.read(&ByteCursor::read_u32);
    cell.flags = r.read(&ByteCursor::read_u32);
    cell.header_word = r.read(&ByteCursor::read_u32);
    // The three counts come together, ahead of the lists they count.
    const std::uint8_t num_surfaces = r.read(&ByteCursor::read_u8);
    const std::uint8_t num_portals = r.read(&ByteCursor::read_u8);
    const std::uint16_t num_ids = r.read(&ByteCursor::read_u16);
    cell.surfaces = r.read_list(num_surfaces, &ByteCursor::read_u16, 2);
    cell.word_a = r.read(&ByteCursor::read_u16);
    cell.word_b = r.read(&ByteCursor::read_u16);
    cell.position = r.read(Frame::read);
    cell.portals = r.read_list(num_portals, CellPortal::read, CellPortal::kStoredSize);
    cell.id_list = r.read_list(num_ids, &ByteCursor::read_u16, 2);
    // The flags read at the top decide whether these optional parts are in the stream at all, so
    // they must be known before anything after the ID list is read.
    if ((cell.flags & kHasStabs) != 0) {
      const std::uint32_t num_stabs = r.read(&ByteCursor::read_u32);
      cell.stabs = r.read_list(num_stabs, Stab::read, Stab::kStoredSize);
    }
    if ((cell.flags & kHasFlag8Value) != 0) {
      const std::uint32_t value = r.read(&ByteCursor::read_u32);
      // flag8_value is assigned only when the read succeeded, so a failed read leaves it unset
      // instead of holding a bogus value.
      if (r.ok()) cell.flag8_value = value;
    }
    return cell;
  });
}

}  // namespace vellmar::dat::env_cell
