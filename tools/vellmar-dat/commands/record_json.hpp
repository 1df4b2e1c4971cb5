#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "app/command.hpp"
#include "vellmar/dat/file_type/env_cell.hpp"
#include "vellmar/dat/file_type/gfx_obj.hpp"
#include "vellmar/dat/file_type/palette.hpp"
#include "vellmar/dat/file_type/setup_model.hpp"
#include "vellmar/dat/file_type/surface.hpp"
#include "vellmar/dat/file_type/surface_texture.hpp"
#include "vellmar/dat/file_type/texture.hpp"
#include "vellmar/dat/landblock.hpp"

// Decoded records as JSON values, every field in stored order, as the record's field list
// (vellmar/dat/record_fields.hpp) names them. Identifiers are "0x" texts, colours "0xAARRGGBB"
// texts, byte arrays lower-case hexadecimal texts; absent optional fields are left out (inside
// a list, such as a setup's trailing values, they are null). Keyed tables are objects in
// ascending key order, keyed in decimal unless the keys are identifiers.
namespace vellmar::dat_tool {

// A float that reads back exactly: the shortest decimal that round-trips to the same float.
// JSON has no NaN or infinity, so those are the texts "NaN", "Infinity" and "-Infinity".
Json float_json(float value);
// "0x" + the value as `digits` upper-case hexadecimal digits.
std::string hex_text(std::uint32_t value, int digits);
std::string bytes_hex(std::span<const std::uint8_t> bytes);

Json surface_json(const dat::Surface& surface);
Json surface_texture_json(const dat::SurfaceTexture& surface_texture);
Json texture_json(const dat::Texture& texture);
Json palette_json(const dat::Palette& palette);
Json landblock_info_json(const dat::LandblockInfo& info);
Json env_cell_json(const dat::EnvCell& cell);
// Polygon sets and BSP trees complete; a tree's nodes nest as its children do.
Json gfx_obj_json(const dat::GfxObj& gfx);
Json setup_model_json(const dat::SetupModel& setup);

// The same value as indented "name: value" lines, for reading on a terminal.
std::string json_as_text(const Json& json);

}  // namespace vellmar::dat_tool
