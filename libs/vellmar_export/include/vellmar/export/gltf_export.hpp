#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "vellmar/export/gltf_scene.hpp"
#include "vellmar/survey/error_report.hpp"
#include "vellmar/dat/dat_database.hpp"

// Scenes of the game's objects for glTF: one graphics object, one setup in one of its
// placements, or everything a landblock places. Each distinct graphics object becomes one mesh,
// placed by as many nodes as it has placements; each surface one material.
namespace vellmar::exports {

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

// How much one scene may hold. A scene is counted as it is built and refused at the first limit
// it would pass, before it is built further: a setup of thousands of parts placed thousands of
// times takes a few hundred kilobytes of archive, yet would ask for billions of nodes. The
// densest landblocks hold under 10,000 nodes and under 200 MiB of vertices, indices and images.
struct GltfLimits {
  static constexpr std::uint64_t kDefaultNodes = 1'000'000;
  // A .glb file's lengths are 32 bits: its binary chunk holds no more.
  static constexpr std::uint64_t kGlbBytes = std::numeric_limits<std::uint32_t>::max();

  std::uint64_t nodes = kDefaultNodes;
  std::uint64_t bytes = kGlbBytes;  // vertices, indices and images, as the binary chunk holds them
};

// The limit that a refused scene would have passed.
struct GltfLimitPassed {
  std::string what;         // "the scene would hold more than 1000000 nodes"
  std::string_view option;  // the option of `vellmar-dat gltf` that raises it; empty if none can
};

// The refusal as `vellmar-dat gltf` reports it, naming the option that raises the limit.
survey::RunError limit_error(const GltfLimitPassed& passed);

// One graphics object (0x01...) at the origin, or one setup (0x02...) with its parts placed by
// the frames of placement `placement_key` (by default the lowest key it has). Fails when the
// object itself cannot be read, the setup lacks the placement asked for, or the scene would pass
// one of `limits`.
std::expected<GltfExport, survey::RunError> export_object(const dat::DatDatabase& portal,
                                                       std::uint32_t id,
                                                       std::optional<std::uint32_t> placement_key,
                                                       const GltfLimits& limits = {});

// The landblock `key`: its outdoor objects and buildings and the static objects of its interior
// cells, each placed by its frame under one root node; setups stand in their lowest placement.
// A landblock with nothing drawable gives a scene with only the root. Fails only when the scene
// would pass one of `limits`.
std::expected<GltfExport, GltfLimitPassed> export_landblock(const dat::DatDatabase& portal,
                                                            const dat::DatDatabase& cell,
                                                            std::uint16_t key,
                                                            const GltfLimits& limits = {});

// One line on what the file at `output` holds and what was left out of it, e.g.
// "Wrote glTF: lb.glb (3 meshes, ...; skipped 0 landblock records, ...)\n".
std::string summary_line(std::string_view what, const std::filesystem::path& output,
                         const GltfExport& exported);

}  // namespace vellmar::exports
