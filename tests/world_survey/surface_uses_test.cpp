/*
 * Checks find_surface_uses against the world survey on a generated small world. The first test
 * rebuilds each breakdown list from per-landblock counts made by count_landblock_with, where a
 * predicate chooses which placed objects are expanded, and compares their sums and order.
 * Differences between two such counts isolate what setups and what interior cells add. The second
 * test compares each landblock's figure with count_landblock, and checks that a duplicated id
 * comes out once and that thread count and progress reports do not change the result.
 */
#include "vellmar/survey/surface_uses.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <optional>
#include <vector>

#include "temp_dir.hpp"
#include "vellmar/dat/ids.hpp"
#include "vellmar/survey/counting.hpp"
#include "vellmar/survey/landblock_counts.hpp"
#include "world_fixture.hpp"

namespace vellmar::survey {
namespace {

// Adds the counts (second of each pair) of a use list; an empty list gives 0.
std::uint64_t sum_of(const UseList& list) {
  return std::accumulate(list.begin(), list.end(), std::uint64_t{0},
                         [](std::uint64_t sum, const auto& use) { return sum + use.second; });
}

// A surface absent from the counts counts as 0.
std::uint64_t count_in(const CountMap& counts, std::uint32_t surface_id) {
  const auto found = counts.find(surface_id);
  return found == counts.end() ? 0 : found->second;
}

// True when counts descend and equal counts are ordered by ascending id, e.g. {(5,9),(7,9),(2,4)}.
bool most_first(const UseList& list) {
  return std::is_sorted(list.begin(), list.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });
}

class SurfaceUsesInWorld : public test::OpenedSmallWorld {
 protected:
  // The landblock's counts with each placed object counted by `counts_placement` or not at all.
  CountMap count_with(std::uint16_t key, std::span<const std::uint32_t> cells,
                      bool (*counts_placement)(std::uint32_t)) const {
    // Only placements the predicate accepts are expanded into their setup or graphics object
    // polygons; the cells passed still add their own surface lists.
    return count_landblock_with(*cell_, key, cells,
                                [&](std::uint32_t object_id, SurfaceTally& tally) {
                                  if (counts_placement(object_id))
                                    count_polygon_refs_in_setup_or_gfx(*portal_, object_id, tally);
                                });
  }
};

TEST_F(SurfaceUsesInWorld, EveryListSumsToTheWorldSurveysFigureForItsPart) {
  const LandblockIndex index(cell_->entries());
  const std::vector<WorldLandblock> landblocks = index.all();
  const CountMap world = count_world(*portal_, *cell_, landblocks, {.threads = 2}).world;
  ASSERT_GT(world.size(), 5u);
  std::vector<std::uint32_t> surfaces;
  for (const auto& [surface_id, count] : world)
    surfaces.push_back(surface_id);
  // An id absent from the world must still get an entry, which is checked below to be all zero.
  surfaces.push_back(0x08FFFFF0);  // referenced nowhere

  const auto uses = find_surface_uses(*portal_, *cell_, landblocks, surfaces, {.threads = 2});
  ASSERT_EQ(uses.size(), surfaces.size());
  const auto is_anything = [](std::uint32_t) { return true; };
  const auto is_nothing = [](std::uint32_t) { return false; };
  const auto is_setup = [](std::uint32_t id) {
    return dat::is_portal_kind(id, dat::PortalKind::SetupModel);
  };
  for (const SurfaceUses& one : uses) {
    SCOPED_TRACE(testing::Message() << std::hex << one.surface_id);
    EXPECT_EQ(one.total, count_in(world, one.surface_id));
    EXPECT_EQ(sum_of(one.landblocks), one.total);
    std::uint64_t listed = 0;
    std::uint64_t in_setups = 0;
    std::uint64_t in_cells = 0;
    for (const WorldLandblock& landblock : landblocks) {
      const auto key = landblock.key;
      // The cells' surface lists count whatever the placements do.
      const std::uint64_t listed_here =
          count_in(count_with(key, landblock.cell_ids, is_nothing), one.surface_id);
      // With no placement expanded, only the cells' surface lists count; what remains of the total
      // comes through graphics objects.
      listed += listed_here;
      in_setups +=
          count_in(count_with(key, landblock.cell_ids, is_setup), one.surface_id) - listed_here;
      // With no cells passed, only the info's objects and buildings are counted, so the difference
      // on the next line is what interior cells add, their stabs included.
      const std::uint64_t outdoors = count_in(count_with(key, {}, is_anything), one.surface_id);
      in_cells += count_in(count_with(key, landblock.cell_ids, is_anything), one.surface_id) -
                  outdoors;
    }
    // Polygons are reached through graphics objects; only the cells' surface lists are not.
    EXPECT_EQ(sum_of(one.gfx_objs), one.total - listed);
    EXPECT_EQ(sum_of(one.setups), in_setups);
    EXPECT_EQ(sum_of(one.cells), in_cells);
    for (const UseList* list : {&one.landblocks, &one.gfx_objs, &one.setups, &one.cells})
      EXPECT_TRUE(most_first(*list));
  }
  // The unreferenced id comes last, as asked, equal to an entry with zero total and empty lists.
  EXPECT_EQ(uses.back(), SurfaceUses{.surface_id = 0x08FFFFF0});
}

TEST_F(SurfaceUsesInWorld, EachLandblockCountsAsItsOwnSurveyWhateverTheThreads) {
  const LandblockIndex index(cell_->entries());
  const std::vector<WorldLandblock> landblocks = index.all();
  const CountMap world = count_world(*portal_, *cell_, landblocks, {.threads = 1}).world;
  // The most referenced surface, asked for twice: it comes out once.
  const auto top = std::max_element(world.begin(), world.end(), [](const auto& a, const auto& b) {
                     return a.second < b.second;
                   })->first;
  // The same id twice, to check that duplicates yield a single result.
  const std::vector<std::uint32_t> asked = {top, top};

  const auto once = find_surface_uses(*portal_, *cell_, landblocks, asked, {.threads = 1});
  ASSERT_EQ(once.size(), 1u);
  for (const auto& [key, count] : once[0].landblocks)
    EXPECT_EQ(count, count_in(count_landblock(*portal_, *cell_, static_cast<std::uint16_t>(key)),
                              top))
        << std::hex << key;
  // Results from several thread counts, 16 among them, must equal the single-thread result
  // exactly, order of lists included.
  for (const unsigned threads : {2u, 3u, 16u}) {
    std::size_t last_done = 0;
    const auto again =
        find_surface_uses(*portal_, *cell_, landblocks, asked,
                          {.threads = threads, .progress = [&](std::size_t done, std::size_t) {
                             last_done = done;
                           }});
    EXPECT_EQ(again, once) << threads;
    // The last progress report counts every landblock as done.
    EXPECT_EQ(last_done, landblocks.size());
  }
}

}  // namespace
}  // namespace vellmar::survey
