/*
 * Tests the world survey on the small generated world and on a few hand-built entry directories.
 * LandblockIndex is checked first on bare directories. Then count_landblock and count_world are
 * checked to agree with each other across several thread counts. After that run_world_survey is
 * driven end to end into string streams and a JSON file, and each landblock's rows are compared
 * with what the separate tarnwick program reports for that landblock. GeneratedWorld inherits the
 * opened archives from OpenedSmallWorld and builds WorldSurveyOptions from them; the failure cases
 * check that a run that cannot open an archive or write its JSON returns an error and prints
 * nothing after it.
 */
#include "vellmar/survey/world_survey.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "files.hpp"
#include "run_process.hpp"
#include "temp_dir.hpp"
#include "vellmar/survey/category.hpp"
#include "world_fixture.hpp"

namespace vellmar::survey {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;
using Json = nlohmann::ordered_json;
using test::read_text;

// Builds a directory whose entries carry nothing but their id, so only the ids can steer whatever
// reads it.
dat::DatDatabase::EntryMap directory_of(std::initializer_list<std::uint32_t> ids) {
  dat::DatDatabase::EntryMap entries;
  for (const std::uint32_t id : ids)
    entries.emplace(id, dat::DatFileEntry{.id = id});
  return entries;
}

// A landblock reduced to its key and its cell ids in the order the landblock gives them, so whole
// indexes can be compared with ElementsAre.
struct Group {
  std::uint16_t key;
  std::vector<std::uint32_t> cells;
  bool operator==(const Group&) const = default;
};

// Copies each landblock's cell_ids into a plain vector and keeps both landblock order and cell
// order, so the comparisons also check ordering.
std::vector<Group> groups_of(const std::vector<WorldLandblock>& landblocks) {
  std::vector<Group> groups;
  for (const WorldLandblock& landblock : landblocks)
    groups.push_back({landblock.key, {landblock.cell_ids.begin(), landblock.cell_ids.end()}});
  return groups;
}

TEST(LandblockIndex, GroupsEveryKeyWithAnInfoOrAnInteriorCell) {
  // For key 0x0101 the six entries leave three cells. 0x0000 is below the interior range, 0xFFFE
  // is the info and 0xFFFF terrain, and the rest come back sorted as 0x0001, 0x0100, 0xFFFD even
  // though they are listed out of order. 0x0404 (terrain only) and 0x0505 (only a 0x0000 entry)
  // form no group, while 0x0202 forms one from its info alone.
  const auto entries = directory_of({0x0101FFFD, 0x0101FFFE, 0x01010100, 0x01010001, 0x01010000,
                                     0x0101FFFF, 0x0202FFFE, 0x03030005, 0x0404FFFF, 0x05050000,
                                     0xFFFF0001, 0xFFFFFFFE, 0x00000001});
  const LandblockIndex index(entries);
  // Groups come out ordered by key, 0x0000 first and 0xFFFF last, whatever order the entries were
  // listed in.
  EXPECT_THAT(
      groups_of(index.all()),
      ElementsAre(Group{0x0000, {0x00000001}}, Group{0x0101, {0x01010001, 0x01010100, 0x0101FFFD}},
                  Group{0x0202, {}},  // info only
                  Group{0x0303, {0x03030005}}, Group{0xFFFF, {0xFFFF0001}}));
  // A chosen key is surveyed once, in order, with whatever cells it has (here none for 0x0404,
  // whose only entry is outside the interior range).
  const std::vector<std::uint16_t> chosen = {0x0303, 0x0101, 0x0303, 0x0404};
  // The repeated 0x0303 collapses to one group and the result is sorted by key rather than by the
  // order chosen. 0x0404 still gets a group here although all() leaves it out.
  EXPECT_THAT(groups_of(index.select(chosen)),
              ElementsAre(Group{0x0101, {0x01010001, 0x01010100, 0x0101FFFD}},
                          Group{0x0303, {0x03030005}}, Group{0x0404, {}}));
  // An empty directory yields no groups rather than an error.
  EXPECT_THAT(groups_of(LandblockIndex(directory_of({})).all()), IsEmpty());
}

// The small world, with the options that survey it.
class GeneratedWorld : public test::OpenedSmallWorld {
 protected:
  // With no texts, o.landblocks stays unset, which asks for the whole world; any text turns it
  // into a list. Each text must be a valid landblock key because landblock_key's result is
  // dereferenced directly.
  WorldSurveyOptions options(std::vector<std::string> landblocks = {}) const {
    WorldSurveyOptions o{.portal_dat = world_.portal, .cell_dat = world_.cell};
    if (!landblocks.empty()) o.landblocks = std::vector<std::uint16_t>{};
    for (const std::string& text : landblocks)
      o.landblocks->push_back(*landblock_key(text));
    return o;
  }
};

TEST_F(GeneratedWorld, EachLandblockCountsAsItsOwnSurveyAndTheWorldIsTheirSum) {
  // The index is built from the cell archive's own directory and must list exactly the keys the
  // generator recorded, in the same order.
  const LandblockIndex index(cell_->entries());
  const std::vector<WorldLandblock> landblocks = index.all();
  std::vector<std::uint16_t> keys;
  for (const WorldLandblock& landblock : landblocks)
    keys.push_back(landblock.key);
  ASSERT_EQ(keys, world_.landblocks);

  CountMap expected_world;
  std::vector<LandblockRanking> expected_rankings;
  for (const std::uint16_t key : keys) {
    // count_landblock is the reference count for one landblock. count_landblock_with repeats the
    // walk with a callback that reads every placed object anew, so equal results show that
    // remembering objects within a count changes nothing.
    const CountMap counts = count_landblock(*portal_, *cell_, key);
    // Objects are remembered within a count; reading each placement again counts the same.
    const CountMap every_time = count_landblock_with(
        *cell_, key, index.cells_of(key), [this](std::uint32_t object_id, SurfaceTally& tally) {
          count_polygon_refs_in_setup_or_gfx(*portal_, object_id, tally);
        });
    EXPECT_EQ(counts, every_time) << std::hex << key;
    // The expected world total is the plain sum of every landblock's counts, surface by surface.
    for (const auto& [surface_id, count] : counts)
      expected_world[surface_id] += count;
    // Each expected ranking holds the landblock's key, its top 3 surfaces and its number of
    // distinct surfaces.
    expected_rankings.push_back({key, rank_counts(counts, 3), counts.size()});
  }
  ASSERT_GT(expected_world.size(), 5u);  // the world has something to rank

  // Every thread count, from a single worker up to 16, must reproduce the same sums and rankings
  // in the same landblock order.
  for (const unsigned threads : {1u, 2u, 3u, 16u}) {
    SCOPED_TRACE(threads);
    // last_done carries the previous report across callbacks, so done can be required never to go
    // backwards and to finish at the total.
    std::size_t last_done = 0;
    const WorldCounts counts = count_world(
        *portal_, *cell_, landblocks,
        {.threads = threads, .keep_top = 3, .progress = [&](std::size_t done, std::size_t total) {
           // Every report must carry the full landblock count as its total.
           EXPECT_EQ(total, landblocks.size());
           EXPECT_GE(done, last_done);
           last_done = done;
         }});
    EXPECT_EQ(counts.world, expected_world);
    EXPECT_EQ(counts.rankings, expected_rankings);
    EXPECT_EQ(last_done, landblocks.size());  // the last report says all are done

    // Without rankings the placed objects are summed apart; the world is the same.
    const WorldCounts unranked = count_world(*portal_, *cell_, landblocks, {.threads = threads});
    EXPECT_EQ(unranked.world, expected_world);
    EXPECT_THAT(unranked.rankings, IsEmpty());  // kept only when asked for
  }
}

TEST_F(GeneratedWorld, CategoriesAreLookedUpOncePerDistinctSurface) {
  // The list repeats 0x08000003 and includes 0x0800FFFF, so four inputs give three distinct ids
  // and three map entries.
  const std::vector<std::uint32_t> surfaces = {0x08000003, 0x08000001, 0x08000003, 0x0800FFFF};
  const CategoryMap categories = classify_surfaces(*portal_, surfaces, 3);
  ASSERT_EQ(categories.size(), 3u);
  // Each category in the map must equal what classify_did gives for the same surface looked up on
  // its own.
  for (const auto& [surface_id, category] : categories)
    EXPECT_EQ(category, classify_did(*portal_, surface_id)) << std::hex << surface_id;
  EXPECT_EQ(categories.at(0x0800FFFF), std::nullopt);  // no such surface

  // Rows are numbered from 1 in list order and the did is written as 0x plus eight upper-case hex
  // digits. The category comes from the map, so the missing surface's row carries nullopt.
  const RankedList ranked = {{0x08000003, 9}, {0x0800FFFF, 2}};
  EXPECT_THAT(rows_with_categories(ranked, &categories),
              ElementsAre(HeroRow{1, "0x08000003", 9, categories.at(0x08000003)},
                          HeroRow{2, "0x0800FFFF", 2, std::nullopt}));
}

TEST_F(GeneratedWorld, JsonDocumentHoldsEveryLandblockAsTarnwickSurveysIt) {
  WorldSurveyOptions o = options();
  o.top = 4;
  o.threads = 2;
  // The JSON goes under an 'out' directory that the test never creates, so the run must create it.
  o.json = dir_ / "out/world.json";
  std::ostringstream out;
  std::ostringstream err;
  ASSERT_TRUE(run_world_survey(o, out, err, false).has_value()) << err.str();
  // Asking for JSON leaves standard output empty; no table is printed alongside it.
  EXPECT_EQ(out.str(), "");
  EXPECT_THAT(err.str(), HasSubstr("Wrote JSON: " + o.json->string() + "\n"));
  EXPECT_THAT(err.str(), Not(HasSubstr("\r")));  // no live progress line off a terminal

  const std::string text = read_text(*o.json);
  const Json doc = Json::parse(text);
  EXPECT_EQ(doc.dump(2), text);  // laid out as the writer pretty-prints, no final line feed
  EXPECT_EQ(doc["top"], 4);
  // landblock_count and the landblocks array both match the generator's key count, and
  // total_unique_surfaces equals the number of world rows.
  EXPECT_EQ(doc["landblock_count"], world_.landblocks.size());
  EXPECT_EQ(doc["total_unique_surfaces"], doc["rows"].size());
  ASSERT_EQ(doc["landblocks"].size(), world_.landblocks.size());

  // Each landblock entry is checked against a separate run of tarnwick on the same archives with
  // the same --top. The world survey must therefore reproduce the single-landblock survey row for
  // row.
  for (const Json& landblock : doc["landblocks"]) {
    const std::string key = landblock["landblock"];
    SCOPED_TRACE(key);
    // Each run writes to a file named after the landblock text, so no run overwrites another's
    // output.
    const auto tarnwick_json = dir_ / ("tarnwick-" + key + ".json");
    const test::ProcessResult run = test::run_process(
        VELLMAR_TARNWICK_PATH,
        {"--portal-dat", world_.portal.string(), "--cell-dat", world_.cell.string(), "--landblock",
         key, "--top", "4", "--json", tarnwick_json.string()});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    const Json expected = Json::parse(read_text(tarnwick_json));
    EXPECT_EQ(landblock["rows"], expected["rows"]);
    EXPECT_EQ(landblock["total_unique_surfaces"], expected["total_unique_surfaces"]);
    // distinct_surfaces is matched against the count line that tarnwick prints on its error
    // stream, indented by two spaces.
    const std::string distinct = landblock["distinct_surfaces"].dump();
    EXPECT_THAT(run.err, HasSubstr("\n  " + distinct + " unique surface DIDs referenced\n"));
  }
}

// Runs the whole survey at 1, 2 and 5 threads and requires byte-identical JSON, so neither order
// nor sums may depend on which worker finishes first.
TEST_F(GeneratedWorld, OutputDoesNotDependOnTheThreadCount) {
  std::vector<std::string> documents;
  for (const unsigned threads : {1u, 2u, 5u}) {
    WorldSurveyOptions o = options();
    o.threads = threads;
    o.json = dir_ / ("world-" + std::to_string(threads) + ".json");
    std::ostringstream out;
    std::ostringstream err;
    ASSERT_TRUE(run_world_survey(o, out, err, true).has_value());
    documents.push_back(read_text(*o.json));
  }
  EXPECT_EQ(documents[0], documents[1]);
  EXPECT_EQ(documents[0], documents[2]);
}

TEST_F(GeneratedWorld, TablePrintsTheWorldRankingOfTheChosenLandblocks) {
  // Keys are written as 0x plus four upper-case hex digits, a form landblock_key must accept.
  const std::string first = fmt::format("0x{:04X}", world_.landblocks[0]);
  const std::string second = fmt::format("0x{:04X}", world_.landblocks[1]);
  // The keys are given out of key order and include one with nothing in it, so the header's count
  // of 3 includes the empty landblock.
  WorldSurveyOptions o = options({second, first, "0x7F7F"});  // 0x7F7F has no cells or info
  o.top = 3;
  std::ostringstream out;
  std::ostringstream err;
  ASSERT_TRUE(run_world_survey(o, out, err, false).has_value());

  // The expected table sums the two real landblocks' counts and keeps the top 3; the empty 0x7F7F
  // adds nothing.
  CountMap summed = count_landblock(*portal_, *cell_, world_.landblocks[0]);
  for (const auto& [surface_id, count] : count_landblock(*portal_, *cell_, world_.landblocks[1]))
    summed[surface_id] += count;
  const RankedList ranked = rank_counts(summed, 3);
  std::vector<HeroRow> rows = rows_with_categories(ranked, nullptr);
  for (HeroRow& row : rows)
    row.category = classify_did(*portal_, std::stoul(row.did, nullptr, 16));
  EXPECT_EQ(out.str(), world_table_text(3, rows));
  // The header counts the rows actually shown, which can be fewer than 3 when the two landblocks
  // reference fewer surfaces.
  EXPECT_THAT(out.str(), StartsWith(fmt::format("Top {} surfaces in 3 landblocks\n"
                                                "rank          did  poly_refs category\n",
                                                rows.size())));
  EXPECT_THAT(err.str(), HasSubstr("Counting polygon refs in 3 landblocks on "));
  EXPECT_THAT(err.str(),
              HasSubstr(fmt::format(" {} unique surface DIDs referenced\n", summed.size())));
}

TEST(WorldJson, EmptyWorldKeepsTheLayout) {
  // The quote and the backslash in the paths check that strings are escaped in the JSON.
  const WorldReport report{.portal_dat = "p\"q", .cell_dat = "c\\d", .top = 50};
  std::ostringstream out;
  write_world_json(out, report);
  // With no landblocks every count is 0 and both arrays are empty, yet every key still appears in
  // its fixed order.
  EXPECT_EQ(out.str(),
            "{\n"
            "  \"portal_dat\": \"p\\\"q\",\n"
            "  \"cell_dat\": \"c\\\\d\",\n"
            "  \"landblock_count\": 0,\n"
            "  \"top\": 50,\n"
            "  \"distinct_surfaces\": 0,\n"
            "  \"total_unique_surfaces\": 0,\n"
            "  \"rows\": [],\n"
            "  \"landblocks\": []\n"
            "}");
}

TEST(WorldSurveyRun, ArchiveThatCannotBeOpenedEndsTheRun) {
  test::TempDir dir;
  // Seed 1 gives a world other than the fixture's; only its two paths are used.
  const test::SmallWorld world = test::write_small_world(dir.path(), 1);
  struct Case {
    std::filesystem::path portal;
    std::filesystem::path cell;
    std::filesystem::path missing;
    std::size_t loading_lines;
  };
  // First the portal path is missing, so one loading line appears before the failure. Then the
  // portal opens and the cell path is missing, which gives two lines. Either way the error names
  // the missing path.
  const std::vector<Case> cases = {{dir / "none.dat", world.cell, dir / "none.dat", 1},
                                   {world.portal, dir / "none.dat", dir / "none.dat", 2}};
  for (const Case& c : cases) {
    std::ostringstream out;
    std::ostringstream err;
    const auto result =
        run_world_survey({.portal_dat = c.portal, .cell_dat = c.cell}, out, err, false);
    ASSERT_FALSE(result.has_value());
    EXPECT_THAT(result.error().message, StartsWith("Failed to open file at " + c.missing.string()));
    EXPECT_EQ(test::lines_of(err.str()).size(), c.loading_lines);  // nothing after the failure
    EXPECT_EQ(out.str(), "");
  }
}

TEST_F(GeneratedWorld, UnwritableJsonPathEndsTheRun) {
  WorldSurveyOptions o = options();
  o.json = dir_.path();  // a directory cannot be written as a file
  std::ostringstream out;
  std::ostringstream err;
  const auto result = run_world_survey(o, out, err, false);
  ASSERT_FALSE(result.has_value());
  // The failure reads 'write' plus the path, with exactly one cause beneath it, and no success
  // line follows.
  EXPECT_EQ(result.error().message, "write " + dir_.path().string());
  EXPECT_EQ(result.error().causes.size(), 1u);
  EXPECT_THAT(err.str(), Not(HasSubstr("Wrote JSON")));
}

}  // namespace
}  // namespace vellmar::survey
