#pragma once

#include <cstdint>
#include <optional>
#include <string>

// What a file identifier names. The portal archive names the kind of a record in the top byte of
// its identifier; the cell archive names a landblock in the high 16 bits and the record of that
// landblock in the low 16 bits. Every program that sorts identifiers by kind asks here.
namespace vellmar::dat {

// How every program writes an identifier: "0x" + eight upper-case hex digits, e.g. 0x0800012A.
std::string did_text(std::uint32_t id);
// How every program writes a landblock key: "0x" + four upper-case hex digits, e.g. 0x00FF.
std::string landblock_text(std::uint16_t key);

// The kinds of portal-archive record, by the top byte of the identifier.
enum class PortalKind : std::uint8_t {
  GfxObj = 0x01,
  SetupModel = 0x02,
  Palette = 0x04,
  SurfaceTexture = 0x05,
  Texture = 0x06,
  Surface = 0x08,
};

constexpr std::uint8_t top_byte(std::uint32_t id) {
  return static_cast<std::uint8_t>(id >> 24);
}

constexpr bool is_portal_kind(std::uint32_t id, PortalKind kind) {
  return top_byte(id) == static_cast<std::uint8_t>(kind);
}

// The kind a portal identifier names; nothing for a top byte that names no record read here.
constexpr std::optional<PortalKind> portal_kind(std::uint32_t id) {
  switch (top_byte(id)) {
    case 0x01:
      return PortalKind::GfxObj;
    case 0x02:
      return PortalKind::SetupModel;
    case 0x04:
      return PortalKind::Palette;
    case 0x05:
      return PortalKind::SurfaceTexture;
    case 0x06:
      return PortalKind::Texture;
    case 0x08:
      return PortalKind::Surface;
    default:
      return std::nullopt;
  }
}

// The records of one landblock in the cell archive, by the low 16 bits of the identifier.
enum class CellKind : std::uint8_t {
  InteriorCell,   // 0x0001 to 0xFFFD
  LandblockInfo,  // 0xFFFE
  Terrain,        // 0xFFFF, in the game's own archives
  Other,          // 0x0000
};

inline constexpr std::uint16_t kFirstInteriorCell = 0x0001;
inline constexpr std::uint16_t kLastInteriorCell = 0xFFFD;
inline constexpr std::uint16_t kLandblockInfoRecord = 0xFFFE;
inline constexpr std::uint16_t kTerrainRecord = 0xFFFF;

// The landblock key of a cell-archive identifier.
constexpr std::uint16_t landblock_of(std::uint32_t id) {
  return static_cast<std::uint16_t>(id >> 16);
}

// The record of its landblock that a cell-archive identifier names.
constexpr std::uint16_t record_of(std::uint32_t id) {
  return static_cast<std::uint16_t>(id & 0xFFFFu);
}

constexpr CellKind cell_kind(std::uint32_t id) {
  const std::uint16_t record = record_of(id);
  if (record == kLandblockInfoRecord) return CellKind::LandblockInfo;
  if (record == kTerrainRecord) return CellKind::Terrain;
  if (record >= kFirstInteriorCell && record <= kLastInteriorCell) return CellKind::InteriorCell;
  return CellKind::Other;
}

constexpr bool is_interior_cell_id(std::uint32_t id) {
  return cell_kind(id) == CellKind::InteriorCell;
}

constexpr std::uint32_t cell_archive_id(std::uint16_t key, std::uint16_t record) {
  return (std::uint32_t{key} << 16) | record;
}
constexpr std::uint32_t landblock_info_id(std::uint16_t key) {
  return cell_archive_id(key, kLandblockInfoRecord);
}
constexpr std::uint32_t terrain_id(std::uint16_t key) {
  return cell_archive_id(key, kTerrainRecord);
}
constexpr std::uint32_t first_interior_cell_id(std::uint16_t key) {
  return cell_archive_id(key, kFirstInteriorCell);
}
constexpr std::uint32_t last_interior_cell_id(std::uint16_t key) {
  return cell_archive_id(key, kLastInteriorCell);
}

// The surface that a value of an interior cell's 16-bit surface list names: the value in the low
// 16 bits under the surface kind's top byte.
constexpr std::uint32_t cell_surface_id(std::uint16_t value) {
  return (std::uint32_t{static_cast<std::uint8_t>(PortalKind::Surface)} << 24) | value;
}

}  // namespace vellmar::dat
