#pragma once

#include <cstdint>
#include <map>

#include "vellmar/dat/dat_database.hpp"
#include "vellmar/dat/file_type/gfx_obj.hpp"

namespace vellmar::survey {

// Surface identifier to number of references, in ascending identifier order.
using CountMap = std::map<std::uint32_t, std::uint64_t>;

// The kind of a portal-archive object, from the top byte of its identifier.
inline constexpr std::uint32_t kGfxObjKind = 0x01;
inline constexpr std::uint32_t kSetupModelKind = 0x02;

// Adds the surface references of one placed object (a graphics object, or every part of a
// setup) to `counts`. Failures are local and silent: what cannot be read adds nothing.
void count_polygon_refs_in_setup_or_gfx(const dat::DatDatabase& portal, std::uint32_t object_id,
                                        CountMap& counts);

// Adds the references of every polygon side of one graphics object to `counts`.
void count_polygon_refs_in_gfx(const dat::DatDatabase& portal, std::uint32_t gfx_id,
                               CountMap& counts);

// Adds one reference per side of each polygon in `gfx.polygons` whose surface index selects a
// nonzero entry of `gfx.surfaces`.
void add_polygon_refs(const dat::GfxObj& gfx, CountMap& counts);
void add_polygon_refs(const dat::GfxObjSurfaces& gfx, CountMap& counts);

}  // namespace vellmar::survey
