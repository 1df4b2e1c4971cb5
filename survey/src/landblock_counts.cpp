/*
 * Walks one landblock in the cell archive and turns what it places and lists into per-surface
 * polygon reference counts, then ranks them and builds report rows. walk_landblock visits the
 * outdoor info record first and then each interior cell id it is given. It calls placed for every
 * object, building and stab, listed for each surface a cell names, and skipped for records that
 * are missing or fail to decode. The counting functions gather those calls into a SurfaceTally,
 * and count_landblock reads each object's references once through a SurfaceRefsMemo over the
 * portal archive. rank_counts orders the result by count and then by id, and build_rows attaches
 * rank, DID text and an optional category.
 */
#include "vellmar/survey/landblock_counts.hpp"

#include <algorithm>
#include <utility>

#include "vellmar/dat/file_type/env_cell.hpp"
#include "vellmar/dat/ids.hpp"
#include "vellmar/dat/landblock.hpp"
#include "vellmar/survey/category.hpp"

namespace vellmar::survey {
namespace {

// Cell id given to outdoor placements; the surface-use tallies record no cell for zero.
constexpr std::uint32_t kOutdoors = 0;

void skip_record(const LandblockWalk& walk, std::uint32_t record_id) {
  // The skipped callback is optional; when it is empty, unreadable records are dropped silently.
  if (walk.skipped) walk.skipped(record_id);
}

void walk_outdoor_placements(const dat::DatDatabase& cell, std::uint16_t key,
                             const LandblockWalk& walk) {
  const std::uint32_t info_id = dat::landblock_info_id(key);
  const auto bytes = cell.get_file(info_id);
  // A missing or undecodable info record skips only the outdoor placements; the interior cells are
  // still walked afterwards.
  if (!bytes) {
    skip_record(walk, info_id);
    return;
  }
  const auto info = dat::LandblockInfo::unpack(*bytes);
  if (!info) {
    skip_record(walk, info_id);
    return;
  }
  for (const auto& object : info->objects) {
    walk.placed(object.id, kOutdoors, object.frame);
  }
  // Buildings report their model id, so a building counts like any other placed object.
  for (const auto& building : info->buildings) {
    walk.placed(building.model_id, kOutdoors, building.frame);
  }
}

void walk_interior_cell(const dat::DatDatabase& cell, std::uint32_t cell_id,
                        const LandblockWalk& walk) {
  const auto bytes = cell.get_file(cell_id);
  if (!bytes) {
    skip_record(walk, cell_id);
    return;
  }
  ByteCursor cursor(*bytes);
  const auto env = dat::EnvCell::unpack(cursor);
  if (!env) {
    skip_record(walk, cell_id);
    return;
  }
  // The cell's own list counts each surface it lists once, whatever its geometry does.
  for (const std::uint16_t value : env->surfaces)
    walk.listed(dat::cell_surface_id(value), cell_id);
  // Each stab is reported with this cell's id, so per-cell tallies can credit it.
  for (const auto& stab : env->stabs) {
    walk.placed(stab.stab_id, cell_id, stab.position);
  }
}

}  // namespace

std::vector<std::uint32_t> interior_cell_ids(const dat::DatDatabase& cell, std::uint16_t key) {
  // Interior ids of this landblock fall between these bounds; only the ones present in the
  // archive's directory are returned.
  const std::uint32_t first = dat::first_interior_cell_id(key);
  const std::uint32_t last = dat::last_interior_cell_id(key);
  const auto& entries = cell.entries();
  // The directory is sorted: the range is one run of it, already in ascending order.
  std::vector<std::uint32_t> ids;
  // lower_bound jumps to the first id at or above first, and the loop stops at the first id past
  // last, so a landblock with no interior cells gives an empty list.
  for (auto entry = entries.lower_bound(first); entry != entries.end() && entry->first <= last;
       ++entry)
    ids.push_back(entry->first);
  return ids;
}

CountMap count_landblock(const dat::DatDatabase& portal, const dat::DatDatabase& cell,
                         std::uint16_t key) {
  // This form looks up the interior cells itself before counting.
  return count_landblock(portal, cell, key, interior_cell_ids(cell, key));
}

CountMap count_landblock(const dat::DatDatabase& portal, const dat::DatDatabase& cell,
                         std::uint16_t key, std::span<const std::uint32_t> cell_ids) {
  // A setup placed a hundred times, or naming one graphics object a thousand times, is read
  // once: the counts are those of reading it every time.
  SurfaceRefsMemo memo(portal);
  return count_landblock_by_object(
      cell, key, cell_ids,
      [&memo](std::uint32_t object_id, std::uint64_t placements, SurfaceTally& counts) {
        // Each distinct object arrives once, together with its placement count, and its references
        // come from the memo.
        add_surface_refs(counts, memo.placed(object_id), placements);
      });
}

CountMap count_landblock_by_object(const dat::DatDatabase& cell, std::uint16_t key,
                                   std::span<const std::uint32_t> cell_ids,
                                   const ObjectCounter& count_object,
                                   const std::function<void(std::uint32_t record_id)>& skipped) {
  SurfaceTally counts;
  // Placements are only collected during the walk, while listed surfaces go straight into the
  // tally at one reference each.
  std::vector<std::uint32_t> placed;
  walk_landblock(
      cell, key, cell_ids,
      LandblockWalk{.placed = [&placed](std::uint32_t object_id, std::uint32_t,
                                        const dat::Frame&) { placed.push_back(object_id); },
                    .listed = [&counts](std::uint32_t surface_id,
                                        std::uint32_t) { add_surface_refs(counts, surface_id, 1); },
                    .skipped = skipped});
  // times_listed sorts and groups the ids, so count_object runs once per distinct object in
  // ascending id order; for example, the ids 7, 3, 7 give (3, 1) and then (7, 2).
  for (const auto& [object_id, placements] : times_listed(std::move(placed)))
    count_object(object_id, placements, counts);
  // The tally is converted to the ordered map once, after every addition.
  return counts.to_count_map();
}

CountMap count_landblock_with(const dat::DatDatabase& cell, std::uint16_t key,
                              std::span<const std::uint32_t> cell_ids,
                              const PlacementCounter& count_placement) {
  // Thousands of placements add to the same few hundred surfaces: tally them unordered and
  // order once at the end.
  SurfaceTally counts;
  // Unlike count_landblock_by_object, every placement calls count_placement, repeats included, and
  // no skipped callback is passed.
  walk_landblock(
      cell, key, cell_ids,
      LandblockWalk{
          .placed = [&](std::uint32_t object_id, std::uint32_t,
                        const dat::Frame&) { count_placement(object_id, counts); },
          .listed = [&counts](std::uint32_t surface_id,
                              std::uint32_t) { add_surface_refs(counts, surface_id, 1); }});
  return counts.to_count_map();
}

void walk_landblock(const dat::DatDatabase& cell, std::uint16_t key,
                    std::span<const std::uint32_t> cell_ids, const LandblockWalk& walk) {
  // Outdoor placements come first, then the interior cells in the order given.
  walk_outdoor_placements(cell, key, walk);
  for (const std::uint32_t cell_id : cell_ids) {
    walk_interior_cell(cell, cell_id, walk);
  }
}

RankedList rank_counts(const CountMap& counts, std::uint64_t top) {
  // Works on a copy of the pairs, so counts is left untouched.
  RankedList ranked(counts.begin(), counts.end());
  // Identifiers are distinct, so this order is total and sorting only the top gives the same
  // rows as sorting all.
  const auto before = [](const auto& a, const auto& b) {
    // Higher counts come first and ties go to the lower id; for example, (0x10, 5), (0x08, 5) and
    // (0x20, 9) rank as 0x20, then 0x08, then 0x10.
    if (a.second != b.second) return a.second > b.second;
    return a.first < b.first;
  };
  // With top 50 and 300 surfaces, only the first 50 are ordered and kept. A top at or above the
  // size sorts and keeps everything, and a top of 0 over a non-empty map keeps nothing.
  if (top < ranked.size()) {
    // This cast stays in range because top is below the vector size here.
    const auto kept = static_cast<std::ptrdiff_t>(top);
    std::partial_sort(ranked.begin(), ranked.begin() + kept, ranked.end(), before);
    ranked.resize(static_cast<std::size_t>(top));
    ranked.shrink_to_fit();  // whole-world surveys keep one ranking per landblock
  } else {
    std::sort(ranked.begin(), ranked.end(), before);
  }
  return ranked;
}

std::vector<HeroRow> build_rows(const dat::DatDatabase& portal, const RankedList& ranked,
                                bool with_category) {
  std::vector<HeroRow> rows;
  rows.reserve(ranked.size());
  for (const auto& [surface_id, count] : ranked) {
    // Ranks start at 1, since rows.size() is read before the push. With with_category set, each
    // row decodes and classifies its surface from the portal archive, and a surface that cannot be
    // fetched or decoded gets no category.
    rows.push_back(
        HeroRow{.rank = rows.size() + 1,
                .did = did_text(surface_id),
                .polygon_refs = count,
                .category = with_category ? classify_did(portal, surface_id) : std::nullopt});
  }
  return rows;
}

}  // namespace vellmar::survey
