#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vellmar/common/byte_cursor.hpp"
#include "vellmar/dat/error.hpp"
#include "vellmar/dat/graphics.hpp"

// What a landblock places outdoors: objects, buildings with their portals, restrictions.
namespace vellmar::dat::landblock {

// An object placed on the landblock.
struct Stab {
  static constexpr std::size_t kStoredSize = 32;

  std::uint32_t id = 0;  // the placed model: a setup or a graphics object
  Frame frame;

  static ReadResult<Stab> read(ByteCursor& cursor);
  bool operator==(const Stab&) const = default;
};

// A portal joining a building to one of the landblock's interior cells.
struct PortalInternal {
  static constexpr std::size_t kMinStoredSize = 8;

  std::uint16_t flags = 0;
  std::uint16_t other_cell_id = 0;
  std::uint16_t other_portal_id = 0;
  std::vector<std::uint16_t> stab_list;

  static ReadResult<PortalInternal> read(ByteCursor& cursor);
  bool operator==(const PortalInternal&) const = default;
};

// A building: its model, where it stands, and its portals.
struct BuildInfo {
  static constexpr std::size_t kMinStoredSize = 40;

  std::uint32_t model_id = 0;
  Frame frame;
  std::uint32_t num_leaves = 0;
  std::vector<PortalInternal> portals;

  static ReadResult<BuildInfo> read(ByteCursor& cursor);
  bool operator==(const BuildInfo&) const = default;
};

struct RestrictionTable {
  static constexpr std::size_t kMinStoredSize = 4;

  std::unordered_map<std::uint32_t, std::uint32_t> tables;  // a repeated key keeps the later value

  static ReadResult<RestrictionTable> read(ByteCursor& cursor);
  bool operator==(const RestrictionTable&) const = default;
};

// The landblock info entry ((key << 16) | 0xFFFE) of the cell archive.
struct LandblockInfo {
  static constexpr std::uint16_t kPackRestrictions = 0x0001;

  std::uint32_t id = 0;
  std::uint32_t num_cells = 0;
  std::vector<Stab> objects;
  std::uint16_t pack_mask = 0;
  std::vector<BuildInfo> buildings;
  std::optional<RestrictionTable> restriction_tables;

  static constexpr std::string_view kRecordName = "LandblockInfo";
  static DatResult<LandblockInfo> unpack(std::span<const std::uint8_t> bytes);
  static ReadResult<LandblockInfo> read(ByteCursor& cursor);
  bool operator==(const LandblockInfo&) const = default;
};

}  // namespace vellmar::dat::landblock

namespace vellmar::dat {
using landblock::LandblockInfo;
}  // namespace vellmar::dat
