#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "vellmar/common/byte_cursor.hpp"
#include "vellmar/dat/graphics.hpp"

// An interior cell of a landblock: its surfaces, portals and the objects placed inside it.
namespace vellmar::dat::env_cell {

// A portal of the cell to a neighbouring cell.
struct CellPortal {
  static constexpr std::size_t kStoredSize = 8;

  std::uint16_t flags = 0;
  std::uint16_t polygon_id = 0;
  std::uint16_t other_cell_id = 0;
  std::uint16_t other_portal_id = 0;

  static ReadResult<CellPortal> read(ByteCursor& cursor);
  bool operator==(const CellPortal&) const = default;
};

// An object placed inside the cell.
struct Stab {
  static constexpr std::size_t kStoredSize = 32;

  std::uint32_t stab_id = 0;  // the placed model: a setup or a graphics object
  Frame position;

  static ReadResult<Stab> read(ByteCursor& cursor);
  bool operator==(const Stab&) const = default;
};

struct EnvCell {
  static constexpr std::uint32_t kHasStabs = 0x2;
  static constexpr std::uint32_t kHasFlag8Value = 0x8;

  std::uint32_t id = 0;
  std::uint32_t flags = 0;
  std::uint32_t header_word = 0;
  std::vector<std::uint16_t> surfaces;  // low 16 bits of surface identifiers (0x08 top byte)
  std::uint16_t word_a = 0;
  std::uint16_t word_b = 0;
  Frame position;
  std::vector<CellPortal> portals;
  std::vector<std::uint16_t> id_list;
  std::vector<Stab> stabs;  // stored only when flags has kHasStabs
  std::optional<std::uint32_t> flag8_value;

  static constexpr std::string_view kRecordName = "EnvCell";
  // Its own fields carry no context frames.
  static ReadResult<EnvCell> unpack(std::span<const std::uint8_t> bytes);
  // Reads on from the cursor's position.
  static ReadResult<EnvCell> unpack(ByteCursor& cursor);
  bool operator==(const EnvCell&) const = default;
};

}  // namespace vellmar::dat::env_cell

namespace vellmar::dat {
using env_cell::EnvCell;
}  // namespace vellmar::dat
