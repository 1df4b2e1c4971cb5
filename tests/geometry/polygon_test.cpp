/*
 * Tests the Polygon, CVertexArray and SWVertex readers and the KeyedTable and SmallList
 * containers. Polygons and vertex entries are built by small writers whose byte counts fix where
 * each field starts, so a cut at a chosen length lands inside a known field. A polygon stores its
 * vertex count, flags, sides mode and two surfaces in 10 bytes, then two bytes per vertex id and
 * up to two lists of one-byte uv indices; the cases pin which flags and modes keep each list. The
 * vertex tests cover the one stored type, repeated ids, nested error frames and restoring the
 * cursor on failure.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "geometry_test_support.hpp"
#include "vellmar/dat/graphics.hpp"
#include "vellmar/dat_write/byte_writer.hpp"
#include "vellmar/dat_write/geometry_records.hpp"

namespace vellmar::dat {
namespace {

using dat_write::ByteWriter;
using geometry_test::Bytes;
using geometry_test::frame_messages;

Bytes polygon_bytes(std::uint8_t n, std::uint8_t flags, std::int32_t sides_mode,
                    std::size_t tail_bytes) {
  ByteWriter out;
  // Count n, flags, sides mode, pos surface 3 and neg surface -1, then n ids 100, 101 and so on.
  out.u8(n).u8(flags).i32(sides_mode).i16(3).i16(-1);
  for (std::uint8_t i = 0; i < n; ++i)
    out.u16(static_cast<std::uint16_t>(100 + i));
  // The tail bytes fill the uv index lists, numbered from 0xA0 so each list's first byte shows
  // where it began.
  for (std::size_t i = 0; i < tail_bytes; ++i)
    out.u8(static_cast<std::uint8_t>(0xA0 + i));
  out.u32(0xDEADBEEF);  // whatever follows the polygon
  return out.take();
}

TEST(Polygon, IndexListsFollowFlagsAndSidesMode) {
  struct Case {
    std::uint8_t n;
    std::uint8_t flags;
    std::int32_t sides_mode;
    std::size_t stored_size;
    std::size_t pos_size;
    std::size_t neg_size;
  };
  // The pos list has n bytes unless flag 0x04 is set; the neg list has n bytes only with sides
  // mode 2 and flag 0x08 clear. So n=3, flags 0 and mode 2 stores 10 + 6 + 3 + 3 = 22 bytes, and
  // 0xF3 keeps both lists since 0x04 and 0x08 are clear.
  const std::vector<Case> cases = {
      {0, 0x00, 2, 10, 0, 0}, {0, 0x0C, 7, 10, 0, 0}, {3, 0x00, 2, 22, 3, 3},
      {3, 0x04, 2, 19, 0, 3}, {3, 0x08, 2, 19, 3, 0}, {3, 0x00, 1, 19, 3, 0},
      {3, 0x00, 0, 19, 3, 0}, {3, 0x00, 3, 19, 3, 0}, {3, 0x00, -2, 19, 3, 0},
      {3, 0x0C, 2, 16, 0, 0}, {3, 0xF3, 2, 22, 3, 3}, {255, 0x00, 2, 10 + 4 * 255, 255, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "n=" << int{c.n} << " flags=" << int{c.flags}
                                    << " sides_mode=" << c.sides_mode);
    // Tail bytes are what lies past the ids, e.g. 22 - 10 - 6 = 6 for two three-byte lists.
    const Bytes bytes = polygon_bytes(c.n, c.flags, c.sides_mode, c.stored_size - 10 - 2 * c.n);
    ByteCursor cursor(bytes);
    const auto polygon = Polygon::read(cursor);
    ASSERT_TRUE(polygon.has_value()) << polygon.error().to_string();
    // The word after the polygon must stay unread, so the position equals the stored size.
    EXPECT_EQ(cursor.position(), c.stored_size);
    EXPECT_EQ(polygon->vertex_count, c.n);
    EXPECT_EQ(polygon->flags, c.flags);
    EXPECT_EQ(polygon->sides_mode, c.sides_mode);
    EXPECT_EQ(polygon->pos_surface, 3);
    EXPECT_EQ(polygon->neg_surface, -1);
    EXPECT_EQ(polygon->vertex_ids.size(), c.n);
    if (c.n > 0) {
      EXPECT_EQ(polygon->vertex_ids.back(), 100 + c.n - 1);
    }
    EXPECT_EQ(polygon->pos_uv_indices.size(), c.pos_size);
    EXPECT_EQ(polygon->neg_uv_indices.size(), c.neg_size);
    if (c.pos_size > 0) {
      EXPECT_EQ(polygon->pos_uv_indices.front(), 0xA0);
    }
    if (c.neg_size > 0) {
      // The neg list starts after the pos list, e.g. at 0xA3 after three pos bytes, or at 0xA0
      // when flag 0x04 drops the pos list.
      EXPECT_EQ(polygon->neg_uv_indices.front(), static_cast<std::uint8_t>(0xA0 + c.pos_size));
    }
  }
}

TEST(Polygon, ShortDataFailsWithTheBareCause) {
  const Bytes full = polygon_bytes(3, 0, 2, 6);
  // In the 22-byte polygon with n=3 these lengths end inside the sides mode, the neg surface, a
  // vertex id, the pos list and the neg list, and 0 is empty.
  for (std::size_t length : {std::size_t{0}, std::size_t{5}, std::size_t{9}, std::size_t{13},
                             std::size_t{18}, std::size_t{21}}) {
    SCOPED_TRACE(length);
    const Bytes bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length));
    ByteCursor cursor(bytes);
    const auto polygon = Polygon::read(cursor);
    ASSERT_FALSE(polygon.has_value());
    EXPECT_EQ(polygon.error().kind(), ReadErrorKind::UnexpectedEnd);
    EXPECT_EQ(polygon.error().message(), "failed to fill whole buffer");
    // Polygon adds no frame of its own to a short read.
    EXPECT_TRUE(polygon.error().frames().empty());
  }
}

TEST(Polygon, RoundTripsThroughTheEncoder) {
  for (const Polygon& polygon :
       {dat_write::make_triangle({.pos_surface = 1, .neg_surface = 0}, 4, 5, 6),
        dat_write::make_triangle({.pos_surface = -1, .neg_surface = -1}, 0, 1, 2),
        Polygon{.vertex_count = 2,
        .flags = 0x04,
        .sides_mode = 2,
        .pos_surface = 7,
        .neg_surface = 9,
        .vertex_ids = {1, 2},
        .neg_uv_indices = {5, 6}}}) {
    ByteWriter out;
    dat_write::write_polygon(out, polygon);
    ByteCursor cursor(out.view());
    EXPECT_EQ(Polygon::read(cursor).value(), polygon);
    // The encoder writes exactly what the reader consumes, with nothing left over.
    EXPECT_EQ(cursor.remaining(), 0u);
  }
}

Bytes vertex_entry(ByteWriter& out, std::uint16_t id, std::uint16_t num_uvs, float tag) {
  // An entry is the id, num_uvs, six floats for origin and normal, then num_uvs pairs (tag, -tag):
  // 28 + 8 * num_uvs bytes.
  out.u16(id).u16(num_uvs);
  for (int i = 0; i < 6; ++i)
    out.f32(tag);
  for (std::uint16_t i = 0; i < num_uvs; ++i)
    out.f32(tag).f32(-tag);
  // Returns a copy of everything written so far, array header included, not just this entry.
  return out.view();
}

TEST(CVertexArray, OnlyTheStoredVertexTypeConsumesEntries) {
  ByteWriter other_type;
  // Type 2 with a count of 5: no entry is consumed, so the cursor stops after the 8 header bytes
  // with the written entry left over.
  other_type.u32(2).u32(5);
  vertex_entry(other_type, 1, 0, 1.0f);
  ByteCursor c2(other_type.view());
  const auto skipped = CVertexArray::read(c2);
  ASSERT_TRUE(skipped.has_value());
  EXPECT_EQ(skipped->vertex_type, 2u);
  EXPECT_TRUE(skipped->vertices.empty());
  EXPECT_EQ(c2.position(), 8u);

  ByteWriter empty;
  // The stored type with count 0 stops after 8 bytes, before the trailing word.
  empty.u32(1).u32(0).u32(0xFFFFFFFF);
  ByteCursor c0(empty.view());
  EXPECT_TRUE(CVertexArray::read(c0).value().vertices.empty());
  EXPECT_EQ(c0.position(), 8u);
}

TEST(CVertexArray, RepeatedIdKeepsTheLaterVertex) {
  ByteWriter out;
  out.u32(1).u32(3);
  vertex_entry(out, 7, 2, 1.0f);
  vertex_entry(out, 3, 0, 2.0f);
  // Id 7 appears again with one pair and tag 3; this later entry replaces the first.
  vertex_entry(out, 7, 1, 3.0f);
  ByteCursor cursor(out.view());
  const auto array = CVertexArray::read(cursor);
  ASSERT_TRUE(array.has_value());
  EXPECT_EQ(cursor.remaining(), 0u);
  ASSERT_EQ(array->vertices.size(), 2u);
  const SWVertex* seven = array->vertices.find(7);
  ASSERT_NE(seven, nullptr);
  EXPECT_EQ(seven->num_uvs, 1);
  EXPECT_EQ(seven->origin, (Vector3{3, 3, 3}));
  EXPECT_EQ(seven->uvs, (UvList{{3, -3}}));
  const SWVertex* three = array->vertices.find(3);
  ASSERT_NE(three, nullptr);
  EXPECT_TRUE(three->uvs.empty());
}

TEST(CVertexArray, ShortVertexCarriesOnlyTheVertexFrames) {
  struct Case {
    std::size_t cut;  // bytes removed from the end of one stored entry with two pairs
    std::vector<std::string> frames;
  };
  // An entry with two pairs is 44 bytes, the last 16 being pairs. Cut 38 removes the pairs and 22
  // of the 24 origin and normal bytes, leaving two bytes of origin x; cut 43 leaves one byte of
  // the id.
  const std::vector<Case> cases = {
      {2, {"While parsing field 'v' in Vec2Duv", "While parsing field 'uvs' in SWVertex"}},
      {6, {"While parsing field 'u' in Vec2Duv", "While parsing field 'uvs' in SWVertex"}},
      {17, {"While parsing field 'z' in Vector3", "While parsing field 'normal' in SWVertex"}},
      {38, {"While parsing field 'x' in Vector3", "While parsing field 'origin' in SWVertex"}},
      {41, {"While parsing field 'num_uvs' in SWVertex"}},
      {43, {}},  // inside the vertex id: the array's own field
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cut);
    ByteWriter out;
    out.u32(1).u32(1);
    Bytes bytes = vertex_entry(out, 9, 2, 1.0f);
    // 8 header bytes plus the 44-byte entry.
    ASSERT_EQ(bytes.size(), 8u + 2 + 26 + 16);
    bytes.resize(bytes.size() - c.cut);
    ByteCursor cursor(bytes);
    const auto array = CVertexArray::read(cursor);
    ASSERT_FALSE(array.has_value());
    EXPECT_EQ(array.error().message(), "failed to fill whole buffer");
    EXPECT_EQ(frame_messages(array.error()), c.frames);
  }
}

TEST(SWVertex, DeclaredRecordRestoresTheCursorOnFailure) {
  ByteWriter out;
  out.u8(0);
  vertex_entry(out, 9, 1, 1.0f);
  Bytes bytes = out.take();
  // Dropping the last byte cuts the final uv float short.
  bytes.pop_back();
  ByteCursor cursor(bytes);
  cursor.seek(3);  // past the padding byte and the id
  // SWVertex::read starts at num_uvs, the id being read by the array; after failing it must put
  // the cursor back at 3.
  ASSERT_FALSE(SWVertex::read(cursor).has_value());
  EXPECT_EQ(cursor.position(), 3u);
}

TEST(VertexArray, RoundTripsThroughTheEncoder) {
  CVertexArray array{.vertex_type = 1, .vertices = {}};
  array.vertices.insert_or_assign(
      4,
      SWVertex{.num_uvs = 2, .origin = {1, 2, 3}, .normal = {0, 0, 1}, .uvs = {{0.5f, 1}, {2, 3}}});
  array.vertices.insert_or_assign(1, SWVertex{.num_uvs = 0, .origin = {}, .normal = {}, .uvs = {}});
  ByteWriter out;
  dat_write::write_vertex_array(out, array);
  // Header 8, two entries of 28 bytes, plus the two 8-byte uv pairs of vertex 4.
  EXPECT_EQ(out.size(), 8u + 2 * 28 + 16);
  ByteCursor cursor(out.view());
  EXPECT_EQ(CVertexArray::read(cursor).value(), array);
}

TEST(KeyedTable, KeepsTheLastValueOfEachKey) {
  using Table = KeyedTable<std::uint16_t, int>;
  const Table ascending({{1, 10}, {2, 20}, {5, 50}});
  EXPECT_EQ(ascending.size(), 3u);
  // Keys 5, 2, 5, 2, 9, 5: the last values 6, 4 and 5 remain, and key 3 is absent, so find gives
  // null.
  const Table repeated({{5, 1}, {2, 2}, {5, 3}, {2, 4}, {9, 5}, {5, 6}});
  ASSERT_EQ(repeated.size(), 3u);
  EXPECT_EQ(*repeated.find(5), 6);
  EXPECT_EQ(*repeated.find(2), 4);
  EXPECT_EQ(*repeated.find(9), 5);
  EXPECT_EQ(repeated.find(3), nullptr);
  Table growing;
  growing.insert_or_assign(4, 1);
  growing.insert_or_assign(2, 2);
  growing.insert_or_assign(4, 3);
  // Equal even though key 4 was inserted before 2 and its value then replaced by 3.
  EXPECT_EQ(growing, Table({{2, 2}, {4, 3}}));
}

}  // namespace
}  // namespace vellmar::dat

namespace vellmar::dat {
namespace {

TEST(SmallList, KeepsValuesAcrossInlineAndHeapStorage) {
  using List = SmallList<std::uint16_t, 4>;
  // Counts up to 4 fit the inline capacity; 5 and 300 go past it.
  for (std::size_t count : {0u, 1u, 4u, 5u, 300u}) {
    SCOPED_TRACE(count);
    List list;
    for (std::size_t i = 0; i < count; ++i)
      list.push_back(static_cast<std::uint16_t>(i * 3));
    ASSERT_EQ(list.size(), count);
    List copy = list;
    List moved = std::move(list);
    // A moved-from list is expected to be empty.
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(copy, moved);
    List assigned{9, 9};
    assigned = moved;
    EXPECT_EQ(assigned, copy);
    assigned = List{1};
    EXPECT_EQ(assigned, (List{1}));
    for (std::size_t i = 0; i < count; ++i)
      EXPECT_EQ(moved[i], i * 3);
    // resize reports success and the two new elements are zero, so the list no longer equals the
    // copy.
    ASSERT_TRUE(moved.resize(count + 2));
    EXPECT_EQ(moved.back(), 0);
    EXPECT_NE(moved, copy);
  }
}

}  // namespace
}  // namespace vellmar::dat
