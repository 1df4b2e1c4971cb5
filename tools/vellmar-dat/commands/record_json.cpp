/*
 * Turns decoded records into JSON by walking each record's field list at compile time and choosing
 * a conversion for each field value by its type. Nested records recurse, wrappers are unwrapped,
 * variants convert the value they hold, and integers become numbers or "0x" texts according to the
 * field's Shown hint. Byte arrays become hex text, keyed tables and unordered maps become objects,
 * and any other range becomes an array. The second half prints any JSON as indented "name: value"
 * lines: scalars and flat containers stay on one line, and deeper ones nest two spaces further in.
 */
#include "commands/record_json.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <map>
#include <optional>
#include <type_traits>
#include <vector>

#include "vellmar/dat/record_fields.hpp"

namespace vellmar::dat_tool {
namespace {

namespace fields = dat::fields;
using fields::Shown;

using fields::IsByteArray;
using fields::IsKeyedTable;
using fields::IsOptional;
using fields::IsUnorderedMap;
using fields::IsVariant;

template <class T>
Json value_json(const T& value, Shown shown);

// Colour and Bits both pad to eight digits, so 0xFF shown as Colour becomes "0x000000FF". Number
// breaks out of the switch and returns the plain JSON number.
Json number_json(std::uint32_t value, Shown shown) {
  switch (shown) {
    case Shown::Id:
      return did_text(value);
    case Shown::Hex4:
      return hex_text(value, 4);
    case Shown::Colour:
    case Shown::Bits:
      return hex_text(value, 8);
    case Shown::Number:
      break;
  }
  return value;
}

// A keyed table's key as an object member name.
std::string key_text(std::uint32_t key, Shown shown) {
  // Any hint other than Id gives the key in decimal, so key 5 becomes the member name "5".
  return shown == Shown::Id ? did_text(key) : fmt::format("{}", key);
}

template <fields::Described Record>
Json record_json(const Record& record) {
  Json out = Json::object();
  fields::for_each_field<Record>([&](const auto& field) {
    const auto& value = field.of(record);
    using Value = std::remove_cvref_t<decltype(value)>;
    // An empty optional field leaves its member out of the object entirely. Optionals reached any
    // other way, such as inside a list, go through value_json and become null.
    if constexpr (IsOptional<Value>::value) {
      if (!value) return;
      out[std::string(field.name)] = value_json(*value, field.shown);
    } else {
      out[std::string(field.name)] = value_json(value, field.shown);
    }
  });
  return out;
}

// Trees are at most dat::kMaxBspDepth levels deep (the reader refuses deeper ones), which bounds
// the recursion through their nodes.
template <class T>
Json value_json(const T& value, Shown shown) {
  // The branches are tried in order, so a type that matches an earlier trait never reaches a later
  // one. The final branch treats anything left as an iterable range.
  if constexpr (fields::Described<T>) {
    return record_json(value);
  } else if constexpr (fields::Wrapped<T>) {
    return value_json(fields::Wrapper<T>::of(value), shown);
  } else if constexpr (IsVariant<T>::value) {
    return std::visit([shown](const auto& held) { return value_json(held, shown); }, value);
  } else if constexpr (IsOptional<T>::value) {
    return value ? value_json(*value, shown) : Json(nullptr);
  } else if constexpr (std::is_same_v<T, std::string_view>) {
    return std::string(value);
  } else if constexpr (std::is_floating_point_v<T>) {
    return float_json(value);
  } else if constexpr (std::is_integral_v<T>) {
    // Only unsigned integers of 32 bits or fewer follow the hint. Bits gives two digits per byte,
    // so a uint16_t holding 0x12 becomes "0x0012". Signed and wider integers are plain numbers
    // whatever the hint.
    if constexpr (std::is_unsigned_v<T> && sizeof(T) <= sizeof(std::uint32_t)) {
      if (shown == Shown::Bits) return hex_text(value, 2 * sizeof(T));
      return number_json(value, shown);
    } else {
      return value;
    }
  } else if constexpr (IsByteArray<T>::value) {
    return bytes_hex(value);
  } else if constexpr (IsKeyedTable<T>::value) {
    Json out = Json::object();
    for (const auto& [key, item] : value)
      out[key_text(key, shown)] = value_json(item, Shown::Number);
    return out;
  } else if constexpr (IsUnorderedMap<T>::value) {
    // Copying into std::map sorts the entries by key, so the output order does not depend on hash
    // order.
    const std::map sorted(value.begin(), value.end());
    Json out = Json::object();
    for (const auto& [key, item] : sorted)
      out[key_text(key, shown)] = value_json(item, Shown::Number);
    return out;
  } else {
    Json out = Json::array();
    for (const auto& item : value)
      out.push_back(value_json(item, shown));
    return out;
  }
}

// Text form ------------------------------------------------------------------------------------

bool is_scalar(const Json& json) {
  return !json.is_structured();
}

bool is_flat(const Json& json) {
  // An empty container counts as flat, so it prints as "[]" or "{}" on its member's line.
  return json.empty() || std::all_of(json.begin(), json.end(), is_scalar);
}

std::string scalar_text(const Json& json) {
  if (json.is_string()) return json.get<std::string>();
  // Strings are printed raw, without quotes. Other non-float scalars go through dump, which
  // replaces bad UTF-8 instead of throwing.
  if (json.is_number_float()) return fmt::format("{}", json.get<double>());
  return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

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

void append_text(const Json& json, int indent, std::string& out);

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

// A flag word's line carries the names of its set bits, which the next member holds.
std::optional<std::string> flags_line(const Json& object, Json::const_iterator member) {
  const auto next = std::next(member);
  // Applies only when the member is a string and the member right after it in iteration order has
  // the same name plus "_names".
  if (next == object.end() || next.key() != member.key() + "_names" || !member->is_string())
    return std::nullopt;
  std::string names;
  for (const Json& name : *next)
    names += (names.empty() ? "" : " | ") + scalar_text(name);
  // For example, "0x00000005" with names ["A", "C"] gives "0x00000005 (A | C)". With no names,
  // only the value is printed.
  return names.empty() ? scalar_text(*member) : fmt::format("{} ({})", scalar_text(*member), names);
}

void append_text(const Json& json, int indent, std::string& out) {
  if (json.is_object()) {
    for (auto it = json.begin(); it != json.end(); ++it) {
      if (const auto line = flags_line(json, it)) {
        append_member(it.key(), *line, indent, out);
        // flags_line returned a line only because a next member exists, so this step and the
        // loop's own increment together land just past the names member.
        ++it;  // the names are on the flag word's line
        continue;
      }
      append_member(it.key(), *it, indent, out);
    }
  } else if (json.is_array()) {
    for (std::size_t i = 0; i < json.size(); ++i)
      append_member(fmt::format("[{}]", i), json[i], indent, out);
  } else {
    out += fmt::format("{}{}\n", std::string(static_cast<std::size_t>(indent), ' '),
                       scalar_text(json));
  }
}

}  // namespace

Json float_json(float value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  // The float's shortest decimal, held as the double nearest to it: the writer then prints that
  // same short decimal, and reading it back as a float gives the value again.
  return std::strtod(fmt::format("{}", value).c_str(), nullptr);
}

std::string hex_text(std::uint32_t value, int digits) {
  // The width comes from the nested argument: value 0x1A with four digits gives "0x001A". A value
  // wider than the width is not cut.
  return fmt::format("0x{:0{}X}", value, digits);
}

std::string bytes_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const std::uint8_t byte : bytes) {
    // The high nibble goes first, so byte 0x3C becomes "3c".
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0xF];
  }
  return out;
}

Json surface_json(const dat::Surface& surface) {
  return record_json(surface);
}
Json surface_texture_json(const dat::SurfaceTexture& surface_texture) {
  return record_json(surface_texture);
}
Json texture_json(const dat::Texture& texture) {
  return record_json(texture);
}
Json palette_json(const dat::Palette& palette) {
  return record_json(palette);
}
Json landblock_info_json(const dat::LandblockInfo& info) {
  return record_json(info);
}
Json env_cell_json(const dat::EnvCell& cell) {
  return record_json(cell);
}
Json gfx_obj_json(const dat::GfxObj& gfx) {
  return record_json(gfx);
}
Json setup_model_json(const dat::SetupModel& setup) {
  return record_json(setup);
}

std::string json_as_text(const Json& json) {
  std::string out;
  // Starts at indent 0; a top-level scalar becomes a single line.
  append_text(json, 0, out);
  return out;
}

}  // namespace vellmar::dat_tool
