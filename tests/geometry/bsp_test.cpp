/*
 * Checks how BSP tree nodes are read from bytes. A ByteWriter builds the input, and BspNode::read
 * consumes it from a ByteCursor. Each node is a leaf, an internal node or a portal, chosen by its
 * four-character tag. The tree kind decides which extra fields follow a node, and an unknown kind
 * code is read like one of the known kinds. Failures must report the expected error kind, message
 * and nested field frames, and nesting is capped in depth. Trees built by the dat_write helpers
 * must read back equal. BspNode::skip must succeed exactly when read does and stop at the same
 * byte.
 */
#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "geometry_test_support.hpp"
#include "vellmar/dat/physics.hpp"
#include "vellmar/dat_write/byte_writer.hpp"
#include "vellmar/dat_write/geometry_records.hpp"

namespace vellmar::dat {
namespace {

using dat_write::ByteWriter;
using geometry_test::Bytes;
using geometry_test::frame_messages;

// The tag is stored as a u32 from bsp_tag_value, so its bytes in the file follow the writer's u32
// byte order.
ByteWriter& tag(ByteWriter& out, std::string_view text) {
  return out.u32(bsp_tag_value(text));
}
// A plane is 16 bytes: the normal (0, 0, 1) and then d.
ByteWriter& plane(ByteWriter& out, float d) {
  return out.f32(0).f32(0).f32(1).f32(d);
}
// A sphere is 16 bytes: the centre (1, 2, 3) and then the radius.
ByteWriter& sphere(ByteWriter& out, float radius) {
  return out.f32(1).f32(2).f32(3).f32(radius);
}
// A leaf with just a tag and an index takes 8 bytes.
ByteWriter& index_leaf(ByteWriter& out, std::uint32_t index) {
  return tag(out, "LEAF").u32(index);
}

// std::get throws if the node holds a different alternative, which fails the test.
const BspLeaf& as_leaf(const BspNode& node) {
  return std::get<BspLeaf>(node.node);
}
const InternalNode& as_internal(const BspNode& node) {
  return std::get<InternalNode>(node.node);
}
const BspPortal& as_portal(const BspNode& node) {
  return std::get<BspPortal>(node.node);
}

TEST(BspTag, CharactersStandReversedInFileOrder) {
  ByteWriter out;
  tag(out, "LEAF");
  EXPECT_EQ(out.view(), (Bytes{0x46, 0x41, 0x45, 0x4C}));
  // "PORT" converts to the portal tag constant, and a tag value converts back to its four
  // characters.
  EXPECT_EQ(bsp_tag_value("PORT"), BspNode::kPortalTag);
  EXPECT_EQ(bsp_tag_text(0x4250494E), (std::array<char, 4>{'B', 'P', 'I', 'N'}));
}

TEST(BspTag, NamesTheStoredChildren) {
  struct Case {
    std::string_view text;
    bool pos;
    bool neg;
  };
  const std::vector<Case> cases = {
      {"BPIN", true, true},   {"BPnN", true, true},   {"BPIn", true, false},
      {"BPnn", true, false},  {"BpIN", false, true},  {"BpnN", false, true},
      {"BPIx", false, false}, {"BpIn", false, false}, {"BPxN", false, false},
      {"bPIN", false, false}, {"BQIN", false, false}, {"\0\0\0\0", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    const BspChildren children = bsp_children_of(bsp_tag_value(c.text));
    EXPECT_EQ(children.pos, c.pos);
    EXPECT_EQ(children.neg, c.neg);
  }
}

TEST(BspNode, LeafStoresDetailsOnlyInFirstSetTrees) {
  ByteWriter out;
  // Bytes are the tag, index 7, a word 0x55, a sphere, a zero word, and a trailing 0xFFFFFFFF that
  // no kind should read.
  index_leaf(out, 7).u32(0x55);
  sphere(out, 4).u32(0).u32(0xFFFFFFFF);
  for (std::uint8_t kind :
       {bsp_kind::kFirstSet, bsp_kind::kSecondSet, bsp_kind::kBare, std::uint8_t{9}}) {
    SCOPED_TRACE(int{kind});
    ByteCursor cursor(out.view());
    const auto node = BspNode::read(cursor, kind);
    ASSERT_TRUE(node.has_value());
    const BspLeaf& leaf = as_leaf(*node);
    EXPECT_EQ(leaf.leaf_index, 7u);
    EXPECT_TRUE(leaf.polygon_ids.empty());
    if (kind == bsp_kind::kFirstSet) {
      // 32 bytes: 4 for the tag, 4 for the index, 4 for the word, 16 for the sphere and 4 for the
      // zero word.
      EXPECT_EQ(cursor.position(), 32u);
      EXPECT_EQ(leaf.leaf_word, 0x55u);
      EXPECT_EQ(leaf.bounding_sphere, (Sphere{{1, 2, 3}, 4}));
    } else {
      // Only the tag and index are read; the word and sphere stay unread.
      EXPECT_EQ(cursor.position(), 8u);
      EXPECT_EQ(leaf.leaf_word, 0u);
      EXPECT_FALSE(leaf.bounding_sphere.has_value());
    }
  }
}

TEST(BspNode, InternalNodeReadsTheChildrenItsTagNames) {
  // Kind 0: tag, plane, children as the tag says, sphere, polygon count, ids.
  struct Case {
    std::string_view text;
    bool pos;
    bool neg;
  };
  // "ZZZZ" is neither LEAF nor PORT and names no children, yet it is still read as an internal
  // node.
  for (const Case& c : std::vector<Case>{{"BPnn", true, false},
                                         {"BpnN", false, true},
                                         {"BPIN", true, true},
                                         {"BPIx", false, false},
                                         {"ZZZZ", false, false}}) {
    SCOPED_TRACE(std::string(c.text));
    ByteWriter out;
    plane(tag(out, c.text), 1);
    if (c.pos) index_leaf(out, 1);
    if (c.neg) index_leaf(out, 2);
    // The sphere comes next, then a count of 2 and two u16 ids. The final 0xFFFFFFFF must remain,
    // hence 4 bytes left.
    sphere(out, 5).u32(2).u16(10).u16(11).u32(0xFFFFFFFF);
    ByteCursor cursor(out.view());
    const auto node = BspNode::read(cursor, bsp_kind::kSecondSet);
    ASSERT_TRUE(node.has_value()) << node.error().to_string();
    EXPECT_EQ(cursor.remaining(), 4u);
    const InternalNode& internal = as_internal(*node);
    EXPECT_EQ(internal.tag_text(), c.text);
    EXPECT_EQ(internal.plane.d, 1);
    ASSERT_EQ(internal.pos_node != nullptr, c.pos);
    ASSERT_EQ(internal.neg_node != nullptr, c.neg);
    if (c.pos) {
      EXPECT_EQ(as_leaf(*internal.pos_node).leaf_index, 1u);
    }
    if (c.neg) {
      EXPECT_EQ(as_leaf(*internal.neg_node).leaf_index, 2u);
    }
    EXPECT_EQ(internal.bounding_sphere, (Sphere{{1, 2, 3}, 5}));
    EXPECT_EQ(internal.polygon_ids, (BspPolygonIds{10, 11}));
  }
}

TEST(BspNode, TreeKindDecidesWhatFollowsTheSubtrees) {
  struct Case {
    std::uint8_t kind;
    bool sphere;
    bool polygon_ids;
  };
  // From the cases: the second set has a sphere and ids, the first set only a sphere, bare
  // neither, and unknown code 200 reads like the second set.
  for (const Case& c : std::vector<Case>{{bsp_kind::kSecondSet, true, true},
                                         {bsp_kind::kFirstSet, true, false},
                                         {bsp_kind::kBare, false, false},
                                         {200, true, true}}) {
    SCOPED_TRACE(int{c.kind});
    ByteWriter out;
    plane(tag(out, "BPIx"), 1);
    if (c.sphere) sphere(out, 5);
    if (c.polygon_ids) out.u32(1).u16(42);
    // `stored` marks where the node ends. The cursor must stop there, before the sentinel word.
    const std::size_t stored = out.size();
    out.u32(0xFFFFFFFF);
    ByteCursor cursor(out.view());
    const auto node = BspNode::read(cursor, c.kind);
    ASSERT_TRUE(node.has_value());
    EXPECT_EQ(cursor.position(), stored);
    EXPECT_EQ(as_internal(*node).bounding_sphere.has_value(), c.sphere);
    EXPECT_EQ(as_internal(*node).polygon_ids.size(), c.polygon_ids ? 1u : 0u);
  }
}

TEST(BspNode, PortalCarriesListsOnlyInSecondSetTrees) {
  ByteWriter kind0;
  plane(tag(kind0, "PORT"), 3);
  index_leaf(kind0, 1);
  index_leaf(kind0, 2);
  // After the sphere come both counts, 2 polygon ids and 1 portal entry, and then the two lists:
  // ids 20 and 21, then one pair.
  sphere(kind0, 6).u32(2).u32(1).u16(20).u16(21).u16(0x0102).u16(0x0304);
  ByteCursor c0(kind0.view());
  const auto node = BspNode::read(c0, bsp_kind::kSecondSet);
  ASSERT_TRUE(node.has_value());
  EXPECT_EQ(c0.remaining(), 0u);
  const BspPortal& portal = as_portal(*node);
  EXPECT_EQ(portal.plane.d, 3);
  EXPECT_EQ(as_leaf(*portal.pos_node).leaf_index, 1u);
  EXPECT_EQ(as_leaf(*portal.neg_node).leaf_index, 2u);
  EXPECT_EQ(portal.bounding_sphere, (Sphere{{1, 2, 3}, 6}));
  EXPECT_EQ(portal.polygon_ids, (BspPolygonIds{20, 21}));
  EXPECT_EQ(portal.portals, (std::vector<PortalPoly>{{.portal_index = 0x0102, .poly_id = 0x0304}}));

  // In every other kind, including unknown codes, the node ends after its subtrees.
  for (std::uint8_t kind : {bsp_kind::kFirstSet, bsp_kind::kBare, std::uint8_t{3}}) {
    ByteWriter out;
    plane(tag(out, "PORT"), 3);
    index_leaf(out, 1);
    // In first-set trees each leaf child carries its own word, sphere and zero word, 32 bytes in
    // all, while the portal itself carries none.
    if (kind == bsp_kind::kFirstSet) sphere(out.u32(0), 1).u32(0);
    index_leaf(out, 2);
    if (kind == bsp_kind::kFirstSet) sphere(out.u32(0), 1).u32(0);
    ByteCursor cursor(out.view());
    const auto other = BspNode::read(cursor, kind);
    ASSERT_TRUE(other.has_value());
    EXPECT_EQ(cursor.remaining(), 0u);
    EXPECT_FALSE(as_portal(*other).bounding_sphere.has_value());
    EXPECT_TRUE(as_portal(*other).portals.empty());
  }
}

TEST(BspNode, FailuresCarryOnlyTheNestedRecordFrames) {
  struct Case {
    std::string name;
    Bytes bytes;
    std::vector<std::string> frames;
  };
  // Three floats stop the plane just before its d field.
  ByteWriter short_plane;
  tag(short_plane, "BPIN").f32(0).f32(0).f32(1);
  ByteWriter inside_second_subtree;
  plane(tag(inside_second_subtree, "PORT"), 1);
  index_leaf(inside_second_subtree, 1);
  // The second leaf has only 2 of its 4 index bytes. This failure carries no field frame.
  tag(inside_second_subtree, "LEAF").u16(0);
  ByteWriter short_portal_poly;
  plane(tag(short_portal_poly, "PORT"), 1);
  index_leaf(short_portal_poly, 1);
  index_leaf(short_portal_poly, 2);
  // Zero polygon ids and one portal entry follow. Its portal_index 5 is present, but poly_id is
  // missing.
  sphere(short_portal_poly, 1).u32(0).u32(1).u16(5);
  ByteWriter short_ids;
  plane(tag(short_ids, "BPIx"), 1);
  // The count says 3 ids but only 2 follow. This failure also carries no frame.
  sphere(short_ids, 1).u32(3).u16(1).u16(2);
  ByteWriter short_sphere;
  plane(tag(short_sphere, "BPIx"), 1);
  short_sphere.f32(1).f32(2).f32(3);
  // Every case ends early with the same error kind and message; only the frames differ.
  const std::vector<Case> cases = {
      {"empty", {}, {}},
      {"plane", short_plane.take(), {"While parsing field 'd' in Plane"}},
      {"second subtree", inside_second_subtree.take(), {}},
      {"portal poly", short_portal_poly.take(), {"While parsing field 'poly_id' in PortalPoly"}},
      {"polygon ids", short_ids.take(), {}},
      {"sphere", short_sphere.take(), {"While parsing field 'radius' in Sphere"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ByteCursor cursor(c.bytes);
    const auto node = BspNode::read(cursor, bsp_kind::kSecondSet);
    ASSERT_FALSE(node.has_value());
    EXPECT_EQ(node.error().kind(), ReadErrorKind::UnexpectedEnd);
    EXPECT_EQ(node.error().message(), "failed to fill whole buffer");
    EXPECT_EQ(frame_messages(node.error()), c.frames);
  }
}

// A chain of `depth` nodes, each with only a positive child, ending in a leaf.
Bytes single_child_chain(std::size_t depth) {
  ByteWriter out;
  // For a depth of n, this writes n − 1 internal nodes and then the leaf, so the leaf counts as
  // one level.
  for (std::size_t i = 1; i < depth; ++i)
    plane(tag(out, "BPIn"), 0);
  index_leaf(out, 0);
  return out.take();
}

TEST(BspNode, DeepNestingEndsInAnErrorNotACrash) {
  // 100000 levels is far past the limit and must yield a Custom error rather than running out of
  // stack.
  const Bytes crafted = single_child_chain(100'000);
  ByteCursor cursor(crafted);
  const auto node = BspNode::read(cursor, bsp_kind::kBare);
  ASSERT_FALSE(node.has_value());
  EXPECT_EQ(node.error().kind(), ReadErrorKind::Custom);
  EXPECT_EQ(node.error().message(), "BSP tree nests deeper than 1024 levels");

  // A chain exactly kMaxBspDepth levels deep reads, and one level more fails.
  const Bytes deepest = single_child_chain(kMaxBspDepth);
  ByteCursor at_limit(deepest);
  EXPECT_TRUE(BspNode::read(at_limit, bsp_kind::kBare).has_value());
  const Bytes one_more = single_child_chain(kMaxBspDepth + 1);
  ByteCursor past_limit(one_more);
  EXPECT_FALSE(BspNode::read(past_limit, bsp_kind::kBare).has_value());
}

TEST(BspNode, BalancedTreesRoundTripForEveryKind) {
  for (std::uint8_t kind : {bsp_kind::kSecondSet, bsp_kind::kFirstSet, bsp_kind::kBare}) {
    for (std::uint32_t polygons : {0u, 1u, 7u, 100u}) {
      SCOPED_TRACE(testing::Message() << "kind " << int{kind} << ", " << polygons);
      // Each tree is written and read back with the same kind. All its bytes must be consumed, and
      // the result must equal the original.
      const BspNode tree = dat_write::make_balanced_bsp(kind, polygons);
      ByteWriter out;
      dat_write::write_bsp_node(out, tree, kind);
      ByteCursor cursor(out.view());
      const auto read = BspNode::read(cursor, kind);
      ASSERT_TRUE(read.has_value()) << read.error().to_string();
      EXPECT_EQ(cursor.remaining(), 0u);
      EXPECT_TRUE(*read == tree);
    }
  }
}

TEST(BspNode, PortalTreeRoundTrips) {
  BspPortal portal;
  portal.plane = Plane{{0, 1, 0}, 2};
  // Nests a balanced subtree under the portal's positive side, with a plain leaf on the negative
  // side.
  portal.pos_node = std::make_unique<BspNode>(dat_write::make_balanced_bsp(0, 5));
  portal.neg_node = std::make_unique<BspNode>(BspNode{.node = BspLeaf{.leaf_index = 9}});
  portal.bounding_sphere = Sphere{{0, 0, 0}, 3};
  portal.polygon_ids = {1, 2, 3};
  portal.portals = {{.portal_index = 1, .poly_id = 2}, {.portal_index = 3, .poly_id = 4}};
  const BspNode tree{.node = std::move(portal)};
  ByteWriter out;
  dat_write::write_bsp_node(out, tree, bsp_kind::kSecondSet);
  ByteCursor cursor(out.view());
  const auto read = BspNode::read(cursor, bsp_kind::kSecondSet);
  ASSERT_TRUE(read.has_value());
  EXPECT_TRUE(*read == tree);
  EXPECT_EQ(cursor.remaining(), 0u);
}

TEST(BspNode, SkipStopsWhereReadStopsForEveryKindAndLength) {
  // Code 7 is not a named kind, so it tests how skip and read agree on an unknown code.
  const std::uint8_t kinds[] = {bsp_kind::kSecondSet, bsp_kind::kFirstSet, bsp_kind::kBare, 7};
  for (const std::uint8_t kind : kinds) {
    SCOPED_TRACE(static_cast<int>(kind));
    // A portal root over a balanced tree and a leaf, then a byte that belongs to nothing.
    BspPortal portal;
    portal.pos_node = std::make_unique<BspNode>(dat_write::make_balanced_bsp(kind, 6));
    portal.neg_node = std::make_unique<BspNode>(BspNode{.node = BspLeaf{.leaf_index = 9}});
    // Only second-set trees store a portal's sphere and lists, so other kinds leave them empty.
    if (kind == bsp_kind::kSecondSet) {
      portal.bounding_sphere = Sphere{{0, 0, 0}, 3};
      portal.polygon_ids = {1, 2};
      portal.portals = {{.portal_index = 1, .poly_id = 2}};
    }
    ByteWriter out;
    dat_write::write_bsp_node(out, BspNode{.node = std::move(portal)}, kind);
    // A trailing byte that belongs to no node, so the full-length input has one byte more than the
    // tree.
    out.u8(0xAB);
    const Bytes bytes = out.take();
    // Every prefix length is tried, from empty to the whole input. This covers cuts inside each
    // field, and the complete tree without the extra byte.
    for (std::size_t length = 0; length <= bytes.size(); ++length) {
      const std::span<const std::uint8_t> prefix(bytes.data(), length);
      ByteCursor read_cursor(prefix);
      ByteCursor skip_cursor(prefix);
      const bool read = BspNode::read(read_cursor, kind).has_value();
      // skip must succeed exactly when read does. Where both succeed, it must leave the cursor at
      // the same position.
      ASSERT_EQ(BspNode::skip(skip_cursor, kind).has_value(), read) << "at length " << length;
      if (read) {
        EXPECT_EQ(skip_cursor.position(), read_cursor.position());
      }
    }
  }
}

}  // namespace
}  // namespace vellmar::dat
