/*
 * Checks that EnvCell::unpack reads the layout written by dat_write::encode_env_cell and by
 * hand-built ByteWriter buffers. That layout is a fixed part of words, counts, surface ids, two
 * words and a position frame, then portals, an id list, and two parts that only flag bits turn on.
 * The round-trip, flag and surface tests compare the decoded fields and how far the cursor moved.
 * The failure test cuts inputs at chosen bytes and expects an UnexpectedEnd error whose context
 * frames name only fields of nested records, never of EnvCell itself.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vellmar/dat/file_type/env_cell.hpp"
#include "vellmar/dat_write/byte_writer.hpp"
#include "vellmar/dat_write/cell_records.hpp"

namespace vellmar::dat {
namespace {

using ::testing::ElementsAre;
using Bytes = std::vector<std::uint8_t>;
using dat_write::ByteWriter;

// Gives each context frame's message in order, innermost first as the expected lists show, so a
// test can compare the whole chain at once.
std::vector<std::string> frame_messages(const ReadError& error) {
  std::vector<std::string> messages;
  for (const auto& frame : error.frames())
    messages.push_back(frame.message);
  return messages;
}

// Hides the cursor for tests that only need the decoded value; tests that check how many bytes
// were read build their own cursor.
ReadResult<EnvCell> unpack(const Bytes& bytes) {
  ByteCursor cursor(bytes);
  return EnvCell::unpack(cursor);
}

// The fixed part of a cell with no lists: 12 bytes of words, 4 of counts, word_a and word_b,
// and a 28-byte identity frame.
ByteWriter smallest_cell(std::uint32_t flags) {
  // Header word 0x1234, word_a 0xAAAA and word_b 0xBBBB are markers the flag test checks, so a
  // flag that shifted the fixed fields would show; the frame is 12 zero origin bytes, w = 1, then
  // zero x, y and z, making 48 bytes in all.
  ByteWriter w;
  w.u32(0xA9B40100).u32(flags).u32(0x1234).u8(0).u8(0).u16(0).u16(0xAAAA).u16(0xBBBB);
  w.zeros(12).f32(1).zeros(12);
  return w;
}

TEST(EnvCell, EncodedRecordReadsBackEqual) {
  const EnvCell cell{
      .id = 0xA9B40105,
      .flags = 0xA | 0x1,
      .header_word = 0x55,
      .surfaces = {0x0001, 0x0002, 0x0001},
      .word_a = 3,
      .word_b = 4,
      .position = {.origin = {1, 2, 3}, .orientation = {.w = 1, .x = 0, .y = 0, .z = 0}},
      .portals = {{.flags = 1, .polygon_id = 2, .other_cell_id = 0x106, .other_portal_id = 4},
                  {.flags = 0, .polygon_id = 9, .other_cell_id = 0x107, .other_portal_id = 1}},
      .id_list = {0x100, 0x101, 0x102},
      .stabs = {{.stab_id = 0x01000001, .position = {}},
                {.stab_id = 0x02000002, .position = {.origin = {5, 6, 7}, .orientation = {}}}},
      .flag8_value = 0xCAFE};
  const Bytes bytes = dat_write::encode_env_cell(cell);
  // Worked size: 16 fixed, 6 for three surfaces, 4 for word_a and word_b, 28 for the position, 16
  // for two 8-byte portals, 6 for three ids, 4 for the stab count that flag 0x2 turns on, 64 for
  // two stabs of a 4-byte id and a 28-byte frame, and 4 for the value flag 0x8 turns on: 148
  // bytes.
  EXPECT_EQ(bytes.size(), 16u + 6 + 4 + 28 + 16 + 6 + 4 + 64 + 4);
  ByteCursor cursor(bytes);
  const auto read = EnvCell::unpack(cursor);
  ASSERT_TRUE(read.has_value()) << read.error().to_string();
  EXPECT_EQ(*read, cell);
  // The reader must stop exactly where the writer did, so no field is read twice or skipped.
  EXPECT_EQ(cursor.position(), bytes.size());
}

TEST(EnvCell, FlagsSteerOnlyTheOptionalParts) {
  struct Case {
    std::uint32_t flags;
    Bytes tail;  // bytes after id_list
    std::size_t consumed;
    std::size_t stab_count;
    std::optional<std::uint32_t> flag8_value;
  };
  // A zero u32 followed by 0xDEADBEEF in little-endian: a reader taking the stab count first and
  // then the flag-8 value sees count 0 and value 0xDEADBEEF.
  const Bytes eight_bytes = {0, 0, 0, 0, 0xEF, 0xBE, 0xAD, 0xDE};
  // Only bits 0x2 and 0x8 read anything: 0x1, 0x4 and 0xFFFFFFF5 (every bit but those two) stop at
  // 48 with the tail unread; 0x2 adds a 4-byte stab count (52), 0x8 a 4-byte value (52), and 0xA
  // reads count then value (56).
  const std::vector<Case> cases = {
      {0x0, {}, 48, 0, std::nullopt},           {0x1, eight_bytes, 48, 0, std::nullopt},
      {0x4, eight_bytes, 48, 0, std::nullopt},  {0xFFFFFFF5, eight_bytes, 48, 0, std::nullopt},
      {0x2, {0, 0, 0, 0}, 52, 0, std::nullopt}, {0x8, {0xEF, 0xBE, 0xAD, 0xDE}, 52, 0, 0xDEADBEEF},
      {0xA, eight_bytes, 56, 0, 0xDEADBEEF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    ByteWriter w = smallest_cell(c.flags);
    w.bytes(c.tail);
    ByteCursor cursor(w.view());
    const auto read = EnvCell::unpack(cursor);
    ASSERT_TRUE(read.has_value()) << read.error().to_string();
    EXPECT_EQ(cursor.position(), c.consumed);
    EXPECT_EQ(read->stabs.size(), c.stab_count);
    EXPECT_EQ(read->flag8_value, c.flag8_value);
    EXPECT_EQ(read->header_word, 0x1234u);
    EXPECT_EQ(read->word_a, 0xAAAA);
    EXPECT_EQ(read->word_b, 0xBBBB);
  }
}

TEST(EnvCell, SurfaceListKeepsOrderAndRepeats) {
  ByteWriter w;
  // Surface count 3 and ids 1, 2, 1, then zero word_a and word_b and a zero frame; the repeated 1
  // must survive in its place.
  w.u32(0xA9B40100).u32(0).u32(0).u8(3).u8(0).u16(0).u16(1).u16(2).u16(1).u16(0).u16(0);
  w.zeros(28);
  const auto read = unpack(w.view());
  ASSERT_TRUE(read.has_value()) << read.error().to_string();
  EXPECT_THAT(read->surfaces, ElementsAre(1, 2, 1));
}

TEST(EnvCell, FailuresCarryOnlyTheNestedRecordsFrames) {
  // Flag 0x2 with nothing after the fixed part, so the stab count is missing.
  ByteWriter no_stab_count = smallest_cell(0x2);

  ByteWriter no_flag8 = smallest_cell(0x8);
  // Only two bytes of the four-byte flag-8 value.
  no_flag8.u16(0);

  Bytes cut_in_position = smallest_cell(0).view();
  // 16 fixed, 4 for the two words, 12 of origin and 2 bytes of the quaternion's w, so the cut
  // falls inside the orientation.
  cut_in_position.resize(16 + 4 + 12 + 2);

  ByteWriter cut_in_portal;
  cut_in_portal.u32(0xA9B40100).u32(0).u32(0).u8(0).u8(2).u16(0).u16(0).u16(0).zeros(28);
  // The first portal is whole at eight bytes; the second gets flags, polygon_id and one byte of
  // other_cell_id.
  cut_in_portal.u16(1).u16(2).u16(3).u16(4).u16(5).u16(6).u8(0x07);

  ByteWriter cut_in_stab = smallest_cell(0x2);
  // One stab: its id, 12 origin bytes, then a single byte of w.
  cut_in_stab.u32(1).u32(0x01000001).zeros(12).u8(0);

  ByteWriter cut_before_stab_id = smallest_cell(0x2);
  // Count 0xFFFFFFFF with two bytes behind it: the read must end at the first stab's id as an
  // ordinary UnexpectedEnd.
  cut_before_stab_id.u32(0xFFFFFFFF).u16(0);

  struct Case {
    const char* name;
    Bytes bytes;
    std::vector<std::string> frames;
  };
  // Cuts in EnvCell's own fields (empty input, a surface list promising two ids but holding one,
  // the missing stab count, the cut flag-8 value) carry no frames; cuts inside Frame, CellPortal
  // or Stab carry theirs.
  const std::vector<Case> cases = {
      {"empty", {}, {}},
      {"surface list cut", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 1, 0}, {}},
      {"static object count missing", no_stab_count.view(), {}},
      {"flag8 value cut", no_flag8.view(), {}},
      {"position cut in its orientation",
       cut_in_position,
       {"While parsing field 'w' in Quaternion", "While parsing field 'orientation' in Frame"}},
      {"second portal cut in other_cell_id",
       cut_in_portal.view(),
       {"While parsing field 'other_cell_id' in CellPortal"}},
      {"static object cut in its orientation",
       cut_in_stab.view(),
       {"While parsing field 'w' in Quaternion", "While parsing field 'orientation' in Frame",
        "While parsing field 'position' in Stab"}},
      {"huge static object count",
       cut_before_stab_id.view(),
       {"While parsing field 'stab_id' in Stab"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = unpack(c.bytes);
    ASSERT_FALSE(read.has_value());
    // Every cut ends the same way whatever field it hits; only the frames tell them apart.
    EXPECT_EQ(read.error().kind(), ReadErrorKind::UnexpectedEnd);
    EXPECT_EQ(read.error().message(), "failed to fill whole buffer");
    EXPECT_EQ(frame_messages(read.error()), c.frames);
  }
}

}  // namespace
}  // namespace vellmar::dat
