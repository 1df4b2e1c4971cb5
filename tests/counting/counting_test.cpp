#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <string>
#include <vector>

#include "run_process.hpp"
#include "temp_dir.hpp"
#include "vellmar/dat/dat_database.hpp"
#include "vellmar/dat/file_type/env_cell.hpp"
#include "vellmar/dat/landblock.hpp"
#include "vellmar/dat_write/archive_builder.hpp"
#include "vellmar/dat_write/cell_records.hpp"
#include "vellmar/dat_write/geometry_records.hpp"
#include "vellmar/survey/counting.hpp"
#include "vellmar/survey/landblock_counts.hpp"

namespace vellmar::survey {
namespace {

using Bytes = std::vector<std::uint8_t>;
using dat_write::PolygonSides;

constexpr std::uint32_t kSurfaceA = 0x08000010;
constexpr std::uint32_t kSurfaceB = 0x08000020;
constexpr std::uint32_t kSurfaceC = 0x08000030;

// Graphics objects and setups of the shared portal archive.
constexpr std::uint32_t kPosANegB = 0x01000001;      // one polygon: +1 A, +1 B
constexpr std::uint32_t kBothSidesB = 0x01000002;    // one polygon: +2 B
constexpr std::uint32_t kOutOfRange = 0x01000003;    // -1, len, and a zero surface: +1 C
constexpr std::uint32_t kFirstSetOnly = 0x01000004;  // first set only: nothing
constexpr std::uint32_t kCompressed = 0x01000005;    // compressed copy of kPosANegB
constexpr std::uint32_t kTruncated = 0x01000006;     // cut short: nothing
constexpr std::uint32_t kMissingGfx = 0x01000099;
constexpr std::uint32_t kSetupWithRepeats = 0x02000001;  // A,A,missing,B parts
constexpr std::uint32_t kUnreadableSetup = 0x02000002;
constexpr std::uint32_t kSetupOfOddPart = 0x02000003;  // its one part has top byte 0x0D
constexpr std::uint32_t kOddPart = 0x0D000005;         // stored as a graphics object
constexpr std::uint32_t kWrongKind = 0x03000001;       // stored as a graphics object
// A setup whose parts name setups, a part read before as a graphics object and odd kinds.
constexpr std::uint32_t kSetupOfSetups = 0x02000004;

Bytes gfx_bytes(std::vector<std::uint32_t> surfaces, std::vector<PolygonSides> sides,
                bool second_set = true) {
  dat::GfxObj gfx = dat_write::make_gfx_obj(0x01000000, std::move(surfaces), sides);
  if (!second_set) {
    gfx.flags &= ~dat::GfxObj::kHasPolygons;
    gfx.polygons = {};
    gfx.second_bsp.reset();
  }
  return dat_write::encode_gfx_obj(gfx);
}

Bytes setup_bytes(std::uint32_t id, std::vector<std::uint32_t> parts) {
  return dat_write::encode_setup_model(dat_write::make_setup_model(id, std::move(parts)));
}

void add_portal_objects(dat_write::ArchiveBuilder& portal) {
  const Bytes pos_a_neg_b = gfx_bytes({kSurfaceA, kSurfaceB}, {{0, 1}});
  portal.add(kPosANegB, pos_a_neg_b);
  portal.add(kCompressed, pos_a_neg_b, {.compressed = true});
  portal.add(kBothSidesB, gfx_bytes({kSurfaceA, kSurfaceB}, {{1, 1}}));
  portal.add(kOutOfRange, gfx_bytes({kSurfaceC, 0}, {{-1, 2}, {1, 0}, {2, -5}}));
  portal.add(kFirstSetOnly, gfx_bytes({kSurfaceA}, {{0, 0}}, false));
  Bytes truncated = pos_a_neg_b;
  truncated.resize(truncated.size() - 3);
  portal.add(kTruncated, truncated);
  portal.add(kSetupWithRepeats,
             setup_bytes(kSetupWithRepeats, {kPosANegB, kPosANegB, kMissingGfx, kBothSidesB}));
  portal.add(kUnreadableSetup, Bytes{1, 2, 3});
  portal.add(kSetupOfOddPart, setup_bytes(kSetupOfOddPart, {kOddPart}));
  portal.add(kOddPart, pos_a_neg_b);
  portal.add(kWrongKind, pos_a_neg_b);
  portal.add(kSetupOfSetups,
             setup_bytes(kSetupOfSetups, {kSetupWithRepeats, kOddPart, kPosANegB, kTruncated,
                                          kSetupOfOddPart, kOddPart, kWrongKind, 0}));
}

// Every object of the portal fixture, a missing one and the identifier 0.
const std::vector<std::uint32_t> kEveryObject = {kPosANegB,        kBothSidesB,
                                                 kOutOfRange,      kFirstSetOnly,
                                                 kCompressed,      kTruncated,
                                                 kMissingGfx,      kSetupWithRepeats,
                                                 kUnreadableSetup, kSetupOfOddPart,
                                                 kOddPart,         kWrongKind,
                                                 kSetupOfSetups,   0};

class Counting : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new test::TempDir;
    dat_write::ArchiveBuilder portal(256);
    add_portal_objects(portal);
    ASSERT_TRUE(portal.write(*dir_ / "portal.dat"));
    auto opened = dat::DatDatabase::open(*dir_ / "portal.dat");
    ASSERT_TRUE(opened) << opened.error().to_string();
    portal_ = new dat::DatDatabase(std::move(*opened));
  }
  static void TearDownTestSuite() {
    delete portal_;
    delete dir_;
  }

  static test::TempDir* dir_;
  static dat::DatDatabase* portal_;
};

test::TempDir* Counting::dir_ = nullptr;
dat::DatDatabase* Counting::portal_ = nullptr;

TEST_F(Counting, EachObjectAddsItsPolygonSides) {
  struct Case {
    std::string name;
    std::uint32_t object_id;
    CountMap expected;
  };
  const std::vector<Case> cases = {
      {"one side each", kPosANegB, {{kSurfaceA, 1}, {kSurfaceB, 1}}},
      {"both sides one surface", kBothSidesB, {{kSurfaceB, 2}}},
      {"indices -1, length and past it; a zero surface", kOutOfRange, {{kSurfaceC, 1}}},
      {"first set only", kFirstSetOnly, {}},
      {"compressed entry", kCompressed, {{kSurfaceA, 1}, {kSurfaceB, 1}}},
      {"truncated entry", kTruncated, {}},
      {"missing entry", kMissingGfx, {}},
      {"setup: repeated parts count each time, a missing part adds nothing",
       kSetupWithRepeats,
       {{kSurfaceA, 2}, {kSurfaceB, 4}}},
      {"unreadable setup", kUnreadableSetup, {}},
      {"a part is read as a graphics object whatever its top byte",
       kSetupOfOddPart,
       {{kSurfaceA, 1}, {kSurfaceB, 1}}},
      {"top byte 0x03", kWrongKind, {}},
      {"top byte 0x0D", kOddPart, {}},
      {"identifier 0", 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CountMap counts;
    count_polygon_refs_in_setup_or_gfx(*portal_, c.object_id, counts);
    EXPECT_EQ(counts, c.expected);
    // The unordered tally a landblock walk adds to orders into the same counts.
    SurfaceTally tally;
    count_polygon_refs_in_setup_or_gfx(*portal_, c.object_id, tally);
    EXPECT_EQ(tally.to_count_map(), c.expected);
  }
}

TEST_F(Counting, AddsToWhatTheMapAlreadyHolds) {
  CountMap counts = {{kSurfaceA, 5}, {kSurfaceC, 1}};
  count_polygon_refs_in_gfx(*portal_, kPosANegB, counts);
  count_polygon_refs_in_gfx(*portal_, kOddPart, counts);  // direct calls skip the kind test
  EXPECT_EQ(counts, (CountMap{{kSurfaceA, 7}, {kSurfaceB, 2}, {kSurfaceC, 1}}));

  SurfaceTally tally;
  tally.add(kSurfaceA, 5);
  count_polygon_refs_in_gfx(*portal_, kPosANegB, tally);
  count_polygon_refs_in_gfx(*portal_, kOddPart, tally);
  EXPECT_EQ(tally.to_count_map(), (CountMap{{kSurfaceA, 7}, {kSurfaceB, 2}}));
}

CountMap counts_of(const SurfaceRefs& refs) {
  CountMap counts;
  add_surface_refs(counts, refs);
  return counts;
}

// The memo answers what reading every time answers, for an object placed and for the same entry
// named as a part, in either order: a setup named as a part reads as a (broken) graphics object
// yet still counts its parts when placed; an odd kind counts as a part but not when placed.
TEST_F(Counting, RememberedRefsAreThoseOfReadingEveryTime) {
  for (const bool parts_first : {false, true}) {
    SurfaceRefsMemo memo(*portal_);
    for (int round = 0; round < 2; ++round) {
      for (const std::uint32_t id : kEveryObject) {
        SCOPED_TRACE(testing::Message() << std::hex << id << (parts_first ? " parts first" : "")
                                        << " round " << round);
        CountMap placed;
        count_polygon_refs_in_setup_or_gfx(*portal_, id, placed);
        CountMap as_part;
        count_polygon_refs_in_gfx(*portal_, id, as_part);
        if (parts_first) {
          EXPECT_EQ(counts_of(memo.gfx(id)), as_part);
        }
        EXPECT_EQ(counts_of(memo.placed(id)), placed);
        EXPECT_EQ(counts_of(memo.gfx(id)), as_part);
        EXPECT_EQ(counts_of(gfx_surface_refs(*portal_, id)), as_part);
      }
    }
  }
}

TEST_F(Counting, RememberedListsAreOrderedWithoutRepeatsOrZeros) {
  SurfaceRefsMemo memo(*portal_);
  // Both sides of kPosANegB twice, kBothSidesB's once; kSetupOfSetups: the setup with repeats'
  // parts fail as one graphics object, the 0x0D part counts twice, kPosANegB once, the setup of
  // the odd part fails as a graphics object, the 0x03 object is read as a part.
  EXPECT_EQ(memo.placed(kSetupWithRepeats), (SurfaceRefs{{.surface_id = kSurfaceA, .count = 2},
                                                         {.surface_id = kSurfaceB, .count = 4}}));
  EXPECT_EQ(memo.placed(kSetupOfSetups), (SurfaceRefs{{.surface_id = kSurfaceA, .count = 4},
                                                      {.surface_id = kSurfaceB, .count = 4}}));
  EXPECT_TRUE(memo.placed(kOddPart).empty());
  EXPECT_TRUE(memo.gfx(kSetupWithRepeats).empty());
  // A list stays where it is while others are added.
  const SurfaceRefs* first = &memo.gfx(kPosANegB);
  for (std::uint32_t n = 0; n < 2000; ++n)
    memo.gfx(0x01100000 + n);
  EXPECT_EQ(first, &memo.gfx(kPosANegB));
}

TEST(AddPolygonRefs, ManySurfacesAndRepeatedSurfaceIds) {
  // More surfaces than fit the inline tallies, and one id listed at two positions.
  std::vector<std::uint32_t> surfaces;
  for (std::uint32_t i = 0; i < 100; ++i)
    surfaces.push_back(0x08000100 + i);
  surfaces[99] = surfaces[0];
  const std::vector<PolygonSides> sides = {{0, 99}, {98, -1}, {99, 100}, {70, 70}};
  const dat::GfxObj gfx = dat_write::make_gfx_obj(0x01000001, surfaces, sides);
  CountMap counts;
  add_polygon_refs(gfx, counts);
  EXPECT_EQ(counts, (CountMap{{0x08000100, 3}, {0x08000100 + 98, 1}, {0x08000100 + 70, 2}}));

  // The list remembered for one object merges the two positions of the repeated surface.
  test::TempDir dir;
  dat_write::ArchiveBuilder builder(256);
  builder.add(0x01000001, dat_write::encode_gfx_obj(gfx));
  ASSERT_TRUE(builder.write(dir / "portal.dat"));
  const auto portal = dat::DatDatabase::open(dir / "portal.dat");
  ASSERT_TRUE(portal) << portal.error().to_string();
  EXPECT_EQ(gfx_surface_refs(*portal, 0x01000001),
            (SurfaceRefs{{.surface_id = 0x08000100, .count = 3},
                         {.surface_id = 0x08000100 + 70, .count = 2},
                         {.surface_id = 0x08000100 + 98, .count = 1}}));
}

dat::Frame identity() {
  return dat::Frame{.origin = {}, .orientation = {1, 0, 0, 0}};
}

Bytes landblock_info(std::vector<std::uint32_t> objects, std::vector<std::uint32_t> buildings) {
  dat::LandblockInfo info;
  info.id = 0xA9B4FFFE;
  for (std::uint32_t id : objects)
    info.objects.push_back({.id = id, .frame = identity()});
  for (std::uint32_t id : buildings) {
    info.buildings.push_back({.model_id = id, .frame = identity(), .num_leaves = 0, .portals = {}});
  }
  return dat_write::encode_landblock_info(info);
}

Bytes env_cell(std::uint32_t id, std::vector<std::uint16_t> surfaces,
               std::vector<std::uint32_t> stabs) {
  dat::env_cell::EnvCell cell;
  cell.id = id;
  cell.flags = dat::env_cell::EnvCell::kHasStabs;
  cell.surfaces = std::move(surfaces);
  for (std::uint32_t stab : stabs)
    cell.stabs.push_back({.stab_id = stab, .position = identity()});
  return dat_write::encode_env_cell(cell);
}

// The (did, polygon_refs) pairs of a survey's JSON document, in rank order.
std::vector<std::pair<std::string, std::uint64_t>> ranked_refs(const std::filesystem::path& path) {
  std::ifstream in(path);
  const auto doc = nlohmann::json::parse(in);
  std::vector<std::pair<std::string, std::uint64_t>> rows;
  for (const auto& row : doc.at("rows")) {
    rows.emplace_back(row.at("did").get<std::string>(),
                      row.at("polygon_refs").get<std::uint64_t>());
  }
  return rows;
}

// Both archives of a landblock 0xA9B4 that places the portal fixture's objects.
void write_survey_archives(const std::filesystem::path& dir) {
  dat_write::ArchiveBuilder portal(1024);
  add_portal_objects(portal);
  ASSERT_TRUE(portal.write(dir / "portal.dat"));

  dat_write::ArchiveBuilder cell(1024);
  cell.add(0xA9B4FFFE, landblock_info({kSetupWithRepeats, kOutOfRange, kWrongKind, kMissingGfx,
                                       kUnreadableSetup, 0},
                                      {kBothSidesB}));
  cell.add(0xA9B40001, env_cell(0xA9B40001, {0x0010}, {kPosANegB, kTruncated}));
  cell.add(0xA9B40002, env_cell(0xA9B40002, {}, {kSetupOfOddPart}), {.compressed = true});
  ASSERT_TRUE(cell.write(dir / "cell.dat"));
}

// The walk of a landblock counting every placement by reading it again.
CountMap count_reading_every_time(const dat::DatDatabase& portal, const dat::DatDatabase& cell,
                                  std::uint16_t key) {
  return count_landblock_with(cell, key, interior_cell_ids(cell, key),
                              [&portal](std::uint32_t object_id, SurfaceTally& counts) {
                                count_polygon_refs_in_setup_or_gfx(portal, object_id, counts);
                              });
}

TEST(CountingSurvey, RememberingObjectsCountsWhatReadingEveryTimeCounts) {
  test::TempDir dir;
  write_survey_archives(dir.path());
  // The same portal under a landblock that places every object, outdoors and in two cells, and
  // each more than once.
  dat_write::ArchiveBuilder cell(1024);
  std::vector<std::uint32_t> twice = kEveryObject;
  twice.insert(twice.end(), kEveryObject.begin(), kEveryObject.end());
  cell.add(0x0101FFFE, landblock_info(twice, kEveryObject));
  cell.add(0x01010001, env_cell(0x01010001, {0x0010, 0x0010}, kEveryObject));
  cell.add(0x01010002, env_cell(0x01010002, {0x0030}, twice), {.compressed = true});
  ASSERT_TRUE(cell.write(dir / "every.dat"));

  const auto portal = dat::DatDatabase::open(dir / "portal.dat");
  ASSERT_TRUE(portal);
  for (const auto& [name, key, expected_size] : {std::tuple{"cell.dat", std::uint16_t{0xA9B4}, 3u},
                                                 {"every.dat", std::uint16_t{0x0101}, 3u}}) {
    SCOPED_TRACE(name);
    const auto cell_archive = dat::DatDatabase::open(dir / name);
    ASSERT_TRUE(cell_archive);
    const CountMap expected = count_reading_every_time(*portal, *cell_archive, key);
    EXPECT_EQ(expected.size(), expected_size);
    EXPECT_EQ(count_landblock(*portal, *cell_archive, key), expected);
  }
}

// An object naming a thousand surfaces, placed hundreds of times outdoors, in a cell and as both
// parts of a placed setup: counted once with its number of placements, it adds what adding it at
// every placement adds. An object that cannot be read adds nothing however often it is placed.
TEST(CountingSurvey, AnObjectPlacedManyTimesAddsItsSurfacesTimesItsPlacements) {
  constexpr std::uint32_t kWide = 0x01000100;
  constexpr std::uint32_t kSetupOfWide = 0x02000100;
  constexpr std::uint32_t kFirstWideSurface = 0x08001000;
  std::vector<std::uint32_t> surfaces;
  std::vector<PolygonSides> sides;
  for (std::int16_t i = 0; i < 1000; ++i) {
    surfaces.push_back(kFirstWideSurface + static_cast<std::uint32_t>(i));
    sides.push_back(
        {.pos_surface = i, .neg_surface = static_cast<std::int16_t>(i % 3 == 0 ? i : -1)});
  }
  test::TempDir dir;
  dat_write::ArchiveBuilder portal(1024);
  portal.add(kWide, gfx_bytes(surfaces, sides));
  portal.add(kSetupOfWide, setup_bytes(kSetupOfWide, {kWide, kWide}));
  ASSERT_TRUE(portal.write(dir / "portal.dat"));
  dat_write::ArchiveBuilder cell(1024);
  std::vector<std::uint32_t> outdoors(300, kWide);
  outdoors.insert(outdoors.end(), 5, kSetupOfWide);
  outdoors.insert(outdoors.end(), 7, kMissingGfx);
  cell.add(0xA9B4FFFE, landblock_info(outdoors, {}));
  cell.add(0xA9B40001, env_cell(0xA9B40001, {}, std::vector<std::uint32_t>(20, kWide)));
  ASSERT_TRUE(cell.write(dir / "cell.dat"));

  const auto portal_archive = dat::DatDatabase::open(dir / "portal.dat");
  const auto cell_archive = dat::DatDatabase::open(dir / "cell.dat");
  ASSERT_TRUE(portal_archive && cell_archive);
  const CountMap counts = count_landblock(*portal_archive, *cell_archive, 0xA9B4);
  EXPECT_EQ(counts, count_reading_every_time(*portal_archive, *cell_archive, 0xA9B4));
  // 300 + 20 + 5 * 2 placements; every third surface is named by both sides of its polygon.
  EXPECT_EQ(counts.size(), 1000u);
  EXPECT_EQ(counts.at(kFirstWideSurface), 660u);
  EXPECT_EQ(counts.at(kFirstWideSurface + 1), 330u);
}

TEST(CountingSurvey, PlacedObjectsAndCellsAddUpInTheReport) {
  test::TempDir dir;
  write_survey_archives(dir.path());

  const auto result = test::run_process(
      VELLMAR_TARNWICK_PATH,
      {"--landblock", "0xA9B4", "--portal-dat", (dir / "portal.dat").string(), "--cell-dat",
       (dir / "cell.dat").string(), "--json", (dir / "out.json").string()});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_NE(result.err.find("  3 unique surface DIDs referenced\n"), std::string::npos)
      << result.err;
  // Outdoors: the setup 2 A + 4 B, the odd indices 1 C, the building 2 B; the first cell lists
  // A once and places 1 A + 1 B; the second cell's setup adds 1 A + 1 B.
  EXPECT_EQ(ranked_refs(dir / "out.json"),
            (std::vector<std::pair<std::string, std::uint64_t>>{
                {"0x08000020", 8}, {"0x08000010", 5}, {"0x08000030", 1}}));
}

}  // namespace
}  // namespace vellmar::survey
