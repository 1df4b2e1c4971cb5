#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vellmar/dat/dat_database.hpp"
#include "vellmar/dat/file_type/gfx_obj.hpp"

namespace vellmar::survey {

// Surface identifier to number of references, in ascending identifier order.
using CountMap = std::map<std::uint32_t, std::uint64_t>;

// The references that one object adds to one surface.
struct SurfaceRefCount {
  std::uint32_t surface_id = 0;
  std::uint64_t count = 0;  // never 0

  bool operator==(const SurfaceRefCount&) const = default;
};
// Everything one object adds, in ascending surface identifier order.
using SurfaceRefs = std::vector<SurfaceRefCount>;

// Surface references gathered in no order, for a walk that adds thousands of objects before it
// needs the ordered counts: each addition is a hash lookup instead of a tree descent, and the
// sums come out the same.
class SurfaceTally {
 public:
  void add(std::uint32_t surface_id, std::uint64_t refs) { refs_[surface_id] += refs; }
  CountMap to_count_map() const { return CountMap(refs_.begin(), refs_.end()); }

 private:
  std::unordered_map<std::uint32_t, std::uint64_t> refs_;
};

inline void add_surface_refs(CountMap& counts, std::uint32_t surface_id, std::uint64_t refs) {
  counts[surface_id] += refs;
}
inline void add_surface_refs(SurfaceTally& tally, std::uint32_t surface_id, std::uint64_t refs) {
  tally.add(surface_id, refs);
}
// Adds what one object adds, `times` over: as adding it `times` times, unsigned sums wrapping
// alike.
template <class Counts>
void add_surface_refs(Counts& counts, const SurfaceRefs& refs, std::uint64_t times = 1) {
  for (const SurfaceRefCount& ref : refs)
    add_surface_refs(counts, ref.surface_id, ref.count * times);
}

// Each distinct identifier of `ids` with the number of times it is listed, ascending.
std::vector<std::pair<std::uint32_t, std::uint64_t>> times_listed(std::vector<std::uint32_t> ids);

// Adds the surface references of one placed object (a graphics object, or every part of a
// setup) to `counts`. Failures are local and silent: what cannot be read adds nothing.
void count_polygon_refs_in_setup_or_gfx(const dat::DatDatabase& portal, std::uint32_t object_id,
                                        CountMap& counts);
void count_polygon_refs_in_setup_or_gfx(const dat::DatDatabase& portal, std::uint32_t object_id,
                                        SurfaceTally& counts);

// Adds the references of every polygon side of one graphics object to `counts`.
void count_polygon_refs_in_gfx(const dat::DatDatabase& portal, std::uint32_t gfx_id,
                               CountMap& counts);
void count_polygon_refs_in_gfx(const dat::DatDatabase& portal, std::uint32_t gfx_id,
                               SurfaceTally& counts);

// Adds one reference per side of each polygon in `gfx.polygons` whose surface index selects a
// nonzero entry of `gfx.surfaces`.
void add_polygon_refs(const dat::GfxObj& gfx, CountMap& counts);
void add_polygon_refs(const dat::GfxObjSurfaces& gfx, CountMap& counts);

// What count_polygon_refs_in_gfx adds for one entry read as a graphics object.
SurfaceRefs gfx_surface_refs(const dat::DatDatabase& portal, std::uint32_t gfx_id);

// What each object adds, remembered for one survey: the portal archive does not change while it
// is open, so an object adds the same references however often it is placed or named as a part.
// Each graphics object is then fetched and decoded once, and each setup once, instead of once per
// placement and part. A failure to fetch or decode is remembered as adding nothing, which is what
// it adds every time. The memory held grows with the distinct objects met, each list holding at
// most one entry per surface that the object names. Safe to use from several threads at once; a
// list returned stays where it is for the memo's life.
class SurfaceRefsMemo {
 public:
  explicit SurfaceRefsMemo(const dat::DatDatabase& portal) : portal_(portal) {}

  // What placing the object adds (count_polygon_refs_in_setup_or_gfx).
  const SurfaceRefs& placed(std::uint32_t object_id);
  // What the entry adds read as a graphics object, whatever its kind (a setup's part).
  const SurfaceRefs& gfx(std::uint32_t gfx_id);

 private:
  static constexpr std::size_t kShards = 64;

  // Threads that meet different objects rarely wait on the same lock.
  struct Shard {
    std::mutex mutex;
    // Nodes never move and a stored list never changes, so it may be read after unlocking.
    std::unordered_map<std::uint32_t, SurfaceRefs> refs;
  };
  using Shards = std::array<Shard, kShards>;

  // The stored list of `id`, made by `make` on first use. Two threads meeting the same object
  // at once may both make it; the first stored is kept, and both are the same.
  template <class Make>
  const SurfaceRefs& remembered(Shards& shards, std::uint32_t id, Make&& make);
  SurfaceRefs setup_refs(std::uint32_t setup_id);

  const dat::DatDatabase& portal_;
  const SurfaceRefs nothing_{};
  Shards gfx_objs_;  // by graphics object, as read for a part or a placement
  Shards setups_;    // by placed setup: the sum of its parts
};

}  // namespace vellmar::survey
