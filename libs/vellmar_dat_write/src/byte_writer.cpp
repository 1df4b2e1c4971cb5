/*
 * Adds two composite writes to ByteWriter. One is a variable-length count of one, two or four
 * bytes, with the top bits of the first byte telling which. The other is a list written as that
 * count followed by 32-bit values.
 */
#include "vellmar/dat_write/byte_writer.hpp"

namespace vellmar::dat_write {

ByteWriter& ByteWriter::compressed_u32(std::uint32_t value) {
  if (value < 0x80) return u8(static_cast<std::uint8_t>(value));
  // Two-byte form, example: 300 (0x12C) becomes 0x81 then 0x2C.
  if (value < 0x4000) return u8(static_cast<std::uint8_t>(0x80 | (value >> 8))).u8(value & 0xFF);
  u8(static_cast<std::uint8_t>(0xC0 | ((value >> 24) & 0x3F)));
  u8(static_cast<std::uint8_t>((value >> 16) & 0xFF));
  return u16(static_cast<std::uint16_t>(value & 0xFFFF));
}

ByteWriter& ByteWriter::smart_vec(std::span<const std::uint32_t> values) {
  compressed_u32(static_cast<std::uint32_t>(values.size()));
  for (std::uint32_t v : values) u32(v);
  return *this;
}

}  // namespace vellmar::dat_write
