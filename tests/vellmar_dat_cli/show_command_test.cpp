// `show` decodes one entry with the library's readers and prints every field.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "cli_support.hpp"
#include "vellmar/dat/file_type/gfx_obj.hpp"
#include "vellmar/dat_write/archive_builder.hpp"
#include "vellmar/dat_write/cell_records.hpp"
#include "vellmar/dat_write/geometry_records.hpp"
#include "vellmar/dat_write/material_records.hpp"

namespace vellmar::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Builds a surface whose floats test how show writes numbers: 0.1 must print in its shortest float
// form, while NaN and negative infinity, which JSON numbers cannot hold, come out as the strings
// "NaN" and "-Infinity".
dat::Surface textured_surface() {
  dat::Surface surface;
  surface.surface_type = 0x2;
  // The zero palette id is still printed at full width, as 0x00000000, in the text form.
  surface.texture_refs = dat::TextureRefs{.orig_texture_id = 0x05000001, .orig_palette_id = 0};
  surface.translucency = 0.1f;
  surface.luminosity = std::numeric_limits<float>::quiet_NaN();
  surface.diffuse = -std::numeric_limits<float>::infinity();
  return surface;
}

// Three polygons are built from side pairs whose second polygon, {1, 0}, is later read back as
// pos_surface 1 and neg_surface 0. The centre holds a repeating fraction and a tiny value, so the
// test can check that neither loses bits on its way through JSON.
dat::GfxObj sample_gfx() {
  const std::vector<dat_write::PolygonSides> sides = {{0, -1}, {1, 0}, {0, -1}};
  dat::GfxObj gfx = dat_write::make_gfx_obj(0x01000010, {0x08000001, 0x08000002}, sides);
  gfx.center = {1.0f / 3.0f, 1e-30f, -2.5f};
  return gfx;
}

// 8 x 4 pixels of 4 bytes: 128 bytes of pixels, more than a byte array shows uncut.
dat::Texture long_texture() {
  // The length of 128 equals width 8 times height 4 times 4 bytes per pixel.
  dat::Texture texture{.id = 0x06000001, .width = 8, .height = 4, .format_raw = 21, .length = 128};
  // i * 7 wraps when cast to a byte (i = 37 gives 259, stored as 3), so the bytes vary across the
  // array and a cut hex string differs from the full one.
  for (int i = 0; i < 128; ++i)
    texture.source_data.push_back(static_cast<std::uint8_t>(i * 7));
  return texture;
}

// Gives two lowercase hex digits per byte with no separators, so {0x0a, 0xff} becomes "0aff",
// matching how show prints byte arrays.
std::string hex_of(const Bytes& bytes) {
  std::string out;
  for (const std::uint8_t byte : bytes)
    out += fmt::format("{:02x}", byte);
  return out;
}

// Each test gets fresh portal and cell archives in its own temporary directory, holding both
// readable records and entries made to fail.
class ShowCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    dat_write::ArchiveBuilder portal;
    portal.add(0x08000001, dat_write::encode_surface(textured_surface()));
    // This entry exists only to make FailuresEndWithTheErrorReport hit a read error partway
    // through a field.
    portal.add(0x08000002, Bytes{0x02, 0, 0, 0, 1, 0});  // ends inside its texture references
    portal.add(0x01000010, dat_write::encode_gfx_obj(sample_gfx()), {.compressed = true});
    // The setup's only part is the graphics object stored just above at 0x01000010.
    dat::SetupModel setup = dat_write::make_setup_model(0x02000001, {0x01000010});
    setup.flags |= 0x100;  // a bit that no reader reads
    portal.add(0x02000001, dat_write::encode_setup_model(setup));
    portal.add(0x04000001, dat_write::encode_palette({.id = 0x04000001, .colors = {0xFF102030}}));
    portal.add(0x06000001, dat_write::encode_texture(long_texture()));
    // ASSERT stops the test at once if the archive cannot be written, rather than letting every
    // show call fail later.
    ASSERT_TRUE(portal.write(portal_path()).has_value());

    dat::LandblockInfo info;
    // The landblock info, the cell and the terrain entry share the high half 0xA9B4 and differ
    // only in the low half, which is all that sets their kinds apart.
    info.id = 0xA9B4FFFE;
    info.objects = {
        {.id = 0x02000001, .frame = {.origin = {1, 2, 3}, .orientation = {1, 0, 0, 0}}}};
    dat::EnvCell cell;
    cell.id = 0xA9B40100;
    // Cell surfaces are 16-bit values; the test expects 0x012A and 0x0001 to be shown as
    // 0x0800012A and 0x08000001.
    cell.surfaces = {0x012A, 0x0001};
    // The flag-word case below expects this flag to print as 0x00000002 with the name HasStabs.
    cell.flags = dat::EnvCell::kHasStabs;
    cell.stabs = {{.stab_id = 0x01000010, .position = {}}};
    dat_write::ArchiveBuilder cells;
    cells.add(0xA9B4FFFE, dat_write::encode_landblock_info(info));
    cells.add(0xA9B40100, dat_write::encode_env_cell(cell));
    cells.add(0xA9B4FFFF, Bytes{1, 2, 3});  // terrain, which no reader reads
    ASSERT_TRUE(cells.write(cell_path()).has_value());
  }

  // Runs show with --json and any extra options, then parses stdout. EXPECT rather than ASSERT
  // lets the test go on after a bad exit status, in which case parsing sees whatever was printed.
  nlohmann::ordered_json show_json(const std::filesystem::path& archive, const std::string& id,
                                   std::vector<std::string> extra = {}) const {
    std::vector<std::string> args = {"show", archive.string(), id, "--json"};
    args.insert(args.end(), extra.begin(), extra.end());
    const ProcessResult result = run_vellmar_dat(args);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    return parse_json(result.out);
  }

  std::filesystem::path portal_path() const { return dir_ / "portal.dat"; }
  std::filesystem::path cell_path() const { return dir_ / "cell.dat"; }

  TempDir dir_;
};

// JSON numbers come back as doubles, so narrowing to float allows exact comparison; this works
// only if show printed the float's shortest form, e.g. "0.1" reads as the double 0.1 and narrows
// to 0.1f.
float as_float(const nlohmann::ordered_json& json) {
  return static_cast<float>(json.get<double>());
}

TEST_F(ShowCommand, SurfaceFloatsReadBackExactly) {
  const auto json = show_json(portal_path(), "0x08000001");
  EXPECT_EQ(json["id"], "0x08000001");
  EXPECT_EQ(json["kind"], "surface");
  const auto& record = json["record"];
  EXPECT_EQ(record["surface_type"], "0x00000002");
  EXPECT_EQ(record["surface_type_names"], (nlohmann::ordered_json{"Textured"}));
  EXPECT_EQ(record["texture_refs"]["orig_texture_id"], "0x05000001");
  EXPECT_FALSE(record.contains("color_value"));
  EXPECT_EQ(as_float(record["translucency"]), 0.1f);
  // Checks the text itself: a float widened to double first would print as 0.10000000149011612,
  // not 0.1.
  EXPECT_EQ(record["translucency"].dump(), "0.1");
  EXPECT_EQ(record["luminosity"], "NaN");
  EXPECT_EQ(record["diffuse"], "-Infinity");

  const ProcessResult text = run_vellmar_dat({"show", portal_path().string(), "0x08000001"});
  ASSERT_EQ(text.exit_status, 0) << text.err;
  EXPECT_EQ(text.out,
            "Surface 0x08000001\nsurface_type: 0x00000002 (Textured)\n"
            "texture_refs: {orig_texture_id: 0x05000001, orig_palette_id: 0x00000000}\n"
            "translucency: 0.1\nluminosity: NaN\ndiffuse: -Infinity\n");
}

TEST_F(ShowCommand, GraphicsObjectShowsEveryPolygonAndBothTrees) {
  const dat::GfxObj gfx = sample_gfx();
  // The identifier is given without the 0x prefix; show accepts it either way.
  const auto json = show_json(portal_path(), "01000010");
  EXPECT_EQ(json["kind"], "gfx");
  const auto& record = json["record"];
  EXPECT_EQ(record["surfaces"], (nlohmann::ordered_json{"0x08000001", "0x08000002"}));
  EXPECT_EQ(record["polygons"].size(), gfx.polygons.size());
  EXPECT_EQ(record["first_polygons"].size(), gfx.first_polygons.size());
  // Polygons form a keyed table, so their JSON keys are decimal strings, not array indices.
  EXPECT_EQ(record["polygons"]["1"]["pos_surface"], 1);
  EXPECT_EQ(record["polygons"]["1"]["neg_surface"], 0);
  EXPECT_EQ(record["vertex_array"]["vertices"].size(), gfx.vertex_array.vertices.size());
  EXPECT_TRUE(record["first_bsp"].contains("node_type"));
  EXPECT_TRUE(record["second_bsp"].contains("node_type"));
  EXPECT_EQ(as_float(record["center"]["x"]), 1.0f / 3.0f);
  EXPECT_EQ(as_float(record["center"]["y"]), 1e-30f);
  // Each vertex is found under the decimal string of its key and compared against the record that
  // was encoded.
  for (const auto& [key, vertex] : gfx.vertex_array.vertices) {
    const auto& shown = record["vertex_array"]["vertices"][std::to_string(key)];
    EXPECT_EQ(as_float(shown["origin"]["x"]), vertex.origin.x);
    EXPECT_EQ(shown["uvs"].size(), vertex.uvs.size());
  }
}

TEST_F(ShowCommand, KindComesFromTheIdentifierOrFromAs) {
  const auto setup = show_json(portal_path(), "0x02000001");
  EXPECT_EQ(setup["kind"], "setup");
  EXPECT_EQ(setup["record"]["parts"], (nlohmann::ordered_json{"0x01000010"}));
  EXPECT_EQ(setup["record"]["trailing_values"].size(), 5u);

  // --as names the kind outright; the next test shows that this top byte alone would also give
  // palette.
  const auto palette = show_json(portal_path(), "0x04000001", {"--as", "palette"});
  EXPECT_EQ(palette["record"]["colors"], (nlohmann::ordered_json{"0xFF102030"}));

  const auto info = show_json(cell_path(), "0xA9B4FFFE");
  EXPECT_EQ(info["kind"], "landblock");
  EXPECT_EQ(info["record"]["objects"][0]["id"], "0x02000001");
  EXPECT_EQ(info["record"]["objects"][0]["frame"]["origin"]["z"], 3.0);

  const auto cell = show_json(cell_path(), "0xA9B40100");
  EXPECT_EQ(cell["kind"], "cell");
  // A cell stores its surfaces as 16-bit numbers; they are shown as the surfaces they name.
  EXPECT_EQ(cell["record"]["surfaces"], (nlohmann::ordered_json{"0x0800012A", "0x08000001"}));
  EXPECT_EQ(cell["record"]["stabs"][0]["stab_id"], "0x01000010");
}

// A flag word is hexadecimal, as wide as it is stored, and the names of its set bits follow it;
// bits without a name show only in the value.
TEST_F(ShowCommand, FlagWordsComeWithTheNamesOfTheirBits) {
  // One flag field in one record: its JSON hex value, its names array, and the line expected in
  // plain text.
  struct Case {
    std::filesystem::path archive;
    std::string id;
    std::string field;
    std::string value;
    nlohmann::ordered_json names;
    std::string line;  // in the text form
  };
  // The setup shows 0x101 with a single name because SetUp added bit 0x100, which has no name. The
  // gfx joins its two names with " | ", and the 16-bit pack_mask prints four digits with no
  // parentheses when no bit is set.
  const std::vector<Case> cases = {
      {cell_path(), "0xA9B40100", "flags", "0x00000002", {"HasStabs"},
       "flags: 0x00000002 (HasStabs)\n"},
      {cell_path(), "0xA9B4FFFE", "pack_mask", "0x0000", nlohmann::ordered_json::array(),
       "pack_mask: 0x0000\n"},
      {portal_path(), "0x01000010", "flags", "0x00000003", {"HasFirstSet", "HasPolygons"},
       "flags: 0x00000003 (HasFirstSet | HasPolygons)\n"},
      {portal_path(), "0x02000001", "flags", "0x00000101", {"HasPartValues"},
       "flags: 0x00000101 (HasPartValues)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const auto record = show_json(c.archive, c.id)["record"];
    EXPECT_EQ(record[c.field], c.value);
    EXPECT_EQ(record[c.field + "_names"], c.names);
    // A summary drops lists, but the names of flag bits are kept.
    EXPECT_EQ(show_json(c.archive, c.id, {"--summary"})["record"][c.field + "_names"], c.names);
    const ProcessResult text = run_vellmar_dat({"show", c.archive.string(), c.id});
    ASSERT_EQ(text.exit_status, 0) << text.err;
    EXPECT_THAT(text.out, HasSubstr("\n" + c.line));
    // In text the names appear only in parentheses after the value, never as a separate _names
    // field.
    EXPECT_THAT(text.out, Not(HasSubstr("_names")));
  }
  const auto polygon = show_json(portal_path(), "0x01000010")["record"]["polygons"]["1"];
  EXPECT_EQ(polygon["flags"].get<std::string>().size(), 4u);  // "0xNN": stored in one byte
}

TEST_F(ShowCommand, TopByteNamesEveryPortalKindAndLongByteArraysAreCut) {
  EXPECT_EQ(show_json(portal_path(), "0x04000001")["kind"], "palette");

  const Bytes pixels = long_texture().source_data;
  const auto cut = show_json(portal_path(), "0x06000001");
  EXPECT_EQ(cut["kind"], "texture");
  // The cut form is the first 64 bytes as 128 hex digits, then an ellipsis and the full length.
  EXPECT_EQ(cut["record"]["source_data"],
            hex_of(Bytes(pixels.begin(), pixels.begin() + 64)) +
                "\u2026 (128 bytes; --full shows all)");
  const auto full = show_json(portal_path(), "0x06000001", {"--full"});
  EXPECT_EQ(full["record"]["source_data"], hex_of(pixels));
  EXPECT_EQ(full["record"]["width"], 8);

  // A summary keeps the scalars and shows each list or keyed table as its length.
  const auto gfx = show_json(portal_path(), "0x01000010", {"--summary"});
  const auto whole = show_json(portal_path(), "0x01000010");
  // In a summary the two-entry surface list becomes the number 2, and the vertex table becomes its
  // entry count.
  EXPECT_EQ(gfx["record"]["surfaces"], whole["record"]["surfaces"].size());
  EXPECT_EQ(gfx["record"]["vertex_array"]["vertices"],
            whole["record"]["vertex_array"]["vertices"].size());
  const auto texture = show_json(portal_path(), "0x06000001", {"--summary"});
  // A byte array stays in a summary, cut the same way as in the default output.
  EXPECT_EQ(texture["record"]["source_data"], cut["record"]["source_data"]);
  EXPECT_EQ(texture["record"]["height"], 4);
}

TEST_F(ShowCommand, FailuresEndWithTheErrorReport) {
  // No kind is known for the top byte 0x0E in a portal archive, so show refuses and points to
  // --as; exit status 1 marks failures about the record.
  const ProcessResult unknown = run_vellmar_dat({"show", portal_path().string(), "0x0E000001"});
  EXPECT_EQ(unknown.exit_status, 1);
  EXPECT_EQ(unknown.err,
            "Error: cannot tell which record 0x0E000001 is in a portal archive; name it with "
            "--as\n");

  const ProcessResult truncated = run_vellmar_dat({"show", portal_path().string(), "0x08000002"});
  EXPECT_EQ(truncated.exit_status, 1);
  EXPECT_EQ(truncated.out, "");
  // stderr starts with the failing read, then a "Caused by" chain of indented, numbered causes;
  // stdout stays empty.
  EXPECT_THAT(truncated.err, StartsWith("Error: cannot read 0x08000002 as Surface\n\nCaused by:\n"
                                        "    0: Binary read error: failed to fill whole buffer\n"));
  EXPECT_THAT(truncated.err, HasSubstr("While parsing field 'texture_refs' in Surface"));

  const ProcessResult missing = run_vellmar_dat({"show", portal_path().string(), "0x08000003"});
  EXPECT_EQ(missing.exit_status, 1);
  // The hint uses the top byte of the missing id to name the ls command that lists entries of the
  // same kind.
  EXPECT_EQ(missing.err, "Error: 0x08000003 is not in " + portal_path().string() +
                             "\n\nCaused by:\n    `vellmar-dat ls --top-byte 0x08` lists the "
                             "surfaces it holds\n");

  // The terrain entry is present, but there is no reader for it, so the error points to extract
  // instead.
  const ProcessResult terrain = run_vellmar_dat({"show", cell_path().string(), "0xA9B4FFFF"});
  EXPECT_EQ(terrain.exit_status, 1);
  EXPECT_THAT(terrain.err,
              HasSubstr("Error: there is no reader for terrain (0xA9B4FFFF) to show\n"));
  EXPECT_THAT(terrain.err, HasSubstr("`vellmar-dat extract "));

  const ProcessResult bad_as =
      run_vellmar_dat({"show", portal_path().string(), "0x08000001", "--as", "sound"});
  // An unknown --as value exits with 2, which sets it apart from the failures above that exit with
  // 1.
  EXPECT_EQ(bad_as.exit_status, 2);
}

}  // namespace
}  // namespace vellmar::test
