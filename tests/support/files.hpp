#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// Reading back the files that the programs and tests write.
namespace vellmar::test {

using Bytes = std::vector<std::uint8_t>;

// The whole file, or nothing when it cannot be read.
std::string read_text(const std::filesystem::path& path);
Bytes read_bytes(const std::filesystem::path& path);

}  // namespace vellmar::test
