/*
 * Gets the running executable's path on Linux by reading the /proc/self/exe link; nothing when the
 * link cannot be read.
 */
#include <system_error>

#include "vellmar/cli/program.hpp"

namespace vellmar::cli {

std::optional<std::filesystem::path> program_file() {
  std::error_code error;
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return program;
}

}  // namespace vellmar::cli
