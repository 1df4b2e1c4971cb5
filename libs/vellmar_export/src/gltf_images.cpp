#include "vellmar/export/gltf_images.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

#include "vellmar/export/png_file.hpp"

namespace vellmar::exports {
namespace {

std::size_t pixel_hash(const dat::RgbaImage& image) {
  const std::string_view bytes(reinterpret_cast<const char*>(image.pixels.data()),
                               image.pixels.size());
  return std::hash<std::string_view>{}(bytes) ^ (std::size_t{image.width} << 1);
}

}  // namespace

std::optional<std::size_t> GltfImages::add(dat::RgbaImage image) {
  if (image.width == 0 || image.height == 0) return std::nullopt;
  const std::size_t hash = pixel_hash(image);
  const auto [first, last] = by_hash_.equal_range(hash);
  for (auto it = first; it != last; ++it) {
    if (images_[it->second] == image) return it->second;
  }
  images_.push_back(std::move(image));
  by_hash_.emplace(hash, images_.size() - 1);
  return images_.size() - 1;
}

std::vector<std::optional<std::vector<std::uint8_t>>> GltfImages::encode_all() && {
  std::vector<std::optional<std::vector<std::uint8_t>>> pngs(images_.size());
  // Light compression: a landblock embeds thousands of textures, and each is encoded once.
  std::atomic<std::size_t> next{0};
  // The first exception a worker meets (running out of memory, say) stops the others and is
  // thrown again on this thread: leaving a helper's function it would abort the program.
  std::mutex failure_mutex;
  std::exception_ptr failure;
  const auto encode_some = [&] {
    try {
      for (std::size_t i = next++; i < images_.size(); i = next++) {
        if (auto png = encode_png(images_[i], PngEffort::Fast)) pngs[i] = std::move(*png);
        images_[i] = {};
      }
    } catch (...) {
      next = images_.size();
      const std::lock_guard lock(failure_mutex);
      if (!failure) failure = std::current_exception();
    }
  };
  const std::size_t workers =
      std::min<std::size_t>(std::max(1u, std::thread::hardware_concurrency()), images_.size());
  {
    // This thread is one of the workers; a helper that cannot be started leaves its share to
    // the others.
    std::vector<std::jthread> helpers;
    for (std::size_t i = 1; i < workers; ++i) {
      try {
        helpers.emplace_back(encode_some);
      } catch (const std::system_error&) {
        break;
      }
    }
    encode_some();
  }
  if (failure) std::rethrow_exception(failure);
  images_.clear();
  by_hash_.clear();
  return pngs;
}

}  // namespace vellmar::exports
