/*
 * Searches a set of landblocks for where the given surfaces are used, and reports each surface's
 * total references ranked by landblock, graphics object, setup and cell. find_surface_uses spreads
 * the landblocks over a worker pool. Each landblock is walked by a LandblockVisit that records
 * hits in its slot's Worker, working out what each object adds once per worker through a shared
 * SurfaceRefsMemo. A surface a cell lists counts as one reference. After the pool finishes, the
 * workers' tallies are summed per surface, and each breakdown is sorted by descending count, then
 * by id.
 */
#include "vellmar/survey/surface_uses.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <unordered_map>

#include "vellmar/dat/file_type/setup_model.hpp"
#include "vellmar/dat/ids.hpp"
#include "vellmar/survey/counting.hpp"
#include "vellmar/survey/landblock_counts.hpp"
#include "worker_pool.hpp"

namespace vellmar::survey {
namespace {

using Tally = std::unordered_map<std::uint32_t, std::uint64_t>;

// References to one of the surfaces looked for, by its position in the list.
struct Hit {
  // Index into Targets::ids, which is also the index into each worker's uses.
  std::size_t target = 0;
  std::uint64_t count = 0;
};

// What placing one object adds to the surfaces looked for: in all, and by the graphics object
// that holds the polygons (the object itself, or a part of the setup).
struct ObjectHits {
  std::vector<Hit> hits;
  // Each entry names the graphics object that holds the polygons; a setup gives one entry per
  // matching part.
  std::vector<std::pair<std::uint32_t, Hit>> by_gfx;
};

// One surface's references as a worker finds them.
struct UseTally {
  std::uint64_t total = 0;
  // Breakdowns keyed by landblock key, graphics object id, setup id and interior cell id.
  Tally landblocks, gfx_objs, setups, cells;
};

// The surfaces looked for, each once, in the order first given.
class Targets {
 public:
  explicit Targets(std::span<const std::uint32_t> surfaces) {
    for (const std::uint32_t surface_id : surfaces) {
      // try_emplace keeps a repeated surface at its first position, so a duplicate neither adds a
      // slot nor moves one; for example, 5, 9, 5 gives the ids 5 and 9.
      if (index_.try_emplace(surface_id, ids_.size()).second) ids_.push_back(surface_id);
    }
  }
  std::optional<std::size_t> find(std::uint32_t surface_id) const {
    const auto found = index_.find(surface_id);
    if (found == index_.end()) return std::nullopt;
    return found->second;
  }
  const std::vector<std::uint32_t>& ids() const { return ids_; }

 private:
  std::vector<std::uint32_t> ids_;
  std::unordered_map<std::uint32_t, std::size_t> index_;
};

// Scales each matching reference by times; for example, 4 references in a part listed 3 times give
// a hit of 12. References to surfaces not searched for are dropped.
std::vector<Hit> hits_in(const Targets& targets, const SurfaceRefs& refs, std::uint64_t times) {
  std::vector<Hit> hits;
  for (const SurfaceRefCount& ref : refs) {
    if (const auto target = targets.find(ref.surface_id))
      hits.push_back({.target = *target, .count = ref.count * times});
  }
  return hits;
}

// Each distinct part of the setup with the number of times it is listed, as the memo sums them.
std::vector<std::pair<std::uint32_t, std::uint64_t>> parts_of(const dat::DatDatabase& portal,
                                                              std::uint32_t setup_id) {
  const auto bytes = portal.get_file(setup_id);
  if (!bytes) return {};
  ByteCursor cursor(*bytes);
  const auto setup = dat::SetupModel::unpack(cursor);
  if (!setup) return {};
  // The std::map groups repeated parts and orders them by id.
  std::map<std::uint32_t, std::uint64_t> times;
  for (const std::uint32_t part : setup->parts)
    ++times[part];
  return {times.begin(), times.end()};
}

ObjectHits object_hits(const dat::DatDatabase& portal, SurfaceRefsMemo& memo,
                       const Targets& targets, std::uint32_t object_id) {
  // The object's whole reference list from the memo decides whether it needs taking apart at all.
  ObjectHits found{.hits = hits_in(targets, memo.placed(object_id), 1), .by_gfx = {}};
  // Most objects name none of the surfaces looked for: only those that do are taken apart.
  if (found.hits.empty()) return found;
  // An object that is not a setup is credited with its hits under its own id.
  if (!dat::is_portal_kind(object_id, dat::PortalKind::SetupModel)) {
    for (const Hit& hit : found.hits)
      found.by_gfx.emplace_back(object_id, hit);
    return found;
  }
  // A setup's hits are worked out again per distinct part from the memo's graphics entries, scaled
  // by how often each part is listed, so by_gfx splits the setup's total among its parts.
  for (const auto& [part, times] : parts_of(portal, object_id)) {
    for (const Hit& hit : hits_in(targets, memo.gfx(part), times))
      found.by_gfx.emplace_back(part, hit);
  }
  return found;
}

// What one worker keeps to itself, on cache lines of its own.
struct alignas(64) Worker {
  std::vector<UseTally> uses;
  // What each object met adds, found again without asking the shared memo.
  std::unordered_map<std::uint32_t, ObjectHits> known;
};

class LandblockVisit {
 public:
  LandblockVisit(const dat::DatDatabase& portal, SurfaceRefsMemo& memo, const Targets& targets,
                 Worker& worker, std::uint16_t key)
      : portal_(portal), memo_(memo), targets_(targets), worker_(worker), key_(key) {}

  void placed(std::uint32_t object_id, std::uint32_t cell_id) {
    // try_emplace adds an empty entry the first time an object is met, and it is filled straight
    // away; later placements of the same object reuse it without going to the shared memo.
    auto [found, inserted] = worker_.known.try_emplace(object_id);
    if (inserted) found->second = object_hits(portal_, memo_, targets_, object_id);
    const ObjectHits& object = found->second;
    const bool setup = dat::is_portal_kind(object_id, dat::PortalKind::SetupModel);
    for (const Hit& hit : object.hits) {
      // Every hit feeds the total, landblock and cell breakdowns, and setup totals are recorded
      // only when the object is a setup.
      UseTally& use = add(hit, cell_id);
      if (setup) use.setups[object_id] += hit.count;
    }
    // by_gfx updates only the graphics-object breakdown, because the totals were already added
    // above.
    for (const auto& [gfx_id, hit] : object.by_gfx)
      worker_.uses[hit.target].gfx_objs[gfx_id] += hit.count;
  }

  void listed(std::uint32_t surface_id, std::uint32_t cell_id) {
    // A surface a cell lists counts once and is credited to that cell.
    if (const auto target = targets_.find(surface_id)) add({.target = *target, .count = 1}, cell_id);
  }

 private:
  UseTally& add(const Hit& hit, std::uint32_t cell_id) {
    UseTally& use = worker_.uses[hit.target];
    use.total += hit.count;
    use.landblocks[key_] += hit.count;
    // Cell id 0 marks outdoor placements, which get no cell entry.
    if (cell_id != 0) use.cells[cell_id] += hit.count;
    return use;
  }

  const dat::DatDatabase& portal_;
  SurfaceRefsMemo& memo_;
  const Targets& targets_;
  Worker& worker_;
  std::uint16_t key_;
};

void add_tally(Tally& into, const Tally& from) {
  for (const auto& [id, count] : from)
    into[id] += count;
}

UseList ranked(const Tally& tally) {
  UseList list(tally.begin(), tally.end());
  // Same order as the landblock ranking: the higher count first, with the lower id breaking ties.
  std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
    if (a.second != b.second) return a.second > b.second;
    return a.first < b.first;
  });
  return list;
}

}  // namespace

std::vector<SurfaceUses> find_surface_uses(const dat::DatDatabase& portal,
                                           const dat::DatDatabase& cell,
                                           std::span<const WorldLandblock> landblocks,
                                           std::span<const std::uint32_t> surfaces,
                                           const SurfaceUsesOptions& options) {
  const Targets targets(surfaces);
  // A thread count of 0 is raised to 1.
  const unsigned threads = std::max(1u, options.threads);
  std::vector<Worker> workers(threads);
  for (Worker& worker : workers)
    worker.uses.resize(targets.ids().size());
  SurfaceRefsMemo memo(portal);
  ThrottledProgress progress(options.progress, landblocks.size());

  // slot picks the Worker whose tallies this landblock writes into, while memo and targets are
  // shared by all tasks.
  run_pool(threads, landblocks.size(), [&](unsigned slot, std::size_t index) {
    const WorldLandblock& landblock = landblocks[index];
    LandblockVisit visit(portal, memo, targets, workers[slot], landblock.key);
    walk_landblock(
        cell, landblock.key, landblock.cell_ids,
        LandblockWalk{
            .placed = [&visit](std::uint32_t object_id, std::uint32_t cell_id,
                               const dat::Frame&) { visit.placed(object_id, cell_id); },
            .listed = [&visit](std::uint32_t surface_id,
                               std::uint32_t cell_id) { visit.listed(surface_id, cell_id); }});
    // ThrottledProgress is told about each finished landblock.
    progress.landblock_done();
  });
  // A final call reports completion, whatever the throttle let through during the walk.
  if (options.progress) options.progress(landblocks.size(), landblocks.size());

  std::vector<SurfaceUses> result;
  // Results follow the order in which the surfaces were first given, one per distinct surface,
  // even when a surface has no uses.
  for (std::size_t target = 0; target < targets.ids().size(); ++target) {
    UseTally sum;
    for (const Worker& worker : workers) {
      const UseTally& use = worker.uses[target];
      sum.total += use.total;
      add_tally(sum.landblocks, use.landblocks);
      add_tally(sum.gfx_objs, use.gfx_objs);
      add_tally(sum.setups, use.setups);
      add_tally(sum.cells, use.cells);
    }
    result.push_back(SurfaceUses{.surface_id = targets.ids()[target],
                                 .total = sum.total,
                                 .landblocks = ranked(sum.landblocks),
                                 .gfx_objs = ranked(sum.gfx_objs),
                                 .setups = ranked(sum.setups),
                                 .cells = ranked(sum.cells)});
  }
  return result;
}

}  // namespace vellmar::survey
