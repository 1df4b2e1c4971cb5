/*
 * Checks that a 32-bit identifier splits into a landblock in its high 16 bits and a record in its
 * low 16 bits. It checks how `cell_kind` and `is_interior_cell_id` sort records, and that the
 * per-landblock id builders agree with that split. It also checks that `portal_kind` sorts
 * identifiers by their top byte and that `is_portal_kind` agrees with it for each of the six
 * kinds.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "vellmar/dat/ids.hpp"

namespace vellmar::dat {
namespace {

// The edges of each landblock's record ranges, in the first, a middle and the last landblock.
TEST(Ids, CellArchiveRecordsByTheirLow16Bits) {
  // A record value for the low half, paired with the kind it must produce whatever the landblock
  // is.
  struct Case {
    std::uint16_t record;
    CellKind kind;
  };
  const std::vector<Case> cases = {
      {0x0000, CellKind::Other},         {0x0001, CellKind::InteriorCell},
      {0x0100, CellKind::InteriorCell},  {0xFFFD, CellKind::InteriorCell},
      {0xFFFE, CellKind::LandblockInfo}, {0xFFFF, CellKind::Terrain},
  };
  // The zero, a mid-range and the all-ones landblock, so both halves are exercised at their
  // extremes, e.g. 0xFFFF with 0xFFFE gives 0xFFFFFFFE.
  for (const std::uint16_t key :
       {std::uint16_t{0x0000}, std::uint16_t{0xA9B4}, std::uint16_t{0xFFFF}}) {
    for (const Case& c : cases) {
      // The key is widened to 32 bits before the shift, so the shift happens on an unsigned 32-bit
      // value and not on a promoted int.
      const std::uint32_t id = (std::uint32_t{key} << 16) | c.record;
      SCOPED_TRACE(fmt::format("0x{:08X}", id));
      EXPECT_EQ(cell_kind(id), c.kind);
      EXPECT_EQ(is_interior_cell_id(id), c.kind == CellKind::InteriorCell);
      EXPECT_EQ(landblock_of(id), key);
      EXPECT_EQ(record_of(id), c.record);
    }
    // The builders must land on the same edges the table classifies: 0xFFFE info, 0xFFFF terrain,
    // interior cells from 0x0001 to 0xFFFD.
    EXPECT_EQ(landblock_info_id(key), (std::uint32_t{key} << 16) | 0xFFFE);
    EXPECT_EQ(terrain_id(key), (std::uint32_t{key} << 16) | 0xFFFF);
    EXPECT_EQ(first_interior_cell_id(key), (std::uint32_t{key} << 16) | 0x0001);
    EXPECT_EQ(last_interior_cell_id(key), (std::uint32_t{key} << 16) | 0xFFFD);
  }
  // The high half is fixed at 0x0800 and the argument fills the low half, e.g. 0x012A gives
  // 0x0800012A.
  EXPECT_EQ(cell_surface_id(0x012A), 0x0800012Au);
  EXPECT_EQ(cell_surface_id(0xFFFF), 0x0800FFFFu);
}

TEST(Ids, PortalKindsByTheTopByte) {
  struct Case {
    std::uint32_t id;
    std::optional<PortalKind> kind;
  };
  // Only the top byte matters: 0x01000001 and 0x01FFFFFF are both GfxObj, and 0x02000000 with a
  // zero low part is still SetupModel, while top bytes 0x00, 0x03, 0x0D, 0x81 and 0xFF have no
  // kind.
  const std::vector<Case> cases = {
      {0x01000001, PortalKind::GfxObj},
      {0x01FFFFFF, PortalKind::GfxObj},
      {0x02000000, PortalKind::SetupModel},
      {0x04000001, PortalKind::Palette},
      {0x05000001, PortalKind::SurfaceTexture},
      {0x06000001, PortalKind::Texture},
      {0x08000001, PortalKind::Surface},
      {0x00000001, std::nullopt},
      {0x03000001, std::nullopt},
      {0x0D000005, std::nullopt},
      {0x81000001, std::nullopt},
      {0xFFFFFFFF, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("0x{:08X}", c.id));
    EXPECT_EQ(portal_kind(c.id), c.kind);
    // When `portal_kind` gives no kind, the optional compares unequal to every kind, so
    // `is_portal_kind` must be false for all six.
    for (const PortalKind kind :
         {PortalKind::GfxObj, PortalKind::SetupModel, PortalKind::Palette,
          PortalKind::SurfaceTexture, PortalKind::Texture, PortalKind::Surface}) {
      EXPECT_EQ(is_portal_kind(c.id, kind), c.kind == kind);
    }
  }
}

}  // namespace
}  // namespace vellmar::dat
