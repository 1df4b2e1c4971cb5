#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "gltf_scene.hpp"
#include "vellmar/cli/run_error.hpp"
#include "vellmar/dat/dat_database.hpp"

// Scenes of the game's objects for glTF: one graphics object, one setup in one of its
// placements, or everything a landblock places. Each distinct graphics object becomes one mesh,
// placed by as many nodes as it has placements; each surface one material.
namespace vellmar::dat_tool {

// What an export left out, as the survey leaves it out when counting: a piece that cannot be
// fetched or read adds nothing, and the rest is still drawn.
struct GltfSkipped {
  std::uint64_t records = 0;  // landblock info or interior cells that cannot be read
  std::uint64_t objects = 0;  // placed objects that cannot be read or are neither kind of model
  std::uint64_t parts = 0;    // setup parts that cannot be read or whose frame places nothing
  std::uint64_t sides = 0;    // polygon sides that name a surface but have no shape to draw
  std::uint64_t images = 0;   // surfaces drawn in plain grey: their pixels cannot be had

  bool operator==(const GltfSkipped&) const = default;
};

struct GltfExport {
  GltfScene scene;
  GltfSkipped skipped;
};

// One graphics object (0x01...) at the origin, or one setup (0x02...) with its parts placed by
// the frames of placement `placement_key` (by default the lowest key it has). Fails when the
// object itself cannot be read or the setup lacks the placement asked for.
std::expected<GltfExport, cli::RunError> export_object(const dat::DatDatabase& portal,
                                                       std::uint32_t id,
                                                       std::optional<std::uint32_t> placement_key);

// The landblock `key`: its outdoor objects and buildings and the static objects of its interior
// cells, each placed by its frame under one root node; setups stand in their lowest placement.
// A landblock with nothing drawable gives a scene with only the root.
GltfExport export_landblock(const dat::DatDatabase& portal, const dat::DatDatabase& cell,
                            std::uint16_t key);

// One line on what the file at `output` holds and what was left out of it, e.g.
// "Wrote glTF: lb.glb (3 meshes, ...; skipped 0 landblock records, ...)\n".
std::string summary_line(std::string_view what, const std::filesystem::path& output,
                         const GltfExport& exported);

}  // namespace vellmar::dat_tool
