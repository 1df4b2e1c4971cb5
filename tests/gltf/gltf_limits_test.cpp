// A scene is counted as it is built and refused at the first limit it would pass: `vellmar-dat
// gltf` ends with a clear error and writes nothing, the report's page goes on without its view.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstring>

#include "vellmar/export/gltf_export.hpp"
#include "gltf_fixture.hpp"
#include "gltf_support.hpp"
#include "temp_dir.hpp"
#include "vellmar/dat/dat_database.hpp"

#ifndef VELLMAR_TARNWICK_PATH
#error "the tarnwick program is needed for these tests"
#endif

namespace vellmar::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

std::string nodes_refused(std::uint64_t limit) {
  return fmt::format(
      "Error: the scene would hold more than {} nodes; --max-nodes raises the limit\n", limit);
}

class GltfLimit : public ::testing::Test {
 protected:
  std::vector<std::string> landblock() const {
    return {"--landblock",    "0x1234",     "--portal-dat",
            portal_.string(), "--cell-dat", cell_.string()};
  }

  ProcessResult export_to_out(std::vector<std::string> args) const {
    args.insert(args.begin(), "gltf");
    args.insert(args.end(), {"-o", out_.string()});
    return run_vellmar_dat(args);
  }

  TempDir dir_;
  std::filesystem::path portal_ = dir_ / "portal.dat";
  std::filesystem::path cell_ = dir_ / "cell.dat";
  std::filesystem::path out_ = dir_ / "out.glb";
};

// 3,000 parts placed 3,000 times ask for 9,003,001 nodes from about 100 KB of archive; the scene
// is refused once it passes a million, long before memory runs out.
TEST_F(GltfLimit, ACrowdedLandblockIsRefusedAtTheDefaultNodeLimitWithoutAFile) {
  write_crowded_landblock(portal_, cell_, 3000, 3000);
  const ProcessResult result = export_to_out(landblock());
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, nodes_refused(1'000'000));
  EXPECT_FALSE(std::filesystem::exists(out_));
}

TEST_F(GltfLimit, MaxNodesIsTheMostNodesAScenePlaces) {
  // The landblock holds its root and 4 placements of a setup node with 3 part nodes: 17 nodes;
  // the setup alone 4.
  write_crowded_landblock(portal_, cell_, 3, 4);
  const auto object = std::vector<std::string>{portal_.string(), "0x02000001"};
  const struct {
    std::vector<std::string> args;
    std::uint64_t max_nodes;
    int status;
  } cases[] = {
      {landblock(), 17, 0},
      {landblock(), 16, 1},  // refused inside a placement: its setup and parts count together
      {landblock(), 1, 1},   // the root alone
      {object, 4, 0},
      {object, 3, 1},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--max-nodes", std::to_string(c.max_nodes)});
    const ProcessResult result = export_to_out(args);
    const std::string label = ::testing::PrintToString(args);
    EXPECT_EQ(result.exit_status, c.status) << label << result.err;
    if (c.status == 0) {
      EXPECT_EQ(read_glb(out_).json.at("nodes").size(), c.max_nodes) << label;
    } else {
      EXPECT_EQ(result.err, nodes_refused(c.max_nodes)) << label;
      EXPECT_FALSE(std::filesystem::exists(out_)) << label;
    }
    std::filesystem::remove(out_);
  }
  for (const char* wrong : {"0", "-1", "many"}) {
    std::vector<std::string> args = landblock();
    args.insert(args.end(), {"--max-nodes", wrong});
    EXPECT_EQ(export_to_out(args).exit_status, 2) << wrong;
  }
}

// The binary chunk's length, from the header of the chunk after the JSON one.
std::uint64_t binary_chunk_size(const std::vector<std::uint8_t>& glb) {
  std::uint32_t json_size = 0;
  std::uint32_t binary_size = 0;
  std::memcpy(&json_size, glb.data() + 12, 4);
  std::memcpy(&binary_size, glb.data() + 20 + json_size, 4);
  return binary_size;
}

TEST_F(GltfLimit, VerticesIndicesAndImagesAreCountedAsTheFileHoldsThem) {
  // The landblock's meshes and its one texture: a limit one byte short of the file's binary
  // chunk refuses the scene, whichever of them were left uncounted.
  write_object_portal(portal_);
  write_landblock_cells(cell_);
  const auto portal = dat::DatDatabase::open(portal_);
  const auto cell = dat::DatDatabase::open(cell_);
  ASSERT_TRUE(portal && cell);
  const auto whole = exports::export_landblock(*portal, *cell, 0x1234);
  ASSERT_TRUE(whole.has_value());
  ASSERT_FALSE(whole->scene.images.empty());
  const auto glb = exports::encode_glb(whole->scene);
  ASSERT_TRUE(glb.has_value());
  const std::uint64_t binary = binary_chunk_size(*glb);

  EXPECT_TRUE(exports::export_landblock(*portal, *cell, 0x1234, {.bytes = binary}).has_value());
  const auto refused = exports::export_landblock(*portal, *cell, 0x1234, {.bytes = binary - 1});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().what,
            fmt::format("the scene would hold more than {} bytes of vertices, indices and images",
                        binary - 1));
  EXPECT_TRUE(refused.error().option.empty());
}

TEST_F(GltfLimit, AReportOfARefusedLandblockSaysWhyItsPageHasNoView) {
  write_crowded_landblock(portal_, cell_, 3000, 3000);
  const std::filesystem::path document = dir_ / "survey.json";
  const ProcessResult survey = run_process(
      VELLMAR_TARNWICK_PATH, {"--landblock", "0x1234", "--portal-dat", portal_.string(),
                              "--cell-dat", cell_.string(), "--json", document.string()});
  ASSERT_EQ(survey.exit_status, 0) << survey.err;
  const std::filesystem::path report = dir_ / "report";
  const ProcessResult result = run_vellmar_dat({"report", document.string(), "-o", report.string()});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  const std::string why =
      "the scene would hold more than 1000000 nodes; vellmar-dat gltf --max-nodes exports it";
  EXPECT_THAT(result.err, HasSubstr("Note: the page shows no 3D view: " + why + "\n"));
  EXPECT_THAT(read_text(report / "index.html"), HasSubstr("No 3D view: " + why));
  EXPECT_THAT(read_text(report / "index.html"), Not(HasSubstr("<script")));
  EXPECT_FALSE(std::filesystem::exists(report / "landblock-0x1234.glb"));
}

}  // namespace
}  // namespace vellmar::test
