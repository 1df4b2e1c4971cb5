// The setup model with its part lists, location and placement tables, animation hooks, spheres
// and lights.
#include <cstddef>
#include <cstdint>

#include "fuzz_input.hpp"
#include "vellmar/dat/file_type/setup_model.hpp"
#include "vellmar/dat_write/geometry_records.hpp"

namespace {

using vellmar::fuzz::require;

// Wraps the cursor-based reader as a function of bytes, so the same reader can be passed to
// require_stable_encoding as the unpacker.
vellmar::ReadResult<vellmar::dat::SetupModel> unpack(vellmar::fuzz::ByteSpan bytes) {
  vellmar::ByteCursor cursor(bytes);
  return vellmar::dat::SetupModel::unpack(cursor);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto setup = unpack({data, size});
  if (!setup) return 0;
  for (const auto& [key, placement] : setup->placements) {
    // Every placement must hold exactly one frame per part, whatever its key.
    require(placement.frames.size() == setup->parts.size());
    for (const auto& hook : placement.hooks) {
      // Hook types stay at or below 26, and each payload plus 8 must be a multiple of 4: a 4-byte
      // payload passes (12), a 5-byte one does not.
      require(hook.hook_type <= 26);
      require((8 + hook.payload.size()) % 4 == 0);
    }
  }
  vellmar::fuzz::require_stable_encoding(*setup, vellmar::dat_write::encode_setup_model, unpack);
  return 0;
}
