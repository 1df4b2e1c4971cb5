/*
 * Turns the archive's decoded records (surfaces, textures, palettes, landblock info and
 * environment cells) into JSON objects, and renders any such JSON as indented plain text. Each
 * record function builds its object member by member, calling shared helpers for frames, vectors,
 * identifiers and hex, so every record shows those values the same way. Floats go through
 * float_json, so values that JSON numbers cannot hold still survive. The text form walks the JSON
 * recursively: scalars and flat containers sit on one line after their name, and deeper structure
 * moves two spaces further in.
 */
#include "record_json.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

namespace vellmar::dat_tool {

// Each identifier goes through id_text, so a list of identifiers reads the same as a single
// identifier field elsewhere.
Json ids_json(const std::vector<std::uint32_t>& ids) {
  return list_json(ids, [](std::uint32_t id) { return id_text(id); });
}

namespace {

// Two raw codes both map to "GRAY8", and any unlisted code maps to "unknown", so texture_json also
// writes format_raw to keep those cases apart.
std::string_view texture_format_name(std::uint32_t format) {
  namespace tf = dat::texture_format;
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
      return "GRAY8";
    case tf::kIndex8:
      return "INDEX8";
    case tf::kIndex16:
      return "INDEX16";
    case tf::kRgb8:
      return "RGB8";
    case tf::kGray8Alt:
      return "GRAY8";
    case tf::kDxt1:
      return "DXT1";
    case tf::kDxt3:
      return "DXT3";
    case tf::kDxt5:
      return "DXT5";
    default:
      return "unknown";
  }
}

// Writes the stab's identifier and its placement frame.
Json stab_json(const dat::landblock::Stab& stab) {
  Json out;
  out["id"] = id_text(stab.id);
  out["frame"] = frame_json(stab.frame);
  return out;
}

// The other cell is printed as four hex digits, while the other fields stay plain numbers.
Json portal_internal_json(const dat::landblock::PortalInternal& portal) {
  Json out;
  out["flags"] = portal.flags;
  out["other_cell_id"] = hex_text(portal.other_cell_id, 4);
  out["other_portal_id"] = portal.other_portal_id;
  out["stab_list"] = portal.stab_list;
  return out;
}

// Portals are converted one by one through portal_internal_json.
Json build_info_json(const dat::landblock::BuildInfo& building) {
  Json out;
  out["model_id"] = id_text(building.model_id);
  out["frame"] = frame_json(building.frame);
  out["num_leaves"] = building.num_leaves;
  out["portals"] = list_json(building.portals, portal_internal_json);
  return out;
}

// Copying into a std::map sorts the entries by key, so the output order does not depend on how the
// table iterates. Json::object() makes an empty table print as {} rather than null.
Json restriction_table_json(const dat::landblock::RestrictionTable& table) {
  const std::map<std::uint32_t, std::uint32_t> sorted(table.tables.begin(), table.tables.end());
  Json tables = Json::object();
  for (const auto& [key, value] : sorted)
    tables[id_text(key)] = value;
  Json out;
  out["tables"] = std::move(tables);
  return out;
}

// Same four-digit hex form for the other cell as in portal_internal_json, so links between cells
// read alike in both record kinds.
Json cell_portal_json(const dat::env_cell::CellPortal& portal) {
  Json out;
  out["flags"] = portal.flags;
  out["polygon_id"] = portal.polygon_id;
  out["other_cell_id"] = hex_text(portal.other_cell_id, 4);
  out["other_portal_id"] = portal.other_portal_id;
  return out;
}

// Writes the stab's identifier and its position frame.
Json cell_stab_json(const dat::env_cell::Stab& stab) {
  Json out;
  out["stab_id"] = id_text(stab.stab_id);
  out["position"] = frame_json(stab.position);
  return out;
}

// Text form ------------------------------------------------------------------------------------

bool is_scalar(const Json& json) {
  // Anything that is not an object or array counts as a scalar: null, booleans, numbers and
  // strings.
  return !json.is_structured();
}

// An empty object or array also counts as flat, so it prints inline as {} or [] rather than as a
// bare heading.
bool is_flat(const Json& json) {
  return json.empty() || std::all_of(json.begin(), json.end(), is_scalar);
}

// Strings are printed without quotes. Floats use fmt's shortest form, so 0.5 prints as 0.5.
// Anything else is dumped compactly, with the replace handler so that invalid UTF-8 gives
// replacement characters instead of throwing.
std::string scalar_text(const Json& json) {
  if (json.is_string()) return json.get<std::string>();
  if (json.is_number_float()) return fmt::format("{}", json.get<double>());
  return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// For example, an object {"x":1,"y":2} gives "{x: 1, y: 2}" and an array [1,2] gives "[1, 2]".
// Object keys are written bare.
std::string flat_text(const Json& json) {
  std::string out = json.is_array() ? "[" : "{";
  bool first = true;
  for (auto it = json.begin(); it != json.end(); ++it) {
    if (!first) out += ", ";
    first = false;
    if (json.is_object()) out += it.key() + ": ";
    out += scalar_text(*it);
  }
  return out + (json.is_array() ? "]" : "}");
}

// Forward declaration, because append_member and append_text call each other.
void append_text(const Json& json, int indent, std::string& out);

// Picks one of three layouts: a scalar or a flat container goes on the name's own line, and
// anything deeper gets a "name:" heading with its members indented two more spaces.
void append_member(std::string_view name, const Json& value, int indent, std::string& out) {
  const std::string pad(static_cast<std::size_t>(indent), ' ');
  if (is_scalar(value)) {
    out += fmt::format("{}{}: {}\n", pad, name, scalar_text(value));
  } else if (is_flat(value)) {
    out += fmt::format("{}{}: {}\n", pad, name, flat_text(value));
  } else {
    out += fmt::format("{}{}:\n", pad, name);
    append_text(value, indent + 2, out);
  }
}

// Object members are named by their keys, and array elements by "[i]". For example,
// {"a":{"b":[{"c":1}]}} gives "a:", then "  b:", then "    [0]: {c: 1}". Only a scalar at top
// level reaches the last branch.
void append_text(const Json& json, int indent, std::string& out) {
  if (json.is_object()) {
    for (auto it = json.begin(); it != json.end(); ++it)
      append_member(it.key(), *it, indent, out);
  } else if (json.is_array()) {
    for (std::size_t i = 0; i < json.size(); ++i)
      append_member(fmt::format("[{}]", i), json[i], indent, out);
  } else {
    out += fmt::format("{}{}\n", std::string(static_cast<std::size_t>(indent), ' '),
                       scalar_text(json));
  }
}

}  // namespace

// JSON numbers cannot hold NaN or infinities, so these become strings.
Json float_json(float value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  // The float's shortest decimal, held as the double nearest to it: the writer then prints that
  // same short decimal, and reading it back as a float gives the value again.
  return std::strtod(fmt::format("{}", value).c_str(), nullptr);
}

// The digit count is a minimum width with uppercase digits: hex_text(0x1A, 4) gives "0x001A". A
// wider value is not cut, so hex_text(0x12345, 4) gives "0x12345".
std::string hex_text(std::uint32_t value, int digits) {
  return fmt::format("0x{:0{}X}", value, digits);
}

// Two lowercase digits per byte, high nibble first: {0xAB, 0x01} gives "ab01", and an empty span
// gives "".
std::string bytes_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const std::uint8_t byte : bytes) {
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0xF];
  }
  return out;
}

Json vector3_json(const Vector3& v) {
  Json out;
  out["x"] = float_json(v.x);
  out["y"] = float_json(v.y);
  out["z"] = float_json(v.z);
  return out;
}

Json quaternion_json(const Quaternion& q) {
  Json out;
  out["w"] = float_json(q.w);
  out["x"] = float_json(q.x);
  out["y"] = float_json(q.y);
  out["z"] = float_json(q.z);
  return out;
}

Json plane_json(const Plane& p) {
  Json out;
  out["normal"] = vector3_json(p.normal);
  out["d"] = float_json(p.d);
  return out;
}

Json sphere_json(const Sphere& s) {
  Json out;
  out["center"] = vector3_json(s.center);
  out["radius"] = float_json(s.radius);
  return out;
}

Json frame_json(const dat::Frame& f) {
  Json out;
  out["origin"] = vector3_json(f.origin);
  out["orientation"] = quaternion_json(f.orientation);
  return out;
}

// Optional parts are left out when absent rather than written as null. The colour is always eight
// hex digits.
Json surface_json(const dat::Surface& surface) {
  Json out;
  out["surface_type"] = surface.surface_type;
  if (surface.texture_refs) {
    Json& refs = out["texture_refs"];
    refs["orig_texture_id"] = id_text(surface.texture_refs->orig_texture_id);
    refs["orig_palette_id"] = id_text(surface.texture_refs->orig_palette_id);
  }
  if (surface.color_value) out["color_value"] = hex_text(*surface.color_value, 8);
  out["translucency"] = float_json(surface.translucency);
  out["luminosity"] = float_json(surface.luminosity);
  out["diffuse"] = float_json(surface.diffuse);
  return out;
}

Json surface_texture_json(const dat::SurfaceTexture& surface_texture) {
  Json out;
  out["id"] = id_text(surface_texture.id);
  out["unknown_int"] = surface_texture.unknown_int;
  out["unknown_byte"] = surface_texture.unknown_byte;
  out["textures"] = ids_json(surface_texture.textures);
  return out;
}

// The texel bytes are written as hex, so "source_data" is twice "length" characters when the two
// agree. The default palette is included only when present.
Json texture_json(const dat::Texture& texture) {
  Json out;
  out["id"] = id_text(texture.id);
  out["unknown"] = texture._unknown;
  out["width"] = texture.width;
  out["height"] = texture.height;
  out["format_raw"] = texture.format_raw;
  out["format"] = texture_format_name(texture.format_raw);
  out["length"] = texture.length;
  out["source_data"] = bytes_hex(texture.source_data);
  if (texture.default_palette_id) out["default_palette_id"] = id_text(*texture.default_palette_id);
  return out;
}

// Each colour becomes eight hex digits.
Json palette_json(const dat::Palette& palette) {
  Json out;
  out["id"] = id_text(palette.id);
  out["colors"] = list_json(palette.colors, [](std::uint32_t c) { return hex_text(c, 8); });
  return out;
}

// Restriction tables appear only when the record has them.
Json landblock_info_json(const dat::LandblockInfo& info) {
  Json out;
  out["id"] = id_text(info.id);
  out["num_cells"] = info.num_cells;
  out["objects"] = list_json(info.objects, stab_json);
  out["pack_mask"] = info.pack_mask;
  out["buildings"] = list_json(info.buildings, build_info_json);
  if (info.restriction_tables)
    out["restriction_tables"] = restriction_table_json(*info.restriction_tables);
  return out;
}

// Surface indices are 16-bit and are written as four hex digits. The flag8 value is added only
// when present.
Json env_cell_json(const dat::EnvCell& cell) {
  Json out;
  out["id"] = id_text(cell.id);
  out["flags"] = cell.flags;
  out["header_word"] = cell.header_word;
  out["surfaces"] =
      list_json(cell.surfaces, [](std::uint16_t value) { return hex_text(value, 4); });
  out["word_a"] = cell.word_a;
  out["word_b"] = cell.word_b;
  out["position"] = frame_json(cell.position);
  out["portals"] = list_json(cell.portals, cell_portal_json);
  out["id_list"] = cell.id_list;
  out["stabs"] = list_json(cell.stabs, cell_stab_json);
  if (cell.flag8_value) out["flag8_value"] = *cell.flag8_value;
  return out;
}

// Text output starts at indent 0.
std::string json_as_text(const Json& json) {
  std::string out;
  append_text(json, 0, out);
  return out;
}

}  // namespace vellmar::dat_tool
