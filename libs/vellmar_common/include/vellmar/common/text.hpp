#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vellmar {

// The bytes as UTF-8 text, each invalid sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// A path as text for messages and documents (invalid UTF-8 replaced by U+FFFD).
inline std::string display_path(const std::filesystem::path& path) {
  return lossy_utf8(path.native());
}

}  // namespace vellmar
