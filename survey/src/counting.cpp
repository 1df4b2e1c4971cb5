#include "vellmar/survey/counting.hpp"

#include <array>
#include <span>
#include <vector>

#include "vellmar/dat/file_type/setup_model.hpp"

namespace vellmar::survey {
namespace {

// Most objects name a handful of surfaces: their tallies live on the stack.
constexpr std::size_t kInlineSurfaces = 64;

// Adds one side's reference to the tally of its surface index, when it selects an entry.
void tally_side(std::int16_t index, std::span<std::uint64_t> tallies) {
  if (index < 0 || static_cast<std::size_t>(index) >= tallies.size()) return;
  ++tallies[static_cast<std::size_t>(index)];
}

template <class Counts>
void count_gfx(const dat::DatDatabase& portal, std::uint32_t gfx_id, Counts& counts);

template <class Counts>
void count_setup_parts(const dat::DatDatabase& portal, std::uint32_t setup_id, Counts& counts) {
  const auto bytes = portal.get_file(setup_id);
  if (!bytes) return;
  ByteCursor cursor(*bytes);
  const auto setup = dat::SetupModel::unpack(cursor);
  if (!setup) return;
  // Every part is read as a graphics object, whatever its top byte says.
  for (std::uint32_t part : setup->parts)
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
  switch (object_id >> 24) {
    case kSetupModelKind:
      count_setup_parts(portal, object_id, counts);
      return;
    case kGfxObjKind:
      count_gfx(portal, object_id, counts);
      return;
    default:
      return;  // nothing else placed carries polygons
  }
}

}  // namespace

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

}  // namespace vellmar::survey
