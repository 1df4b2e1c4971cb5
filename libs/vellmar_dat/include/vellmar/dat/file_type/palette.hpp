#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "vellmar/common/byte_cursor.hpp"

namespace vellmar::dat {

// The colours of a paletted texture, indexed from 0.
struct Palette {
  std::uint32_t id = 0;  // as stored; never checked against the identifier it was fetched by
  std::vector<std::uint32_t> colors{};  // 0xAARRGGBB each

  static constexpr std::string_view kRecordName = "Palette";
  static ReadResult<Palette> unpack(std::span<const std::uint8_t> bytes);
  bool operator==(const Palette&) const = default;
};

}  // namespace vellmar::dat
