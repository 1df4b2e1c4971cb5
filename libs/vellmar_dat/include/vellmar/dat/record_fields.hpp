/*
 * Describes each decoded record as a compile-time tuple of field descriptors, so display code can
 * walk any record without naming its fields. A `Member` reads a stored member through a member
 * pointer, a `Derived` calls a getter on the record, and both carry a `Shown` hint.
 * `for_each_field` hands each descriptor of `Fields<Record>::list` to a visitor in tuple order.
 * The trait templates then let that visitor choose how to show a value by its type:
 * absent-capable, variant, keyed or hashed table, byte array, or a `Wrapper`ed record shown as
 * what it holds. Flag-name arrays feed the derived "_names" fields through `flag_names`.
 */
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <variant>
#include <vector>

#include "vellmar/common/math.hpp"
#include "vellmar/dat/dat_database.hpp"
#include "vellmar/dat/file_type/env_cell.hpp"
#include "vellmar/dat/file_type/gfx_obj.hpp"
#include "vellmar/dat/file_type/palette.hpp"
#include "vellmar/dat/file_type/setup_model.hpp"
#include "vellmar/dat/file_type/surface.hpp"
#include "vellmar/dat/file_type/surface_texture.hpp"
#include "vellmar/dat/file_type/texture.hpp"
#include "vellmar/dat/graphics.hpp"
#include "vellmar/dat/ids.hpp"
#include "vellmar/dat/keyed_table.hpp"
#include "vellmar/dat/landblock.hpp"
#include "vellmar/dat/physics.hpp"

// Every field of every decoded record, named once, in stored order. Programs that show records
// (the JSON of `vellmar-dat show`, the Python attributes) walk these lists instead of naming the
// fields again, so a field added to a record is added here and shows everywhere.
//
// A list holds members (a name and a pointer to the member) and derived values (a name and a
// function of the record, for what is worked out rather than stored: a format's name, a node's
// tag). A member that is an absent optional or a null child is absent from what is shown.
//
// Identifiers are shown whole: a cell's 16-bit surface numbers come out as the surface
// identifiers they stand for. A flag word is followed by "<name>_names", the names of its set
// bits that steer the reader or the classification (other bits have none).
namespace vellmar::dat::fields {

// What a stored number stands for, where showing it well needs to know. For a keyed table it
// says what the keys stand for; its values are plain numbers or records.
enum class Shown {
  // The default of `member` and `derived`, so a field given no hint is shown as a plain number.
  Number,
  Id,      // a file identifier
  // Used for the portals' `other_cell_id`, which is stored in 16 bits rather than as a whole
  // 32-bit identifier.
  Hex4,    // a 16-bit cell number
  Colour,  // 0xAARRGGBB
  Bits,    // a flag word, in hexadecimal digits as many as it is stored with
};

// A stored field, described by a member pointer and a display hint.
template <class Record, class Value>
struct Member {
  std::string_view name;
  // A pointer to a data member whose type fixes `Value`: `&Texture::width` gives `Member<Texture,
  // std::int32_t>`. An optional or table member therefore keeps its full type for the traits
  // below.
  Value Record::* member;
  Shown shown = Shown::Number;

  // Returns a reference into the record, so nothing is copied; the reference is valid only as long
  // as the record is.
  const Value& of(const Record& record) const { return record.*member; }
};

// A worked-out field. `get` is held by value, here always a captureless lambda, which keeps each
// list usable as a `static constexpr` tuple.
template <class Record, class Get>
struct Derived {
  std::string_view name;
  Get get;
  Shown shown = Shown::Number;

  // Returns whatever `get` returns, by value. A getter that returns a `std::string_view` into the
  // record, such as `InternalNode::tag_text`, yields a view that is valid only while the record
  // is.
  auto of(const Record& record) const { return get(record); }
};

// Deduces both `Record` and `Value` from the pointer, so list entries need no template arguments.
template <class Record, class Value>
constexpr Member<Record, Value> member(std::string_view name, Value Record::* pointer,
                                       Shown shown = Shown::Number) {
  return {name, pointer, shown};
}

// `Record` cannot be deduced from a lambda, so callers name it, as in `derived<Surface>(...)`. The
// constraint rejects a getter that cannot take a `const Record&` where it is written, not where it
// is first called.
template <class Record, class Get>
  requires std::invocable<const Get&, const Record&>
constexpr Derived<Record, Get> derived(std::string_view name, Get get,
                                       Shown shown = Shown::Number) {
  return {name, get, shown};
}

// The name of one flag bit.
struct FlagName {
  // A mask tested by overlap: `flag_names` names this entry when any of its bits is set in the
  // value.
  std::uint32_t bit;
  std::string_view name;
};

// The names of the bits of `value` that have one, lowest bit first.
template <std::size_t N>
std::vector<std::string_view> flag_names(std::uint32_t value,
                                         const std::array<FlagName, N>& names) {
  // The output follows the array's order, not the bits' values, and bits with no entry are
  // dropped. For example, surface_type 0x13 with `kSurfaceTypeNames` gives {"Textured", "Water"}
  // and loses 0x01.
  std::vector<std::string_view> out;
  for (const FlagName& flag : names) {
    if ((value & flag.bit) != 0) out.push_back(flag.name);
  }
  return out;
}

// Specialised for each record: `name` (the record's name where a type name is shown) and
// `list`, a tuple of members and derived values.
template <class Record>
struct Fields;

// The primary `Fields` is declared but never defined, so for a type without a specialisation the
// requirements fail. The concept is then simply false, which lets walkers test whether a value is
// a described record.
template <class T>
concept Described = requires {
  { Fields<T>::name } -> std::convertible_to<std::string_view>;
  Fields<T>::list;
};

// Calls `visit(field)` for each field of `Record`, in order.
template <Described Record, class Visit>
constexpr void for_each_field(Visit&& visit) {
  // The comma fold calls `visit` once per descriptor, left to right, each time with that
  // descriptor's own type, so the visitor must be generic. `visit` is called as an lvalue every
  // time and is never forwarded.
  std::apply([&](const auto&... field) { (visit(field), ...); }, Fields<Record>::list);
}

// A record that only wraps another value is shown as that value.
template <class T>
struct Wrapper;

// True only for types with a `Wrapper` specialisation; here that is only `BspNode`.
template <class T>
concept Wrapped = requires(const T& value) { Wrapper<T>::of(value); };

// What kind of value a field holds, for the programs that walk the lists by the values' types.

// An optional value or an owned child, which may be absent; `Held` is what it holds.
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
// An owned child counts as optional, so a null BSP child is left out just as an empty optional is.
template <class T>
struct IsOptional<std::unique_ptr<T>> : std::true_type {};

// Defined only for the two absent-capable types, so check `IsOptional` before naming
// `Held<T>::type`.
template <class T>
struct Held;
template <class T>
struct Held<std::optional<T>> {
  using type = T;
};
template <class T>
struct Held<std::unique_ptr<T>> {
  using type = T;
};

// Lets a walker visit whichever alternative is held, such as the node variant that
// `Wrapper<BspNode>` returns.
template <class T>
struct IsVariant : std::false_type {};
template <class... Ts>
struct IsVariant<std::variant<Ts...>> : std::true_type {};

// Tables by key: the records' keyed tables, and the hash maps that keep no order.
template <class T>
struct IsUnorderedMap : std::false_type {};
template <class K, class V>
struct IsUnorderedMap<std::unordered_map<K, V>> : std::true_type {};

template <class T>
struct IsKeyedTable : std::false_type {};
template <class K, class V>
struct IsKeyedTable<KeyedTable<K, V>> : std::true_type {};

// True for either table kind, for walkers that show both as key-value maps.
template <class T>
struct IsMap : std::bool_constant<IsUnorderedMap<T>::value || IsKeyedTable<T>::value> {};

// Byte arrays are shown as bytes (one hexadecimal text, a Python bytes object), not as lists of
// numbers.
template <class T>
struct IsByteArray : std::false_type {};
// Covers only byte vectors and byte arrays: a `std::vector<std::uint16_t>` such as `stab_list`, or
// any `SmallList`, still counts as a list of numbers.
template <>
struct IsByteArray<std::vector<std::uint8_t>> : std::true_type {};
template <std::size_t N>
struct IsByteArray<std::array<std::uint8_t, N>> : std::true_type {};

// The name of a texture's pixel format.
constexpr std::string_view texture_format_name(std::uint32_t format) {
  namespace tf = texture_format;
  // Two codes share one name, and 0 as well as any unlisted code falls to "unknown". The name
  // alone therefore cannot give `format_raw` back, which is why the texture list shows both.
  switch (format) {
    case tf::kBgr8:
      return "BGR8";
    case tf::kBgra8:
      return "BGRA8";
    case tf::kRgb565:
      return "RGB565";
    case tf::kArgb4:
      return "ARGB4";
    case tf::kGray8:
    // Codes 28 and 244 both show as "GRAY8".
    case tf::kGray8Alt:
      return "GRAY8";
    case tf::kIndex8:
      return "INDEX8";
    case tf::kIndex16:
      return "INDEX16";
    case tf::kRgb8:
      return "RGB8";
    case tf::kDxt1:
      return "DXT1";
    case tf::kDxt3:
      return "DXT3";
    case tf::kDxt5:
      return "DXT5";
    default:
      // This includes 0, even though `is_known_undecodable` treats 0 as a known code.
      return "unknown";
  }
}

// The names of the flag bits that steer a reader or the classification ----------------------

inline constexpr std::array kSurfaceTypeNames{
    FlagName{0x02, "Textured"},
    FlagName{0x04, "TexturedFoliage"},  // textured, and one way to the category Foliage
    FlagName{0x10, "Water"},            // needed for the category Water, rules out Lava
    FlagName{0x40, "Lava"},             // needed for the category Lava
};
// Class template argument deduction makes each of these a `std::array<FlagName, N>`, which is the
// form `flag_names` takes.
inline constexpr std::array kPackMaskNames{
    FlagName{LandblockInfo::kPackRestrictions, "HasRestrictionTables"}};
inline constexpr std::array kEnvCellFlagNames{FlagName{EnvCell::kHasStabs, "HasStabs"},
                                              FlagName{EnvCell::kHasFlag8Value, "HasFlag8Value"}};
inline constexpr std::array kPolygonFlagNames{
    FlagName{Polygon::kNoPosUvIndices, "NoPosUvIndices"},
    FlagName{Polygon::kNoNegUvIndices, "NoNegUvIndices"}};
inline constexpr std::array kGfxObjFlagNames{FlagName{GfxObj::kHasFirstSet, "HasFirstSet"},
                                             FlagName{GfxObj::kHasPolygons, "HasPolygons"},
                                             FlagName{GfxObj::kHasExtraId, "HasExtraId"}};
inline constexpr std::array kSetupModelFlagNames{
    FlagName{SetupModel::kHasPartValues, "HasPartValues"},
    FlagName{SetupModel::kHasPartVectors, "HasPartVectors"}};

// Mathematics ----------------------------------------------------------------------------------

template <>
struct Fields<Vector3> {
  // Each `name` is what a walker shows where a type name is needed. Archive records use their
  // `kRecordName` instead, the same text that `read_record` puts in its errors.
  static constexpr std::string_view name = "Vector3";
  static constexpr auto list = std::tuple{member("x", &Vector3::x), member("y", &Vector3::y),
                                          member("z", &Vector3::z)};
};

template <>
struct Fields<Quaternion> {
  static constexpr std::string_view name = "Quaternion";
  static constexpr auto list =
      std::tuple{member("w", &Quaternion::w), member("x", &Quaternion::x),
                 member("y", &Quaternion::y), member("z", &Quaternion::z)};
};

template <>
struct Fields<Plane> {
  static constexpr std::string_view name = "Plane";
  static constexpr auto list = std::tuple{member("normal", &Plane::normal), member("d", &Plane::d)};
};

template <>
struct Fields<Sphere> {
  static constexpr std::string_view name = "Sphere";
  static constexpr auto list =
      std::tuple{member("center", &Sphere::center), member("radius", &Sphere::radius)};
};

template <>
struct Fields<Frame> {
  static constexpr std::string_view name = "Frame";
  static constexpr auto list =
      std::tuple{member("origin", &Frame::origin), member("orientation", &Frame::orientation)};
};

// The archive ----------------------------------------------------------------------------------

template <>
struct Fields<DatHeader> {
  static constexpr std::string_view name = "DatHeader";
  // Only `master_map_id` is marked as an identifier; every other header word is shown with the
  // default hint.
  static constexpr auto list = std::tuple{
      member("magic", &DatHeader::magic),
      member("block_size", &DatHeader::block_size),
      member("file_size", &DatHeader::file_size),
      member("dataset", &DatHeader::dataset),
      member("subset", &DatHeader::subset),
      member("free_head", &DatHeader::free_head),
      member("free_tail", &DatHeader::free_tail),
      member("free_count", &DatHeader::free_count),
      member("root_offset", &DatHeader::root_offset),
      member("new_lru", &DatHeader::new_lru),
      member("old_lru", &DatHeader::old_lru),
      member("use_lru", &DatHeader::use_lru),
      member("master_map_id", &DatHeader::master_map_id, Shown::Id),
      member("engine_version", &DatHeader::engine_version),
      member("game_version", &DatHeader::game_version),
      member("version_string", &DatHeader::version_string),
      member("version_minor", &DatHeader::version_minor),
  };
};

template <>
struct Fields<DatFileEntry> {
  static constexpr std::string_view name = "DatFileEntry";
  static constexpr auto list = std::tuple{
      member("bit_flags", &DatFileEntry::bit_flags), member("id", &DatFileEntry::id, Shown::Id),
      member("offset", &DatFileEntry::offset),       member("size", &DatFileEntry::size),
      member("timestamp", &DatFileEntry::timestamp), member("version", &DatFileEntry::version),
  };
};

// Materials ------------------------------------------------------------------------------------

template <>
struct Fields<TextureRefs> {
  static constexpr std::string_view name = "TextureRefs";
  static constexpr auto list =
      std::tuple{member("orig_texture_id", &TextureRefs::orig_texture_id, Shown::Id),
                 member("orig_palette_id", &TextureRefs::orig_palette_id, Shown::Id)};
};

template <>
struct Fields<Surface> {
  static constexpr std::string_view name = Surface::kRecordName;
  static constexpr auto list = std::tuple{
      member("surface_type", &Surface::surface_type, Shown::Bits),
      derived<Surface>("surface_type_names",
                       [](const Surface& s) {
                         // Shown right after the word it names; a type of 0x44 yields
                         // {"TexturedFoliage", "Lava"}.
                         return flag_names(s.surface_type, kSurfaceTypeNames);
                       }),
      member("texture_refs", &Surface::texture_refs),
      member("color_value", &Surface::color_value, Shown::Colour),
      member("translucency", &Surface::translucency),
      member("luminosity", &Surface::luminosity),
      member("diffuse", &Surface::diffuse),
  };
};

template <>
struct Fields<SurfaceTexture> {
  static constexpr std::string_view name = SurfaceTexture::kRecordName;
  static constexpr auto list = std::tuple{
      member("id", &SurfaceTexture::id, Shown::Id),
      member("unknown_int", &SurfaceTexture::unknown_int),
      member("unknown_byte", &SurfaceTexture::unknown_byte),
      member("textures", &SurfaceTexture::textures, Shown::Id),
  };
};

template <>
struct Fields<Texture> {
  static constexpr std::string_view name = Texture::kRecordName;
  // The derived `format` sits right after `format_raw`, so both the code and its name show.
  // `source_data` is shown as bytes through `IsByteArray`, and `default_palette_id` is absent for
  // the formats that store none.
  static constexpr auto list = std::tuple{
      member("id", &Texture::id, Shown::Id),
      member("unknown", &Texture::_unknown),
      member("width", &Texture::width),
      member("height", &Texture::height),
      member("format_raw", &Texture::format_raw),
      derived<Texture>("format", [](const Texture& t) { return texture_format_name(t.format_raw); }),
      member("length", &Texture::length),
      member("source_data", &Texture::source_data),
      member("default_palette_id", &Texture::default_palette_id, Shown::Id),
  };
};

template <>
struct Fields<Palette> {
  static constexpr std::string_view name = Palette::kRecordName;
  static constexpr auto list = std::tuple{member("id", &Palette::id, Shown::Id),
                                          member("colors", &Palette::colors, Shown::Colour)};
};

// Cells ----------------------------------------------------------------------------------------

template <>
struct Fields<landblock::Stab> {
  // Both landblock and cell objects have a C++ type named `Stab`; the shown names "LandblockStab"
  // and "EnvCellStab" tell them apart.
  static constexpr std::string_view name = "LandblockStab";
  static constexpr auto list = std::tuple{member("id", &landblock::Stab::id, Shown::Id),
                                          member("frame", &landblock::Stab::frame)};
};

template <>
struct Fields<landblock::PortalInternal> {
  using P = landblock::PortalInternal;
  static constexpr std::string_view name = "PortalInternal";
  static constexpr auto list = std::tuple{
      member("flags", &P::flags),
      member("other_cell_id", &P::other_cell_id, Shown::Hex4),
      member("other_portal_id", &P::other_portal_id),
      member("stab_list", &P::stab_list),
  };
};

template <>
struct Fields<landblock::BuildInfo> {
  using B = landblock::BuildInfo;
  static constexpr std::string_view name = "BuildInfo";
  static constexpr auto list = std::tuple{
      member("model_id", &B::model_id, Shown::Id),
      member("frame", &B::frame),
      member("num_leaves", &B::num_leaves),
      member("portals", &B::portals),
  };
};

template <>
struct Fields<landblock::RestrictionTable> {
  static constexpr std::string_view name = "RestrictionTable";
  // A hash map, so the order in which its entries are listed is unspecified; the hint here says
  // its keys are identifiers.
  static constexpr auto list =
      std::tuple{member("tables", &landblock::RestrictionTable::tables, Shown::Id)};
};

template <>
struct Fields<LandblockInfo> {
  static constexpr std::string_view name = LandblockInfo::kRecordName;
  // `restriction_tables` is an optional, so a landblock without the table shows no such field at
  // all.
  static constexpr auto list = std::tuple{
      member("id", &LandblockInfo::id, Shown::Id),
      member("num_cells", &LandblockInfo::num_cells),
      member("objects", &LandblockInfo::objects),
      member("pack_mask", &LandblockInfo::pack_mask, Shown::Bits),
      derived<LandblockInfo>("pack_mask_names",
                             [](const LandblockInfo& info) {
                               return flag_names(info.pack_mask, kPackMaskNames);
                             }),
      member("buildings", &LandblockInfo::buildings),
      member("restriction_tables", &LandblockInfo::restriction_tables),
  };
};

template <>
struct Fields<env_cell::CellPortal> {
  using P = env_cell::CellPortal;
  static constexpr std::string_view name = "CellPortal";
  static constexpr auto list = std::tuple{
      member("flags", &P::flags),
      member("polygon_id", &P::polygon_id),
      member("other_cell_id", &P::other_cell_id, Shown::Hex4),
      member("other_portal_id", &P::other_portal_id),
  };
};

template <>
struct Fields<env_cell::Stab> {
  static constexpr std::string_view name = "EnvCellStab";
  static constexpr auto list = std::tuple{member("stab_id", &env_cell::Stab::stab_id, Shown::Id),
                                          member("position", &env_cell::Stab::position)};
};

// A cell's surfaces as whole identifiers.
inline std::vector<std::uint32_t> cell_surface_ids(const EnvCell& cell) {
  std::vector<std::uint32_t> ids;
  ids.reserve(cell.surfaces.size());
  // Each 16-bit value goes under the surface kind's top byte, so 0x0123 becomes 0x08000123. The
  // single `reserve` makes the copy one allocation.
  for (const std::uint16_t value : cell.surfaces)
    ids.push_back(cell_surface_id(value));
  return ids;
}

template <>
struct Fields<EnvCell> {
  static constexpr std::string_view name = EnvCell::kRecordName;
  // The stored `surfaces` member is not listed; only the derived field of the same name is, so the
  // raw 16-bit values are never shown.
  static constexpr auto list = std::tuple{
      member("id", &EnvCell::id, Shown::Id),
      member("flags", &EnvCell::flags, Shown::Bits),
      derived<EnvCell>(
          "flags_names",
          [](const EnvCell& cell) { return flag_names(cell.flags, kEnvCellFlagNames); }),
      member("header_word", &EnvCell::header_word),
      // Stored as 16-bit numbers; shown as the surface identifiers they stand for.
      derived<EnvCell>("surfaces", [](const EnvCell& cell) { return cell_surface_ids(cell); },
                       Shown::Id),
      member("word_a", &EnvCell::word_a),
      member("word_b", &EnvCell::word_b),
      member("position", &EnvCell::position),
      member("portals", &EnvCell::portals),
      member("id_list", &EnvCell::id_list),
      member("stabs", &EnvCell::stabs),
      member("flag8_value", &EnvCell::flag8_value),
  };
};

// Geometry -------------------------------------------------------------------------------------

template <>
struct Fields<Vec2Duv> {
  static constexpr std::string_view name = "Vec2Duv";
  static constexpr auto list = std::tuple{member("u", &Vec2Duv::u), member("v", &Vec2Duv::v)};
};

template <>
struct Fields<SWVertex> {
  static constexpr std::string_view name = "SWVertex";
  static constexpr auto list = std::tuple{
      member("num_uvs", &SWVertex::num_uvs),
      member("origin", &SWVertex::origin),
      member("normal", &SWVertex::normal),
      member("uvs", &SWVertex::uvs),
  };
};

template <>
struct Fields<CVertexArray> {
  static constexpr std::string_view name = "CVertexArray";
  // The vertex table is a `KeyedTable`, so walkers show it as a map from vertex id to vertex, with
  // keys ascending.
  static constexpr auto list = std::tuple{member("vertex_type", &CVertexArray::vertex_type),
                                          member("vertices", &CVertexArray::vertices)};
};

template <>
struct Fields<Polygon> {
  static constexpr std::string_view name = "Polygon";
  // `flags_names` can name only the two uv-list bits. `pos_uv_indices` and `neg_uv_indices` show
  // as empty lists where `stores_pos_uv_indices` or `stores_neg_uv_indices` says none was stored.
  static constexpr auto list = std::tuple{
      member("vertex_count", &Polygon::vertex_count),
      member("flags", &Polygon::flags, Shown::Bits),
      derived<Polygon>("flags_names",
                       [](const Polygon& p) { return flag_names(p.flags, kPolygonFlagNames); }),
      member("sides_mode", &Polygon::sides_mode),
      member("pos_surface", &Polygon::pos_surface),
      member("neg_surface", &Polygon::neg_surface),
      member("vertex_ids", &Polygon::vertex_ids),
      member("pos_uv_indices", &Polygon::pos_uv_indices),
      member("neg_uv_indices", &Polygon::neg_uv_indices),
  };
};

template <>
struct Fields<PortalPoly> {
  static constexpr std::string_view name = "PortalPoly";
  static constexpr auto list = std::tuple{member("portal_index", &PortalPoly::portal_index),
                                          member("poly_id", &PortalPoly::poly_id)};
};

// Tree nodes name their kind first, as the stored tag does.
template <>
struct Fields<BspLeaf> {
  static constexpr std::string_view name = "BspLeaf";
  // A leaf keeps no tag field, so its `node_type` is the fixed text its stored tag stands for,
  // matching `BspNode::kLeafTag`.
  static constexpr auto list = std::tuple{
      derived<BspLeaf>("node_type", [](const BspLeaf&) { return std::string_view("LEAF"); }),
      member("leaf_index", &BspLeaf::leaf_index),
      member("leaf_word", &BspLeaf::leaf_word),
      member("bounding_sphere", &BspLeaf::bounding_sphere),
      member("polygon_ids", &BspLeaf::polygon_ids),
  };
};

template <>
struct Fields<BspPortal> {
  static constexpr std::string_view name = "BspPortal";
  // The children are `BspChild` pointers, which count as absent-capable. A null side is omitted,
  // and a present one is shown through `Wrapper<BspNode>`, so a walker descends the whole tree.
  static constexpr auto list = std::tuple{
      derived<BspPortal>("node_type", [](const BspPortal&) { return std::string_view("PORT"); }),
      member("plane", &BspPortal::plane),
      member("pos_node", &BspPortal::pos_node),
      member("neg_node", &BspPortal::neg_node),
      member("bounding_sphere", &BspPortal::bounding_sphere),
      member("polygon_ids", &BspPortal::polygon_ids),
      member("portals", &BspPortal::portals),
  };
};

template <>
struct Fields<InternalNode> {
  static constexpr std::string_view name = "InternalNode";
  // Unlike leaves and portals, a splitting node's tag varies from node to node, so it is read from
  // the node itself; the view points into the node's own array.
  static constexpr auto list = std::tuple{
      derived<InternalNode>("node_type", [](const InternalNode& node) { return node.tag_text(); }),
      member("plane", &InternalNode::plane),
      member("pos_node", &InternalNode::pos_node),
      member("neg_node", &InternalNode::neg_node),
      member("bounding_sphere", &InternalNode::bounding_sphere),
      member("polygon_ids", &InternalNode::polygon_ids),
  };
};

// A tree node is shown as the leaf, portal or splitting node it is.
template <>
struct Wrapper<BspNode> {
  // Returns a reference to the variant, so the walker shows the leaf, portal or splitting node
  // with that alternative's own `Fields`, with no extra level for `BspNode`.
  static const auto& of(const BspNode& node) { return node.node; }
};

template <>
struct Fields<GfxObj> {
  static constexpr std::string_view name = GfxObj::kRecordName;
  static constexpr auto list = std::tuple{
      member("id", &GfxObj::id, Shown::Id),
      member("flags", &GfxObj::flags, Shown::Bits),
      derived<GfxObj>("flags_names",
                      [](const GfxObj& gfx) { return flag_names(gfx.flags, kGfxObjFlagNames); }),
      member("surfaces", &GfxObj::surfaces, Shown::Id),
      member("vertex_array", &GfxObj::vertex_array),
      member("first_polygons", &GfxObj::first_polygons),
      member("first_bsp", &GfxObj::first_bsp),
      member("center", &GfxObj::center),
      member("polygons", &GfxObj::polygons),
      member("second_bsp", &GfxObj::second_bsp),
      member("extra_id", &GfxObj::extra_id, Shown::Id),
  };
};

// Setups ---------------------------------------------------------------------------------------

template <>
struct Fields<LocationType> {
  static constexpr std::string_view name = "LocationType";
  static constexpr auto list =
      std::tuple{member("part_id", &LocationType::part_id), member("frame", &LocationType::frame)};
};

template <>
struct Fields<AnimationHook> {
  static constexpr std::string_view name = "AnimationHook";
  static constexpr auto list = std::tuple{
      member("hook_type", &AnimationHook::hook_type),
      member("header_word", &AnimationHook::header_word),
      member("payload", &AnimationHook::payload),
  };
};

template <>
struct Fields<PlacementType> {
  static constexpr std::string_view name = "PlacementType";
  static constexpr auto list =
      std::tuple{member("frames", &PlacementType::frames), member("hooks", &PlacementType::hooks)};
};

template <>
struct Fields<CylSphere> {
  static constexpr std::string_view name = "CylSphere";
  static constexpr auto list =
      std::tuple{member("origin", &CylSphere::origin), member("radius", &CylSphere::radius),
                 member("height", &CylSphere::height)};
};

template <>
struct Fields<LightInfo> {
  static constexpr std::string_view name = "LightInfo";
  static constexpr auto list = std::tuple{
      member("viewer_space_location", &LightInfo::viewer_space_location),
      member("color", &LightInfo::color, Shown::Colour),
      member("intensity", &LightInfo::intensity),
      member("falloff", &LightInfo::falloff),
      member("cone_angle", &LightInfo::cone_angle),
  };
};

template <>
struct Fields<SetupModel> {
  static constexpr std::string_view name = SetupModel::kRecordName;
  static constexpr auto list = std::tuple{
      member("id", &SetupModel::id, Shown::Id),
      member("flags", &SetupModel::flags, Shown::Bits),
      derived<SetupModel>("flags_names",
                          [](const SetupModel& setup) {
                            return flag_names(setup.flags, kSetupModelFlagNames);
                          }),
      member("parts", &SetupModel::parts, Shown::Id),
      member("part_values", &SetupModel::part_values),
      member("part_vectors", &SetupModel::part_vectors),
      member("locations_a", &SetupModel::locations_a),
      member("locations_b", &SetupModel::locations_b),
      member("placements", &SetupModel::placements),
      member("cyl_spheres", &SetupModel::cyl_spheres),
      member("spheres", &SetupModel::spheres),
      member("scalars", &SetupModel::scalars),
      member("sphere_a", &SetupModel::sphere_a),
      member("sphere_b", &SetupModel::sphere_b),
      member("lights", &SetupModel::lights),
      member("trailing_values", &SetupModel::trailing_values),
  };
};

}  // namespace vellmar::dat::fields
