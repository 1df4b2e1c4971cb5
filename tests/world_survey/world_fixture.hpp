#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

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

}  // namespace vellmar::test
