#include "vellmar/survey/category.hpp"

namespace vellmar::survey {

// Surfaces and textures are not decoded yet, so no row gets a category.
std::optional<std::string> classify_did(const dat::DatDatabase&, std::uint32_t) {
  return std::nullopt;
}

}  // namespace vellmar::survey
