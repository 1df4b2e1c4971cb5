// `vellmar-dat gltf`: the files it writes, read back, checked against the records they come
// from, and handed to the Khronos glTF validator.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>

#include "gltf_fixture.hpp"
#include "gltf_support.hpp"
#include "temp_dir.hpp"

namespace vellmar::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::FloatNear;
using ::testing::HasSubstr;
using ::testing::Pair;
using ::testing::Pointwise;

// Absolute slack for normals, linear colours and rotations, where the export's float arithmetic
// may differ from the test's in the last bits.
constexpr auto kFloatTolerance = 1e-6f;

// Turns a braced list into a vector, so ElementsAreArray and Pointwise get one container of floats
// rather than a list of mixed int and float literals.
std::vector<float> floats(std::initializer_list<float> values) {
  return values;
}

// The counts close the stderr summary line in parentheses, so matching "(counts)\n" pins both ends
// and "1 meshes" cannot match inside "11 meshes".
std::string summary(std::string_view counts) {
  return fmt::format("({})\n", counts);
}

// An sRGB byte turned to linear light with the standard sRGB curve, since glTF's baseColorFactor
// is linear; 0x20 is 32/255 ≈ 0.1255, above 0.04045, so ((0.1255 + 0.055) / 1.055)^2.4 ≈ 0.0144.
float linear(int srgb_byte) {
  const float c = static_cast<float>(srgb_byte) / 255.0f;
  return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

// Each test gets a fresh temporary directory with the object portal written in SetUp; out.glb in
// it is the one output that every export in a test overwrites.
class GltfCommand : public ::testing::Test {
 protected:
  void SetUp() override { write_object_portal(portal_); }

  // Exports `args` into out.glb, expects success, validates the file and reads it back.
  Glb exported(std::vector<std::string> args, std::string* err = nullptr) {
    // The subcommand goes first and the output path last, so callers pass only archives, object
    // and options.
    args.insert(args.begin(), "gltf");
    args.insert(args.end(), {"-o", out_.string()});
    const ProcessResult result = run_vellmar_dat(args);
    // ASSERT_* cannot be used in a function that returns a Glb, so a failed run is only recorded
    // and validation and reading still run.
    EXPECT_EQ(result.exit_status, 0) << result.err;
    if (err != nullptr) *err = result.err;
    expect_valid_gltf(out_);
    return read_glb(out_);
  }

  // Builds the same command line but checks nothing, leaving exit status, stderr and the output
  // file to the caller.
  ProcessResult failed_export(std::vector<std::string> args) {
    args.insert(args.begin(), "gltf");
    args.insert(args.end(), {"-o", out_.string()});
    return run_vellmar_dat(args);
  }

  // Declared before the two paths, because members initialise in declaration order and both paths
  // are built from it.
  TempDir dir_;
  std::filesystem::path portal_ = dir_ / "portal.dat";
  std::filesystem::path out_ = dir_ / "out.glb";
};

TEST_F(GltfCommand, AGraphicsObjectDrawsEachSideThatNamesASurfaceAsAFan) {
  std::string err;
  // Object 0x01000001: a quad, a triangle textured on both sides, a side on slot 2 (identifier 0),
  // a side on the unstored 0x08000004, and a side naming vertex 9, which is not among the five
  // stored vertices.
  const Glb glb = exported({portal_.string(), "0x01000001"}, &err);
  ASSERT_EQ(glb.json.at("meshes").size(), 1u);
  const Json& primitives = glb.json.at("meshes")[0].at("primitives");
  // In order of first use: the quad's textured side, the triangle's two sides, the side of the
  // surface that is not stored. The sides of surface 0 or past the list draw nothing.
  ASSERT_EQ(primitives.size(), 4u);

  // The quad: the stored winding as a fan from its first corner, its corners in glTF's axes,
  // each corner's pair chosen by its index (a missing pair reads as 0, 0).
  const Json& quad = primitives[0].at("attributes");
  // Game (x, y, z) becomes glTF (x, z, -y), so corner (1, 1, 0) lands at (1, 0, -1); the fan 0 1
  // 2, 0 2 3 splits the quad into two triangles.
  EXPECT_THAT(float_values(glb, quad.at("POSITION")),
              ElementsAreArray(floats({0, 0, 0, 1, 0, 0, 1, 0, -1, 0, 0, -1})));
  EXPECT_THAT(index_values(glb, primitives[0].at("indices")), ElementsAre(0, 1, 2, 0, 2, 3));
  // Stored indices 0 1 0 1: corner 2 takes pair 0 of vertex 2, (1, 1); corner 3 asks for pair 1 of
  // vertex 3, which holds only one, so it reads 0, 0.
  EXPECT_THAT(float_values(glb, quad.at("TEXCOORD_0")),
              ElementsAre(0, 0, 0.25f, 0.75f, 1, 1, 0, 0));
  // Each stored normal (0, 0, 2) is normalised to (0, 0, 1) and then moved to glTF's axes, where
  // up is y.
  EXPECT_THAT(float_values(glb, quad.at("NORMAL")),
              Pointwise(FloatNear(kFloatTolerance), floats({0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0})));
  // The glTF specification requires min and max on POSITION accessors; here they bound the four
  // converted corners.
  const Json& quad_position = glb.json.at("accessors").at(quad.at("POSITION").get<std::size_t>());
  EXPECT_EQ(quad_position.at("min"), Json::parse("[0, 0, -1]"));
  EXPECT_EQ(quad_position.at("max"), Json::parse("[1, 0, 0]"));

  // The triangle's negative side: winding reversed (4 1 0), the normals turned round, and the
  // negative side's own indices (stored 1 1 0) read for the corners they belong to.
  const Json& back = primitives[2].at("attributes");
  // Reversed, the corners are vertices 4, 1, 0, so vertex 4 at game (0, 0, 1) comes first as glTF
  // (0, 1, 0).
  EXPECT_THAT(float_values(glb, back.at("POSITION")), ElementsAre(0, 1, 0, 1, 0, 0, 0, 0, 0));
  EXPECT_THAT(index_values(glb, primitives[2].at("indices")), ElementsAre(0, 1, 2));
  // Stored neg indices 1 1 0 belong to vertices 0, 1, 4; after reversal they read pair 0 of vertex
  // 4 (0.5, 0), pair 1 of vertex 1 (0.25, 0.75) and pair 1 of vertex 0 (0.5, 0.5).
  EXPECT_THAT(float_values(glb, back.at("TEXCOORD_0")),
              ElementsAre(0.5f, 0, 0.25f, 0.75f, 0.5f, 0.5f));
  EXPECT_THAT(float_values(glb, back.at("NORMAL")),
              Pointwise(FloatNear(kFloatTolerance), floats({0, -1, 0, 0, -1, 0, 0, -1, 0})));
  const Json& front = primitives[1].at("attributes");
  // The front side keeps the stored order 0, 1, 4.
  EXPECT_THAT(float_values(glb, front.at("POSITION")), ElementsAre(0, 0, 0, 1, 0, 0, 0, 1, 0));

  // Skipped sides and images are counted in the summary but do not fail the run.
  EXPECT_THAT(err,
              HasSubstr(summary("1 meshes, 1 nodes, 4 materials; skipped 0 landblock records, "
                                "0 objects, 0 setup parts, 1 polygon sides, 1 surface images")));
}

TEST_F(GltfCommand, EachSurfaceIsOneMaterialNamedByItsIdentifier) {
  const Glb glb = exported({portal_.string(), "0x01000001"});
  const Json& materials = glb.json.at("materials");
  ASSERT_EQ(materials.size(), 4u);
  std::vector<std::string> names;
  for (const Json& material : materials) {
    names.push_back(material.at("name"));
    EXPECT_EQ(material.at("extras").at("did"), material.at("name"));
  }
  // Order of first use: the quad uses slot 1 (0x08000002), the triangle slots 0 and 3, the fourth
  // polygon slot 4.
  EXPECT_THAT(names, ElementsAre("0x08000002", "0x08000001", "0x08000003", "0x08000004"));

  // Textured: the pixels `vellmar-dat png` writes, drawn with nearest filtering, repeated.
  const Json& textured = materials[0];
  EXPECT_TRUE(textured.at("extras").contains("category"));
  EXPECT_FALSE(textured.contains("alphaMode"));
  const auto texture =
      textured.at("pbrMetallicRoughness").at("baseColorTexture").at("index").get<std::size_t>();
  const Json& texture_json = glb.json.at("textures").at(texture);
  EXPECT_EQ(
      glb.json.at("samplers").at(texture_json.at("sampler").get<std::size_t>()),
      Json::parse(R"({"magFilter": 9728, "minFilter": 9728, "wrapS": 10497, "wrapT": 10497})"));
  // The image is embedded, so its bytes come from the binary chunk; it is compared decoded, pixel
  // for pixel, with the png command's file for the same surface.
  const auto image = texture_json.at("source").get<std::size_t>();
  EXPECT_EQ(glb.json.at("images").at(image).at("mimeType"), "image/png");
  const std::filesystem::path png = dir_ / "surface.png";
  ASSERT_EQ(
      run_vellmar_dat({"png", portal_.string(), "0x08000002", "-o", png.string()}).exit_status, 0);
  EXPECT_EQ(decode_png(image_bytes(glb, image)), decode_png(read_bytes(png)));
  // Width 2 is the fixture texture's, so two decodes that are equally empty cannot pass.
  EXPECT_EQ(decode_png(image_bytes(glb, image)).width, 2u);

  // Solid colour: the colour as glTF's linear factor; no texture.
  const Json& solid = materials[1];
  EXPECT_FALSE(solid.at("pbrMetallicRoughness").contains("baseColorTexture"));
  // ARGB 0xFF2040C0 gives red 0x20, green 0x40 and blue 0xC0, each through the sRGB curve; alpha
  // is 1 because translucency is 0.
  EXPECT_THAT(solid.at("pbrMetallicRoughness").at("baseColorFactor").get<std::vector<float>>(),
              Pointwise(FloatNear(kFloatTolerance),
                        floats({linear(0x20), linear(0x40), linear(0xC0), 1.0f})));
  EXPECT_TRUE(solid.at("extras").contains("category"));

  // Translucency 0.25: blended, three quarters opaque.
  const Json& translucent = materials[2];
  // Translucency 0.25 gives alpha 1 - 0.25 = 0.75 and switches from the default opaque mode to
  // blending.
  EXPECT_EQ(translucent.at("alphaMode"), "BLEND");
  EXPECT_NEAR(translucent.at("pbrMetallicRoughness").at("baseColorFactor")[3].get<float>(), 0.75f,
              kFloatTolerance);

  // A surface that is not stored: plain grey, its identifier but no category.
  const Json& missing = materials[3];
  // 0x08000004 is never added to the portal, yet it still gets a material, so the side naming it
  // is drawn.
  EXPECT_EQ(missing.at("extras"), Json::parse(R"({"did": "0x08000004"})"));
  EXPECT_EQ(missing.at("pbrMetallicRoughness").at("baseColorFactor"),
            Json::parse("[0.5, 0.5, 0.5, 1.0]"));
}

TEST_F(GltfCommand, SurfacesThatShowTheSamePixelsShareOneEmbeddedImage) {
  // Object 0x01000004 names 0x08000005 and 0x08000002, both encoded from one textured record; the
  // quad's 0x08000005 is used first.
  const Glb glb = exported({portal_.string(), "0x01000004"});
  const Json& materials = glb.json.at("materials");
  ASSERT_EQ(materials.size(), 2u);
  EXPECT_EQ(materials[0].at("name"), "0x08000005");
  EXPECT_EQ(materials[1].at("name"), "0x08000002");
  // One image and one texture serve both materials, so sharing follows the pixels rather than the
  // surface identifier.
  EXPECT_EQ(glb.json.at("images").size(), 1u);
  EXPECT_EQ(glb.json.at("textures").size(), 1u);
  for (const Json& material : materials)
    EXPECT_EQ(material.at("pbrMetallicRoughness").at("baseColorTexture").at("index"), 0);
}

TEST_F(GltfCommand, ASetupPlacesItsPartsByTheLowestPlacementUnlessOneIsNamed) {
  std::string err;
  // Setup 0x02000001 stores placements 5 and 3; with none named, the lowest key, 3, is used.
  const Glb lowest = exported({portal_.string(), "0x02000001"}, &err);
  // The two parts that name the same graphics object share its one mesh; the unreadable part
  // is left out and counted.
  EXPECT_EQ(lowest.json.at("meshes").size(), 1u);
  const Json& nodes = lowest.json.at("nodes");
  // A root node for the setup plus one child per drawn part; the third part, 0x01000002, is
  // unreadable and gets no node.
  ASSERT_EQ(nodes.size(), 3u);
  EXPECT_EQ(lowest.json.at("scenes")[0].at("nodes"), Json::parse("[0]"));
  EXPECT_EQ(nodes[0].at("name"), "0x02000001");
  EXPECT_EQ(nodes[0].at("children"), Json::parse("[1, 2]"));
  const float half = std::sqrt(0.5f);
  // Placement 3 puts part i at game (i + 1, 0, 0), still (i + 1, 0, 0) in glTF, and its quarter
  // turn about game z becomes one about glTF y.
  for (std::size_t part = 0; part < 2; ++part) {
    const Json& node = nodes[1 + part];
    EXPECT_EQ(node.at("name"), "0x01000001");
    EXPECT_EQ(node.at("mesh"), 0);
    // Placement 3: part i moved (i + 1) east and turned a quarter about the vertical.
    EXPECT_THAT(node.at("translation").get<std::vector<float>>(),
                ElementsAre(static_cast<float>(part + 1), 0, 0));
    EXPECT_THAT(node.at("rotation").get<std::vector<float>>(),
                Pointwise(FloatNear(kFloatTolerance), floats({0, half, 0, half})));
  }
  // Two skipped polygon sides here against one for the lone object, with the object's mesh drawn
  // by two parts.
  EXPECT_THAT(err, HasSubstr("0 objects, 1 setup parts, 2 polygon sides, 1 surface images)"));

  // Placement 5 puts part i at game (0, 0, i + 1); nodes[2] is part 1, so glTF (0, 2, 0).
  const Glb named = exported({portal_.string(), "0x02000001", "--placement", "5"});
  // Placement 5: part i raised (i + 1), unturned.
  EXPECT_THAT(named.json.at("nodes")[2].at("translation").get<std::vector<float>>(),
              ElementsAre(0, 2, 0));
  // The identity orientation leaves rotation out instead of writing 0, 0, 0, 1.
  EXPECT_FALSE(named.json.at("nodes")[2].contains("rotation"));

  // Setup 0x02000002 has no placements, so its single part gets no translation but still uses mesh
  // 0.
  const Glb unplaced = exported({portal_.string(), "0x02000002"});
  EXPECT_FALSE(unplaced.json.at("nodes")[1].contains("translation"));
  EXPECT_EQ(unplaced.json.at("nodes")[1].at("mesh"), 0);
}

TEST_F(GltfCommand, AnObjectThatCannotBeDrawnEndsTheRunWithoutAFile) {
  // Each case names something that cannot be exported: a surface, three raw bytes stored as a
  // graphics object, an identifier not in the archive, and a placement the setup lacks.
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"0x08000001"}, "0x08000001 is neither a graphics object (0x01...) nor a setup (0x02...)"},
      {{"0x01000002"}, "cannot read 0x01000002 as GfxObj"},
      {{"0x01000055"}, "cannot fetch 0x01000055"},
      {{"0x02000001", "--placement", "9"}, "setup 0x02000001 has no placement 0x9"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{portal_.string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProcessResult result = failed_export(args);
    // Exit status 1 marks a failed export, apart from 2 for a bad command line; no out.glb may be
    // left behind.
    EXPECT_EQ(result.exit_status, 1) << c.message;
    EXPECT_THAT(result.err, HasSubstr("Error: " + c.message));
    EXPECT_FALSE(std::filesystem::exists(out_)) << c.message;
  }
  // The placements are listed in ascending order although the fixture inserts 5 before 3.
  EXPECT_THAT(failed_export({portal_.string(), "0x02000001", "--placement", "9"}).err,
              HasSubstr("its placements are 0x3, 0x5"));
}

TEST_F(GltfCommand, EitherAnObjectOrALandblockWithBothArchivesIsAsked) {
  const std::string cell = (dir_ / "cell.dat").string();
  // Each line breaks the rule of one object with a portal, or one landblock with both archives and
  // no placement, or gives a key wider than four hex digits; cell.dat is never written in this
  // fixture.
  const std::vector<std::vector<std::string>> wrong = {
      {},
      {portal_.string()},
      {"--landblock", "0x1234", "--portal-dat", portal_.string()},
      {"--landblock", "0x1234", "--cell-dat", cell},
      {portal_.string(), "0x01000001", "--landblock", "0x1234", "--portal-dat", portal_.string(),
       "--cell-dat", cell},
      {"--landblock", "0x1234", "--portal-dat", portal_.string(), "--cell-dat", cell, "--placement",
       "3"},
      {"--landblock", "0x12345", "--portal-dat", portal_.string(), "--cell-dat", cell},
  };
  for (const auto& args : wrong) {
    EXPECT_EQ(failed_export(args).exit_status, 2) << ::testing::PrintToString(args);
  }
}

class GltfLandblock : public GltfCommand {
 protected:
  void SetUp() override {
    GltfCommand::SetUp();
    write_landblock_cells(cell_);
  }
  // The argument list for a landblock export; the key is passed exactly as typed on the command
  // line.
  std::vector<std::string> landblock(std::string key) {
    return {"--landblock",    std::move(key), "--portal-dat",
            portal_.string(), "--cell-dat",   cell_.string()};
  }
  std::filesystem::path cell_ = dir_ / "cell.dat";
};

TEST_F(GltfLandblock, EveryPlacementIsANodeOfOneSharedMeshPerGraphicsObject) {
  std::string err;
  // Landblock 0x1234 reads record 0x1234FFFE and cell 0x12340100; cell 0x12340101 cannot be
  // decoded and is the one skipped landblock record.
  const Glb glb = exported(landblock("0x1234"), &err);
  const Json& nodes = glb.json.at("nodes");
  EXPECT_EQ(nodes[0].at("name"), "landblock 0x1234");
  EXPECT_EQ(glb.json.at("scenes")[0].at("nodes"), Json::parse("[0]"));
  // Outdoors the graphics object and the setup, then the building, then the cell's two
  // objects; the missing, unreadable and non-model placements are left out.
  std::vector<std::string> placed;
  for (const Json& child : nodes[0].at("children"))
    placed.push_back(nodes.at(child.get<std::size_t>()).at("name"));
  EXPECT_THAT(placed,
              ElementsAre("0x01000001", "0x02000001", "0x01000001", "0x01000001", "0x01000003"));
  const Json& first = nodes.at(nodes[0].at("children")[0].get<std::size_t>());
  // Game (10, 20, 30) becomes glTF (10, 30, -20).
  EXPECT_THAT(first.at("translation").get<std::vector<float>>(), ElementsAre(10, 30, -20));
  // One mesh, drawn five times: outdoors, twice in the setup, the building, in the cell.
  EXPECT_EQ(glb.json.at("meshes").size(), 1u);
  // Each of the four drawn sides of 0x01000001 is counted once per drawn copy, and there are five
  // copies.
  EXPECT_THAT(sides_per_surface(glb), ElementsAre(Pair("0x08000001", 5u), Pair("0x08000002", 5u),
                                                  Pair("0x08000003", 5u), Pair("0x08000004", 5u)));
  // Eight nodes: the root, five placed objects and the setup's two parts, with 0x01000003 a node
  // with no mesh because it has no polygons; the three skipped objects are 0x01000099, 0x01000002
  // and the texture 0x06000001.
  EXPECT_THAT(err,
              HasSubstr(summary("1 meshes, 8 nodes, 4 materials; skipped 1 landblock records, "
                                "3 objects, 1 setup parts, 5 polygon sides, 1 surface images")));
}

TEST_F(GltfLandblock, ALandblockWithNothingDrawableIsAValidEmptyScene) {
  // 0x2345 has a record with no objects and 0x7777 has no record at all; both give only the root
  // node.
  for (const char* key : {"0x2345", "0x7777"}) {
    const Glb glb = exported(landblock(key));
    EXPECT_EQ(glb.json.at("nodes").size(), 1u) << key;
    EXPECT_FALSE(glb.json.at("nodes")[0].contains("children")) << key;
    // With nothing drawn there are no meshes, no buffers and an empty binary chunk, and the file
    // must still validate.
    EXPECT_FALSE(glb.json.contains("meshes")) << key;
    EXPECT_FALSE(glb.json.contains("buffers")) << key;
    EXPECT_TRUE(glb.binary.empty()) << key;
  }
}

TEST_F(GltfLandblock, QuietLeavesOutTheSummary) {
  // failed_export only runs the command; success, the empty stderr and the written file are
  // checked here directly.
  const ProcessResult result = failed_export([&] {
    auto args = landblock("0x1234");
    args.push_back("-q");
    return args;
  }());
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(std::filesystem::exists(out_));
}

}  // namespace
}  // namespace vellmar::test
