/*
 * Shows native path bytes as UTF-8, replacing invalid sequences; builds paths from UTF-8 bytes
 * unchanged.
 */
#include "vellmar/common/text.hpp"

namespace vellmar {

std::string display_path(const std::filesystem::path& path) {
  return lossy_utf8(path.native());
}

std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(std::string(text));
}

}  // namespace vellmar
