/*
 * The processor count from the standard library, never below one, since hardware_concurrency may
 * report zero.
 */
#include <algorithm>
#include <thread>

#include "vellmar/cli/threads.hpp"

namespace vellmar::cli {

unsigned processor_count() {
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace vellmar::cli
