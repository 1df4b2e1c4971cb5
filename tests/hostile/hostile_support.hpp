#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "temp_dir.hpp"

namespace vellmar::hostile {

using Bytes = std::vector<std::uint8_t>;

// An archive image written to a file of its own, removed with the object.
class ArchiveFile {
 public:
  explicit ArchiveFile(const Bytes& bytes) : path_(dir_ / "archive.dat") {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  test::TempDir dir_;
  std::filesystem::path path_;
};

inline Bytes le32(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
          static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

// `length` bytes that do not repeat with a short period.
inline Bytes pattern(std::size_t length, std::uint8_t seed) {
  Bytes bytes(length);
  std::uint32_t state = seed * 2654435761u + 1;
  for (auto& byte : bytes) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<std::uint8_t>(state >> 16);
  }
  return bytes;
}

}  // namespace vellmar::hostile
