#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "vellmar/dat/dat_database.hpp"
#include "vellmar/dat/graphics.hpp"
#include "vellmar/survey/counting.hpp"
#include "vellmar/survey/report.hpp"

// The counting of one landblock and its ranking, in pieces that a survey of many landblocks can
// reuse: each piece only reads the archives, so several landblocks may be counted at once.
namespace vellmar::survey {

// (surface identifier, count) pairs, most referenced first.
using RankedList = std::vector<std::pair<std::uint32_t, std::uint64_t>>;

// The identifiers of the landblock's interior cells present in the cell archive, ascending.
std::vector<std::uint32_t> interior_cell_ids(const dat::DatDatabase& cell, std::uint16_t key);

// Every surface reference of the landblock: outdoor placements, then every interior cell. What
// each placed object adds is read once per call, however often the object is placed.
CountMap count_landblock(const dat::DatDatabase& portal, const dat::DatDatabase& cell,
                         std::uint16_t key);
// The same with the landblock's interior cells already known, for callers that find the cells
// of many landblocks in one pass over the directory.
CountMap count_landblock(const dat::DatDatabase& portal, const dat::DatDatabase& cell,
                         std::uint16_t key, std::span<const std::uint32_t> cell_ids);

// Adds the surface references of one placed object, `placements` times over, to the counts. A
// survey of many landblocks supplies its own, to remember what each object adds across all of
// them.
using ObjectCounter =
    std::function<void(std::uint32_t object_id, std::uint64_t placements, SurfaceTally& counts)>;

// The counting of count_landblock with what each placed object adds supplied: the
// landblock info's objects and buildings (a missing or unreadable info adds nothing), then each
// interior cell, one reference per entry of its surface list and then its static objects (a
// missing or unreadable cell adds nothing, and is passed to `skipped` when given). The
// placements are gathered first and each distinct object is counted once with the number of its
// placements, so an object with thousands of surfaces placed thousands of times costs one pass
// over its surfaces; the sums are those of counting every placement.
CountMap count_landblock_by_object(
    const dat::DatDatabase& cell, std::uint16_t key, std::span<const std::uint32_t> cell_ids,
    const ObjectCounter& count_object,
    const std::function<void(std::uint32_t record_id)>& skipped = {});

// Adds the surface references of one placement of an object to the counts.
using PlacementCounter = std::function<void(std::uint32_t object_id, SurfaceTally& counts)>;

// The same walk, with `count_placement` called once for every placement as it is met: the plain
// way, against which the counting by object is held.
CountMap count_landblock_with(const dat::DatDatabase& cell, std::uint16_t key,
                              std::span<const std::uint32_t> cell_ids,
                              const PlacementCounter& count_placement);

// What the landblock walk meets, in the order count_landblock_with counts it. A cell identifier
// of 0 stands for the landblock's outdoor placements (no interior cell has record 0).
struct LandblockWalk {
  // An object placed outdoors or in the interior cell `cell_id`, where `frame` puts it.
  std::function<void(std::uint32_t object_id, std::uint32_t cell_id, const dat::Frame& frame)>
      placed;
  // One reference from the surface list of the interior cell `cell_id`.
  std::function<void(std::uint32_t surface_id, std::uint32_t cell_id)> listed;
  // The landblock info or an interior cell that could not be fetched or read and adds nothing;
  // optional, for callers that report what they left out.
  std::function<void(std::uint32_t record_id)> skipped{};
};
void walk_landblock(const dat::DatDatabase& cell, std::uint16_t key,
                    std::span<const std::uint32_t> cell_ids, const LandblockWalk& walk);

// Count descending, identifier ascending; the first `top` pairs.
RankedList rank_counts(const CountMap& counts, std::uint64_t top);

// One row per ranked pair, ranks from 1; categories looked up when asked for.
std::vector<HeroRow> build_rows(const dat::DatDatabase& portal, const RankedList& ranked,
                                bool with_category);

}  // namespace vellmar::survey
