#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "vellmar/dat/surface_image.hpp"

// The textures of one export: each distinct image once, however many surfaces show it, and all
// of them turned into PNG files together at the end, on every core.
namespace vellmar::exports {

class GltfImages {
 public:
  // The index of an image with these pixels, added now or met before; nothing for an image
  // without pixels.
  std::optional<std::size_t> add(dat::RgbaImage image);

  // Every image as a PNG file, in the order of their indices; an image libpng refuses gives
  // nothing. The images' pixels are released.
  std::vector<std::optional<std::vector<std::uint8_t>>> encode_all() &&;

 private:
  std::vector<dat::RgbaImage> images_;
  std::unordered_multimap<std::size_t, std::size_t> by_hash_;  // pixel hash -> image index
};

}  // namespace vellmar::exports
