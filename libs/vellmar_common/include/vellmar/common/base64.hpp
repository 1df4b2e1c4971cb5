#pragma once

#include <cstdint>
#include <ostream>
#include <span>

namespace vellmar {

// `bytes` as base64 with padding (RFC 4648), streamed: a landblock's .glb can be hundreds of
// megabytes, and no library the programs link offers this.
void write_base64(std::ostream& out, std::span<const std::uint8_t> bytes);

}  // namespace vellmar
