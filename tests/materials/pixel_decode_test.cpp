/*
 * Tests conversion of textures to RGBA8 through `Texture::to_rgba8` and the free DXT1/3/5 block
 * decoders. For direct formats it checks the byte order; for paletted formats, how indices are
 * resolved through a palette lookup callback. Failures come back as `TextureDecodeError` values
 * whose kind and order are pinned. Several tests use lookups that count or forbid calls, to show
 * when a palette is fetched relative to the size and length checks. A final test encodes a
 * gradient with the DXT encoders in `dat_write` and checks that decoding lands within a fixed
 * error.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "vellmar/dat/file_type/dxt.hpp"
#include "vellmar/dat/file_type/texture.hpp"
#include "vellmar/dat_write/dxt_encode.hpp"

namespace vellmar::dat {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Kind = TextureDecodeError::Kind;
namespace tf = texture_format;

// `length` is set to the data size, so each test changes only the bytes and not the declared
// length.
Texture make_texture(std::uint32_t format, std::int32_t width, std::int32_t height, Bytes data) {
  Texture t{.width = width, .height = height, .format_raw = format};
  t.length = static_cast<std::int32_t>(data.size());
  t.source_data = std::move(data);
  return t;
}

// A lookup that counts its calls and serves one palette, or fails for any other identifier.
struct CountingLookup {
  // The only identifier this lookup resolves; textures in the tests point their
  // `default_palette_id` at it.
  std::uint32_t palette_id = 0x04000001;
  std::vector<std::uint32_t> colors;
  // Points to a counter owned by the test, which must outlive the lookup; each call increments it,
  // even one that fails.
  int* calls;
  std::expected<Palette, std::string> operator()(std::uint32_t id) const {
    ++*calls;
    // FailuresInTheirOrder expects this exact text to come back unchanged as the error message.
    if (id != palette_id) return std::unexpected("0x04000099: not found");
    return Palette{.id = id, .colors = colors};
  }
};

// Records a test failure if called, so any test passing it also proves that the format never asks
// for a palette.
const PaletteLookup kNoPalette = [](std::uint32_t) -> std::expected<Palette, std::string> {
  ADD_FAILURE() << "palette lookup called for a format without a palette";
  return std::unexpected("unexpected");
};

TEST(PixelFormats, DirectFormatsConvertPixelByPixel) {
  struct Case {
    std::uint32_t format;
    Bytes source;
    Bytes rgba;
  };
  // Three-byte BGR and four-byte BGRA are swapped into RGBA, and formats without alpha get 0xFF.
  // Both grey formats copy their one byte into all three colour channels.
  const std::vector<Case> cases = {
      {tf::kBgr8, {0x10, 0x20, 0x30}, {0x30, 0x20, 0x10, 0xFF}},
      {tf::kRgb8, {0x10, 0x20, 0x30}, {0x10, 0x20, 0x30, 0xFF}},
      {tf::kBgra8, {0x10, 0x20, 0x30, 0x40}, {0x30, 0x20, 0x10, 0x40}},
      {tf::kGray8, {0x7F}, {0x7F, 0x7F, 0x7F, 0xFF}},
      {tf::kGray8Alt, {0x7F}, {0x7F, 0x7F, 0x7F, 0xFF}},
  };
  for (const Case& c : cases) {
    const auto rgba = make_texture(c.format, 1, 1, c.source).to_rgba8(kNoPalette);
    ASSERT_TRUE(rgba.has_value()) << c.format;
    EXPECT_EQ(*rgba, c.rgba) << c.format;
  }
}

TEST(PixelFormats, LengthIsCheckedAgainstThePixelCount) {
  // A 2 by 2 BGR image needs 12 bytes, so 11 must fail as too short and not read past the end.
  const auto short_data = make_texture(tf::kBgr8, 2, 2, Bytes(11, 1)).to_rgba8(kNoPalette);
  ASSERT_FALSE(short_data.has_value());
  EXPECT_EQ(short_data.error().kind, Kind::DataTooShort);

  Bytes enough(12, 1);
  enough.push_back(0xEE);
  // A byte beyond the needed 12 is ignored, not an error.
  const auto extra = make_texture(tf::kBgr8, 2, 2, enough).to_rgba8(kNoPalette);
  ASSERT_TRUE(extra.has_value());
  EXPECT_EQ(*extra, Bytes({1, 1, 1, 255, 1, 1, 1, 255, 1, 1, 1, 255, 1, 1, 1, 255}));

  // Sizes whose byte count would wrap a naive product still fail on the length.
  const auto wide = make_texture(tf::kBgra8, INT32_MAX, INT32_MAX, Bytes(8)).to_rgba8(kNoPalette);
  ASSERT_FALSE(wide.has_value());
  EXPECT_EQ(wide.error().kind, Kind::DataTooShort);
}

TEST(PixelFormats, UndecodableCodesAreRejected) {
  // Every code here is rejected. `known_format` is true only for 0, 23 and 26, which are
  // recognised but not decodable, and the raw code is carried back in the error.
  for (std::uint32_t format : {0u, 23u, 26u, 22u, 0x32545844u, 0xFFFFFFFFu}) {
    const auto rgba = make_texture(format, 1, 1, Bytes(64)).to_rgba8(kNoPalette);
    ASSERT_FALSE(rgba.has_value());
    EXPECT_EQ(rgba.error().kind, Kind::UnsupportedFormat);
    EXPECT_EQ(rgba.error().format, format);
    EXPECT_EQ(rgba.error().known_format, format == 0 || format == 23 || format == 26);
  }
}

TEST(PixelFormats, NegativeDimensionsAreErrors) {
  // Any negative dimension, even with the other one zero, is SizeOverflow for direct, block and
  // paletted formats alike. With `kNoPalette` and no palette id set, this also shows that the size
  // check comes before any palette handling.
  for (auto [w, h] : {std::pair{-1, 1}, {1, -1}, {-4, 0}, {INT32_MIN, INT32_MIN}}) {
    for (std::uint32_t format : {tf::kGray8, tf::kDxt1, tf::kIndex8}) {
      const auto rgba = make_texture(format, w, h, Bytes(16)).to_rgba8(kNoPalette);
      ASSERT_FALSE(rgba.has_value());
      EXPECT_EQ(rgba.error().kind, Kind::SizeOverflow);
    }
  }
}

TEST(PixelFormats, EmptyImagesStillNeedTheirPalette) {
  // A zero-area image gives an empty buffer with no data, for direct and DXT formats, without
  // calling the lookup.
  for (std::uint32_t format : {tf::kBgr8, tf::kBgra8, tf::kGray8, tf::kRgb8, tf::kGray8Alt,
                               tf::kDxt1, tf::kDxt3, tf::kDxt5}) {
    const auto rgba = make_texture(format, 0, 7, {}).to_rgba8(kNoPalette);
    ASSERT_TRUE(rgba.has_value()) << format;
    EXPECT_TRUE(rgba->empty());
  }
  int calls = 0;
  // A paletted image with zero height still fetches its palette exactly once before producing its
  // empty result.
  Texture paletted = make_texture(tf::kIndex8, 5, 0, {});
  paletted.default_palette_id = 0x04000001;
  const auto rgba = paletted.to_rgba8(CountingLookup{.colors = {}, .calls = &calls});
  ASSERT_TRUE(rgba.has_value());
  EXPECT_TRUE(rgba->empty());
  EXPECT_EQ(calls, 1);
}

TEST(PalettedFormats, IndicesSelectConvertedColours) {
  int calls = 0;
  // Palette entries are read as alpha in the top byte, then red, green and blue, and written out
  // as R, G, B, A; e.g. 0x80FF0000 becomes FF 00 00 80.
  const CountingLookup lookup{.colors = {0xFF000000, 0x80FF0000, 0x11223344}, .calls = &calls};
  Texture eight = make_texture(tf::kIndex8, 2, 1, {1, 2});
  eight.default_palette_id = 0x04000001;
  const auto rgba8 = eight.to_rgba8(lookup);
  ASSERT_TRUE(rgba8.has_value());
  EXPECT_EQ(*rgba8, Bytes({0xFF, 0x00, 0x00, 0x80, 0x22, 0x33, 0x44, 0x11}));

  // Sixteen-bit indices are little-endian: bytes 01 00 select entry 1, and 00 00 selects entry 0,
  // the opaque black 0xFF000000.
  Texture sixteen = make_texture(tf::kIndex16, 2, 1, {0x01, 0x00, 0x00, 0x00});
  sixteen.default_palette_id = 0x04000001;
  const auto rgba16 = sixteen.to_rgba8(lookup);
  ASSERT_TRUE(rgba16.has_value());
  EXPECT_EQ(*rgba16, Bytes({0xFF, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0xFF}));
  EXPECT_EQ(calls, 2);  // once per texture
}

TEST(PalettedFormats, FailuresInTheirOrder) {
  int calls = 0;
  const CountingLookup lookup{.colors = {1, 2, 3, 4}, .calls = &calls};

  // With no `default_palette_id`, decoding stops with MissingPalette before the lookup is ever
  // called.
  Texture no_palette = make_texture(tf::kIndex8, 1, 1, {0});
  const auto missing = no_palette.to_rgba8(lookup);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, Kind::MissingPalette);
  EXPECT_EQ(calls, 0);

  Texture unknown = make_texture(tf::kIndex8, 1, 1, {0});
  unknown.default_palette_id = 0x04000099;
  const auto failed = unknown.to_rgba8(lookup);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().kind, Kind::PaletteLookup);
  EXPECT_EQ(failed.error().message, "0x04000099: not found");

  // The lookup runs before the length check.
  calls = 0;
  // A 2 by 1 image of 16-bit indices needs 4 bytes; three are given.
  Texture short_indices = make_texture(tf::kIndex16, 2, 1, {0, 0, 0});
  short_indices.default_palette_id = 0x04000001;
  const auto too_short = short_indices.to_rgba8(lookup);
  ASSERT_FALSE(too_short.has_value());
  EXPECT_EQ(too_short.error().kind, Kind::DataTooShort);
  EXPECT_EQ(calls, 1);

  // The palette has four entries, so index 3 is valid and 4 is the first out of range; the error
  // reports the offending index.
  Texture out_of_range = make_texture(tf::kIndex8, 2, 1, {3, 4});
  out_of_range.default_palette_id = 0x04000001;
  const auto range = out_of_range.to_rgba8(lookup);
  ASSERT_FALSE(range.has_value());
  EXPECT_EQ(range.error().kind, Kind::PaletteIndexOutOfRange);
  EXPECT_EQ(range.error().index, 4u);
}

TEST(BlockDecoding, ChannelExpansionValues) {
  // Exact outputs are pinned, so any change to how expand5 and expand6 scale 5- and 6-bit channels
  // to 8 bits shows up here; the ends always map 0 to 0 and the top code to 255.
  const std::vector<std::pair<std::uint32_t, std::uint8_t>> five = {
      {0, 0}, {3, 25}, {7, 58}, {20, 164}, {25, 205}, {29, 238}, {31, 255}};
  for (auto [v, expected] : five)
    EXPECT_EQ(expand5(v), expected) << v;
  const std::vector<std::pair<std::uint32_t, std::uint8_t>> six = {
      {0, 0}, {11, 45}, {53, 214}, {63, 255}};
  for (auto [v, expected] : six)
    EXPECT_EQ(expand6(v), expected) << v;
}

// One colour block whose first four texels use indices 0 to 3, the rest index 0.
Bytes colour_block(std::uint16_t c0, std::uint16_t c1) {
  // The two RGB565 endpoints are stored little-endian, then 2-bit indices are packed lowest bits
  // first, so 0b11100100 gives texels 0 to 3 indices 0, 1, 2 and 3.
  return {static_cast<std::uint8_t>(c0),
          static_cast<std::uint8_t>(c0 >> 8),
          static_cast<std::uint8_t>(c1),
          static_cast<std::uint8_t>(c1 >> 8),
          0b11100100,
          0,
          0,
          0};
}

// The first 16 bytes are texels 0 to 3, the top row of a 4-wide image.
Bytes first_row(const Bytes& rgba) {
  return Bytes(rgba.begin(), rgba.begin() + 16);
}

TEST(BlockDecoding, Dxt1ModesFollowTheEndpointOrder) {
  // 0xF800 is pure red and 0x001F pure blue. With c0 > c1 there are four colours, and the two
  // blends are the thirds 2·255/3 = 170 and 255/3 = 85.
  const auto four = decompress_dxt1(colour_block(0xF800, 0x001F), 4, 4);
  ASSERT_TRUE(four.has_value());
  EXPECT_EQ(first_row(*four), Bytes({255, 0, 0, 255, 0, 0, 255, 255,  //
                                     170, 0, 85, 255, 85, 0, 170, 255}));
  // With c0 < c1 there are three colours: index 2 is the midpoint, 255/2 truncated to 127, and
  // index 3 is transparent black.
  const auto three = decompress_dxt1(colour_block(0x001F, 0xF800), 4, 4);
  ASSERT_TRUE(three.has_value());
  EXPECT_EQ(first_row(*three), Bytes({0, 0, 255, 255, 255, 0, 0, 255,  //
                                      127, 0, 127, 255, 0, 0, 0, 0}));
  // Equal endpoints are three-colour too.
  const auto equal = decompress_dxt1(colour_block(0x1234, 0x1234), 4, 4);
  ASSERT_TRUE(equal.has_value());
  EXPECT_EQ(Bytes(equal->begin() + 12, equal->begin() + 16), Bytes({0, 0, 0, 0}));
}

TEST(BlockDecoding, Dxt3AlphaNibblesAndFourColourAlways) {
  // The first 8 bytes hold 4-bit alphas, low nibble first, each scaled by 17: 0x10 gives texels 0
  // and 1 alpha 0 and 17, and 0xF5 gives 85 and 255.
  Bytes block = {0x10, 0xF5, 0, 0, 0, 0, 0, 0};
  const Bytes colours = colour_block(0x001F, 0xF800);  // c0 < c1: still four-colour
  block.insert(block.end(), colours.begin(), colours.end());
  const auto rgba = decompress_dxt3(block, 4, 4);
  ASSERT_TRUE(rgba.has_value());
  EXPECT_EQ(first_row(*rgba), Bytes({0, 0, 255, 0, 255, 0, 0, 17,  //
                                     85, 0, 170, 5 * 17, 170, 0, 85, 255}));
}

TEST(BlockDecoding, Dxt5AlphaCodes) {
  struct Case {
    std::uint8_t a0, a1;
    std::array<std::uint8_t, 8> alphas;
  };
  // With a0 > a1, codes 2 to 7 interpolate in sevenths, truncated, e.g. (6·200 + 100)/7 = 185.
  // With a0 ≤ a1 they use fifths, e.g. (4·100 + 200)/5 = 120, and codes 6 and 7 are fixed at 0 and
  // 255.
  const std::vector<Case> cases = {
      {200, 100, {200, 100, 185, 171, 157, 142, 128, 114}},
      {100, 200, {100, 200, 120, 140, 160, 180, 0, 255}},
  };
  for (const Case& c : cases) {
    // Texels 0 to 7 use codes 0 to 7: 3 bits each, little-endian across bytes 2 to 7.
    std::uint64_t codes = 0;
    for (std::uint64_t k = 0; k < 8; ++k)
      codes |= k << (3 * k);
    Bytes block = {c.a0, c.a1};
    // The 48 bits of codes fill bytes 2 to 7 of the block.
    for (int i = 0; i < 6; ++i)
      block.push_back(static_cast<std::uint8_t>(codes >> (8 * i)));
    // A white colour half, so red at texel 0 must still decode to 255 beside the alpha under test.
    const Bytes colours = colour_block(0xFFFF, 0xFFFF);
    block.insert(block.end(), colours.begin(), colours.end());
    const auto rgba = decompress_dxt5(block, 4, 4);
    ASSERT_TRUE(rgba.has_value());
    for (int k = 0; k < 8; ++k)
      EXPECT_EQ((*rgba)[4 * k + 3], c.alphas[k]) << k;
    EXPECT_EQ((*rgba)[0], 255);
  }
}

// Four DXT1 blocks of distinct solid colours (index 0 everywhere).
Bytes four_solid_blocks() {
  Bytes data;
  // Red, green, blue and white as RGB565, laid out as blocks in row-major order.
  for (std::uint16_t c : {0xF800, 0x07E0, 0x001F, 0xFFFF}) {
    const Bytes block = {
        static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8), 0, 0, 0, 0, 0, 0};
    data.insert(data.end(), block.begin(), block.end());
  }
  return data;
}

Bytes pixel(const Bytes& rgba, std::uint32_t width, std::uint32_t x, std::uint32_t y) {
  const auto at = rgba.begin() + 4 * (y * width + x);
  return Bytes(at, at + 4);
}

TEST(BlockDecoding, PartialBlocksAreClippedAndShortDataStops) {
  // A 5 by 5 image needs 2 by 2 blocks. Texels beyond column or row 4 are dropped, so the output
  // is exactly 5·5·4 = 100 bytes, and pixel (4, 4) comes from the fourth block.
  const auto full = decompress_dxt1(four_solid_blocks(), 5, 5);
  ASSERT_TRUE(full.has_value());
  ASSERT_EQ(full->size(), 100u);
  EXPECT_EQ(pixel(*full, 5, 3, 3), Bytes({255, 0, 0, 255}));
  EXPECT_EQ(pixel(*full, 5, 4, 0), Bytes({0, 255, 0, 255}));
  EXPECT_EQ(pixel(*full, 5, 0, 4), Bytes({0, 0, 255, 255}));
  EXPECT_EQ(pixel(*full, 5, 4, 4), Bytes({255, 255, 255, 255}));

  Bytes three_blocks = four_solid_blocks();
  // The fourth block has only 7 of its 8 bytes. Decoding still succeeds, leaving that block's
  // pixels zero.
  three_blocks.resize(24 + 7);  // the fourth block is incomplete
  const auto cut = decompress_dxt1(three_blocks, 5, 5);
  ASSERT_TRUE(cut.has_value());
  EXPECT_EQ(pixel(*cut, 5, 0, 4), Bytes({0, 0, 255, 255}));
  EXPECT_EQ(pixel(*cut, 5, 4, 4), Bytes({0, 0, 0, 0}));

  // No data at all still yields a zero-filled 3·2·4 = 24 byte buffer.
  const auto nothing = decompress_dxt5({}, 3, 2);
  ASSERT_TRUE(nothing.has_value());
  EXPECT_EQ(*nothing, Bytes(24, 0));
}

TEST(BlockDecoding, DimensionsBeyondAnyBufferAreRefused) {
  for (auto decode : {decompress_dxt1, decompress_dxt3, decompress_dxt5}) {
    // A 0xFFFFFFFF square would need far more bytes than fit in a size, so each decoder refuses
    // with SizeOverflow instead of allocating.
    const auto huge = decode(Bytes(16), 0xFFFFFFFF, 0xFFFFFFFF);
    ASSERT_FALSE(huge.has_value());
    EXPECT_EQ(huge.error().kind, Kind::SizeOverflow);
  }
  const auto via_texture =
      make_texture(tf::kDxt5, INT32_MAX, INT32_MAX, Bytes(16)).to_rgba8(kNoPalette);
  ASSERT_FALSE(via_texture.has_value());
  EXPECT_EQ(via_texture.error().kind, Kind::SizeOverflow);
}

// A smooth test image whose colours lie along one line, as block endpoints assume, with an
// alpha channel that varies on its own.
Bytes gradient(std::uint32_t width, std::uint32_t height) {
  Bytes rgba;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      // Red and green both depend on x + y alone, and blue is constant, so every block's colours
      // fall on one line. Alpha depends only on the row.
      const std::uint32_t t = (x + y) * 255 / (width + height);
      rgba.push_back(static_cast<std::uint8_t>(t));
      rgba.push_back(static_cast<std::uint8_t>(255 - t / 2));
      rgba.push_back(128);
      rgba.push_back(static_cast<std::uint8_t>(y * 255 / height));
    }
  }
  return rgba;
}

// The subtraction is done on promoted ints, so differences cannot wrap as bytes; alpha bytes, at
// every fourth index, can be skipped.
int max_channel_error(const Bytes& a, const Bytes& b, bool with_alpha) {
  int worst = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!with_alpha && i % 4 == 3) continue;
    worst = std::max(worst, std::abs(a[i] - b[i]));
  }
  return worst;
}

TEST(BlockEncoding, EncodedBlocksDecodeCloseToTheSource) {
  // The encoders must pad partial edge blocks, and the decoders must clip them back to 13 by 10.
  const std::uint32_t w = 13, h = 10;  // partial blocks on both edges
  const Bytes source = gradient(w, h);
  const auto dxt3 = decompress_dxt3(dat_write::encode_dxt3(source, w, h), w, h);
  const auto dxt5 = decompress_dxt5(dat_write::encode_dxt5(source, w, h), w, h);
  ASSERT_TRUE(dxt3.has_value() && dxt5.has_value());
  EXPECT_LE(max_channel_error(source, *dxt3, true), 16);
  EXPECT_LE(max_channel_error(source, *dxt5, true), 16);

  Bytes opaque = source;
  // DXT1 has no alpha gradient, so alpha is forced opaque before comparing.
  for (std::size_t i = 3; i < opaque.size(); i += 4)
    opaque[i] = 255;
  const auto dxt1 = decompress_dxt1(dat_write::encode_dxt1(opaque, w, h), w, h);
  ASSERT_TRUE(dxt1.has_value());
  EXPECT_LE(max_channel_error(opaque, *dxt1, true), 16);

  Bytes holes = opaque;
  // A block containing a transparent pixel must decode that pixel as transparent black. Byte 7,
  // the alpha of pixel (1, 0) in the same block, must stay opaque.
  holes[3] = 0;  // pixel (0, 0) transparent
  const auto cut_out = decompress_dxt1(dat_write::encode_dxt1(holes, w, h), w, h);
  ASSERT_TRUE(cut_out.has_value());
  EXPECT_EQ(pixel(*cut_out, w, 0, 0), Bytes({0, 0, 0, 0}));
  EXPECT_EQ((*cut_out)[7], 255);
}

}  // namespace
}  // namespace vellmar::dat
