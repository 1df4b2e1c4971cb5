// The palette record: a signed count of 32-bit colours that the data must back.
#include <cstddef>
#include <cstdint>

#include "fuzz_input.hpp"
#include "vellmar/dat/file_type/palette.hpp"
#include "vellmar/dat_write/material_records.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using vellmar::fuzz::require;
  const auto palette = vellmar::dat::Palette::unpack({data, size});
  if (!palette) return 0;
  require(8 + palette->colors.size() * 4 <= size);
  vellmar::fuzz::require_stable_encoding(*palette, vellmar::dat_write::encode_palette,
                                         vellmar::dat::Palette::unpack);
  return 0;
}
