#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "vellmar/common/byte_cursor.hpp"
#include "vellmar/common/math.hpp"
#include "vellmar/dat/small_list.hpp"

namespace vellmar::dat {

// The kind of a BSP tree decides which optional parts every node of that tree stores. Codes
// outside these three are read as the rules of each node variant fall out for them.
namespace bsp_kind {
// Leaves hold only their index; internal and portal nodes carry a sphere and polygon lists.
inline constexpr std::uint8_t kSecondSet = 0;
// Leaves carry a word, a sphere and polygon ids; internal nodes a sphere only.
inline constexpr std::uint8_t kFirstSet = 1;
// No spheres and no polygon lists anywhere.
inline constexpr std::uint8_t kBare = 2;
}  // namespace bsp_kind

// Trees deeper than this are refused: real trees are a few dozen levels deep, and the limit
// keeps a crafted entry from exhausting the stack while reading or destroying its tree.
inline constexpr std::size_t kMaxBspDepth = 1024;

struct BspNode;
// Polygon ids of a node: most nodes name only a few.
using BspPolygonIds = SmallList<std::uint16_t, 4>;
using BspChild = std::unique_ptr<BspNode>;

// One portal reference of a portal node.
struct PortalPoly {
  std::uint16_t portal_index = 0;
  std::uint16_t poly_id = 0;

  static ReadResult<PortalPoly> read(ByteCursor& cursor);
  bool operator==(const PortalPoly&) const = default;
};

// A leaf ("LEAF").
struct BspLeaf {
  std::uint32_t leaf_index = 0;
  std::uint32_t leaf_word = 0;              // 0 when the tree kind does not store it
  std::optional<Sphere> bounding_sphere{};  // stored in first-set trees only
  BspPolygonIds polygon_ids{};              // stored in first-set trees only

  bool operator==(const BspLeaf&) const = default;
};

// The body of a portal node ("PORT"): always two children.
struct BspPortal {
  Plane plane{};
  BspChild pos_node{};
  BspChild neg_node{};
  std::optional<Sphere> bounding_sphere{};
  BspPolygonIds polygon_ids{};
  std::vector<PortalPoly> portals{};

  // Reads the body after the tag.
  static ReadResult<BspPortal> read(ByteCursor& cursor, std::uint8_t tree_kind);
  // Compares whole subtrees.
  friend bool operator==(const BspPortal& a, const BspPortal& b);
};

// An ordinary splitting node; its tag names which children are stored.
struct InternalNode {
  std::array<char, 4> node_type{};  // the tag's characters in text order, e.g. "BPIN"
  Plane plane{};
  BspChild pos_node{};
  BspChild neg_node{};
  std::optional<Sphere> bounding_sphere{};
  BspPolygonIds polygon_ids{};

  std::string_view tag_text() const { return {node_type.data(), node_type.size()}; }
  // Compares whole subtrees.
  friend bool operator==(const InternalNode& a, const InternalNode& b);
};

// One node of a BSP tree with all its subtrees; each child is owned by its parent.
struct BspNode {
  static constexpr std::uint32_t kLeafTag = 0x4C454146;    // "LEAF"
  static constexpr std::uint32_t kPortalTag = 0x504F5254;  // "PORT"

  std::variant<BspLeaf, BspPortal, InternalNode> node;

  // Reads one stored node and all its subtrees as a tree of the given kind.
  static ReadResult<BspNode> read(ByteCursor& cursor, std::uint8_t tree_kind);
  // Steps over one stored node and all its subtrees without building them; fails exactly where
  // `read` fails.
  static ReadResult<void> skip(ByteCursor& cursor, std::uint8_t tree_kind);
  bool operator==(const BspNode&) const = default;
};

// The tag's four characters in text order (the stored 32-bit value, most significant first).
std::array<char, 4> bsp_tag_text(std::uint32_t tag);
// The stored 32-bit value of a tag given as its text.
std::uint32_t bsp_tag_value(std::string_view text);

// Which children a splitting node with this tag stores.
struct BspChildren {
  bool pos = false;
  bool neg = false;
};
BspChildren bsp_children_of(std::uint32_t tag);

}  // namespace vellmar::dat
