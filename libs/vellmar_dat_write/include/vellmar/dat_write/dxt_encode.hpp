#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vellmar::dat_write {

// A plain block encoder for test and benchmark images: endpoints from the bounding box of each
// 4x4 block's colours, every texel given its nearest palette entry as the decoder expands it.
// Input is RGBA, 4 bytes a pixel, rows in order; partial blocks at the right and bottom edges
// repeat the last column or row. The result is the block data, block row by block row.

// Texels with alpha below 128 become the transparent entry of three-colour blocks.
std::vector<std::uint8_t> encode_dxt1(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                      std::uint32_t height);
// Explicit 4-bit alphas.
std::vector<std::uint8_t> encode_dxt3(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                      std::uint32_t height);
// Interpolated alphas between the block's largest and smallest alpha.
std::vector<std::uint8_t> encode_dxt5(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                      std::uint32_t height);

}  // namespace vellmar::dat_write
