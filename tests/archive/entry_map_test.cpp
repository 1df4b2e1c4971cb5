/*
 * Checks DatEntryMap against a std::map model through 20000 insertions with repeats, then compares
 * size, iteration contents and order, lower_bound, find, contains and at. The model records the
 * timestamp each id should end with.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <stdexcept>

#include "vellmar/dat/dat_database.hpp"

namespace vellmar::dat {
namespace {

TEST(DatEntryMap, BehavesLikeAMapThroughGrowth) {
  std::mt19937 random(5);
  DatEntryMap map;
  std::map<std::uint32_t, std::uint32_t> model;  // id to timestamp
  for (std::uint32_t i = 0; i < 20000; ++i) {
    // Clustered identifiers (landblock and cell) and repeats, as archives hold them.
    const std::uint32_t id = (random() % 64) << 16 | (random() % 400);
    map.insert_or_assign(id, DatFileEntry{.id = id, .timestamp = i});
    model[id] = i;
  }
  const DatFileEntry kept{.id = 0xFFFFFFFF, .timestamp = 1};
  EXPECT_TRUE(map.emplace(0xFFFFFFFF, kept).second);
  // emplace on an existing key returns false and leaves timestamp 1, so the model records 1.
  EXPECT_FALSE(map.emplace(0xFFFFFFFF, DatFileEntry{.id = 0xFFFFFFFF, .timestamp = 2}).second);
  model[0xFFFFFFFF] = 1;

  ASSERT_EQ(map.size(), model.size());
  std::map<std::uint32_t, std::uint32_t> iterated;
  for (const auto& [id, entry] : map)
    iterated[id] = entry.timestamp;
  EXPECT_EQ(iterated, model);
  std::vector<std::uint32_t> order;
  for (const auto& [id, entry] : map)
    order.push_back(id);
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
  // Probes run past the largest clustered id (63 << 16 | 399). Because 0xFFFFFFFF is stored,
  // lower_bound should never reach end for these probes.
  for (std::uint32_t probe = 0; probe < (65u << 16); probe += 97) {
    const auto below = map.lower_bound(probe);
    const auto model_below = model.lower_bound(probe);
    ASSERT_EQ(below == map.end(), model_below == model.end()) << probe;
    if (below != map.end()) {
      ASSERT_EQ(below->first, model_below->first) << probe;
    }
  }
  for (const auto& [id, stamp] : model) {
    ASSERT_TRUE(map.contains(id));
    EXPECT_EQ(map.find(id)->second.timestamp, stamp);
  }
  EXPECT_FALSE(map.contains(0x7FFFFFFF));
  EXPECT_EQ(map.find(0x7FFFFFFF), map.end());
  EXPECT_THROW((void)map.at(0x7FFFFFFF), std::out_of_range);
  EXPECT_TRUE(DatEntryMap{}.empty());
  EXPECT_FALSE(DatEntryMap{}.contains(0));
}

}  // namespace
}  // namespace vellmar::dat
