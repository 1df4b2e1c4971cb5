#include "vellmar/survey/counting.hpp"

#include <algorithm>
#include <span>
#include <utility>

#include "vellmar/dat/file_type/setup_model.hpp"
#include "vellmar/dat/ids.hpp"

namespace vellmar::survey {
namespace {

// Most objects name a handful of surfaces: their tallies live on the stack.
constexpr std::size_t kInlineSurfaces = 64;

// Adds one side's reference to the tally of its surface index, when it selects an entry.
void tally_side(std::int16_t index, std::span<std::uint64_t> tallies) {
  if (index < 0 || static_cast<std::size_t>(index) >= tallies.size()) return;
  ++tallies[static_cast<std::size_t>(index)];
}

// The references of one object as they are found, a surface possibly more than once (a surface
// list may name it at two positions); `sorted` merges them.
struct RefsFound {
  SurfaceRefs refs;

  SurfaceRefs sorted() && {
    std::sort(refs.begin(), refs.end(),
              [](const auto& a, const auto& b) { return a.surface_id < b.surface_id; });
    SurfaceRefs merged;
    merged.reserve(refs.size());
    for (const SurfaceRefCount& ref : refs) {
      if (!merged.empty() && merged.back().surface_id == ref.surface_id) {
        merged.back().count += ref.count;
      } else {
        merged.push_back(ref);
      }
    }
    return merged;
  }
};

void add_surface_refs(RefsFound& found, std::uint32_t surface_id, std::uint64_t refs) {
  found.refs.push_back({.surface_id = surface_id, .count = refs});
}
// The counts' own overloads, beside the one above.
using survey::add_surface_refs;

template <class Counts>
void count_gfx(const dat::DatDatabase& portal, std::uint32_t gfx_id, Counts& counts);

// The parts of a setup in stored order; nothing when the setup cannot be fetched or decoded.
std::vector<std::uint32_t> setup_parts(const dat::DatDatabase& portal, std::uint32_t setup_id) {
  const auto bytes = portal.get_file(setup_id);
  if (!bytes) return {};
  ByteCursor cursor(*bytes);
  auto setup = dat::SetupModel::unpack(cursor);
  if (!setup) return {};
  return std::move(setup->parts);
}

template <class Counts>
void count_setup_parts(const dat::DatDatabase& portal, std::uint32_t setup_id, Counts& counts) {
  // Every part is read as a graphics object, whatever its top byte says.
  for (std::uint32_t part : setup_parts(portal, setup_id))
    count_gfx(portal, part, counts);
}

// Both the whole object and its surface view hold `surfaces` and a `polygons` table of sides.
template <class Object, class Counts>
void add_refs(const Object& gfx, Counts& counts) {
  // Tally per surface index first, so the counts are touched once per surface rather than
  // once per polygon side; the totals are the same.
  std::array<std::uint64_t, kInlineSurfaces> inline_tallies{};
  std::vector<std::uint64_t> heap_tallies;
  std::span<std::uint64_t> tallies;
  if (gfx.surfaces.size() <= kInlineSurfaces) {
    tallies = std::span(inline_tallies).first(gfx.surfaces.size());
  } else {
    heap_tallies.resize(gfx.surfaces.size());
    tallies = heap_tallies;
  }
  for (const auto& [key, polygon] : gfx.polygons) {
    tally_side(polygon.pos_surface, tallies);
    tally_side(polygon.neg_surface, tallies);
  }
  for (std::size_t index = 0; index < tallies.size(); ++index) {
    const std::uint32_t surface = gfx.surfaces[index];
    if (tallies[index] == 0 || surface == 0) continue;
    add_surface_refs(counts, surface, tallies[index]);
  }
}

template <class Counts>
void count_gfx(const dat::DatDatabase& portal, std::uint32_t gfx_id, Counts& counts) {
  const auto bytes = portal.get_file(gfx_id);
  if (!bytes) return;
  // Only the surfaces and the polygons' sides are needed; the view decodes exactly when the
  // whole object does, so what cannot be read still adds nothing.
  ByteCursor cursor(*bytes);
  const auto gfx = dat::GfxObjSurfaces::unpack(cursor);
  if (!gfx) return;
  add_refs(*gfx, counts);
}

template <class Counts>
void count_setup_or_gfx(const dat::DatDatabase& portal, std::uint32_t object_id, Counts& counts) {
  if (dat::is_portal_kind(object_id, dat::PortalKind::SetupModel)) {
    count_setup_parts(portal, object_id, counts);
  } else if (dat::is_portal_kind(object_id, dat::PortalKind::GfxObj)) {
    count_gfx(portal, object_id, counts);
  }
  // Nothing else placed carries polygons.
}

}  // namespace

std::vector<std::pair<std::uint32_t, std::uint64_t>> times_listed(std::vector<std::uint32_t> ids) {
  std::sort(ids.begin(), ids.end());
  std::vector<std::pair<std::uint32_t, std::uint64_t>> runs;
  for (const std::uint32_t id : ids) {
    if (!runs.empty() && runs.back().first == id) {
      ++runs.back().second;
    } else {
      runs.emplace_back(id, 1);
    }
  }
  return runs;
}

void add_polygon_refs(const dat::GfxObj& gfx, CountMap& counts) {
  add_refs(gfx, counts);
}

void add_polygon_refs(const dat::GfxObjSurfaces& gfx, CountMap& counts) {
  add_refs(gfx, counts);
}

void count_polygon_refs_in_setup_or_gfx(const dat::DatDatabase& portal, std::uint32_t object_id,
                                        CountMap& counts) {
  count_setup_or_gfx(portal, object_id, counts);
}

void count_polygon_refs_in_setup_or_gfx(const dat::DatDatabase& portal, std::uint32_t object_id,
                                        SurfaceTally& counts) {
  count_setup_or_gfx(portal, object_id, counts);
}

void count_polygon_refs_in_gfx(const dat::DatDatabase& portal, std::uint32_t gfx_id,
                               CountMap& counts) {
  count_gfx(portal, gfx_id, counts);
}

void count_polygon_refs_in_gfx(const dat::DatDatabase& portal, std::uint32_t gfx_id,
                               SurfaceTally& counts) {
  count_gfx(portal, gfx_id, counts);
}

SurfaceRefs gfx_surface_refs(const dat::DatDatabase& portal, std::uint32_t gfx_id) {
  RefsFound found;
  count_gfx(portal, gfx_id, found);
  return std::move(found).sorted();
}

const SurfaceRefs& SurfaceRefsMemo::placed(std::uint32_t object_id) {
  if (dat::is_portal_kind(object_id, dat::PortalKind::SetupModel))
    return remembered(setups_, object_id, [&] { return setup_refs(object_id); });
  if (dat::is_portal_kind(object_id, dat::PortalKind::GfxObj)) return gfx(object_id);
  return nothing_;  // nothing else placed carries polygons
}

const SurfaceRefs& SurfaceRefsMemo::gfx(std::uint32_t gfx_id) {
  return remembered(gfx_objs_, gfx_id, [&] { return gfx_surface_refs(portal_, gfx_id); });
}

template <class Make>
const SurfaceRefs& SurfaceRefsMemo::remembered(Shards& shards, std::uint32_t id, Make&& make) {
  // The top bits of a multiplicative hash pick the shard.
  static_assert(kShards == 64);
  Shard& shard = shards[(id * 0x9E3779B1u) >> 26];
  {
    const std::lock_guard lock(shard.mutex);
    if (const auto found = shard.refs.find(id); found != shard.refs.end()) return found->second;
  }
  SurfaceRefs refs = make();
  const std::lock_guard lock(shard.mutex);
  return shard.refs.try_emplace(id, std::move(refs)).first->second;
}

SurfaceRefs SurfaceRefsMemo::setup_refs(std::uint32_t setup_id) {
  // A part listed n times adds n times what it adds once; each part that cannot be read adds
  // nothing, and the others still count.
  CountMap counts;
  for (const auto& [part, times] : times_listed(setup_parts(portal_, setup_id))) {
    for (const SurfaceRefCount& ref : gfx(part))
      counts[ref.surface_id] += ref.count * times;
  }
  SurfaceRefs refs;
  refs.reserve(counts.size());
  for (const auto& [surface_id, count] : counts)
    refs.push_back({.surface_id = surface_id, .count = count});
  return refs;
}

}  // namespace vellmar::survey
