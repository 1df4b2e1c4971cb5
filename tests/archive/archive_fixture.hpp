#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "temp_dir.hpp"
#include "vellmar/dat/dat_database.hpp"
#include "vellmar/dat_write/archive_builder.hpp"

namespace vellmar::test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes bytes_of(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

// Position-dependent bytes, so a slice from the wrong place shows.
inline Bytes pattern(std::size_t size, std::uint8_t seed = 0) {
  Bytes out(size);
  for (std::size_t i = 0; i < size; ++i) {
    out[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8) + seed);
  }
  return out;
}

inline dat::DatFileEntry entry_at(std::uint32_t id, std::uint32_t offset, std::uint32_t size,
                                  std::uint32_t flags = 0) {
  return dat::DatFileEntry{.bit_flags = flags, .id = id, .offset = offset, .size = size};
}

// Writes archive images into a private directory and opens them.
class ArchiveFiles {
 public:
  std::filesystem::path write(std::span<const std::uint8_t> image) {
    const auto path = dir_ / ("archive" + std::to_string(count_++) + ".dat");
    const auto written = dat_write::write_file(path, image);
    EXPECT_TRUE(written.has_value());
    return path;
  }
  dat::DatResult<dat::DatDatabase> open(std::span<const std::uint8_t> image) {
    return dat::DatDatabase::open(write(image));
  }

 private:
  TempDir dir_;
  int count_ = 0;
};

inline std::vector<std::string> frame_messages(const ReadError& error) {
  std::vector<std::string> messages;
  for (const auto& frame : error.frames())
    messages.push_back(frame.message);
  return messages;
}

}  // namespace vellmar::test
