/*
 * Builds record bytes with ByteWriter, unpacks them with each record type, and checks either the
 * decoded fields or the failure: its kind, its message, its position and its "While parsing field"
 * frames. Truncation tests cut one valid encoding at chosen lengths with prefix, so every byte
 * range is tied to the field it ends in. Surface, SurfaceTexture and Palette failures are
 * ReadError values. Texture wraps its ReadError in DatError::BinRead, and read_error_of unwraps
 * it. The last test encodes records with the dat_write encoders and expects unpack to give them
 * back unchanged.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vellmar/dat/file_type/palette.hpp"
#include "vellmar/dat/file_type/surface.hpp"
#include "vellmar/dat/file_type/surface_texture.hpp"
#include "vellmar/dat/file_type/texture.hpp"
#include "vellmar/dat_write/byte_writer.hpp"
#include "vellmar/dat_write/material_records.hpp"

namespace vellmar::dat {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Frames = std::vector<std::string>;
using dat_write::ByteWriter;

// Frames come innermost first. A cut inside TextureRefs gives the TextureRefs frame first, then
// the Surface field that holds it.
Frames frame_messages(const ReadError& error) {
  Frames messages;
  for (const auto& frame : error.frames())
    messages.push_back(frame.message);
  return messages;
}

Bytes prefix(const Bytes& bytes, std::size_t length) {
  return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
}

// The layout is the type word, then each word of `middle`, then three floats. The tests read these
// back as translucency 0.25, luminosity 0.5 and diffuse 0.75. Textured types take two middle words
// and colour types one, giving 24 or 20 bytes in all.
Bytes surface_bytes(std::uint32_t type, std::vector<std::uint32_t> middle) {
  ByteWriter w;
  w.u32(type);
  for (std::uint32_t v : middle)
    w.u32(v);
  w.f32(0.25f).f32(0.5f).f32(0.75f);
  return w.take();
}

// Every textured type here has bit 0x2 or 0x4 set, and no colour type has either. The extra bits
// in 0x16 and 0x50 do not change the choice.
TEST(SurfaceRecord, TypeBitsChooseTextureOrColour) {
  for (std::uint32_t type : {0x2u, 0x4u, 0x6u, 0x16u}) {
    const auto surface = Surface::unpack(surface_bytes(type, {0x05000001, 0x04000002}));
    ASSERT_TRUE(surface.has_value()) << type;
    ASSERT_TRUE(surface->texture_refs.has_value());
    EXPECT_EQ(surface->texture_refs->orig_texture_id, 0x05000001u);
    EXPECT_EQ(surface->texture_refs->orig_palette_id, 0x04000002u);
    EXPECT_FALSE(surface->color_value.has_value());
    EXPECT_EQ(surface->diffuse, 0.75f);
  }
  for (std::uint32_t type : {0x0u, 0x1u, 0x50u}) {
    const auto surface = Surface::unpack(surface_bytes(type, {0xFF336699}));
    ASSERT_TRUE(surface.has_value()) << type;
    EXPECT_EQ(surface->color_value, 0xFF336699u);
    EXPECT_FALSE(surface->texture_refs.has_value());
    EXPECT_EQ(surface->translucency, 0.25f);
    EXPECT_EQ(surface->luminosity, 0.5f);
  }
}

TEST(SurfaceRecord, ShortDataNamesTheFieldItEndsIn) {
  const Bytes textured = surface_bytes(0x2, {1, 2});
  const Bytes coloured = surface_bytes(0x1, {3});
  const Frames texture_id = {"While parsing field 'orig_texture_id' in TextureRefs",
                             "While parsing field 'texture_refs' in Surface"};
  const Frames palette_id = {"While parsing field 'orig_palette_id' in TextureRefs",
                             "While parsing field 'texture_refs' in Surface"};
  const auto in = [](const char* field) {
    return Frames{std::string("While parsing field '") + field + "' in Surface"};
  };
  struct Case {
    const Bytes* bytes;
    std::size_t first, last;  // every total length in this range
    Frames frames;
  };
  // In the textured record the type is at 0–3, the texture id at 4–7, the palette id at 8–11, and
  // the floats at 12, 16 and 20. The coloured record has one colour word at 4–7, so its floats
  // start four bytes earlier. A length equal to a field's start still counts as ending in that
  // field, because none of its bytes are present.
  const std::vector<Case> cases = {
      {&textured, 0, 3, in("surface_type")}, {&textured, 4, 7, texture_id},
      {&textured, 8, 11, palette_id},        {&textured, 12, 15, in("translucency")},
      {&textured, 16, 19, in("luminosity")}, {&textured, 20, 23, in("diffuse")},
      {&coloured, 4, 7, in("color_value")},  {&coloured, 8, 11, in("translucency")},
      {&coloured, 12, 15, in("luminosity")}, {&coloured, 16, 19, in("diffuse")},
  };
  for (const Case& c : cases) {
    for (std::size_t length = c.first; length <= c.last; ++length) {
      const auto surface = Surface::unpack(prefix(*c.bytes, length));
      ASSERT_FALSE(surface.has_value()) << length;
      EXPECT_EQ(surface.error().message(), "failed to fill whole buffer");
      EXPECT_EQ(frame_messages(surface.error()), c.frames) << length;
    }
  }
  EXPECT_TRUE(Surface::unpack(textured).has_value());
  EXPECT_TRUE(Surface::unpack(coloured).has_value());
}

// The layout is id, unknown_int, one byte, the signed count, then the ids. The single byte puts
// the count at 9–12 and the list at 13, off any four-byte boundary. With no ids the record is 13
// bytes.
Bytes surface_texture_bytes(std::int32_t count, std::vector<std::uint32_t> ids) {
  ByteWriter w;
  w.u32(0x05000010).u32(7).u8(9).i32(count);
  for (std::uint32_t id : ids)
    w.u32(id);
  return w.take();
}

TEST(SurfaceTextureRecord, ReadsTheTextureListUnaligned) {
  const auto st = SurfaceTexture::unpack(surface_texture_bytes(3, {0x06000001, 0x06000002, 9}));
  ASSERT_TRUE(st.has_value());
  EXPECT_EQ(st->id, 0x05000010u);
  EXPECT_EQ(st->unknown_int, 7u);
  EXPECT_EQ(st->unknown_byte, 9u);
  EXPECT_EQ(st->textures, (std::vector<std::uint32_t>{0x06000001, 0x06000002, 9}));

  const auto empty = SurfaceTexture::unpack(surface_texture_bytes(0, {}));
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->textures.empty());
}

TEST(SurfaceTextureRecord, FailuresAndTheirFrames) {
  const Bytes full = surface_texture_bytes(0, {});
  struct Case {
    Bytes bytes;
    std::string frame;
  };
  // The fields sit at id 0–3, unknown_int 4–7 and unknown_byte 8, so lengths 3, 7 and 8 each cut
  // the named field. Lengths 9 and 12 lose all or part of the count at 9–12, and the last case
  // lacks one of three ids. All three of these report textures, since the count belongs to that
  // field.
  const std::vector<Case> cases = {
      {prefix(full, 3), "While parsing field 'id' in SurfaceTexture"},
      {prefix(full, 7), "While parsing field 'unknown_int' in SurfaceTexture"},
      {prefix(full, 8), "While parsing field 'unknown_byte' in SurfaceTexture"},
      {prefix(full, 9), "While parsing field 'textures' in SurfaceTexture"},
      {prefix(full, 12), "While parsing field 'textures' in SurfaceTexture"},
      {surface_texture_bytes(3, {1, 2}), "While parsing field 'textures' in SurfaceTexture"},
  };
  for (const Case& c : cases) {
    const auto st = SurfaceTexture::unpack(c.bytes);
    ASSERT_FALSE(st.has_value()) << c.bytes.size();
    EXPECT_EQ(st.error().kind(), ReadErrorKind::UnexpectedEnd);
    EXPECT_EQ(frame_messages(st.error()), Frames{c.frame});
  }
}

// A count of -2 must be an Assertion at position 9, where the count begins, with the value in the
// message. It must not fail as an end of data.
TEST(SignedCounts, NegativeCountIsAnErrorNotAnAllocation) {
  const auto st = SurfaceTexture::unpack(surface_texture_bytes(-2, {1, 2}));
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().kind(), ReadErrorKind::Assertion);
  EXPECT_EQ(st.error().position(), 9u);
  EXPECT_NE(st.error().message().find("-2"), std::string::npos);
  EXPECT_EQ(frame_messages(st.error()), Frames{"While parsing field 'textures' in SurfaceTexture"});

  const auto palette = Palette::unpack(ByteWriter().u32(1).i32(INT32_MIN).take());
  ASSERT_FALSE(palette.has_value());
  EXPECT_EQ(palette.error().kind(), ReadErrorKind::Assertion);
  EXPECT_EQ(frame_messages(palette.error()), Frames{"While parsing field 'colors' in Palette"});
}

// INT32_MAX colours are promised and only one is present. The read must stop at the end of the
// data with the fixed-field message, the same as any short list.
TEST(SignedCounts, HugeCountFailsAtEndOfData) {
  const auto palette = Palette::unpack(ByteWriter().u32(1).i32(INT32_MAX).u32(5).take());
  ASSERT_FALSE(palette.has_value());
  EXPECT_EQ(palette.error().message(), "failed to fill whole buffer");
}

TEST(PaletteRecord, ReadsColoursInOrder) {
  const auto empty = Palette::unpack(ByteWriter().u32(0x04000001).i32(0).take());
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->id, 0x04000001u);
  EXPECT_TRUE(empty->colors.empty());

  const auto two =
      Palette::unpack(ByteWriter().u32(1).i32(2).u32(0xFF000000).u32(0x80FF0000).take());
  ASSERT_TRUE(two.has_value());
  EXPECT_EQ(two->colors, (std::vector<std::uint32_t>{0xFF000000, 0x80FF0000}));

  const auto short_list = Palette::unpack(ByteWriter().u32(1).i32(2).u32(5).take());
  ASSERT_FALSE(short_list.has_value());
  EXPECT_EQ(frame_messages(short_list.error()), Frames{"While parsing field 'colors' in Palette"});
  const auto no_id = Palette::unpack(Bytes{1, 2});
  ASSERT_FALSE(no_id.has_value());
  EXPECT_EQ(frame_messages(no_id.error()), Frames{"While parsing field 'id' in Palette"});
}

// The fixed part is 24 bytes: id 0–3, a zero word 4–7 (_unknown), width 8–11, height 12–15, format
// 16–19 and the signed data length 20–23. Then come `data_bytes` zero bytes. `length` and
// `data_bytes` are separate so that short and negative lengths can be built.
Bytes texture_bytes(std::uint32_t format, std::int32_t length, std::size_t data_bytes) {
  ByteWriter w;
  w.u32(0x06000001).u32(0).i32(2).i32(2).u32(format).i32(length).zeros(data_bytes);
  return w.take();
}

// Callers must pass a failed result whose error holds DatError::BinRead. For any other
// alternative, get_if yields a null pointer.
const ReadError& read_error_of(const DatResult<Texture>& texture) {
  return texture.error().get_if<DatError::BinRead>()->error;
}

TEST(TextureRecord, PaletteIdOnlyForPalettedFormats) {
  const auto empty = Texture::unpack(texture_bytes(21, 0, 0));
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->source_data.empty());
  EXPECT_FALSE(empty->default_palette_id.has_value());

  // Formats 41 and 101 read a four-byte palette id after the data, and without it the record fails
  // in default_palette_id. Appending 07 00 00 04 gives 0x04000007, the first byte being the least
  // significant.
  for (std::uint32_t format : {41u, 101u}) {
    Bytes bytes = texture_bytes(format, 4, 4);
    const auto cut = Texture::unpack(bytes);
    ASSERT_FALSE(cut.has_value());
    ASSERT_TRUE(cut.error().is<DatError::BinRead>());
    EXPECT_EQ(frame_messages(read_error_of(cut)),
              Frames{"While parsing field 'default_palette_id' in Texture"});
    for (std::uint8_t b : {0x07, 0x00, 0x00, 0x04})
      bytes.push_back(b);
    const auto whole = Texture::unpack(bytes);
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(whole->default_palette_id, 0x04000007u);
  }
  const auto plain = Texture::unpack(texture_bytes(20, 4, 4));
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->source_data.size(), 4u);
  EXPECT_FALSE(plain->default_palette_id.has_value());
}

TEST(TextureRecord, ShortOrNegativeLengths) {
  // Here sixteen data bytes are promised but only ten are present. The data fails with "not enough
  // bytes in reader", not the fixed-field message, under the source_data frame.
  const auto short_data = Texture::unpack(texture_bytes(20, 16, 10));
  ASSERT_FALSE(short_data.has_value());
  EXPECT_EQ(read_error_of(short_data).message(), "not enough bytes in reader");
  EXPECT_EQ(frame_messages(read_error_of(short_data)),
            Frames{"While parsing field 'source_data' in Texture"});

  // A length far beyond the data must fail on the bytes, not on a reservation.
  const auto huge = Texture::unpack(texture_bytes(20, INT32_MAX, 3));
  ASSERT_FALSE(huge.has_value());
  EXPECT_EQ(read_error_of(huge).message(), "not enough bytes in reader");

  // A length of -1 is an Assertion at position 24, just past the length field. Unlike the negative
  // count in SurfaceTexture, it carries no field frame.
  const auto negative = Texture::unpack(texture_bytes(20, -1, 8));
  ASSERT_FALSE(negative.has_value());
  const ReadError& error = read_error_of(negative);
  EXPECT_EQ(error.kind(), ReadErrorKind::Assertion);
  EXPECT_EQ(error.position(), 24u);
  EXPECT_NE(error.message().find("-1"), std::string::npos);
  EXPECT_TRUE(error.frames().empty());
}

TEST(TextureRecord, FixedPartFramesByLength) {
  const Bytes full = texture_bytes(20, 0, 0);
  // Each length is one byte short of the end of the named field, so that field is the one cut.
  const std::vector<std::pair<std::size_t, std::string>> cases = {
      {3, "id"}, {7, "_unknown"}, {11, "width"}, {15, "height"}, {19, "format_raw"}, {23, "length"},
  };
  for (const auto& [length, field] : cases) {
    const auto texture = Texture::unpack(prefix(full, length));
    ASSERT_FALSE(texture.has_value()) << length;
    EXPECT_EQ(read_error_of(texture).message(), "failed to fill whole buffer");
    EXPECT_EQ(frame_messages(read_error_of(texture)),
              Frames{"While parsing field '" + field + "' in Texture"});
  }
}

TEST(MaterialEncoders, RoundTripThroughTheReaders) {
  const Surface textured{.surface_type = 0x14,
                         .texture_refs = TextureRefs{0x05000001, 0x04000002},
                         .translucency = 0.5f,
                         .luminosity = 1.0f,
                         .diffuse = 0.25f};
  const Surface coloured{.surface_type = 0x1, .color_value = 0xFF2040C0u, .diffuse = 1.0f};
  for (const Surface& s : {textured, coloured}) {
    EXPECT_EQ(Surface::unpack(dat_write::encode_surface(s)), s);
  }
  const SurfaceTexture st{.id = 5, .unknown_int = 6, .unknown_byte = 7, .textures = {8, 9}};
  EXPECT_EQ(SurfaceTexture::unpack(dat_write::encode_surface_texture(st)), st);
  const Palette palette{.id = 0x04000001, .colors = {0xFF102030, 0x00000000}};
  EXPECT_EQ(Palette::unpack(dat_write::encode_palette(palette)), palette);

  // Format 41 is a paletted format, so default_palette_id must be present. length is kept equal to
  // the two bytes of source_data.
  Texture texture{.id = 0x06000001, .width = 2, .height = 1, .format_raw = 41};
  texture.source_data = {0, 1};
  texture.length = 2;
  texture.default_palette_id = 0x04000001;
  const auto read = Texture::unpack(dat_write::encode_texture(texture));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(*read, texture);
}

}  // namespace
}  // namespace vellmar::dat
