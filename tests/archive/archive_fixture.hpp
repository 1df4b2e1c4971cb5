#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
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

using ReadMethod = dat::DatDatabase::ReadMethod;

// Both ways of reading an archive: every table runs over each, with the same expectations.
inline constexpr std::array<ReadMethod, 2> kReadMethods = {ReadMethod::MemoryMap,
                                                            ReadMethod::PositionedReads};

inline std::string method_name(ReadMethod method) {
  return method == ReadMethod::MemoryMap ? "memory map" : "positioned reads";
}

// Opens an archive file the given way and checks that it is read that way.
inline dat::DatResult<dat::DatDatabase> open_with(const std::filesystem::path& path,
                                                  ReadMethod method) {
  auto db = dat::DatDatabase::open(path, {.read_method = method});
  if (db) {
    EXPECT_EQ(db->is_memory_mapped(), method == ReadMethod::MemoryMap);
  }
  return db;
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
  dat::DatResult<dat::DatDatabase> open(std::span<const std::uint8_t> image,
                                        ReadMethod method = ReadMethod::MemoryMap) {
    return open_with(write(image), method);
  }
  // The image opened once each way, in the order of kReadMethods.
  std::vector<dat::DatResult<dat::DatDatabase>> open_both(std::span<const std::uint8_t> image) {
    const auto path = write(image);
    std::vector<dat::DatResult<dat::DatDatabase>> opened;
    for (const ReadMethod method : kReadMethods)
      opened.push_back(open_with(path, method));
    return opened;
  }
  const TempDir& dir() const { return dir_; }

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
