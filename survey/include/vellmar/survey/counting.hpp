#pragma once

#include <cstdint>
#include <map>
#include <unordered_map>

#include "vellmar/dat/dat_database.hpp"
#include "vellmar/dat/file_type/gfx_obj.hpp"

namespace vellmar::survey {

// Surface identifier to number of references, in ascending identifier order.
using CountMap = std::map<std::uint32_t, std::uint64_t>;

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

// The kind of a portal-archive object, from the top byte of its identifier.
inline constexpr std::uint32_t kGfxObjKind = 0x01;
inline constexpr std::uint32_t kSetupModelKind = 0x02;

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

}  // namespace vellmar::survey
