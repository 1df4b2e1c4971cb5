// Runs `vellmar-dat refs` over a generated world.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "run_process.hpp"
#include "temp_dir.hpp"
#include "vellmar/dat/dat_database.hpp"
#include "vellmar/survey/world_survey.hpp"
#include "world_fixture.hpp"

#ifdef VELLMAR_VELLMAR_DAT_PATH

namespace vellmar::test {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using Json = nlohmann::ordered_json;

// Fixture whose every test gets a fresh temporary directory holding the small world generated from
// seed 7, so the command and the in-process library read the same two archives.
class RefsCommand : public ::testing::Test {
 protected:
  void SetUp() override { world_ = write_small_world(dir_.path(), 7); }

  // Runs the refs subcommand on the given archives in the temporary directory, with `extra` after
  // the archive options; taking the archives as arguments lets a test pass them in swapped order.
  ProcessResult run(const std::filesystem::path& portal, const std::filesystem::path& cell,
                    const std::vector<std::string>& extra) const {
    std::vector<std::string> args = {"refs", "--portal-dat", portal.string(), "--cell-dat",
                                     cell.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return run_process(VELLMAR_VELLMAR_DAT_PATH, args, dir_.path());
  }
  ProcessResult run(const std::vector<std::string>& extra) const {
    return run(world_.portal, world_.cell, extra);
  }

  // The world survey's counts of every surface of the world.
  survey::CountMap world_counts() const {
    // The archives are opened in the test's own process so the survey's figures can serve as the
    // expected values for the command's output.
    auto portal = dat::DatDatabase::open(world_.portal);
    auto cell = dat::DatDatabase::open(world_.cell);
    EXPECT_TRUE(portal && cell);
    const survey::LandblockIndex index(cell->entries());
    return survey::count_world(*portal, *cell, index.all(), {.threads = 1}).world;
  }

  TempDir dir_;
  SmallWorld world_;
};

// Adds the "references" field of every element of a JSON array of uses; an empty array gives 0.
std::uint64_t sum_of(const Json& list) {
  std::uint64_t sum = 0;
  for (const Json& use : list)
    sum += use["references"].get<std::uint64_t>();
  return sum;
}

TEST_F(RefsCommand, JsonCountsSumToTheWorldSurveysFigures) {
  const survey::CountMap world = world_counts();
  ASSERT_GE(world.size(), 2u);
  std::vector<std::string> ids;
  for (const auto& [surface_id, count] : world)
    ids.push_back(fmt::format("0x{:08X}", surface_id));
  // Keeps the first two surfaces in the map's iteration order, then adds an id written without 0x
  // that no entry of this world references.
  ids.resize(2);
  ids.push_back("80000C5");  // 0x optional; referenced nowhere here

  std::vector<std::string> args = ids;
  args.push_back("--json");
  const ProcessResult result = run(args);
  ASSERT_EQ(result.exit_status, 0) << result.err;
  const Json json = Json::parse(result.out);
  // One object per asked id, in the order asked, which is why the unreferenced id is looked for at
  // index 2.
  ASSERT_EQ(json.size(), 3u);
  for (const Json& one : json) {
    SCOPED_TRACE(one["surface"].get<std::string>());
    const auto surface_id = static_cast<std::uint32_t>(
        std::stoul(one["surface"].get<std::string>(), nullptr, 16));
    const auto found = world.find(surface_id);
    const std::uint64_t expected = found == world.end() ? 0 : found->second;
    EXPECT_EQ(one["references"].get<std::uint64_t>(), expected);
    // The landblock list must add up to the whole total, while the graphics object, setup and
    // interior cell lists need only not exceed it.
    EXPECT_EQ(sum_of(one["landblocks"]), expected);
    for (const char* list : {"graphics_objects", "setups", "interior_cells"})
      EXPECT_LE(sum_of(one[list]), expected) << list;
  }
  // The id asked as "80000C5" comes back with 0x and eight upper-case digits, and with no
  // landblock.
  EXPECT_EQ(json[2]["surface"], "0x080000C5");
  EXPECT_TRUE(json[2]["landblocks"].empty());
}

TEST_F(RefsCommand, TableListsEachPartMostFirstAndQuietLeavesStandardErrorEmpty) {
  const survey::CountMap world = world_counts();
  // The most referenced surface, so the table has rows in the sections checked below.
  const auto top = std::max_element(world.begin(), world.end(), [](const auto& a, const auto& b) {
                     return a.second < b.second;
                   });
  const std::string id = fmt::format("0x{:08X}", top->first);
  const ProcessResult result = run({id, "-q"});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  // The heading repeats the id as asked and gives the world survey's total for it.
  EXPECT_THAT(result.out, StartsWith(fmt::format("Surface {}: {} references in ", id, top->second)));
  EXPECT_THAT(result.out, HasSubstr("\n  landblocks ("));
  EXPECT_THAT(result.out, HasSubstr("\n  graphics objects ("));

  // Without -q the table on standard output is unchanged; only standard error gains the progress
  // line.
  const ProcessResult loud = run({id});
  EXPECT_EQ(loud.out, result.out);
  EXPECT_THAT(loud.err, StartsWith("Looking for 1 surface in "));
}

TEST_F(RefsCommand, ArchivesOfTheWrongKindAreRefusedUnlessGiven) {
  struct Case {
    bool swapped;
    std::vector<std::string> extra;
    int status;
    std::string err_part;
  };
  // Swapped archives fail with status 1 unless "--kind given" skips the check; a bad hex digit, a
  // missing SURFACE and an unknown --kind value are command-line errors with status 2. An empty
  // err_part matches any standard error.
  const std::vector<Case> cases = {
      {true, {"0x08000001"}, 1, "looks like a cell archive, not a portal archive"},
      {false, {"0x08000001", "--kind", "given"}, 0, ""},
      {true, {"0x08000001", "--kind", "given"}, 0, ""},
      {false, {"0x0800000G"}, 2, "SURFACE"},
      {false, {}, 2, "SURFACE is required"},
      {false, {"0x08000001", "--kind", "portal"}, 2, "--kind"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", c.swapped, fmt::join(c.extra, " ")));
    const ProcessResult result = c.swapped ? run(world_.cell, world_.portal, c.extra) : run(c.extra);
    EXPECT_EQ(result.exit_status, c.status) << result.err;
    EXPECT_THAT(result.err, HasSubstr(c.err_part));
  }
}

}  // namespace
}  // namespace vellmar::test

#endif
