#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "files.hpp"
#include "run_process.hpp"
#include "vellmar_dat_program.hpp"

// Reading back the .glb files that vellmar-dat writes, and checking them with the validator.
namespace vellmar::test {

using Json = nlohmann::json;

// A glTF binary file's two chunks. Reading fails the test when the framing is wrong: magic,
// version, total length, chunk types, four-byte padding.
struct Glb {
  Json json;
  Bytes binary;
};
Glb read_glb(const std::filesystem::path& path);

// The values of one accessor, as floats or as unsigned integers (by its component type).
std::vector<float> float_values(const Glb& glb, std::size_t accessor);
std::vector<std::uint32_t> index_values(const Glb& glb, std::size_t accessor);

// The bytes of an image the file embeds.
Bytes image_bytes(const Glb& glb, std::size_t image);

// A PNG file's size and pixels as 8-bit RGBA; a failed test when it does not decode.
struct RgbaPixels {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  Bytes pixels;
  bool operator==(const RgbaPixels&) const = default;
};
RgbaPixels decode_png(const Bytes& png);

// The polygon sides drawn per surface identifier (the material's "did"), every mesh counted as
// often as nodes of the scene place it. A side is a fan with vertices of its own: n corners
// make n vertices and n - 2 triangles, so each fan adds two to vertices minus triangles.
std::map<std::string, std::uint64_t> sides_per_surface(const Glb& glb);

// Runs the Khronos glTF validator on the file; the test fails on any error it reports, and
// when node or the validator cannot be run.
void expect_valid_gltf(const std::filesystem::path& path);

}  // namespace vellmar::test
