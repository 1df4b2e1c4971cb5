// The demo world's densest landblock exported whole: a valid file whose drawn sides per surface
// are the survey's count of the same placements.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "gltf_support.hpp"
#include "temp_dir.hpp"
#include "vellmar/dat/dat_database.hpp"
#include "vellmar/dat/ids.hpp"
#include "vellmar/survey/counting.hpp"
#include "vellmar/survey/landblock_counts.hpp"
#include "vellmar/worldgen/world.hpp"

namespace vellmar::test {
namespace {

using ::testing::HasSubstr;

class DemoLandblock : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    const auto summary = worldgen::generate_world(worldgen::demo_preset(), 1, dir_->path());
    ASSERT_TRUE(summary.has_value());
    densest_ = summary->densest_landblock;
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  static std::filesystem::path portal() { return dir_->path() / worldgen::kPortalFileName; }
  static std::filesystem::path cell() { return dir_->path() / worldgen::kCellFileName; }

  static inline TempDir* dir_ = nullptr;
  static inline std::uint16_t densest_ = 0;
};

TEST_F(DemoLandblock, DrawsEveryPolygonSideTheSurveyCountsForItsPlacements) {
  const std::filesystem::path out = dir_->path() / "densest.glb";
  const ProcessResult result =
      run_vellmar_dat({"gltf", "--landblock", fmt::format("0x{:04X}", densest_), "--portal-dat",
                       portal().string(), "--cell-dat", cell().string(), "-o", out.string()});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_THAT(result.err, HasSubstr("0 polygon sides"));
  expect_valid_gltf(out);
  const Glb glb = read_glb(out);

  // The survey's count of the same placements (not the cells' own surface lists, which name
  // no polygons), by surface identifier as the file names it.
  const auto portal_archive = dat::DatDatabase::open(portal());
  const auto cell_archive = dat::DatDatabase::open(cell());
  ASSERT_TRUE(portal_archive.has_value() && cell_archive.has_value());
  survey::CountMap counts;
  survey::walk_landblock(
      *cell_archive, densest_, survey::interior_cell_ids(*cell_archive, densest_),
      survey::LandblockWalk{.placed =
                                [&](std::uint32_t object_id, std::uint32_t, const dat::Frame&) {
                                  survey::count_polygon_refs_in_setup_or_gfx(*portal_archive,
                                                                             object_id, counts);
                                },
                            .listed = [](std::uint32_t, std::uint32_t) {}});
  std::map<std::string, std::uint64_t> expected;
  for (const auto& [surface, count] : counts)
    expected[fmt::format("0x{:08X}", surface)] = count;
  ASSERT_GT(expected.size(), 10u) << "the densest landblock should use many surfaces";
  EXPECT_EQ(sides_per_surface(glb), expected);
  // Instancing: far fewer meshes than placements.
  EXPECT_LT(glb.json.at("meshes").size() * 2, glb.json.at("nodes").size());
}

}  // namespace
}  // namespace vellmar::test
