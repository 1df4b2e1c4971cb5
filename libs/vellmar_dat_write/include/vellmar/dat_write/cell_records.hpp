#pragma once

#include <cstdint>
#include <vector>

#include "vellmar/dat/file_type/env_cell.hpp"
#include "vellmar/dat/landblock.hpp"
#include "vellmar/dat_write/byte_writer.hpp"

// The stored forms of the cell archive's records: what the readers of landblock infos and
// environment cells read back into equal records.
namespace vellmar::dat_write {

// Counts are the lengths of the lists; the restriction table's pairs go out in ascending key
// order with a bucket size of 0 (the readers drop it).
void write_landblock_info(ByteWriter& out, const dat::LandblockInfo& info);
std::vector<std::uint8_t> encode_landblock_info(const dat::LandblockInfo& info);

// `stabs` goes out only when flags has EnvCell::kHasStabs, `flag8_value` (0 when absent) only
// when flags has EnvCell::kHasFlag8Value, as the reader expects them.
void write_env_cell(ByteWriter& out, const dat::EnvCell& cell);
std::vector<std::uint8_t> encode_env_cell(const dat::EnvCell& cell);

}  // namespace vellmar::dat_write
