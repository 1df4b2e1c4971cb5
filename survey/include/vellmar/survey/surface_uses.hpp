#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "vellmar/dat/dat_database.hpp"
#include "vellmar/survey/world_survey.hpp"

// The world survey turned around: for a few surfaces, where their references come from. Each
// landblock is walked and each placed object counted exactly as the world survey counts them, so
// a surface's total here is its figure in the world survey of the same landblocks.
namespace vellmar::survey {

// (identifier, references) pairs, most references first, identifier ascending among equals.
using UseList = std::vector<std::pair<std::uint32_t, std::uint64_t>>;

struct SurfaceUses {
  std::uint32_t surface_id = 0;
  std::uint64_t total = 0;
  // By landblock key; sums to `total`.
  UseList landblocks{};
  // Graphics objects whose polygons name the surface, whether placed themselves or reached as a
  // part of a placed setup; sums to `total` less what the cells' surface lists add.
  UseList gfx_objs{};
  // Placed setups, with what all their parts add.
  UseList setups{};
  // Interior cells, with what their surface lists and the objects placed in them add.
  UseList cells{};

  bool operator==(const SurfaceUses&) const = default;
};

struct SurfaceUsesOptions {
  unsigned threads = 1;      // at least one; never more than there are landblocks
  WorldProgress progress{};  // may be empty
};

// The uses of each surface of `surfaces` (each once, in the order first given) across the
// landblocks. A surface that nothing references comes out with empty lists.
std::vector<SurfaceUses> find_surface_uses(const dat::DatDatabase& portal,
                                           const dat::DatDatabase& cell,
                                           std::span<const WorldLandblock> landblocks,
                                           std::span<const std::uint32_t> surfaces,
                                           const SurfaceUsesOptions& options);

}  // namespace vellmar::survey
