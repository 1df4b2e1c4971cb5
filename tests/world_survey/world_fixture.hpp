#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "temp_dir.hpp"
#include "vellmar/dat/dat_database.hpp"

// A small generated world for the world survey's tests: a portal archive of solid-colour
// surfaces, graphics objects and setups (with some that cannot be read), and a cell archive of
// landblocks of every shape the survey meets (info and cells, info only, cells only, unreadable
// entries, ids outside the interior range).
namespace vellmar::test {

struct SmallWorld {
  std::filesystem::path portal;
  std::filesystem::path cell;
  std::vector<std::uint16_t> landblocks{};  // every key with a landblock info or interior cell
};

// Writes both archives into `dir`; the same seed writes the same world.
SmallWorld write_small_world(const std::filesystem::path& dir, std::uint64_t seed);

// Both archives of the small world of seed 0x5EED, written and opened for each test.
class OpenedSmallWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    world_ = write_small_world(dir_.path(), 0x5EED);
    auto portal = dat::DatDatabase::open(world_.portal);
    auto cell = dat::DatDatabase::open(world_.cell);
    ASSERT_TRUE(portal && cell);
    portal_.emplace(std::move(*portal));
    cell_.emplace(std::move(*cell));
  }

  TempDir dir_;
  SmallWorld world_;
  std::optional<dat::DatDatabase> portal_;
  std::optional<dat::DatDatabase> cell_;
};

}  // namespace vellmar::test
