// The landblock info record with its buildings, portals and restriction table.
#include <cstddef>
#include <cstdint>

#include "fuzz_input.hpp"
#include "vellmar/dat/landblock.hpp"
#include "vellmar/dat_write/cell_records.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using vellmar::dat::LandblockInfo;
  // Any input that fails to unpack must fail with a read error; a failure of any other error kind
  // breaks the check.
  const auto info = LandblockInfo::unpack({data, size});
  if (!info) {
    vellmar::fuzz::require(info.error().is<vellmar::dat::DatError::BinRead>());
    return 0;
  }
  // A record that unpacks is handed to the writer's encoder and to the same unpacker, so its
  // encoding is checked against a second read.
  vellmar::fuzz::require_stable_encoding(*info, vellmar::dat_write::encode_landblock_info,
                                         LandblockInfo::unpack);
  return 0;
}
