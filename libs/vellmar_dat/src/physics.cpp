/*
 * Reads BSP trees from a byte cursor into owned node structures, or steps over them without
 * keeping anything. read_node reads a 32-bit tag and hands off to the leaf, portal or internal
 * reader. The portal and internal readers recurse through subtree(), one depth level at a time,
 * and read_node checks that depth against kMaxBspDepth. The tree kind decides which trailing
 * fields each node stores, through the four predicates below, and TreeStepper follows the same
 * byte layout with an explicit stack. Equality compares subtrees through their owning pointers,
 * and the tag helpers turn tag values into four characters and into the children a node has.
 */
#include "vellmar/dat/physics.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "value_lists.hpp"

namespace vellmar::dat {

namespace {

// Only this kind stores the word, sphere and polygon ids after a leaf's index; every other kind
// stores the index alone.
bool leaf_stores_details(std::uint8_t kind) {
  return kind == bsp_kind::kFirstSet;
}
// Only this kind stores a sphere, polygon ids and portal polys after a portal's two children.
bool portal_stores_details(std::uint8_t kind) {
  return kind == bsp_kind::kSecondSet;
}
bool internal_stores_sphere(std::uint8_t kind) {
  return kind != bsp_kind::kBare;
}
// For the first set an internal node keeps its sphere but no ids; a bare tree keeps neither.
bool internal_stores_polygon_ids(std::uint8_t kind) {
  return kind != bsp_kind::kFirstSet && kind != bsp_kind::kBare;
}

// Declared ahead because the subtree() lambda and read_portal call into read_node before it is
// defined.
ReadResult<BspNode> read_node(ByteCursor& cursor, std::uint8_t kind, std::size_t depth);
ReadResult<BspPortal> read_portal(ByteCursor& cursor, std::uint8_t kind, std::size_t depth);

// A reader of one child node one level below `depth`.
auto subtree(std::uint8_t kind, std::size_t depth) {
  // Each nesting goes through here and adds one to the depth, so read_node's limit counts real
  // levels; a failed child's error is passed up unchanged.
  return [kind, depth](ByteCursor& cursor) -> ReadResult<BspChild> {
    auto node = read_node(cursor, kind, depth + 1);
    if (!node) return std::unexpected(std::move(node).error());
    return std::make_unique<BspNode>(std::move(*node));
  };
}

auto polygon_ids(std::uint32_t count) {
  return detail::value_list<BspPolygonIds>(count);
}

// The inner read of the count runs before the outer read, because it is the outer call's argument,
// so the count's bytes precede the id list.
ReadResult<BspLeaf> read_leaf(ByteCursor& cursor, std::uint8_t kind) {
  return cursor.unframed<BspLeaf>([kind](RecordReader& r) {
    BspLeaf leaf{.leaf_index = r.read(&ByteCursor::read_u32)};
    if (!leaf_stores_details(kind)) return leaf;
    leaf.leaf_word = r.read(&ByteCursor::read_u32);
    leaf.bounding_sphere = r.read(detail::read_sphere);
    leaf.polygon_ids = r.read(polygon_ids(r.read(&ByteCursor::read_u32)));
    return leaf;
  });
}

ReadResult<BspPortal> read_portal(ByteCursor& cursor, std::uint8_t kind, std::size_t depth) {
  return cursor.unframed<BspPortal>([kind, depth](RecordReader& r) {
    // Designated initialisers run in order, so the plane, then the positive subtree, then the
    // negative subtree are read in stored order.
    BspPortal portal{.plane = r.read(detail::read_plane),
                     .pos_node = r.read(subtree(kind, depth)),
                     .neg_node = r.read(subtree(kind, depth))};
    if (!portal_stores_details(kind)) return portal;
    portal.bounding_sphere = r.read(detail::read_sphere);
    // Both counts are stored before either list, unlike a leaf, where each count sits right before
    // its list.
    const std::uint32_t polygon_count = r.read(&ByteCursor::read_u32);
    const std::uint32_t portal_count = r.read(&ByteCursor::read_u32);
    portal.polygon_ids = r.read(polygon_ids(polygon_count));
    // The element size passed is the stored size of one PortalPoly, its two 16-bit fields.
    portal.portals = r.read_list(portal_count, PortalPoly::read, sizeof(std::uint16_t) * 2);
    return portal;
  });
}

ReadResult<InternalNode> read_internal(ByteCursor& cursor, std::uint32_t tag, std::uint8_t kind,
                                       std::size_t depth) {
  return cursor.unframed<InternalNode>([tag, kind, depth](RecordReader& r) {
    // The tag becomes the node's type text; only the plane consumes bytes here.
    InternalNode internal{.node_type = bsp_tag_text(tag), .plane = r.read(detail::read_plane)};
    // Children follow in positive then negative order, and only those the tag names are present; a
    // tag naming none gives a node with a plane and trailing fields only.
    const BspChildren children = bsp_children_of(tag);
    if (children.pos) internal.pos_node = r.read(subtree(kind, depth));
    if (children.neg) internal.neg_node = r.read(subtree(kind, depth));
    if (internal_stores_sphere(kind)) internal.bounding_sphere = r.read(detail::read_sphere);
    if (internal_stores_polygon_ids(kind)) {
      internal.polygon_ids = r.read(polygon_ids(r.read(&ByteCursor::read_u32)));
    }
    return internal;
  });
}

// Lifts a leaf, portal or internal result into the BspNode variant and forwards any error
// unchanged.
template <class Variant>
ReadResult<BspNode> as_node(ReadResult<Variant> body) {
  if (!body) return std::unexpected(std::move(body).error());
  return BspNode{.node = std::move(*body)};
}

ReadError too_deep(const ByteCursor& cursor) {
  return ReadError::custom(cursor.position(),
                           fmt::format("BSP tree nests deeper than {} levels", kMaxBspDepth));
}

ReadResult<BspNode> read_node(ByteCursor& cursor, std::uint8_t kind, std::size_t depth) {
  // Roots start at depth 1, so a tree of exactly kMaxBspDepth levels reads and one level more
  // fails before its tag is read.
  if (depth > kMaxBspDepth) return std::unexpected(too_deep(cursor));
  const auto tag = cursor.read_u32();
  if (!tag) return std::unexpected(tag.error());
  switch (*tag) {
    case BspNode::kLeafTag:
      return as_node(read_leaf(cursor, kind));
    case BspNode::kPortalTag:
      return as_node(read_portal(cursor, kind, depth));
    // Every tag other than the leaf and portal tags is read as an internal node.
    default:
      return as_node(read_internal(cursor, *tag, kind, depth));
  }
}

// Steps over a tree in one loop over its bytes, keeping nothing: the same fields in the same
// order as read_node, with the pending ends of the open nodes on a stack of at most
// kMaxBspDepth entries instead of in nested calls. Counting surfaces steps over two trees per
// graphics object, so this runs once for every tree node the survey meets.
class TreeStepper {
 public:
  // The position is clamped to the size so that `size_ - at_` below can never wrap; the cursor's
  // bytes must outlive the stepper.
  TreeStepper(ByteCursor& cursor, std::uint8_t kind)
      : data_(cursor.bytes().data()),
        size_(cursor.size()),
        at_(std::min(cursor.position(), cursor.size())),
        kind_(kind) {}

  ReadResult<void> step_over_tree(ByteCursor& cursor) {
    while (true) {
      // A node at depth d has d - 1 open ancestors, so this fails exactly where read_node's `depth
      // > kMaxBspDepth` does, and it also keeps the push below inside pending_.
      if (open_ == kMaxBspDepth) {
        // The cursor is moved only on this error and on success, so the error names the position
        // where stepping stopped; running out leaves the cursor where it was.
        cursor.seek(at_);
        return std::unexpected(too_deep(cursor));
      }
      std::uint32_t tag = 0;
      if (!read_u32(tag)) return ran_out();
      if (tag == BspNode::kLeafTag) {
        if (!step_over_leaf()) return ran_out();
      } else {
        if (!take(sizeof(Plane))) return ran_out();
        const BspChildren children =
            tag == BspNode::kPortalTag ? BspChildren{true, true} : bsp_children_of(tag);
        const auto count = static_cast<std::uint8_t>(children.pos + children.neg);
        // The trailing fields come after the children, so a node with children is kept open until
        // its last child is done.
        if (count > 0) {
          pending_[open_++] = Pending{.children = count, .portal = tag == BspNode::kPortalTag};
          continue;  // its first child is next
        }
        if (!step_over_internal_end()) return ran_out();
      }
      // A node is done: close every open node whose last child it was.
      while (open_ > 0 && --pending_[open_ - 1].children == 0) {
        const bool portal = pending_[--open_].portal;
        if (!(portal ? step_over_portal_end() : step_over_internal_end())) return ran_out();
      }
      // No open nodes after closing means the root has ended, so the cursor is left just past the
      // tree.
      if (open_ == 0) {
        cursor.seek(at_);
        return {};
      }
    }
  }

 private:
  // Left uninitialised in the stack below: only entries under `open_` are ever read.
  struct Pending {
    std::uint8_t children;  // still to be read
    bool portal;
  };

  // The subtraction form avoids overflow in `at_ + count`, and the count is 64 bits wide so
  // callers can pass products of 32-bit counts.
  bool take(std::uint64_t count) {
    if (size_ - at_ < count) return false;
    at_ += static_cast<std::size_t>(count);
    return true;
  }
  bool read_u32(std::uint32_t& value) {
    if (size_ - at_ < sizeof(value)) return false;
    // memcpy copies the four bytes without needing them to be aligned.
    std::memcpy(&value, data_ + at_, sizeof(value));
    at_ += sizeof(value);
    return true;
  }
  // A 32-bit count and that many values of `value_size` bytes.
  bool take_counted(std::size_t value_size) {
    std::uint32_t count = 0;
    // The count is widened before multiplying, so a large count cannot wrap the byte length.
    return read_u32(count) && take(std::uint64_t{count} * value_size);
  }

  // Mirrors read_leaf: a 4-byte index, or the index, word and sphere followed by counted 16-bit
  // ids.
  bool step_over_leaf() {
    if (!leaf_stores_details(kind_)) return take(4);
    return take(4 + 4 + sizeof(Sphere)) && take_counted(sizeof(std::uint16_t));
  }
  bool step_over_portal_end() {
    if (!portal_stores_details(kind_)) return true;
    std::uint32_t polygons = 0;
    std::uint32_t portals = 0;
    // Both counts come before both lists, as in read_portal. Example: 3 polygons and 2 portals
    // step over 3 * 2 + 2 * 4 = 14 bytes.
    return take(sizeof(Sphere)) && read_u32(polygons) && read_u32(portals) &&
           take(std::uint64_t{polygons} * sizeof(std::uint16_t) +
                std::uint64_t{portals} * 2 * sizeof(std::uint16_t));
  }
  // Mirrors the trailing reads of read_internal, under the same kind predicates.
  bool step_over_internal_end() {
    if (internal_stores_sphere(kind_) && !take(sizeof(Sphere))) return false;
    return !internal_stores_polygon_ids(kind_) || take_counted(sizeof(std::uint16_t));
  }

  static ReadResult<void> ran_out() { return std::unexpected(ReadError::unexpected_end()); }

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_;
  std::uint8_t kind_;
  // Holds one entry per open ancestor; `open_` is the number in use.
  std::array<Pending, kMaxBspDepth> pending_;
  std::size_t open_ = 0;
};

bool same_subtree(const BspChild& a, const BspChild& b) {
  // Two empty children are equal and an empty one never equals a present one; otherwise the
  // pointed-to nodes are compared in depth.
  if (!a || !b) return a == b;
  return *a == *b;
}

}  // namespace

bool operator==(const BspPortal& a, const BspPortal& b) {
  return a.plane == b.plane && same_subtree(a.pos_node, b.pos_node) &&
         same_subtree(a.neg_node, b.neg_node) && a.bounding_sphere == b.bounding_sphere &&
         a.polygon_ids == b.polygon_ids && a.portals == b.portals;
}

bool operator==(const InternalNode& a, const InternalNode& b) {
  return a.node_type == b.node_type && a.plane == b.plane && same_subtree(a.pos_node, b.pos_node) &&
         same_subtree(a.neg_node, b.neg_node) && a.bounding_sphere == b.bounding_sphere &&
         a.polygon_ids == b.polygon_ids;
}

// The most significant byte becomes the first character, e.g. 0x41424344 gives 'A', 'B', 'C', 'D'.
std::array<char, 4> bsp_tag_text(std::uint32_t tag) {
  return {static_cast<char>(tag >> 24), static_cast<char>(tag >> 16), static_cast<char>(tag >> 8),
          static_cast<char>(tag)};
}

// The inverse of bsp_tag_text: characters past the fourth are ignored and missing ones become zero
// low bytes, e.g. "AB" gives 0x41420000.
std::uint32_t bsp_tag_value(std::string_view text) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const auto c = i < text.size() ? static_cast<unsigned char>(text[i]) : 0u;
    value = (value << 8) | c;
  }
  return value;
}

// Example: a tag reading "BPIn" has only a positive child, "BPIN" has both, "BpIN" has only a
// negative child, and a tag whose first character is not 'B' has none.
BspChildren bsp_children_of(std::uint32_t tag) {
  const auto [c0, c1, c2, c3] = bsp_tag_text(tag);
  if (c0 != 'B' || (c2 != 'I' && c2 != 'n')) return {};
  if (c1 == 'P') return {.pos = c3 == 'N' || c3 == 'n', .neg = c3 == 'N'};
  if (c1 == 'p' && c3 == 'N') return {.pos = false, .neg = true};
  return {};
}

// Two 16-bit fields, read by name so a failure reports which field ran out.
ReadResult<PortalPoly> PortalPoly::read(ByteCursor& cursor) {
  return cursor.record<PortalPoly>("PortalPoly", [](RecordReader& r) {
    return PortalPoly{.portal_index = r.field("portal_index", &ByteCursor::read_u16),
                      .poly_id = r.field("poly_id", &ByteCursor::read_u16)};
  });
}

ReadResult<BspPortal> BspPortal::read(ByteCursor& cursor, std::uint8_t tree_kind) {
  // The portal's own tag sits at the root level of what is read here.
  return read_portal(cursor, tree_kind, 1);
}

// The root is read at depth 1, the same level the stepper treats as having no open ancestors.
ReadResult<BspNode> BspNode::read(ByteCursor& cursor, std::uint8_t tree_kind) {
  return read_node(cursor, tree_kind, 1);
}

// Steps over the same bytes BspNode::read would consume, leaving the cursor just past the tree on
// success.
ReadResult<void> BspNode::skip(ByteCursor& cursor, std::uint8_t tree_kind) {
  return TreeStepper(cursor, tree_kind).step_over_tree(cursor);
}

}  // namespace vellmar::dat
