/*
 * Reads a whole file in binary mode, as text or as bytes. A file that cannot be opened gives an
 * empty result.
 */
#include "files.hpp"

#include <fstream>
#include <sstream>

namespace vellmar::test {

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return std::move(text).str();
}

Bytes read_bytes(const std::filesystem::path& path) {
  const std::string text = read_text(path);
  return Bytes(text.begin(), text.end());
}

}  // namespace vellmar::test
