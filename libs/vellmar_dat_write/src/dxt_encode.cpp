/*
 * Compresses an RGBA8 image into DXT1, DXT3 or DXT5 block data. encode_blocks walks the image in
 * 4x4 blocks row by row, and gather pulls each block's texels with edge clamping. A per-format
 * lambda then writes each block: a colour part from encode_colour_block, preceded in DXT3 and DXT5
 * by an explicit or interpolated alpha part. The colour encoder picks two endpoints, then lets the
 * shared decoder expand them into a palette. Each texel's index is therefore chosen against the
 * colours the decoder will really produce.
 */
#include "vellmar/dat_write/dxt_encode.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "vellmar/dat/file_type/dxt.hpp"

namespace vellmar::dat_write {

namespace {

using Texel = std::array<std::uint8_t, 4>;
using BlockTexels = std::array<Texel, 16>;

// The 16 texels of block (bx, by), repeating the last column or row past the image's edge.
BlockTexels gather(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                   std::uint32_t bx, std::uint32_t by) {
  BlockTexels texels;
  for (std::uint32_t t = 0; t < 16; ++t) {
    // Clamping example: width 5, block column 1, texel column 2 asks for x = 6, which becomes 4,
    // the last column.
    const std::uint32_t x = std::min(4 * bx + t % 4, width - 1);
    const std::uint32_t y = std::min(4 * by + t / 4, height - 1);
    std::memcpy(texels[t].data(), rgba.data() + (std::size_t{y} * width + x) * 4, 4);
  }
  return texels;
}

std::uint16_t to_565(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  // Rounded scaling to 5 bits: 255 gives 31, and 128 gives (3968 + 127) / 255 = 16.
  const std::uint32_t r5 = (r * 31 + 127) / 255;
  const std::uint32_t g6 = (g * 63 + 127) / 255;
  const std::uint32_t b5 = (b * 31 + 127) / 255;
  return static_cast<std::uint16_t>((r5 << 11) | (g6 << 5) | b5);
}

void put_u16(std::uint8_t* p, std::uint16_t v) {
  std::memcpy(p, &v, 2);
}
void put_u32(std::uint8_t* p, std::uint32_t v) {
  std::memcpy(p, &v, 4);
}

// The four palette entries the decoder makes of c0 and c1, read back from a decoded block
// whose first row selects indices 0 to 3.
std::array<Texel, 4> decoded_palette(std::uint16_t c0, std::uint16_t c1, bool dxt1) {
  std::uint8_t block[16] = {};
  // A DXT1 block is the 8-byte colour part alone. The DXT5 layout puts colour after an 8-byte
  // alpha part, left zero here since only RGB is read back.
  std::uint8_t* colour = dxt1 ? block : block + 8;
  put_u16(colour, c0);
  put_u16(colour + 2, c1);
  // Two bits per texel, lowest first: texels 0, 1, 2 and 3 get indices 0, 1, 2 and 3.
  put_u32(colour + 4, 0b11100100);
  std::uint8_t pixels[64];
  if (dxt1) {
    dat::decode_dxt1_block(block, pixels, 16);
  } else {
    dat::decode_dxt5_block(block, pixels, 16);
  }
  std::array<Texel, 4> palette;
  // Only the first row is copied, because its four texels hold palette entries 0 to 3.
  for (int i = 0; i < 4; ++i)
    std::memcpy(palette[i].data(), pixels + 4 * i, 4);
  return palette;
}

// Squared distance over RGB only; alpha is handled separately by the callers.
int colour_distance(const Texel& a, const Texel& b) {
  int sum = 0;
  for (int c = 0; c < 3; ++c)
    sum += (a[c] - b[c]) * (a[c] - b[c]);
  return sum;
}

int nearest_colour(const Texel& texel, const std::array<Texel, 4>& palette, int candidates) {
  int best = 0;
  // Strict less-than keeps the lowest index on ties. A candidates value of 3 keeps index 3 out of
  // the search.
  for (int i = 1; i < candidates; ++i) {
    if (colour_distance(texel, palette[i]) < colour_distance(texel, palette[best])) best = i;
  }
  return best;
}

// Writes the 8-byte colour block. In DXT1 a block with transparent texels uses three-colour
// mode (c0 <= c1) and index 3 for them; every other block uses four-colour mode.
void encode_colour_block(const BlockTexels& texels, bool dxt1, std::uint8_t* out) {
  const auto opaque = [&](const Texel& t) { return !dxt1 || t[3] >= 128; };
  // Endpoints: the two opaque texels farthest apart, so the palette line follows the block's
  // colours whichever way its channels run.
  const Texel* lo = nullptr;
  const Texel* hi = nullptr;
  int widest = -1;
  bool any_transparent = false;
  // Every opaque pair is tried, up to 256 pairs per block. lo and hi end on the first widest pair
  // found.
  for (const Texel& a : texels) {
    if (!opaque(a)) {
      any_transparent = true;
      continue;
    }
    for (const Texel& b : texels) {
      if (opaque(b) && colour_distance(a, b) > widest) {
        widest = colour_distance(a, b);
        lo = &a;
        hi = &b;
      }
    }
  }
  const Texel black = {0, 0, 0, 255};
  // A fully transparent block gets black endpoints; all its indices become 3 below anyway.
  if (lo == nullptr) lo = hi = &black;  // no opaque texel at all
  std::uint16_t c0 = to_565((*hi)[0], (*hi)[1], (*hi)[2]);
  std::uint16_t c1 = to_565((*lo)[0], (*lo)[1], (*lo)[2]);
  if (c0 < c1) std::swap(c0, c1);  // c0 > c1 selects four-colour mode in DXT1
  // Only DXT1 reaches this swap with any_transparent set, since opaque holds for every texel in
  // the other formats.
  if (any_transparent) std::swap(c0, c1);  // c0 <= c1 selects three-colour mode
  const auto palette = decoded_palette(c0, c1, dxt1);
  // Equal endpoints, as in a flat opaque DXT1 block, also decode in three-colour mode, so index 3
  // stays out of the search there too.
  const bool three_colour = dxt1 && c0 <= c1;
  std::uint32_t indices = 0;
  for (std::uint32_t t = 0; t < 16; ++t) {
    // Transparent texels take index 3 directly, which three-colour mode decodes as transparent.
    const int index =
        !opaque(texels[t]) ? 3 : nearest_colour(texels[t], palette, three_colour ? 3 : 4);
    // Texel 0 sits in the lowest two bits, texel 15 in the highest.
    indices |= static_cast<std::uint32_t>(index) << (2 * t);
  }
  put_u16(out, c0);
  put_u16(out + 2, c1);
  put_u32(out + 4, indices);
}

void encode_explicit_alpha(const BlockTexels& texels, std::uint8_t* out) {
  std::uint64_t nibbles = 0;
  for (std::uint32_t t = 0; t < 16; ++t) {
    // Alpha rounded to 4 bits: 128 gives (1920 + 127) / 255 = 8. Nibble t sits at bits 4t.
    const std::uint64_t nibble = (texels[t][3] * 15u + 127) / 255;
    nibbles |= nibble << (4 * t);
  }
  std::memcpy(out, &nibbles, 8);
}

void encode_interpolated_alpha(const BlockTexels& texels, std::uint8_t* out) {
  std::uint32_t a0 = 0, a1 = 255;
  for (const Texel& t : texels) {
    // a0 ends as the block's highest alpha and a1 as its lowest, so a0 >= a1.
    a0 = std::max<std::uint32_t>(a0, t[3]);
    a1 = std::min<std::uint32_t>(a1, t[3]);
  }
  // With a0 > a1 the eight codes interpolate between the two; a0 == a1 needs code 0 only.
  std::array<std::uint32_t, 8> table = {a0, a1};
  for (std::uint32_t k = 2; k < 8; ++k)
    table[k] = ((8 - k) * a0 + (k - 1) * a1) / 7;
  std::uint64_t codes = 0;
  for (std::uint32_t t = 0; t < 16; ++t) {
    std::uint32_t best = 0;
    if (a0 > a1) {
      // The search starts from code 0 (a0) and uses strict less-than, so ties keep the lower code.
      for (std::uint32_t k = 1; k < 8; ++k) {
        const auto distance = [&](std::uint32_t code) {
          return table[code] > texels[t][3] ? table[code] - texels[t][3]
                                            : texels[t][3] - table[code];
        };
        if (distance(k) < distance(best)) best = k;
      }
    }
    codes |= std::uint64_t{best} << (3 * t);
  }
  // Two endpoint bytes, then the 48 bits of 3-bit codes, lowest byte first.
  out[0] = static_cast<std::uint8_t>(a0);
  out[1] = static_cast<std::uint8_t>(a1);
  for (int i = 0; i < 6; ++i)
    out[2 + i] = static_cast<std::uint8_t>(codes >> (8 * i));
}

template <std::size_t BlockSize, class EncodeBlock>
std::vector<std::uint8_t> encode_blocks(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                        std::uint32_t height, EncodeBlock encode_block) {
  // Zero sizes, or fewer than width * height RGBA texels in the input, give an empty result.
  if (width == 0 || height == 0 || rgba.size() / 4 < std::uint64_t{width} * height) return {};
  // Partial edge blocks round up: width 5 needs 2 block columns.
  const std::uint32_t blocks_x = (width + 3) / 4;
  const std::uint32_t blocks_y = (height + 3) / 4;
  std::vector<std::uint8_t> out(std::size_t{blocks_x} * blocks_y * BlockSize);
  std::uint8_t* dst = out.data();
  for (std::uint32_t by = 0; by < blocks_y; ++by) {
    // Blocks are written row by row, each BlockSize bytes after the previous one.
    for (std::uint32_t bx = 0; bx < blocks_x; ++bx, dst += BlockSize) {
      encode_block(gather(rgba, width, height, bx, by), dst);
    }
  }
  return out;
}

}  // namespace

std::vector<std::uint8_t> encode_dxt1(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                      std::uint32_t height) {
  // DXT1 blocks hold 8 bytes of colour only. Texels with alpha below 128 become transparent.
  return encode_blocks<8>(rgba, width, height, [](const BlockTexels& texels, std::uint8_t* out) {
    encode_colour_block(texels, true, out);
  });
}

std::vector<std::uint8_t> encode_dxt3(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                      std::uint32_t height) {
  // DXT3 blocks hold 8 bytes of 4-bit alpha, then the colour part, 16 bytes in all.
  return encode_blocks<16>(rgba, width, height, [](const BlockTexels& texels, std::uint8_t* out) {
    encode_explicit_alpha(texels, out);
    encode_colour_block(texels, false, out + 8);
  });
}

std::vector<std::uint8_t> encode_dxt5(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                      std::uint32_t height) {
  // DXT5 blocks hold 8 bytes of interpolated alpha, then the colour part, 16 bytes in all.
  return encode_blocks<16>(rgba, width, height, [](const BlockTexels& texels, std::uint8_t* out) {
    encode_interpolated_alpha(texels, out);
    encode_colour_block(texels, false, out + 8);
  });
}

}  // namespace vellmar::dat_write
