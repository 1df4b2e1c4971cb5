#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "vellmar/dat/file_type/texture.hpp"

namespace vellmar::dat {

// Block-compressed (S3TC) images. Blocks of 4x4 texels are read in rows from byte 0; a block
// that is not wholly present ends decoding and leaves the rest of the image transparent black.
// Texels beyond the right or bottom edge are dropped, but their block is still consumed.

// Largest RGBA buffer the block decoders build: a block image needs no data to be "decoded",
// so its dimensions alone must not be able to demand arbitrary memory.
inline constexpr std::uint64_t kMaxDecodedImageBytes = std::uint64_t{1} << 30;

TextureDecodeResult<std::vector<std::uint8_t>> decompress_dxt1(std::span<const std::uint8_t> data,
                                                               std::uint32_t width,
                                                               std::uint32_t height);
TextureDecodeResult<std::vector<std::uint8_t>> decompress_dxt3(std::span<const std::uint8_t> data,
                                                               std::uint32_t width,
                                                               std::uint32_t height);
TextureDecodeResult<std::vector<std::uint8_t>> decompress_dxt5(std::span<const std::uint8_t> data,
                                                               std::uint32_t width,
                                                               std::uint32_t height);

// The kernels: decode one whole block into four rows of `pitch` bytes from `dst` (4 RGBA texels
// per row). `src` points to 8 (DXT1) or 16 (DXT3, DXT5) bytes.
void decode_dxt1_block(const std::uint8_t* src, std::uint8_t* dst, std::size_t pitch);
void decode_dxt3_block(const std::uint8_t* src, std::uint8_t* dst, std::size_t pitch);
void decode_dxt5_block(const std::uint8_t* src, std::uint8_t* dst, std::size_t pitch);

// 5- and 6-bit colour channels widened to 8 bits the way this format's colours are.
constexpr std::uint8_t expand5(std::uint32_t v) {
  const std::uint32_t s = 255 * v + 16;
  return static_cast<std::uint8_t>((s + (s >> 5)) >> 5);
}
constexpr std::uint8_t expand6(std::uint32_t v) {
  const std::uint32_t s = 255 * v + 32;
  return static_cast<std::uint8_t>((s + (s >> 6)) >> 6);
}

}  // namespace vellmar::dat
