/*
 * Builds 5000 entries of id % 3000 bytes each, compressing the even ids, writes them to a file,
 * reopens it, and checks every entry's size; ids 3000 and 6000 would be empty.
 */
#include <gtest/gtest.h>

#include "temp_dir.hpp"
#include "vellmar/dat/dat_database.hpp"
#include "vellmar/dat_write/archive_builder.hpp"

namespace vellmar {
namespace {

TEST(Smoke, RoundTrip) {
  test::TempDir dir;
  dat_write::ArchiveBuilder b(1024);
  std::vector<std::uint8_t> data(5000, 7);
  for (std::uint32_t id = 1; id <= 5000; ++id)
    b.add(id, std::span(data).first(id % 3000), {.compressed = id % 2 == 0});
  ASSERT_TRUE(b.write(dir / "a.dat"));
  auto db = dat::DatDatabase::open(dir / "a.dat");
  ASSERT_TRUE(db) << db.error().to_string();
  EXPECT_EQ(db->entries().size(), 5000u);
  for (std::uint32_t id = 1; id <= 5000; ++id) {
    auto f = db->get_file(id);
    ASSERT_TRUE(f) << f.error().to_string();
    EXPECT_EQ(f->size(), id % 3000);
  }
}

}  // namespace
}  // namespace vellmar
