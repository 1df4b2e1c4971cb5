/*
 * Decodes DXT1, DXT3 and DXT5 block-compressed texture data into 4 bytes per pixel. Each public
 * decompress function hands decompress_blocks the block size and the matching per-block kernel.
 * decompress_blocks checks the image size, allocates zero-filled output and walks the blocks row
 * by row. The kernel writes each 4x4 tile straight into the image, or, at the right and bottom
 * edges, into a scratch tile that store_clipped trims. All three kernels share colour_table for
 * the two RGB565 endpoints and their blends, and DXT5 adds alpha_table for its interpolated
 * alphas.
 */
#include "vellmar/dat/file_type/dxt.hpp"

#include <array>
#include <cstring>

namespace vellmar::dat {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Fills a table for every value that fits in Bits bits by calling expand on each one at compile
// time, so widening a channel becomes a single lookup.
template <std::size_t Bits, class Expand>
constexpr std::array<std::uint8_t, (1u << Bits)> expansion_table(Expand expand) {
  std::array<std::uint8_t, (1u << Bits)> table{};
  for (std::uint32_t v = 0; v < table.size(); ++v)
    table[v] = expand(v);
  return table;
}

constexpr auto kExpand5 = expansion_table<5>(expand5);
constexpr auto kExpand6 = expansion_table<6>(expand6);

std::uint16_t load_u16(const std::uint8_t* p) {
  std::uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
std::uint32_t load_u32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
std::uint64_t load_u64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// Red, green, blue bytes in output order with a zero alpha byte, as one native word.
std::uint32_t rgb_word(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return r | (g << 8) | (b << 16);
}

constexpr std::uint32_t kOpaque = 0xFF000000u;

// The four colours of a colour block. Three-colour mode (allowed only in DXT1, when c0 <= c1)
// puts the midpoint at index 2 and transparent black at index 3.
void colour_table(const std::uint8_t* block, bool three_colour_allowed, std::uint32_t* table,
                  std::uint32_t alpha) {
  const std::uint32_t c0 = load_u16(block);
  const std::uint32_t c1 = load_u16(block + 2);
  const std::uint32_t r0 = kExpand5[c0 >> 11], g0 = kExpand6[(c0 >> 5) & 0x3F],
                      b0 = kExpand5[c0 & 0x1F];
  const std::uint32_t r1 = kExpand5[c1 >> 11], g1 = kExpand6[(c1 >> 5) & 0x3F],
                      b1 = kExpand5[c1 & 0x1F];
  table[0] = rgb_word(r0, g0, b0) | alpha;
  table[1] = rgb_word(r1, g1, b1) | alpha;
  // Example: in DXT1, endpoints c0 = 0x0000 and c1 = 0xFFFF satisfy c0 <= c1, so index 2 is their
  // midpoint and index 3 is all zero, alpha included. DXT3 and DXT5 pass false and therefore
  // always get the two one-third blends.
  if (three_colour_allowed && c0 <= c1) {
    table[2] = rgb_word((r0 + r1) / 2, (g0 + g1) / 2, (b0 + b1) / 2) | alpha;
    table[3] = 0;
  } else {
    table[2] = rgb_word((2 * r0 + r1) / 3, (2 * g0 + g1) / 3, (2 * b0 + b1) / 3) | alpha;
    table[3] = rgb_word((r0 + 2 * r1) / 3, (g0 + 2 * g1) / 3, (b0 + 2 * b1) / 3) | alpha;
  }
}

// The eight alphas of a DXT5 block, already in the alpha byte's position.
void alpha_table(std::uint32_t a0, std::uint32_t a1, std::uint32_t* table) {
  table[0] = a0 << 24;
  table[1] = a1 << 24;
  // Both modes are computed and one is selected without a branch: endpoint order is data.
  const bool eight_alphas = a0 > a1;
  for (std::uint32_t k = 2; k < 8; ++k) {
    const std::uint32_t eight = ((8 - k) * a0 + (k - 1) * a1) / 7;
    // Six-alpha mode interpolates only k = 2..5, in fifths, and fixes k = 6 to 0 and k = 7 to 255.
    // For a0 = 10 and a1 = 200, k = 2 gives (4*10 + 200)/5 = 48.
    const std::uint32_t six = k < 6 ? ((6 - k) * a0 + (k - 1) * a1) / 5 : (k == 6 ? 0 : 255);
    table[k] = (eight_alphas ? eight : six) << 24;
  }
}

void store_word(std::uint8_t* dst, std::uint32_t word) {
  std::memcpy(dst, &word, 4);
}

// Copies the part of a decoded 4x4 block (16-byte rows) that lies inside the image.
void store_clipped(const std::uint8_t* block, std::uint8_t* dst, std::size_t pitch,
                   std::uint32_t columns, std::uint32_t rows) {
  for (std::uint32_t y = 0; y < rows; ++y)
    std::memcpy(dst + y * pitch, block + 16 * y, 4 * columns);
}

template <std::size_t BlockSize, class Kernel>
TextureDecodeResult<Bytes> decompress_blocks(std::span<const std::uint8_t> data,
                                             std::uint32_t width, std::uint32_t height,
                                             Kernel kernel) {
  const std::uint64_t pixels = std::uint64_t{width} * height;  // cannot wrap: both below 2^32
  // The limit counts output bytes, four per pixel, so the pixel count is compared against a
  // quarter of it before anything is allocated.
  if (pixels > kMaxDecodedImageBytes / 4) {
    return std::unexpected(TextureDecodeError::of(TextureDecodeError::Kind::SizeOverflow));
  }
  // The vector starts zero-filled, and that is the value any pixel the data never reaches will
  // keep.
  Bytes out(static_cast<std::size_t>(4 * pixels));
  if (pixels == 0) return out;

  const std::size_t pitch = std::size_t{width} * 4;
  // Block counts round up, so a 6-pixel-wide image has 2 block columns and the second one covers
  // only 2 real pixel columns.
  const std::uint32_t blocks_x = (width + 3) / 4;
  const std::uint32_t blocks_y = (height + 3) / 4;
  std::size_t blocks_left = data.size() / BlockSize;
  const std::uint8_t* src = data.data();
  for (std::uint32_t by = 0; by < blocks_y; ++by) {
    std::uint8_t* row = out.data() + std::size_t{by} * 4 * pitch;
    const std::uint32_t rows = std::min<std::uint32_t>(4, height - 4 * by);
    for (std::uint32_t bx = 0; bx < blocks_x; ++bx, src += BlockSize) {
      // Short input is not an error. Once the whole blocks in data run out, the image is returned
      // with its remaining pixels left at zero, and a trailing partial block is ignored.
      if (blocks_left-- == 0) return out;
      std::uint8_t* dst = row + std::size_t{bx} * 16;
      const std::uint32_t columns = std::min<std::uint32_t>(4, width - 4 * bx);
      // Full tiles go straight into the image at the image pitch. Edge tiles are decoded at a
      // 16-byte pitch into a 64-byte scratch tile, and only the part inside the image is copied
      // out.
      if (rows == 4 && columns == 4) {
        kernel(src, dst, pitch);
      } else {
        std::uint8_t block[64];
        kernel(src, block, 16);
        store_clipped(block, dst, pitch, columns, rows);
      }
    }
  }
  return out;
}

}  // namespace

void decode_dxt1_block(const std::uint8_t* src, std::uint8_t* dst, std::size_t pitch) {
  std::uint32_t colours[4];
  colour_table(src, true, colours, kOpaque);
  std::uint32_t indices = load_u32(src + 4);
  // Each tile row uses 8 index bits, two per texel with the leftmost texel in the lowest bits, so
  // shifting by 8 moves to the next row.
  for (int y = 0; y < 4; ++y, dst += pitch, indices >>= 8) {
    store_word(dst, colours[indices & 3]);
    store_word(dst + 4, colours[(indices >> 2) & 3]);
    store_word(dst + 8, colours[(indices >> 4) & 3]);
    store_word(dst + 12, colours[(indices >> 6) & 3]);
  }
}

void decode_dxt3_block(const std::uint8_t* src, std::uint8_t* dst, std::size_t pitch) {
  std::uint32_t colours[4];
  colour_table(src + 8, false, colours, 0);
  std::uint64_t alphas = load_u64(src);  // 4 bits a texel, texel 0 in the low bits
  std::uint32_t indices = load_u32(src + 12);
  for (int y = 0; y < 4; ++y, dst += pitch, indices >>= 8, alphas >>= 16) {
    for (int x = 0; x < 4; ++x) {
      // Multiplying a 4-bit alpha by 17 spreads it over 0..255: 15 becomes 255 and 8 becomes 136.
      const std::uint32_t alpha = static_cast<std::uint32_t>((alphas >> (4 * x)) & 0xF) * 17;
      store_word(dst + 4 * x, colours[(indices >> (2 * x)) & 3] | (alpha << 24));
    }
  }
}

void decode_dxt5_block(const std::uint8_t* src, std::uint8_t* dst, std::size_t pitch) {
  std::uint32_t alphas[8];
  alpha_table(src[0], src[1], alphas);
  std::uint32_t colours[4];
  colour_table(src + 8, false, colours, 0);
  // The shift drops the two endpoint bytes and leaves 48 bits of codes, 12 per tile row.
  std::uint64_t alpha_codes = load_u64(src) >> 16;  // 3 bits a texel, texel 0 in the low bits
  std::uint32_t indices = load_u32(src + 12);
  for (int y = 0; y < 4; ++y, dst += pitch, indices >>= 8, alpha_codes >>= 12) {
    for (int x = 0; x < 4; ++x) {
      store_word(dst + 4 * x,
                 colours[(indices >> (2 * x)) & 3] | alphas[(alpha_codes >> (3 * x)) & 7]);
    }
  }
}

TextureDecodeResult<Bytes> decompress_dxt1(std::span<const std::uint8_t> data, std::uint32_t width,
                                           std::uint32_t height) {
  return decompress_blocks<8>(data, width, height, decode_dxt1_block);
}

TextureDecodeResult<Bytes> decompress_dxt3(std::span<const std::uint8_t> data, std::uint32_t width,
                                           std::uint32_t height) {
  return decompress_blocks<16>(data, width, height, decode_dxt3_block);
}

TextureDecodeResult<Bytes> decompress_dxt5(std::span<const std::uint8_t> data, std::uint32_t width,
                                           std::uint32_t height) {
  return decompress_blocks<16>(data, width, height, decode_dxt5_block);
}

}  // namespace vellmar::dat
