// The graphics object with its polygons, vertex table and both BSP trees, and the survey's
// counting over it.
#include <cstddef>
#include <cstdint>

#include "fuzz_input.hpp"
#include "vellmar/dat/file_type/gfx_obj.hpp"
#include "vellmar/dat_write/geometry_records.hpp"
#include "vellmar/survey/counting.hpp"

namespace {

using vellmar::fuzz::require;

vellmar::ReadResult<vellmar::dat::GfxObj> unpack(vellmar::fuzz::ByteSpan bytes) {
  vellmar::ByteCursor cursor(bytes);
  return vellmar::dat::GfxObj::unpack(cursor);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto gfx = unpack({data, size});
  if (!gfx) return 0;
  vellmar::fuzz::require_stable_encoding(*gfx, vellmar::dat_write::encode_gfx_obj, unpack);

  vellmar::survey::CountMap counts;
  vellmar::survey::add_polygon_refs(*gfx, counts);
  std::uint64_t total = 0;
  for (const auto& [surface, count] : counts) {
    require(surface != 0 && count > 0);
    total += count;
  }
  require(total <= 2 * gfx->polygons.size());
  return 0;
}
