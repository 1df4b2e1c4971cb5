// The environment cell record: its surface list, portals, values and static objects.
#include <cstddef>
#include <cstdint>

#include "fuzz_input.hpp"
#include "vellmar/dat/file_type/env_cell.hpp"
#include "vellmar/dat_write/cell_records.hpp"

namespace {

vellmar::ReadResult<vellmar::dat::EnvCell> unpack(vellmar::fuzz::ByteSpan bytes) {
  vellmar::ByteCursor cursor(bytes);
  return vellmar::dat::EnvCell::unpack(cursor);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto cell = unpack({data, size});
  if (!cell) return 0;
  vellmar::fuzz::require_stable_encoding(*cell, vellmar::dat_write::encode_env_cell, unpack);
  return 0;
}
