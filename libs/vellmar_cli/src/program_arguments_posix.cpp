/*
 * Copies argv's bytes unchanged into the argument list; a negative argc gives an empty list.
 */
#include <algorithm>

#include "vellmar/cli/arguments.hpp"

namespace vellmar::cli {

std::vector<std::string> program_arguments(int argc, const char* const* argv) {
  return std::vector<std::string>(argv, argv + std::max(argc, 0));
}

}  // namespace vellmar::cli
