// `png` writes a texture, or the texture a surface shows, as an RGBA PNG file; the files are
// decoded back with libpng and compared pixel by pixel.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli_support.hpp"
#include "material_fixture.hpp"
#include "png_support.hpp"

namespace vellmar::test {
namespace {

using ::testing::HasSubstr;

class PngCommand : public ::testing::Test {
 protected:
  void SetUp() override { dxt1_ = write_material_portal(portal_path()); }

  ProcessResult png(const std::string& id, std::vector<std::string> extra = {}) const {
    std::vector<std::string> args = {"png", portal_path().string(), id, "-o", out_path().string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return run_vellmar_dat(args);
  }

  std::filesystem::path portal_path() const { return dir_ / "portal.dat"; }
  std::filesystem::path out_path() const { return dir_ / "out.png"; }

  TempDir dir_;
  dat::Texture dxt1_;
};

TEST_F(PngCommand, WritesThePixelsTheDecoderGives) {
  const auto dxt1_pixels = dxt1_.to_rgba8({});
  ASSERT_TRUE(dxt1_pixels.has_value());
  struct Case {
    std::string id;
    std::vector<std::string> extra;
    std::uint32_t width;
    std::uint32_t height;
    Bytes pixels;
  };
  const std::vector<Case> cases = {
      {"0x06000001", {}, 2, 3, kBgraAsRgba},
      {"0x06000002", {}, 8, 8, *dxt1_pixels},
      {"0x06000003",
       {},
       2,
       2,
       {0x11, 0x22, 0x33, 0xFF, 0x44, 0x55, 0x66, 0x80, 0x44, 0x55, 0x66, 0x80, 0x11, 0x22, 0x33,
        0xFF}},
      // A solid colour is one pixel of it; red, green, blue from 0xAARRGGBB.
      {"0x08000001", {}, 1, 1, {0x20, 0x40, 0xC0, 0xFF}},
      {"0x08000001", {"--as", "surface"}, 1, 1, {0x20, 0x40, 0xC0, 0xFF}},
      // Only the last texture of the surface texture counts.
      {"0x08000002", {}, 2, 3, kBgraAsRgba},
      // A surface texture is followed to the same texture, by its top byte or when named.
      {"0x05000001", {}, 2, 3, kBgraAsRgba},
      {"0x05000001", {"--as", "surface-texture"}, 2, 3, kBgraAsRgba},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(out_path());
    const ProcessResult result = png(c.id, c.extra);
    ASSERT_EQ(result.exit_status, 0) << c.id << ": " << result.err;
    const auto decoded = read_png(out_path());
    ASSERT_TRUE(decoded.has_value()) << c.id;
    EXPECT_TRUE(decoded->stored_with_alpha) << c.id;
    EXPECT_EQ(decoded->width, c.width) << c.id;
    EXPECT_EQ(decoded->height, c.height) << c.id;
    EXPECT_EQ(decoded->pixels, c.pixels) << c.id;
  }
}

TEST_F(PngCommand, FailuresNameTheStepAndTheDecodingErrorKind) {
  const std::string out = out_path().string();
  struct Case {
    std::string id;
    std::vector<std::string> extra;
    std::string report;
  };
  const std::vector<Case> cases = {
      {"0x06000005",
       {},
       "Error: cannot decode 0x06000005, a 1 x 1 RGB565 texture\n\nCaused by:\n"
       "    unsupported texture format 23\n"},
      {"0x06000004",
       {},
       "Error: cannot decode 0x06000004, a 1 x 1 INDEX8 texture\n\nCaused by:\n"
       "    palette lookup failed: 0x04000099: File ID 04000099 not found in "
       "provider\n"},
      {"0x06000006",
       {},
       "Error: write " + out + "\n\nCaused by:\n    a 0 x 0 image has no pixels\n"},
      {"0x08000003", {}, "Error: 0x05000002 lists no texture\n"},
      {"0x05000002", {}, "Error: 0x05000002 lists no texture\n"},
      // Kinds that show no image say what they are, whether or not the archive holds them,
      // instead of failing to read as a texture.
      {"0x01000001", {}, "Error: 0x01000001 is a graphics object, not a texture or surface\n"},
      {"0x02000007", {}, "Error: 0x02000007 is a setup, not a texture or surface\n"},
      {"0x04000001", {}, "Error: 0x04000001 is a palette, not a texture or surface\n"},
      {"0x0E000001",
       {},
       "Error: 0x0E000001 has top byte 0x0E, which names no texture, surface texture or "
       "surface\n"},
      // Named as a texture, the palette is read as one and fails there.
      {"0x04000001", {"--as", "texture"}, "Error: cannot read 0x04000001 as Texture\n"},
      {"0x08000009",
       {},
       "Error: cannot fetch 0x08000009\n\nCaused by:\n"
       "    File ID 08000009 not found in provider\n"},
      {"0x08000004",
       {},
       "Error: cannot read 0x08000004 as Surface\n\nCaused by:\n"
       "    0: Binary read error: failed to fill whole buffer\n"},
  };
  for (const Case& c : cases) {
    const ProcessResult result = png(c.id, c.extra);
    EXPECT_EQ(result.exit_status, 1) << c.id;
    EXPECT_EQ(result.err.substr(0, c.report.size()), c.report) << c.id;
    EXPECT_FALSE(std::filesystem::exists(out_path())) << c.id;
  }
}

}  // namespace
}  // namespace vellmar::test
