/*
 * Tests GfxObj::unpack on objects built byte by byte with ByteWriter, and checks
 * GfxObjSurfaces::unpack against it. The helpers write the fixed header, the center and the two
 * optional polygon sets with their trees. Flag bits 0x01, 0x02 and 0x08 decide which optional
 * parts the reader expects after the header, in the order first set, center, second set, extra id.
 * The cases cover which parts each flag reads, repeated keys, error frames on truncation, huge
 * counts, round trips through the dat_write encoder and the tree depth limit.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "geometry_test_support.hpp"
#include "vellmar/dat/file_type/gfx_obj.hpp"
#include "vellmar/dat_write/byte_writer.hpp"
#include "vellmar/dat_write/geometry_records.hpp"

namespace vellmar::dat {
namespace {

using dat_write::ByteWriter;
using geometry_test::Bytes;
using geometry_test::frame_messages;

// A stored polygon without vertices: 10 bytes.
ByteWriter& bare_polygon(ByteWriter& out, std::uint16_t key, std::int16_t pos, std::int16_t neg) {
  // The key comes first, then the 10-byte polygon: vertex count 0, flags 0 and sides mode 0, so no
  // vertex ids or uv index lists follow, and the pos and neg surfaces end it.
  return out.u16(key).u8(0).u8(0).i32(0).i16(pos).i16(neg);
}
ByteWriter& index_leaf(ByteWriter& out) {
  // A leaf is its tag and a leaf index, here 0; in the second tree this is the whole leaf.
  return out.u32(BspNode::kLeafTag).u32(0);
}
ByteWriter& first_set_leaf(ByteWriter& out) {
  // A first-tree leaf carries 24 more bytes after its index: a zero word, a sphere of radius 1 at
  // the origin and another zero word.
  return index_leaf(out).u32(0).f32(0).f32(0).f32(0).f32(1).u32(0);
}
ByteWriter& center(ByteWriter& out) {
  return out.f32(1).f32(2).f32(3);
}

// id, flags, two surfaces and an empty vertex array of a type whose entries are not stored.
ByteWriter header(std::uint32_t flags) {
  ByteWriter out;
  // The surface count is the single byte 2, read as a compressed count, and the two surface ids
  // follow it.
  out.u32(0x01000042).u32(flags).u8(2).u32(0x08000010).u32(0x08000020);
  // Vertex type 2 with a count of 0; type 2 is not the stored type, so the array ends right here.
  out.u32(2).u32(0);
  return out;
}

TEST(GfxObj, FlagsDecideWhichPartsAreStored) {
  struct Case {
    std::string name;
    std::uint32_t flags;
    std::size_t first_polygons;
    std::size_t polygons;
  };
  // 0x0B sets 0x01, 0x02 and 0x08; 0xFFFFFFF0 sets none of those three bits, so like 0x04 it
  // stores no optional part, yet the flags must still be read back unchanged.
  const std::vector<Case> cases = {
      {"none", 0x00, 0, 0},       {"bit 0x04 only", 0x04, 0, 0},  {"first set", 0x01, 1, 0},
      {"second set", 0x02, 0, 2}, {"both and extra", 0x0B, 1, 2}, {"high bits", 0xFFFFFFF0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ByteWriter out = header(c.flags);
    // With bit 0x01 the first set holds one polygon keyed 5 and its tree is a first-tree leaf; the
    // center follows in every case.
    if ((c.flags & 0x01) != 0) first_set_leaf(bare_polygon(out.u8(1), 5, 0, 1));
    center(out);
    // With bit 0x02 the second set holds two polygons keyed 1 and 2, then a bare leaf as its tree.
    if ((c.flags & 0x02) != 0) index_leaf(bare_polygon(bare_polygon(out.u8(2), 1, 0, 0), 2, 1, 1));
    if ((c.flags & 0x08) != 0) out.u32(0x0A0B0C0D);
    out.u32(0xFFFFFFFF).u8(9);  // bytes past the last part are ignored
    ByteCursor cursor(out.view());
    const auto gfx = GfxObj::unpack(cursor);
    ASSERT_TRUE(gfx.has_value()) << gfx.error().to_string();
    EXPECT_EQ(gfx->id, 0x01000042u);
    EXPECT_EQ(gfx->flags, c.flags);
    EXPECT_EQ(gfx->surfaces, (std::vector<std::uint32_t>{0x08000010, 0x08000020}));
    EXPECT_EQ(gfx->vertex_array.vertex_type, 2u);
    EXPECT_EQ(gfx->center, (Vector3{1, 2, 3}));
    EXPECT_EQ(gfx->first_polygons.size(), c.first_polygons);
    EXPECT_EQ(gfx->first_bsp.has_value(), (c.flags & 0x01) != 0);
    EXPECT_EQ(gfx->polygons.size(), c.polygons);
    EXPECT_EQ(gfx->second_bsp.has_value(), (c.flags & 0x02) != 0);
    EXPECT_EQ(gfx->extra_id,
              (c.flags & 0x08) != 0 ? std::optional<std::uint32_t>(0x0A0B0C0D) : std::nullopt);
    // Only the trailing u32 and byte, 5 bytes, stay unread for every flag combination.
    EXPECT_EQ(cursor.remaining(), 5u);
  }
}

TEST(GfxObj, EmptySecondSetStillReadsItsTree) {
  ByteWriter out = header(0x02);
  // Polygon count 0, yet the tree after it must still be read.
  center(out).u8(0);
  // No child nodes are written for this tag: the sphere and id count follow the plane directly,
  // and every byte must be consumed.
  out.u32(bsp_tag_value("BPIx")).f32(0).f32(0).f32(1).f32(0);  // plane
  out.f32(0).f32(0).f32(0).f32(1).u32(0);                      // sphere, no polygon ids
  ByteCursor cursor(out.view());
  const auto gfx = GfxObj::unpack(cursor);
  ASSERT_TRUE(gfx.has_value());
  EXPECT_TRUE(gfx->polygons.empty());
  ASSERT_TRUE(gfx->second_bsp.has_value());
  EXPECT_EQ(std::get<InternalNode>(gfx->second_bsp->node).tag_text(), "BPIx");
  EXPECT_EQ(cursor.remaining(), 0u);
}

TEST(GfxObj, RepeatedPolygonKeyKeepsTheLaterPolygonAndIndicesAreNotChecked) {
  ByteWriter out = header(0x02);
  // Three polygons with keys 4, 9 and 4; the second 4 should replace the first, leaving two.
  center(out).u8(3);
  bare_polygon(out, 4, 0, 0);
  // Surface -1 is negative and 2 is past the header's two surfaces, yet both are kept as stored.
  bare_polygon(out, 9, -1, 2);
  bare_polygon(out, 4, 1, 1);
  index_leaf(out);
  ByteCursor cursor(out.view());
  const auto gfx = GfxObj::unpack(cursor);
  ASSERT_TRUE(gfx.has_value());
  ASSERT_EQ(gfx->polygons.size(), 2u);
  EXPECT_EQ(gfx->polygons.find(4)->pos_surface, 1);
  EXPECT_EQ(gfx->polygons.find(9)->pos_surface, -1);
  EXPECT_EQ(gfx->polygons.find(9)->neg_surface, 2);
}

TEST(GfxObj, VertexTypeOtherThanStoredLeavesEntriesForTheNextFields) {
  // The array claims one entry, but its type means none is consumed: the next 12 bytes are
  // read as the center.
  ByteWriter out;
  // Id 1, no flags, zero surfaces, then vertex type 7 with a count of 1.
  out.u32(1).u32(0).u8(0).u32(7).u32(1);
  out.f32(4).f32(5).f32(6);
  ByteCursor cursor(out.view());
  const auto gfx = GfxObj::unpack(cursor);
  ASSERT_TRUE(gfx.has_value());
  EXPECT_EQ(gfx->center, (Vector3{4, 5, 6}));
}

TEST(GfxObj, FailuresAreTheBareCauseOrTheNestedFrames) {
  struct Case {
    std::string name;
    Bytes bytes;
    std::vector<std::string> frames;
  };
  // Each short case ends inside a different field; frames appear only where a nested record such
  // as Vector3 or SWVertex was being read, and GfxObj adds none of its own.
  ByteWriter short_extra = header(0x08);
  // Three bytes where the extra id needs four.
  center(short_extra).u8(1).u8(2).u8(3);
  ByteWriter short_center = header(0x00);
  // Only x and y of the center are written, plus one byte of z.
  short_center.f32(1).f32(2).u8(0);
  ByteWriter short_key = header(0x02);
  // Count 1, then one byte of the two-byte key.
  center(short_key).u8(1).u8(4);
  ByteWriter short_count = header(0x02);
  // 0x81 is a compressed count that needs a further byte, which is not there.
  center(short_count).u8(0x81);
  ByteWriter short_vertex;
  // Id 1, no flags, zero surfaces, stored vertex type 1 with one entry: id 0, one uv pair, then
  // the origin and normal floats.
  short_vertex.u32(1).u32(0).u8(0).u32(1).u32(1).u16(0).u16(1);
  for (int i = 0; i < 6; ++i)
    short_vertex.f32(0);
  // Only the pair's u is written, so reading v runs out.
  short_vertex.f32(0);
  // The raw surfaces case is id 1, flags 0, count 2 and just one four-byte surface id.
  const std::vector<Case> cases = {
      {"extra id", short_extra.take(), {}},
      {"center", short_center.take(), {"While parsing field 'z' in Vector3"}},
      {"polygon key", short_key.take(), {}},
      {"polygon count", short_count.take(), {}},
      {"vertex",
       short_vertex.take(),
       {"While parsing field 'v' in Vec2Duv", "While parsing field 'uvs' in SWVertex"}},
      {"surfaces", Bytes{1, 0, 0, 0, 0, 0, 0, 0, 2, 1, 0, 0, 0}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ByteCursor cursor(c.bytes);
    const auto gfx = GfxObj::unpack(cursor);
    ASSERT_FALSE(gfx.has_value());
    // Each failure is an unexpected end carrying the message of the underlying short read.
    EXPECT_EQ(gfx.error().kind(), ReadErrorKind::UnexpectedEnd);
    EXPECT_EQ(gfx.error().message(), "failed to fill whole buffer");
    EXPECT_EQ(frame_messages(gfx.error()), c.frames);
  }
}

TEST(GfxObj, HugeCountFailsAtTheEndOfTheData) {
  ByteWriter out = header(0x02);
  // 0x3FFFFFFF (1073741823) polygons are claimed but one follows; the read has to fail once the
  // bytes run out.
  center(out).compressed_u32(0x3FFFFFFF);
  bare_polygon(out, 1, 0, 0);
  ByteCursor cursor(out.view());
  EXPECT_FALSE(GfxObj::unpack(cursor).has_value());
}

TEST(GfxObj, BuiltObjectsRoundTrip) {
  const std::vector<dat_write::PolygonSides> sides = {{0, -1}, {1, 0}, {-1, 2}, {2, 2}, {0, 1}};
  for (bool with_first_set : {false, true}) {
    GfxObj gfx =
        dat_write::make_gfx_obj(0x01000100, {0x08000001, 0x08000002, 0}, sides, with_first_set);
    // The extra id is written and read only when its flag is set, so both are set together.
    gfx.flags |= GfxObj::kHasExtraId;
    gfx.extra_id = 0x12345678;
    const Bytes bytes = dat_write::encode_gfx_obj(gfx);
    ByteCursor cursor(bytes);
    const auto read = GfxObj::unpack(cursor);
    ASSERT_TRUE(read.has_value()) << read.error().to_string();
    EXPECT_EQ(cursor.remaining(), 0u);
    EXPECT_TRUE(*read == gfx);
    EXPECT_EQ(read->polygons.size(), sides.size());
    // make_gfx_obj yields two more vertices than polygons: 7 for these five sides.
    EXPECT_EQ(read->vertex_array.vertices.size(), sides.size() + 2);
  }
}

// The surface view of `bytes` must decode exactly when the whole object does, end where it ends
// and hold the same surfaces and polygon sides.
void expect_view_agrees(std::span<const std::uint8_t> bytes) {
  ByteCursor whole_cursor(bytes);
  const auto whole = GfxObj::unpack(whole_cursor);
  ByteCursor view_cursor(bytes);
  const auto view = GfxObjSurfaces::unpack(view_cursor);
  ASSERT_EQ(view.has_value(), whole.has_value()) << "at length " << bytes.size();
  // The ASSERT above means the view failed too, so nothing is left to compare.
  if (!whole) return;
  // Both readers must stop at the same byte.
  EXPECT_EQ(view_cursor.position(), whole_cursor.position());
  EXPECT_EQ(view->surfaces, whole->surfaces);
  // Pairs of key and sides in the whole object's iteration order; std::equal then needs the view
  // to list the same polygons in that same order.
  std::vector<std::pair<std::uint16_t, PolygonSurfaces>> sides;
  for (const auto& [key, polygon] : whole->polygons)
    sides.emplace_back(key, PolygonSurfaces{polygon.pos_surface, polygon.neg_surface});
  EXPECT_TRUE(std::equal(view->polygons.begin(), view->polygons.end(), sides.begin(), sides.end()));
}

// A second-set tree of `depth` levels: single-child internal nodes down to one leaf.
Bytes object_with_tree_depth(std::size_t depth) {
  ByteWriter out = header(0x02);
  // One polygon, key 0, which each node's single polygon id 0 refers to.
  bare_polygon(center(out).u8(1), 0, 1, 0);
  // Each BPIn node writes its tag and plane before its child and its sphere and ids after it, so
  // all node headers come first, then the leaf, then the trailers in reverse; depth 1 is the leaf
  // alone and depth 20 has 19 nodes.
  for (std::size_t level = 1; level < depth; ++level)
    out.u32(bsp_tag_value("BPIn")).f32(0).f32(0).f32(1).f32(0);
  index_leaf(out);
  for (std::size_t level = 1; level < depth; ++level)
    out.f32(0).f32(0).f32(0).f32(1).u32(1).u16(0);  // sphere and one polygon id
  return out.take();
}

TEST(GfxObjSurfaces, DecodesExactlyWhenTheWholeObjectDoesAtEveryLength) {
  GfxObj rich = dat_write::make_gfx_obj(
      0x01000100, {0x08000001, 0x08000002, 0},
      std::vector<dat_write::PolygonSides>{{0, -1}, {1, 0}, {-1, 2}, {2, 2}, {0, 1}, {1, 1}});
  rich.flags |= GfxObj::kHasExtraId;
  rich.extra_id = 0x12345678;
  // A portal node at the top of the second tree, with its polygon ids and portal references.
  BspPortal portal;
  // The encoded second tree moves under the portal's positive side, so the new top node holds the
  // whole original tree; second_bsp must hold a value here.
  portal.pos_node = std::make_unique<BspNode>(std::move(*rich.second_bsp));
  portal.neg_node = std::make_unique<BspNode>(BspNode{.node = BspLeaf{.leaf_index = 9}});
  portal.bounding_sphere = Sphere{{0, 0, 0}, 3};
  portal.polygon_ids = {1, 2, 3};
  portal.portals = {{.portal_index = 1, .poly_id = 2}, {.portal_index = 3, .poly_id = 4}};
  rich.second_bsp = BspNode{.node = std::move(portal)};

  // Both sets, with keys 4, 9, 4 in the second, built by hand because a decoded object's polygon
  // table cannot hold a repeated key.
  ByteWriter repeated = header(0x03);
  first_set_leaf(bare_polygon(repeated.u8(1), 5, 0, 1));
  center(repeated).u8(3);
  bare_polygon(repeated, 4, 0, 0);
  bare_polygon(repeated, 9, -1, 2);
  index_leaf(bare_polygon(repeated, 4, 1, 1));
  ByteWriter other_vertex_type;
  // Vertex type 7 with a claimed entry that is never read, so the center starts right after the
  // count.
  other_vertex_type.u32(1).u32(0x02).u8(0).u32(7).u32(1);
  index_leaf(bare_polygon(center(other_vertex_type).u8(1), 0, 0, 0));

  const std::vector<std::pair<std::string, Bytes>> objects = {
      {"both sets, both trees, a portal node", dat_write::encode_gfx_obj(rich)},
      {"repeated keys", repeated.take()},
      {"vertex type other than stored", other_vertex_type.take()},
      {"tree 20 levels deep", object_with_tree_depth(20)},
  };
  for (const auto& [name, bytes] : objects) {
    SCOPED_TRACE(name);
    // Every prefix from empty to whole must succeed or fail alike in both readers.
    for (std::size_t length = 0; length <= bytes.size(); ++length)
      expect_view_agrees(std::span(bytes).first(length));
    // One extra byte must be left unread by both readers.
    Bytes longer = bytes;
    longer.push_back(0xAB);
    expect_view_agrees(longer);
  }
}

TEST(GfxObjSurfaces, RefusesTheTreesThatTheWholeObjectRefuses) {
  // A tree exactly kMaxBspDepth levels deep must decode and one level deeper must fail, in both
  // readers.
  for (std::size_t depth : {kMaxBspDepth, kMaxBspDepth + 1}) {
    SCOPED_TRACE(depth);
    const Bytes bytes = object_with_tree_depth(depth);
    ByteCursor cursor(bytes);
    const auto view = GfxObjSurfaces::unpack(cursor);
    EXPECT_EQ(view.has_value(), depth <= kMaxBspDepth);
    expect_view_agrees(bytes);
  }
}

}  // namespace
}  // namespace vellmar::dat
