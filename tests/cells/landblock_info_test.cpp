/*
 * Checks LandblockInfo::unpack against dat_write::encode_landblock_info and hand-built buffers.
 * The layout is an id, a cell count and an object count, 32-byte objects (an id and a frame), a
 * u16 building count and a u16 pack mask, then buildings with their portals, and a restriction
 * table read only when pack-mask bit 0x1 is set. Portal stab lists are padded to four bytes, and a
 * pad missing at the very end is accepted. Failures come back as a DatError wrapping a ReadError,
 * which read_error_of unwraps; unlike EnvCell, every enclosing LandblockInfo field adds a frame,
 * innermost first.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "vellmar/dat/landblock.hpp"
#include "vellmar/dat_write/byte_writer.hpp"
#include "vellmar/dat_write/cell_records.hpp"

namespace vellmar::dat {
namespace {

using ::testing::ElementsAre;
using Bytes = std::vector<std::uint8_t>;
using dat_write::ByteWriter;

std::vector<std::string> frame_messages(const ReadError& error) {
  std::vector<std::string> messages;
  for (const auto& frame : error.frames())
    messages.push_back(frame.message);
  return messages;
}

// LandblockInfo::unpack returns a DatResult whose parse failures sit in the BinRead alternative;
// any other alternative is reported as a test failure with the full error text.
const ReadError& read_error_of(const DatResult<LandblockInfo>& result) {
  const auto* bin_read = result.error().get_if<DatError::BinRead>();
  EXPECT_NE(bin_read, nullptr) << result.error().to_string();
  return bin_read->error;
}

// Seeds give each object and building its own frame, so a field read into the wrong record shows
// up as an inequality.
Frame sample_frame(float seed) {
  return Frame{.origin = {seed, seed + 1, seed + 2},
               .orientation = {.w = 1, .x = seed, .y = 0, .z = -seed}};
}

LandblockInfo sample_info() {
  landblock::RestrictionTable restrictions;
  // Two entries make the table 4 + 2 * 8 = 20 bytes.
  restrictions.tables = {{5, 9}, {0xA9B40100, 7}};
  // pack_mask 0x0003 includes bit 0x1, so the restriction table is written and read back.
  return LandblockInfo{
      .id = 0xA9B4FFFE,
      .num_cells = 3,
      .objects = {{.id = 0x02000001, .frame = sample_frame(1)},
                  {.id = 0x01000010, .frame = sample_frame(2)}},
      .pack_mask = 0x0003,
      .buildings =
          {{.model_id = 0x01000020,
            .frame = sample_frame(3),
            .num_leaves = 4,
            .portals =
                {{.flags = 1, .other_cell_id = 0x100, .other_portal_id = 2, .stab_list = {7, 8, 9}},
                 {.flags = 0, .other_cell_id = 0x101, .other_portal_id = 0, .stab_list = {}}}},
           {.model_id = 0x02000030, .frame = sample_frame(4), .num_leaves = 0, .portals = {}}},
      .restriction_tables = restrictions};
}

// id, num_cells, num_objects = 0, then the given tail.
Bytes header_without_objects(std::initializer_list<std::uint8_t> tail = {}) {
  // 0xA9B4FFFE in little-endian, then num_cells 0 and num_objects 0.
  constexpr std::array<std::uint8_t, 12> head = {0xFE, 0xFF, 0xB4, 0xA9, 0, 0, 0, 0, 0, 0, 0, 0};
  // Sized once: g++ 12 at -O3 misreads an insert after the head as writing out of bounds.
  Bytes bytes(head.size() + tail.size());
  // The inner copy returns the position just after the head, where the tail goes, so the buffer is
  // filled without any later insert.
  std::copy(tail.begin(), tail.end(), std::copy(head.begin(), head.end(), bytes.begin()));
  return bytes;
}

TEST(LandblockInfo, EncodedRecordReadsBackEqual) {
  const LandblockInfo info = sample_info();
  // In building 1 the first portal holds three 2-byte stab ids plus 2 bytes of padding after its
  // 8-byte header, hence 16, and the second portal is a bare 8.
  const Bytes bytes = dat_write::encode_landblock_info(info);
  // 12 + 2 * 32 + 4 + building 1 (40 + 16 + 8) + building 2 (40) + table (4 + 2 * 8).
  EXPECT_EQ(bytes.size(), 12u + 64 + 4 + 64 + 40 + 20);
  const auto read = LandblockInfo::unpack(bytes);
  ASSERT_TRUE(read.has_value()) << read.error().to_string();
  EXPECT_EQ(*read, info);
}

TEST(LandblockInfo, SmallestRecordIgnoresTrailingBytes) {
  for (const std::uint16_t pack_mask : {0x0000, 0x0002, 0xFFFE}) {
    ByteWriter w;
    // 16 bytes of record plus four trailing bytes: none of 0x0000, 0x0002 or 0xFFFE (every bit but
    // 0x1) turns on the table, and unpack succeeds with the trailing 0xDEADBEEF left unread.
    w.u32(0xA9B4FFFE).u32(0).u32(0).u16(0).u16(pack_mask).u32(0xDEADBEEF);
    const auto read = LandblockInfo::unpack(w.view());
    ASSERT_TRUE(read.has_value()) << read.error().to_string();
    EXPECT_EQ(read->id, 0xA9B4FFFEu);
    EXPECT_TRUE(read->objects.empty());
    EXPECT_TRUE(read->buildings.empty());
    EXPECT_EQ(read->pack_mask, pack_mask);
    EXPECT_FALSE(read->restriction_tables.has_value());
  }
}

TEST(LandblockInfo, RestrictionTableKeepsLaterValueAndConsumesEmptyHeader) {
  ByteWriter w;
  w.u32(0xA9B4FFFE).u32(0).u32(0).u16(0).u16(0x0001);
  // Table count 2 and a u16 8 the reader consumes, then pairs (5, 7) and (5, 9); the map keeps 9,
  // the later value for key 5.
  w.u16(2).u16(8).u32(5).u32(7).u32(5).u32(9);
  auto read = LandblockInfo::unpack(w.view());
  ASSERT_TRUE(read.has_value()) << read.error().to_string();
  ASSERT_TRUE(read->restriction_tables.has_value());
  EXPECT_EQ(read->restriction_tables->tables,
            (std::unordered_map<std::uint32_t, std::uint32_t>{{5, 9}}));

  ByteWriter empty;
  // A zero count and a zero second u16 still set restriction_tables, just with no entries.
  empty.u32(0xA9B4FFFE).u32(0).u32(0).u16(0).u16(0x0001).u16(0).u16(0);
  read = LandblockInfo::unpack(empty.view());
  ASSERT_TRUE(read.has_value()) << read.error().to_string();
  ASSERT_TRUE(read->restriction_tables.has_value());
  EXPECT_TRUE(read->restriction_tables->tables.empty());
}

TEST(LandblockInfo, PortalPaddingKeepsRecordsAlignedAndMayBeMissingAtTheEnd) {
  struct Case {
    std::uint16_t num_stabs;
    std::size_t stored_size;
  };
  // Stored size is 8 header bytes plus 2 per stab id, rounded up to four: 0 gives 8, 2 gives 12, 3
  // gives 8 + 6 + 2 = 16.
  for (const Case& c : {Case{0, 8}, Case{2, 12}, Case{3, 16}}) {
    ByteWriter w;
    w.u16(1).u16(0x100).u16(2).u16(c.num_stabs);
    for (std::uint16_t i = 0; i < c.num_stabs; ++i)
      w.u16(i);
    // The trailing 0xFFFFFFFF must stay unread, so the reader skips only the pad.
    w.zeros(c.num_stabs % 2 == 0 ? 0 : 2).u32(0xFFFFFFFF);
    ByteCursor cursor(w.view());
    const auto portal = landblock::PortalInternal::read(cursor);
    ASSERT_TRUE(portal.has_value());
    EXPECT_EQ(portal->stab_list.size(), c.num_stabs);
    EXPECT_EQ(cursor.position(), c.stored_size);
  }

  // The last portal has an odd stab count and the data ends right after its list.
  ByteWriter w;
  // One building whose one portal has a single stab id, 42, which ends the buffer without its two
  // pad bytes.
  w.u32(0xA9B4FFFE).u32(0).u32(0).u16(1).u16(0);
  w.u32(0x01000020).zeros(28).u32(0).u32(1);
  w.u16(0).u16(0x100).u16(0).u16(1).u16(42);
  const auto read = LandblockInfo::unpack(w.view());
  ASSERT_TRUE(read.has_value()) << read.error().to_string();
  EXPECT_THAT(read->buildings.at(0).portals.at(0).stab_list, ElementsAre(42));
}

TEST(LandblockInfo, FailuresCarryTheFramesOfEveryEnclosingField) {
  ByteWriter short_stab_list;
  short_stab_list.u32(0xA9B4FFFE).u32(0).u32(0).u16(1).u16(0);
  short_stab_list.u32(0x01000020).zeros(28).u32(0).u32(1);
  // Same building, but the portal claims 3 stab ids and holds one.
  short_stab_list.u16(0).u16(0x100).u16(0).u16(3).u16(42);

  ByteWriter short_object;
  // Two objects: the second gets 12 origin bytes and two bytes of w.
  short_object.u32(0xA9B4FFFE).u32(0).u32(2).u32(0x01000001).zeros(28).u32(0x01000002).zeros(14);

  ByteWriter hostile_counts;
  // Object count 0xFFFFFFFF followed only by the first object's id: the read must fail at that
  // object's origin x.
  hostile_counts.u32(0xA9B4FFFE).u32(0).u32(0xFFFFFFFF).u32(0x01000001);

  struct Case {
    const char* name;
    Bytes bytes;
    std::vector<std::string> frames;
  };
  // The header_without_objects tails: {0, 0} is a zero building count with no pack mask, {0, 0, 1,
  // 0} sets pack mask 1 with no table behind it, and the last adds count 1, a zero u16 and key 5
  // with no value.
  const std::vector<Case> cases = {
      {"empty", {}, {"While parsing field 'id' in LandblockInfo"}},
      {"no buildings count",
       header_without_objects(),
       {"While parsing field 'num_buildings' in LandblockInfo"}},
      {"no pack mask",
       header_without_objects({0, 0}),
       {"While parsing field 'pack_mask' in LandblockInfo"}},
      {"restriction table missing",
       header_without_objects({0, 0, 1, 0}),
       {"While parsing field 'count' in RestrictionTable",
        "While parsing field 'restriction_tables' in LandblockInfo"}},
      {"restriction pair cut",
       header_without_objects({0, 0, 1, 0, 1, 0, 0, 0, 5, 0, 0, 0}),
       {"While parsing field 'tables' in RestrictionTable",
        "While parsing field 'restriction_tables' in LandblockInfo"}},
      {"stab list cut",
       short_stab_list.view(),
       {"While parsing field 'stab_list' in PortalInternal",
        "While parsing field 'portals' in BuildInfo",
        "While parsing field 'buildings' in LandblockInfo"}},
      {"object cut in its orientation",
       short_object.view(),
       {"While parsing field 'w' in Quaternion", "While parsing field 'orientation' in Frame",
        "While parsing field 'frame' in Stab", "While parsing field 'objects' in LandblockInfo"}},
      {"huge object count",
       hostile_counts.view(),
       {"While parsing field 'x' in Vector3", "While parsing field 'origin' in Frame",
        "While parsing field 'frame' in Stab", "While parsing field 'objects' in LandblockInfo"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = LandblockInfo::unpack(c.bytes);
    ASSERT_FALSE(read.has_value());
    // Every cut gives UnexpectedEnd with the same message; only the frames tell the cuts apart.
    const ReadError& error = read_error_of(read);
    EXPECT_EQ(error.kind(), ReadErrorKind::UnexpectedEnd);
    EXPECT_EQ(error.message(), "failed to fill whole buffer");
    EXPECT_EQ(frame_messages(error), c.frames);
  }
}

}  // namespace
}  // namespace vellmar::dat
