// The surface texture record: a signed count of texture identifiers that the data must back.
#include <cstddef>
#include <cstdint>

#include "fuzz_input.hpp"
#include "vellmar/dat/file_type/surface_texture.hpp"
#include "vellmar/dat_write/material_records.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using vellmar::fuzz::require;
  const auto surface_texture = vellmar::dat::SurfaceTexture::unpack({data, size});
  if (!surface_texture) return 0;
  require(13 + surface_texture->textures.size() * 4 <= size);
  vellmar::fuzz::require_stable_encoding(*surface_texture,
                                         vellmar::dat_write::encode_surface_texture,
                                         vellmar::dat::SurfaceTexture::unpack);
  return 0;
}
