#include "vellmar/worldgen/prng.hpp"

namespace vellmar::worldgen {

std::uint32_t Prng::skewed(std::uint32_t lo, std::uint32_t hi) {
  if (hi <= lo) return lo;
  // The cube of a uniform: many small values, a long tail of large ones, no logarithm needed.
  const double u = unit();
  const double shaped = u * u * u;
  return lo + static_cast<std::uint32_t>(shaped * static_cast<double>(hi - lo + 1));
}

}  // namespace vellmar::worldgen
