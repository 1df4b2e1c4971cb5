/*
 * Builds small cell archives with ArchiveBuilder and opens them with DatDatabase. It checks which
 * cell ids interior_cell_ids returns for a landblock key, and how rank_counts orders and cuts a
 * count map.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "temp_dir.hpp"
#include "vellmar/dat_write/archive_builder.hpp"
#include "vellmar/survey/run.hpp"

namespace vellmar::survey {
namespace {

using ::testing::ElementsAre;

// The interior range excludes | 0x0000, the landblock info | 0xFFFE and | 0xFFFF, and the
// neighbours' cells; small and large directories are searched differently.
TEST(CellWalk, FindsExactlyTheInteriorRange) {
  for (const std::uint16_t key :
       {std::uint16_t{0x0000}, std::uint16_t{0xA9B4}, std::uint16_t{0xFFFF}}) {
    // A filler of 70 000 ids exceeds the 65 536 of one landblock. The ids therefore run from two
    // keys away into three, and the directory becomes large.
    for (const std::uint32_t filler : {0u, 70'000u}) {
      SCOPED_TRACE(testing::Message() << "key " << key << ", filler " << filler);
      // The key fills the high 16 bits. At keys 0x0000 and 0xFFFF the neighbour ids wrap in 32
      // bits; for example, 0xFFFF0000 + 0x10000 | 1 gives 0x00000001.
      const std::uint32_t base = std::uint32_t{key} << 16;
      const std::vector<std::uint8_t> bytes = {0};
      dat_write::ArchiveBuilder builder(64);
      for (const std::uint32_t low : {0x0000u, 0x0001u, 0x0002u, 0xFFFDu, 0xFFFEu, 0xFFFFu}) {
        builder.add(base | low, bytes);
      }
      builder.add((base + 0x10000u) | 0x0001u, bytes);
      builder.add((base - 0x10000u) | 0xFFFDu, bytes);
      // Filler in the landblocks two and three keys away.
      for (std::uint32_t n = 0; n < filler; ++n)
        builder.add((base + 0x20000u + n) | 0x1, bytes);

      test::TempDir dir;
      ASSERT_TRUE(builder.write(dir / "cell.dat").has_value());
      const auto cell = dat::DatDatabase::open(dir / "cell.dat");
      ASSERT_TRUE(cell.has_value()) << cell.error().to_string();
      EXPECT_THAT(interior_cell_ids(*cell, key), ElementsAre(base | 1, base | 2, base | 0xFFFD));
    }
  }
}

TEST(CellWalk, RanksByCountThenIdentifierAndCutsToTop) {
  // Ties at count 2 break by ascending id, so 0x08000005 comes before 0x08000007. A top of 0 gives
  // nothing, and a top beyond the size gives all four.
  const CountMap counts = {{0x08000009, 1}, {0x08000007, 2}, {0x0800012A, 5}, {0x08000005, 2}};
  using Pair = std::pair<std::uint32_t, std::uint64_t>;
  EXPECT_THAT(rank_counts(counts, 50), ElementsAre(Pair{0x0800012A, 5}, Pair{0x08000005, 2},
                                                   Pair{0x08000007, 2}, Pair{0x08000009, 1}));
  EXPECT_THAT(rank_counts(counts, 2), ElementsAre(Pair{0x0800012A, 5}, Pair{0x08000005, 2}));
  EXPECT_TRUE(rank_counts(counts, 0).empty());
  EXPECT_EQ(rank_counts(counts, UINT64_MAX).size(), 4u);
}

}  // namespace
}  // namespace vellmar::survey
