// The surface record: a texture reference or a solid colour, never both.
#include <cstddef>
#include <cstdint>

#include "fuzz_input.hpp"
#include "vellmar/dat/file_type/surface.hpp"
#include "vellmar/dat_write/material_records.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using vellmar::fuzz::require;
  const auto surface = vellmar::dat::Surface::unpack({data, size});
  if (!surface) return 0;
  // Textured means bit 0x2 or 0x4 is set: type 0x12 has 0x2 and must carry texture refs, type 0x1
  // has neither and must carry a colour.
  const bool textured = (surface->surface_type & 0x6) != 0;
  require(surface->texture_refs.has_value() == textured);
  require(surface->color_value.has_value() == !textured);
  // A surface that unpacks needs at least 24 bytes of input when textured and 20 when coloured.
  require(size >= (textured ? 24u : 20u));
  vellmar::fuzz::require_stable_encoding(*surface, vellmar::dat_write::encode_surface,
                                         vellmar::dat::Surface::unpack);
  return 0;
}
