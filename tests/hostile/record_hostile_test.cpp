// Records built to hurt their readers: counts that the data cannot back, negative counts, trees
// nested far deeper than any real one, unsupported hook types, absurd image sizes. Each ends in
// a clean read error (or the result the format rules give), never a crash or a huge buffer.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "hostile_records.hpp"
#include "vellmar/dat/file_type/env_cell.hpp"
#include "vellmar/dat/file_type/gfx_obj.hpp"
#include "vellmar/dat/file_type/palette.hpp"
#include "vellmar/dat/file_type/setup_model.hpp"
#include "vellmar/dat/file_type/surface_texture.hpp"
#include "vellmar/dat/file_type/texture.hpp"
#include "vellmar/dat/landblock.hpp"

namespace vellmar::hostile {
namespace {

using dat::DatError;
using dat_write::ByteWriter;

// Gives the ReadError behind a failed result, whether the record's unpack reports a DatError or a
// ReadError directly; it reads result.error(), so each caller checks has_value first.
template <class Result>
const ReadError& read_error_of(const Result& result) {
  // Chosen at compile time: a DatError must carry its read failure in the BinRead alternative, and
  // any other error type is taken as it is.
  if constexpr (std::is_same_v<std::decay_t<decltype(result.error())>, DatError>) {
    const auto* bin_read = result.error().template get_if<DatError::BinRead>();
    EXPECT_NE(bin_read, nullptr) << result.error().to_string();
    // A function-local static, so the returned reference outlives this call; reaching it has
    // already failed the test through the EXPECT above.
    static const ReadError none = ReadError::custom(0, "not a read error");
    return bin_read != nullptr ? bin_read->error : none;
  } else {
    return result.error();
  }
}

// For record types whose unpack takes a ByteCursor over the bytes rather than the byte vector
// itself.
template <class Record>
auto unpack_cursor(const Bytes& bytes) {
  ByteCursor cursor(bytes);
  return Record::unpack(cursor);
}

// Each case declares a count far beyond what follows it, so the reader must stop with
// UnexpectedEnd rather than reserving for the count; the landblock case, for example, is 12 bytes:
// id, 0, then a count of 0xFFFFFFFF with nothing after it.
TEST(HostileRecords, HugeUnsignedCountsEndAtTheEndOfTheData) {
  struct Case {
    std::string name;
    std::function<bool(const Bytes&, std::string&)> fails_cleanly;
    Bytes bytes;
  };
  // Generic so one check serves every result type; it fills why with "read succeeded" or the error
  // text, which becomes the failure message.
  const auto end_of_data = [](const auto& result, std::string& why) {
    if (result.has_value()) {
      why = "read succeeded";
      return false;
    }
    const ReadError& error = read_error_of(result);
    why = error.to_string();
    return error.kind() == ReadErrorKind::UnexpectedEnd;
  };
  // Unsigned counts are all ones, the compressed ones are 0x3FFFFFFF, and the signed palette and
  // texture lengths are the largest positive int32.
  const std::vector<Case> cases = {
      {"landblock objects",
       [&](const Bytes& b, std::string& why) {
         return end_of_data(dat::LandblockInfo::unpack(b), why);
       },
       ByteWriter().u32(0xA9B4FFFE).u32(0).u32(0xFFFFFFFF).take()},
      {"env cell static objects",
       [&](const Bytes& b, std::string& why) {
         return end_of_data(unpack_cursor<dat::EnvCell>(b), why);
       },
       env_cell_with_stab_count(0xFFFFFFFF)},
      {"gfx surfaces",
       [&](const Bytes& b, std::string& why) {
         return end_of_data(unpack_cursor<dat::GfxObj>(b), why);
       },
       ByteWriter().u32(0x01000001).u32(0).compressed_u32(0x3FFFFFFF).take()},
      {"gfx vertices",
       [&](const Bytes& b, std::string& why) {
         return end_of_data(unpack_cursor<dat::GfxObj>(b), why);
       },
       ByteWriter().u32(0x01000001).u32(0).u8(0).u32(1).u32(0xFFFFFFFF).take()},
      {"gfx polygons",
       [&](const Bytes& b, std::string& why) {
         return end_of_data(unpack_cursor<dat::GfxObj>(b), why);
       },
       gfx_with_polygon_count(0x3FFFFFFF)},
      {"bsp leaf polygons",
       [&](const Bytes& b, std::string& why) {
         return end_of_data(unpack_cursor<dat::GfxObj>(b), why);
       },
       gfx_with_leaf_polygon_count(0xFFFFFFFF)},
      {"setup parts",
       [&](const Bytes& b, std::string& why) {
         return end_of_data(unpack_cursor<dat::SetupModel>(b), why);
       },
       ByteWriter().u32(0x02000001).u32(3).u32(0xFFFFFFFF).take()},
      {"setup hooks",
       [&](const Bytes& b, std::string& why) {
         return end_of_data(unpack_cursor<dat::SetupModel>(b), why);
       },
       setup_with_hooks(0xFFFFFFFF, {})},
      {"palette colours",
       [&](const Bytes& b, std::string& why) { return end_of_data(dat::Palette::unpack(b), why); },
       ByteWriter().u32(0x04000001).i32(0x7FFFFFFF).u32(0xFF000000).take()},
      {"texture bytes",
       [&](const Bytes& b, std::string& why) { return end_of_data(dat::Texture::unpack(b), why); },
       ByteWriter().u32(0x05000001).u32(0).i32(4).i32(4).u32(21).i32(0x7FFFFFFF).take()},
  };
  // Every case runs even after one fails, each failure naming its case.
  for (const Case& c : cases) {
    std::string why;
    EXPECT_TRUE(c.fails_cleanly(c.bytes, why)) << c.name << ": " << why;
  }
}

// A negative count must be refused as it is read, not widened into a huge unsigned size.
TEST(HostileRecords, NegativeCountsFailBeforeAnythingIsReserved) {
  const auto placements = unpack_cursor<dat::SetupModel>(setup_with_placement_count(-1));
  ASSERT_FALSE(placements.has_value());
  EXPECT_EQ(placements.error().message(),
            "SetupModel 0x0200001A declared negative placement count -1");

  // Id, zero, width, height and format take bytes 0 to 19 and the length bytes 20 to 23, so the
  // expected position 24 is just past the length, with no context frames around it.
  const auto length = dat::Texture::unpack(
      ByteWriter().u32(0x05000001).u32(0).i32(1).i32(1).u32(20).i32(-1).take());
  ASSERT_FALSE(length.has_value());
  EXPECT_EQ(read_error_of(length).kind(), ReadErrorKind::Assertion);
  EXPECT_EQ(read_error_of(length).position(), 24u);
  EXPECT_TRUE(read_error_of(length).frames().empty());

  // INT32_MIN joins -1 because it has no positive counterpart as an int32; the 64 zero bytes could
  // back a small count, so only the sign can make these reads fail.
  for (std::int32_t count : {-1, INT32_MIN}) {
    SCOPED_TRACE(count);
    const Bytes colours = ByteWriter().u32(0x04000001).i32(count).zeros(64).take();
    EXPECT_FALSE(dat::Palette::unpack(colours).has_value());
    const Bytes textures = ByteWriter().u32(0x05000001).u32(0).u8(0).i32(count).zeros(64).take();
    EXPECT_FALSE(dat::SurfaceTexture::unpack(textures).has_value());
    const auto setup = unpack_cursor<dat::SetupModel>(setup_with_placement_count(count));
    EXPECT_FALSE(setup.has_value());
  }
}

// Types 27 and above are refused with the type in eight upper-case hex digits, while 26 with its
// 40 zeroed body bytes still reads.
TEST(HostileRecords, HookTypesAboveTheTableFail) {
  for (std::uint32_t type : {27u, 0x80000000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(type);
    const auto setup = unpack_cursor<dat::SetupModel>(setup_with_hooks(1, {type}));
    ASSERT_FALSE(setup.has_value());
    EXPECT_EQ(setup.error().kind(), ReadErrorKind::Custom);
    EXPECT_EQ(setup.error().message(),
              fmt::format("Unsupported AnimationHook type: 0x{:08X}", type));
  }
  const auto last_supported = unpack_cursor<dat::SetupModel>(setup_with_hooks(1, {26}));
  EXPECT_TRUE(last_supported.has_value()) << last_supported.error().to_string();
}

// Complete data either reads, with its one polygon, or fails for some reason other than running
// out of bytes; UnexpectedEnd would mean the reader lost its place in the layout.
TEST(HostileRecords, DeeplyNestedTreesEndWithoutExhaustingTheStack) {
  // 100,000 single-child nodes, then a leaf. Reading iteratively or stopping at a depth cap are
  // both sound; the process must survive reading and destroying whatever was built.
  for (std::uint32_t tag : {kTagPositiveOnly, kTagNegativeOnly}) {
    // 100,000 tags with 16 zero bytes each, one empty leaf, then 100,000 zero spheres and zero
    // polygon-id counts.
    const Bytes bytes = gfx_with_nested_tree(100'000, tag);
    const auto gfx = unpack_cursor<dat::GfxObj>(bytes);
    if (gfx) {
      EXPECT_EQ(gfx->polygons.size(), 1u);
    } else {
      EXPECT_NE(gfx.error().kind(), ReadErrorKind::UnexpectedEnd) << gfx.error().to_string();
    }
  }
}

// Texture unpack only stores the declared fields, so it has to succeed; the conversion to RGBA8 is
// where every absurd or negative size must fail.
TEST(HostileRecords, AbsurdImageSizesFailWithoutReserving) {
  const std::vector<std::uint32_t> formats = {20, 21,  28,         243,        244,
                                              41, 101, 0x31545844, 0x33545844, 0x35545844};
  const std::vector<std::pair<std::int32_t, std::int32_t>> sizes = {
      {0x7FFFFFFF, 0x7FFFFFFF}, {-1, 1}, {1, -1}, {INT32_MIN, INT32_MIN}, {-1, 0}};
  // Always returns a one-colour palette, so formats 41 and 101, whose bytes carry a palette id,
  // get past the lookup and fail on the size alone.
  const dat::PaletteLookup lookup = [](std::uint32_t) -> std::expected<dat::Palette, std::string> {
    return dat::Palette{.id = 0x04000001, .colors = {0xFF000000}};
  };
  for (std::uint32_t format : formats) {
    for (const auto& [width, height] : sizes) {
      SCOPED_TRACE(fmt::format("format {} size {} x {}", format, width, height));
      // The same 64 zero bytes of data back every format and size.
      const Bytes bytes = texture_bytes(width, height, format, Bytes(64, 0));
      const auto texture = dat::Texture::unpack(bytes);
      ASSERT_TRUE(texture.has_value()) << texture.error().to_string();
      // Only the failure is checked, not its message.
      EXPECT_FALSE(texture->to_rgba8(lookup).has_value());
    }
  }
}

}  // namespace
}  // namespace vellmar::hostile
