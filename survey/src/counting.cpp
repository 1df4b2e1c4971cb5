#include "vellmar/survey/counting.hpp"

namespace vellmar::survey {

// Placed objects are walked but not yet counted: graphics objects and setups are not read yet.
void count_polygon_refs_in_setup_or_gfx(const dat::DatDatabase&, std::uint32_t, CountMap&) {}

void count_polygon_refs_in_gfx(const dat::DatDatabase&, std::uint32_t, CountMap&) {}

}  // namespace vellmar::survey
