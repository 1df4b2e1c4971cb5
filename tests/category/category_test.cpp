/*
 * Builds a small portal archive holding one surface for each way a surface lookup can end. Against
 * it, the tests check classify_did's category, surface_image's pixels or failing step and id,
 * traced_surface_image's source ids, and the palette lookup's error texts. The survey program is
 * then run on that archive plus a cell archive whose one env cell lists every surface, and its
 * table and JSON output are checked. portal_builder and expected_categories are shared by both
 * fixtures, so the lookup tests and the program tests check the same table.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "run_process.hpp"
#include "temp_dir.hpp"
#include "vellmar/dat/dat_database.hpp"
#include "vellmar/dat/surface_image.hpp"
#include "vellmar/dat_write/archive_builder.hpp"
#include "vellmar/dat_write/byte_writer.hpp"
#include "vellmar/dat_write/cell_records.hpp"
#include "vellmar/dat_write/dxt_encode.hpp"
#include "vellmar/dat_write/material_records.hpp"
#include "vellmar/survey/category.hpp"

namespace vellmar::survey {
namespace {

using Bytes = std::vector<std::uint8_t>;
namespace tf = dat::texture_format;

// Surfaces of the test portal archive, one per way a lookup can end.
enum SurfaceId : std::uint32_t {
  kSolidBlue = 0x08000001,       // colour 0xFF2040C0 with the water bit
  kSolidBluePlain = 0x08000002,  // the same colour without it
  kDxtRedLava = 0x08000003,      // DXT1 red texture with the lava bit
  kDxtRedPlain = 0x08000004,     // the same texture without it
  kPalettedGreen = 0x08000005,   // 8-bit indices into a green palette
  kMissingPalette = 0x08000006,  // 16-bit indices, palette not in the archive
  kLastOfThree = 0x08000007,     // surface texture lists three; only the last exists
  kEmptyList = 0x08000008,       // surface texture with no textures
  kUnsupported = 0x08000009,     // texture format 23
  kDxt5Sand = 0x0800000A,        // DXT5 texture of a sandy colour
  // Points at surface texture 0x05000077, which is never added.
  kMissingSurfaceTexture = 0x0800000B,
  kBrokenPalette = 0x0800000C,  // palette entry too short to decode
  // Stored as two bytes, too short to read as a surface.
  kUnreadableSurface = 0x0800000D,
  // Never added to the archive.
  kNotInArchive = 0x080000FF,
};

constexpr std::uint32_t kGreenPalette = 0x04000001;
// Named by texture 0x06000003 but never added.
constexpr std::uint32_t kAbsentPalette = 0x04000099;
// Stored with a colour count of 3 but only one colour, so reading it runs out of bytes.
constexpr std::uint32_t kShortPalette = 0x04000002;

// Repeats one RGBA quad for every pixel; for example, 8 × 8 gives 256 bytes. The std::size_t cast
// keeps the product out of 32-bit arithmetic.
Bytes solid_rgba(std::uint32_t width, std::uint32_t height, std::array<std::uint8_t, 4> rgba) {
  Bytes out(std::size_t{width} * height * rgba.size());
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = rgba[i % rgba.size()];
  return out;
}

// Always square; length is taken from the data size, so the two cannot disagree.
dat::Texture texture(std::uint32_t id, std::uint32_t format, std::int32_t size, Bytes data,
                     std::optional<std::uint32_t> palette = std::nullopt) {
  dat::Texture t{.id = id, .width = size, .height = size, .format_raw = format};
  t.length = static_cast<std::int32_t>(data.size());
  t.source_data = std::move(data);
  t.default_palette_id = palette;
  return t;
}

void add_textured(dat_write::ArchiveBuilder& b, std::uint32_t surface_id, std::uint32_t type,
                  std::uint32_t surface_texture_id) {
  b.add(surface_id,
        dat_write::encode_surface(dat::Surface{
            .surface_type = type, .texture_refs = dat::TextureRefs{surface_texture_id, 0}}));
}

void add_surface_texture(dat_write::ArchiveBuilder& b, std::uint32_t id,
                         std::vector<std::uint32_t> textures) {
  b.add(id, dat_write::encode_surface_texture(dat::SurfaceTexture{.id = id, .textures = textures}));
}

void add_texture(dat_write::ArchiveBuilder& b, const dat::Texture& t) {
  b.add(t.id, dat_write::encode_texture(t));
}

dat_write::ArchiveBuilder portal_builder() {
  // Every surface, surface texture, texture and palette goes into one archive with 256-byte
  // blocks.
  dat_write::ArchiveBuilder b(256);
  // The Water and Generic blue surfaces differ only in surface_type, 0x11 against 0x1.
  b.add(kSolidBlue, dat_write::encode_surface({.surface_type = 0x11, .color_value = 0xFF2040C0u}));
  b.add(kSolidBluePlain,
        dat_write::encode_surface({.surface_type = 0x1, .color_value = 0xFF2040C0u}));

  add_texture(b, texture(0x06000001, tf::kDxt1, 8,
                         dat_write::encode_dxt1(solid_rgba(8, 8, {255, 0, 0, 255}), 8, 8)));
  add_surface_texture(b, 0x05000001, {0x06000001});
  add_textured(b, kDxtRedLava, 0x42, 0x05000001);
  add_textured(b, kDxtRedPlain, 0x2, 0x05000001);

  // Index 0 is zero and index 1 is green. The texture's 16 bytes are all 1, so every pixel is
  // 0x28, 0xA0, 0x28, 0xFF.
  b.add(kGreenPalette, dat_write::encode_palette({.id = kGreenPalette, .colors = {0, 0xFF28A028}}));
  add_texture(b, texture(0x06000002, tf::kIndex8, 4, Bytes(16, 1), kGreenPalette));
  add_surface_texture(b, 0x05000002, {0x06000002});
  add_textured(b, kPalettedGreen, 0x2, 0x05000002);

  // A 2 × 2 Index16 texture is 8 bytes. Its palette is absent, so the failure is Decode at the
  // texture's id.
  add_texture(b, texture(0x06000003, tf::kIndex16, 2, Bytes(8, 0), kAbsentPalette));
  add_surface_texture(b, 0x05000003, {0x06000003});
  add_textured(b, kMissingPalette, 0x2, 0x05000003);

  // The BGR texture is given RGBA quads of 220. The expected first pixel is 220, 220, 220, 255, so
  // alpha is set to 255. The list's first two textures are absent, and the lookup goes on to the
  // third.
  add_texture(b, texture(0x06000004, tf::kBgr8, 2, solid_rgba(2, 2, {220, 220, 220, 220})));
  add_surface_texture(b, 0x05000004, {0x06000098, 0x06000099, 0x06000004});
  add_textured(b, kLastOfThree, 0x2, 0x05000004);

  add_surface_texture(b, 0x05000005, {});
  add_textured(b, kEmptyList, 0x2, 0x05000005);

  // A 1 × 1 RGB565 texture of two bytes; its format leads to a Decode failure at 0x06000006.
  add_texture(b, texture(0x06000006, tf::kRgb565, 1, Bytes(2, 0xFF)));
  add_surface_texture(b, 0x05000006, {0x06000006});
  add_textured(b, kUnsupported, 0x2, 0x05000006);

  add_texture(b, texture(0x06000007, tf::kDxt5, 4,
                         dat_write::encode_dxt5(solid_rgba(4, 4, {200, 180, 120, 40}), 4, 4)));
  add_surface_texture(b, 0x05000007, {0x06000007});
  add_textured(b, kDxt5Sand, 0x4, 0x05000007);

  add_textured(b, kMissingSurfaceTexture, 0x2, 0x05000077);

  // The id, a count of 3 and a single colour: 12 bytes, so decoding fails with "failed to fill
  // whole buffer".
  b.add(kShortPalette, dat_write::ByteWriter().u32(kShortPalette).i32(3).u32(1).take());
  add_texture(b, texture(0x06000008, tf::kIndex8, 1, Bytes{0}, kShortPalette));
  add_surface_texture(b, 0x05000008, {0x06000008});
  add_textured(b, kBrokenPalette, 0x2, 0x05000008);

  // Two bytes cannot be read as a surface, so the failure is Read at the surface's own id.
  b.add(kUnreadableSurface, Bytes{1, 2});
  return b;
}

// Expected category of each surface; nothing where the lookup fails.
const std::map<std::uint32_t, std::optional<std::string>>& expected_categories() {
  // A function-local static built once. The ids mapped to nullopt are the same ones that fail in
  // SurfaceImageOrTheStepThatFailed.
  static const std::map<std::uint32_t, std::optional<std::string>> expected = {
      {kSolidBlue, "Water"},
      {kSolidBluePlain, "Generic"},
      {kDxtRedLava, "Lava"},
      {kDxtRedPlain, "Generic"},
      {kPalettedGreen, "Foliage"},
      {kMissingPalette, std::nullopt},
      {kLastOfThree, "Snow"},
      {kEmptyList, std::nullopt},
      {kUnsupported, std::nullopt},
      {kDxt5Sand, "Sand"},
      {kMissingSurfaceTexture, std::nullopt},
      {kBrokenPalette, std::nullopt},
      {kUnreadableSurface, std::nullopt},
      {kNotInArchive, std::nullopt},
  };
  return expected;
}

// Writes and reopens the portal archive for each test, so no test sees another's database.
class CategoryLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(portal_builder().write(dir_ / "portal.dat"));
    auto portal = dat::DatDatabase::open(dir_ / "portal.dat");
    ASSERT_TRUE(portal) << portal.error().to_string();
    portal_.emplace(std::move(*portal));
  }

  test::TempDir dir_;
  std::optional<dat::DatDatabase> portal_;
};

TEST_F(CategoryLookup, EverySurfaceGetsItsCategoryOrNone) {
  for (const auto& [id, category] : expected_categories()) {
    EXPECT_EQ(classify_did(*portal_, id), category) << fmt::format("0x{:08X}", id);
  }
}

// The pixels a surface shows, or the step at which the way to them ended; the category lookup
// takes its pixels from the same way, so it has a category exactly when there is an image.
TEST_F(CategoryLookup, SurfaceImageOrTheStepThatFailed) {
  using Kind = dat::ImageError::Kind;
  struct Image {
    std::uint32_t width;
    std::uint32_t height;
    Bytes first_pixel;
  };
  struct Failure {
    Kind kind;
    std::uint32_t id;
  };
  const std::map<std::uint32_t, std::variant<Image, Failure>> expected = {
      {kSolidBlue, Image{1, 1, {0x20, 0x40, 0xC0, 0xFF}}},
      {kDxtRedLava, Image{8, 8, {255, 0, 0, 255}}},
      {kPalettedGreen, Image{4, 4, {0x28, 0xA0, 0x28, 0xFF}}},
      {kLastOfThree, Image{2, 2, {220, 220, 220, 255}}},
      {kMissingPalette, Failure{Kind::Decode, 0x06000003}},
      {kEmptyList, Failure{Kind::NoTexture, 0x05000005}},
      {kUnsupported, Failure{Kind::Decode, 0x06000006}},
      {kMissingSurfaceTexture, Failure{Kind::Fetch, 0x05000077}},
      {kBrokenPalette, Failure{Kind::Decode, 0x06000008}},
      {kUnreadableSurface, Failure{Kind::Read, kUnreadableSurface}},
      {kNotInArchive, Failure{Kind::Fetch, kNotInArchive}},
  };
  for (const auto& [id, outcome] : expected) {
    SCOPED_TRACE(fmt::format("0x{:08X}", id));
    const auto image = dat::surface_image(*portal_, id);
    // classify_did gives a category exactly when surface_image gives an image, whatever the
    // outcome.
    EXPECT_EQ(image.has_value(), classify_did(*portal_, id).has_value());
    if (const auto* want = std::get_if<Image>(&outcome)) {
      ASSERT_TRUE(image) << image.error().to_string();
      EXPECT_EQ(image->width, want->width);
      EXPECT_EQ(image->height, want->height);
      // Four bytes per pixel, in RGBA order.
      ASSERT_EQ(image->pixels.size(), std::size_t{want->width} * want->height * 4);
      EXPECT_EQ(Bytes(image->pixels.begin(), image->pixels.begin() + 4), want->first_pixel);
    } else {
      const auto& failure = std::get<Failure>(outcome);
      ASSERT_FALSE(image);
      EXPECT_EQ(image.error().kind, failure.kind) << image.error().to_string();
      EXPECT_EQ(image.error().id, failure.id) << image.error().to_string();
      // Every failure's text includes the id where it ended, in 0x%08X form.
      EXPECT_TRUE(image.error().to_string().find(fmt::format("0x{:08X}", failure.id)) !=
                  std::string::npos)
          << image.error().to_string();
    }
  }
}

// The entries behind each surface's pixels, as far as the way went: a page that shows a failed
// surface still names the surface texture and texture where it ended. The traced way gives the
// same image as the plain one.
TEST_F(CategoryLookup, TracedImageNamesTheEntriesOnTheWay) {
  using Source = dat::SurfaceSource;
  // Fields left out keep their defaults. A failed surface still lists what was reached:
  // kMissingPalette has its texture id and format even though decoding failed.
  const std::map<std::uint32_t, Source> expected = {
      {kSolidBlue, {.colour = 0xFF2040C0u}},
      {kDxtRedLava,
       {.surface_texture_id = 0x05000001, .texture_id = 0x06000001, .texture_format = tf::kDxt1}},
      {kPalettedGreen,
       {.surface_texture_id = 0x05000002, .texture_id = 0x06000002, .texture_format = tf::kIndex8}},
      {kMissingPalette,
       {.surface_texture_id = 0x05000003,
        .texture_id = 0x06000003,
        .texture_format = tf::kIndex16}},
      {kLastOfThree,
       {.surface_texture_id = 0x05000004, .texture_id = 0x06000004, .texture_format = tf::kBgr8}},
      {kEmptyList, {.surface_texture_id = 0x05000005}},
      {kUnsupported,
       {.surface_texture_id = 0x05000006, .texture_id = 0x06000006, .texture_format = tf::kRgb565}},
      {kMissingSurfaceTexture, {.surface_texture_id = 0x05000077}},
      {kUnreadableSurface, {}},
      {kNotInArchive, {}},
  };
  for (const auto& [id, source] : expected) {
    SCOPED_TRACE(fmt::format("0x{:08X}", id));
    const dat::TracedSurfaceImage traced = dat::traced_surface_image(*portal_, id);
    EXPECT_EQ(traced.source, source);
    const auto plain = dat::surface_image(*portal_, id);
    ASSERT_EQ(traced.image.has_value(), plain.has_value());
    if (plain) {
      EXPECT_EQ(*traced.image, *plain);
    } else {
      // When both ways fail, the traced error must match the plain one word for word.
      EXPECT_EQ(traced.image.error().to_string(), plain.error().to_string());
    }
  }
}

TEST_F(CategoryLookup, PaletteLookupErrorTexts) {
  const auto lookup = dat::portal_palette_lookup(*portal_);
  const auto found = lookup(kGreenPalette);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->colors.size(), 2u);

  const auto absent = lookup(kAbsentPalette);
  ASSERT_FALSE(absent.has_value());
  // An absent palette gives its id, followed by the archive's NotFound text.
  EXPECT_EQ(absent.error(), "0x04000099: File ID 04000099 not found in provider");

  const auto broken = lookup(kShortPalette);
  ASSERT_FALSE(broken.has_value());
  // A short palette's text names Palette::unpack, the id, then the read error; further causes may
  // follow, hence starts_with.
  EXPECT_TRUE(broken.error().starts_with("Palette::unpack 0x04000002: failed to fill whole buffer"))
      << broken.error();
}

// The table rows of a run, did -> category text.
std::map<std::string, std::string> table_categories(const std::string& out) {
  std::map<std::string, std::string> rows;
  const auto lines = test::lines_of(out);
  // The first two lines are headings. Each row is split on whitespace into rank, did, refs and
  // category, so a category must be a single token such as "(unknown)".
  for (std::size_t i = 2; i < lines.size(); ++i) {
    std::istringstream row(lines[i]);
    std::string rank, did, refs, category;
    row >> rank >> did >> refs >> category;
    rows[did] = category;
  }
  return rows;
}

// Runs the survey program at VELLMAR_TARNWICK_PATH on a fresh portal archive and a cell archive
// holding one landblock info and one env cell.
class SurveyCategories : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(portal_builder().write(dir_ / "portal.dat"));
    dat_write::ArchiveBuilder cell(256);
    dat::LandblockInfo info;
    info.id = 0xA9B4FFFE;
    cell.add(info.id, dat_write::encode_landblock_info(info));
    dat::EnvCell env;
    env.id = 0xA9B40100;
    for (const auto& [id, category] : expected_categories()) {
      // Env cell surfaces are 16-bit, so only the low half of each id is kept; for example,
      // 0x080000FF is stored as 0x00FF.
      env.surfaces.push_back(static_cast<std::uint16_t>(id));
    }
    cell.add(0xA9B40100, dat_write::encode_env_cell(env));
    ASSERT_TRUE(cell.write(dir_ / "cell.dat"));
  }

  test::ProcessResult run(std::vector<std::string> extra) const {
    std::vector<std::string> args = {"--portal-dat", (dir_ / "portal.dat").string(), "--cell-dat",
                                     (dir_ / "cell.dat").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return test::run_process(VELLMAR_TARNWICK_PATH, args);
  }

  test::TempDir dir_;
};

TEST_F(SurveyCategories, TableShowsCategoriesAndUnknown) {
  // With no extra arguments the program prints the table; exit status 0 is required before the
  // rows are read.
  const auto result = run({});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  const auto rows = table_categories(result.out);
  ASSERT_EQ(rows.size(), expected_categories().size()) << result.out;
  for (const auto& [id, category] : expected_categories()) {
    // Surfaces with no category show "(unknown)" in the table.
    EXPECT_EQ(rows.at(fmt::format("0x{:08X}", id)), category.value_or("(unknown)"))
        << fmt::format("0x{:08X}", id);
  }
}

TEST_F(SurveyCategories, JsonLeavesOutMissingCategories) {
  const auto path = dir_ / "out" / "hero.json";
  const auto result = run({"--json", path.string()});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  std::ifstream in(path);
  const auto doc = nlohmann::json::parse(in);
  std::size_t seen = 0;
  for (const auto& row : doc.at("rows")) {
    // Base 16 with std::stoul accepts the leading 0x of the did text.
    const std::uint32_t id = std::stoul(row.at("did").get<std::string>(), nullptr, 16);
    const auto& expected = expected_categories().at(id);
    if (expected) {
      EXPECT_EQ(row.at("category"), *expected);
    } else {
      // A surface with no category leaves the key out rather than writing null.
      EXPECT_FALSE(row.contains("category")) << row.dump();
    }
    ++seen;
  }
  // Every surface must appear as exactly one row.
  EXPECT_EQ(seen, expected_categories().size());
}

}  // namespace
}  // namespace vellmar::survey
