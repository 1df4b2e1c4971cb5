#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace vellmar::test {

// A PNG file decoded back to 8-bit RGBA with libpng.
struct DecodedPng {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool stored_with_alpha = false;  // the file itself holds an RGBA colour type
  std::vector<std::uint8_t> pixels;
};

std::optional<DecodedPng> read_png(const std::filesystem::path& path);

}  // namespace vellmar::test
