#include "vellmar/export/gltf_export.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vellmar/survey/error_report.hpp"
#include "vellmar/export/gltf_images.hpp"
#include "vellmar/export/gltf_mesh.hpp"
#include "vellmar/common/text.hpp"
#include "vellmar/dat/file_type/gfx_obj.hpp"
#include "vellmar/dat/file_type/setup_model.hpp"
#include "vellmar/dat/ids.hpp"
#include "vellmar/dat/read_record.hpp"
#include "vellmar/dat/surface_image.hpp"
#include "vellmar/survey/category.hpp"
#include "vellmar/survey/landblock_counts.hpp"

namespace vellmar::exports {

using dat::did_text;
using dat::landblock_text;
using survey::RunError;
using survey::with_context;
namespace {

// A surface whose pixels cannot be had still shows where it is used.
constexpr std::array<float, 4> kPlainGrey{0.5f, 0.5f, 0.5f, 1};

// Where an object stands on its own, and where a setup without placements puts its parts.
constexpr dat::Frame kAtOrigin{.origin = {}, .orientation = {1, 0, 0, 0}};

// A colour channel of an sRGB image as the linear value glTF's colour factors hold.
float linear_channel(std::uint32_t srgb_byte) {
  const float c = static_cast<float>(srgb_byte) / 255.0f;
  return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

std::array<float, 4> colour_factor(std::uint32_t argb) {
  return {linear_channel((argb >> 16) & 0xFF), linear_channel((argb >> 8) & 0xFF),
          linear_channel(argb & 0xFF), 1};
}

// A setup's parts and the frames that one placement gives them.
struct SetupPose {
  std::vector<std::uint32_t> parts;
  std::vector<dat::Frame> frames;  // one per part
};

std::expected<SetupPose, RunError> setup_pose(const dat::SetupModel& setup, std::uint32_t id,
                                              std::optional<std::uint32_t> placement_key) {
  SetupPose pose{.parts = setup.parts, .frames = {}};
  if (setup.placements.empty() && !placement_key) {
    // Without a placement the parts stand at the setup's origin, still drawn as counted.
    pose.frames.assign(setup.parts.size(), kAtOrigin);
    return pose;
  }
  // The table is kept in ascending key order, so its first entry is the lowest key.
  const dat::PlacementType* placement =
      placement_key ? setup.placements.find(*placement_key) : &setup.placements.begin()->second;
  if (placement == nullptr) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : setup.placements)
      keys.push_back(fmt::format("0x{:X}", key));
    return std::unexpected(RunError{
        .message = fmt::format("setup {} has no placement 0x{:X}", did_text(id), *placement_key),
        .causes = {keys.empty() ? "it has no placements"
                                : fmt::format("its placements are {}", fmt::join(keys, ", "))}});
  }
  pose.frames = placement->frames;
  return pose;
}

// Builds one scene, reading each graphics object, setup and surface once however often it is
// placed, and counting what it leaves out. Its nodes and bytes are counted against its limits as
// they are added; once one would be passed, nothing more is added and the scene is refused.
class SceneBuilder {
 public:
  // Setups stand in placement `placement_key`, or in their lowest one.
  SceneBuilder(const dat::DatDatabase& portal, std::optional<std::uint32_t> placement_key,
               const GltfLimits& limits)
      : portal_(portal), placement_key_(placement_key), limits_(limits) {}

  // The node that places object `id` by `frame`, or why the object places nothing.
  std::expected<std::size_t, RunError> place(std::uint32_t id, const dat::Frame& frame) {
    if (passed_) return std::unexpected(limit_error(*passed_));
    if (!is_finite(frame.origin))
      return std::unexpected(
          RunError{.message = did_text(id) + " stands at no finite place", .causes = {}});
    if (dat::is_portal_kind(id, dat::PortalKind::GfxObj)) return place_gfx(id, frame);
    if (dat::is_portal_kind(id, dat::PortalKind::SetupModel)) return place_setup(id, frame);
    return std::unexpected(RunError{
        .message = fmt::format("{} is neither a graphics object (0x01...) nor a setup (0x02...)",
                               did_text(id)),
        .causes = {}});
  }

  // A node that places nothing itself, or nothing once the scene has no room for it.
  std::optional<std::size_t> add_group(std::string name) {
    if (!nodes_fit(1)) return std::nullopt;
    return add_node(
        GltfNode{.name = std::move(name), .transform = {}, .mesh = std::nullopt, .children = {}});
  }
  void add_child(std::size_t parent, std::size_t child) {
    export_.scene.nodes[parent].children.push_back(child);
  }
  GltfSkipped& skipped() { return export_.skipped; }
  // The limit the scene would have passed, once it has been refused.
  const std::optional<GltfLimitPassed>& passed() const { return passed_; }

  // The scene under `root` with its textures encoded; a material whose image cannot be encoded
  // is grey. The limit it would pass instead, when it has been refused.
  std::expected<GltfExport, GltfLimitPassed> take(std::size_t root) && {
    if (passed_) return std::unexpected(*passed_);
    std::vector<std::optional<std::vector<std::uint8_t>>> pngs = std::move(images_).encode_all();
    std::vector<std::optional<std::size_t>> kept(pngs.size());
    for (std::size_t i = 0; i < pngs.size(); ++i) {
      if (!pngs[i]) continue;
      if (!bytes_fit(binary_bytes(*pngs[i]))) return std::unexpected(*passed_);
      kept[i] = export_.scene.images.size();
      export_.scene.images.push_back(std::move(*pngs[i]));
    }
    for (GltfMaterial& material : export_.scene.materials) {
      if (!material.image) continue;
      material.image = kept[*material.image];
      if (material.image) continue;
      material.base_colour = {kPlainGrey[0], kPlainGrey[1], kPlainGrey[2], material.base_colour[3]};
      ++export_.skipped.images;
    }
    export_.scene.roots.push_back(root);
    return std::move(export_);
  }

 private:
  // What a graphics object draws: its mesh (none when no side can be drawn) and the sides it
  // leaves out each time it is placed.
  struct GfxDrawn {
    std::optional<std::size_t> mesh;
    std::uint64_t undrawable_sides = 0;
  };

  // What each placement of a setup adds: a node for each part with a mesh, placed by the
  // setup's frames, and what it leaves out.
  struct SetupDrawn {
    std::vector<GltfNode> parts;
    std::uint64_t skipped_parts = 0;  // unreadable, or at no finite place
    std::uint64_t undrawable_sides = 0;
  };

  // Whether `count` more nodes fit; the first count that does not refuses the scene.
  bool nodes_fit(std::uint64_t count) {
    if (passed_) return false;
    if (count <= limits_.nodes - export_.scene.nodes.size()) return true;
    passed_ = GltfLimitPassed{
        .what = fmt::format("the scene would hold more than {} nodes", limits_.nodes),
        .option = "--max-nodes"};
    return false;
  }

  // Whether `bytes` more of the binary chunk fit; the first that do not refuse the scene.
  bool bytes_fit(std::uint64_t bytes) {
    if (passed_) return false;
    if (bytes <= limits_.bytes - bytes_) {
      bytes_ += bytes;
      return true;
    }
    passed_ = GltfLimitPassed{
        .what = fmt::format("the scene would hold more than {} bytes of vertices, indices and "
                            "images{}",
                            limits_.bytes,
                            limits_.bytes >= GltfLimits::kGlbBytes
                                ? ", more than a .glb file can hold (4 GiB)"
                                : ""),
        .option = {}};
    return false;
  }

  // Adds a node that has been counted.
  std::size_t add_node(GltfNode node) {
    export_.scene.nodes.push_back(std::move(node));
    return export_.scene.nodes.size() - 1;
  }

  std::expected<std::size_t, RunError> place_gfx(std::uint32_t id, const dat::Frame& frame) {
    const auto& drawn = gfx_drawn(id);
    if (!drawn) return std::unexpected(drawn.error());
    if (!nodes_fit(1)) return std::unexpected(limit_error(*passed_));
    export_.skipped.sides += drawn->undrawable_sides;
    return add_node(GltfNode{.name = did_text(id),
                             .transform = gltf_transform(frame),
                             .mesh = drawn->mesh,
                             .children = {}});
  }

  std::expected<std::size_t, RunError> place_setup(std::uint32_t id, const dat::Frame& frame) {
    const auto& drawn = setup_drawn(id);
    if (!drawn) return std::unexpected(drawn.error());
    // Counted before any is added: a placement costs its setup's node and one per part.
    if (!nodes_fit(1 + drawn->parts.size())) return std::unexpected(limit_error(*passed_));
    export_.skipped.parts += drawn->skipped_parts;
    export_.skipped.sides += drawn->undrawable_sides;
    const std::size_t node = add_node(GltfNode{.name = did_text(id),
                                               .transform = gltf_transform(frame),
                                               .mesh = std::nullopt,
                                               .children = {}});
    for (const GltfNode& part : drawn->parts)
      add_child(node, add_node(part));
    return node;
  }

  const std::expected<GfxDrawn, RunError>& gfx_drawn(std::uint32_t id) {
    if (const auto found = gfx_.find(id); found != gfx_.end()) return found->second;
    return gfx_.emplace(id, draw_gfx(id)).first->second;
  }

  std::expected<GfxDrawn, RunError> draw_gfx(std::uint32_t id) {
    const auto gfx = dat::read_record<dat::GfxObj>(portal_, id);
    if (!gfx) return std::unexpected(RunError::from(gfx.error()));
    GfxTriangles triangles =
        gfx_triangles(*gfx, [this](std::uint32_t surface_id) { return material(surface_id); });
    GfxDrawn drawn{.mesh = std::nullopt, .undrawable_sides = triangles.undrawable_sides};
    if (!triangles.primitives.empty()) {
      std::uint64_t bytes = 0;
      for (const GltfPrimitive& primitive : triangles.primitives)
        bytes += binary_bytes(primitive);
      if (!bytes_fit(bytes)) return std::unexpected(limit_error(*passed_));
      export_.scene.meshes.push_back(
          GltfMesh{.name = did_text(id), .primitives = std::move(triangles.primitives)});
      drawn.mesh = export_.scene.meshes.size() - 1;
    }
    return drawn;
  }

  const std::expected<SetupDrawn, RunError>& setup_drawn(std::uint32_t id) {
    if (const auto found = setups_.find(id); found != setups_.end()) return found->second;
    return setups_.emplace(id, draw_setup(id)).first->second;
  }

  std::expected<SetupDrawn, RunError> draw_setup(std::uint32_t id) {
    const auto setup = dat::read_record<dat::SetupModel>(portal_, id);
    if (!setup) return std::unexpected(RunError::from(setup.error()));
    const auto pose = setup_pose(*setup, id, placement_key_);
    if (!pose) return std::unexpected(pose.error());
    SetupDrawn drawn;
    for (std::size_t i = 0; i < pose->parts.size(); ++i) {
      // Every part is read as a graphics object, whatever its top byte says.
      const auto& gfx = gfx_drawn(pose->parts[i]);
      if (!gfx || !is_finite(pose->frames[i].origin)) {
        ++drawn.skipped_parts;
        continue;
      }
      drawn.undrawable_sides += gfx->undrawable_sides;
      if (!gfx->mesh) continue;
      drawn.parts.push_back(GltfNode{.name = did_text(pose->parts[i]),
                                     .transform = gltf_transform(pose->frames[i]),
                                     .mesh = gfx->mesh,
                                     .children = {}});
    }
    return drawn;
  }

  std::size_t material(std::uint32_t surface_id) {
    if (const auto found = materials_.find(surface_id); found != materials_.end())
      return found->second;
    export_.scene.materials.push_back(make_material(surface_id));
    return materials_.emplace(surface_id, export_.scene.materials.size() - 1).first->second;
  }

  // The surface's texture as the PNG `vellmar-dat png` writes, or its solid colour; see-through
  // as far as its translucency says.
  GltfMaterial make_material(std::uint32_t surface_id) {
    GltfMaterial material{.surface_id = surface_id,
                          .category = std::nullopt,
                          .base_colour = kPlainGrey,
                          .image = std::nullopt,
                          .blend = false};
    const auto surface = dat::fetch_surface(portal_, surface_id);
    if (!surface) {
      ++export_.skipped.images;
      return material;
    }
    auto image = dat::surface_image(portal_, surface_id, *surface);
    if (!image) {
      ++export_.skipped.images;
      return material;
    }
    material.category = survey::category_of(*image, *surface);
    if (surface->color_value) {
      material.base_colour = colour_factor(*surface->color_value);
    } else if (const auto shown = images_.add(std::move(*image))) {
      material.base_colour = {1, 1, 1, 1};
      material.image = shown;
    } else {
      ++export_.skipped.images;
    }
    if (surface->translucency > 0 && std::isfinite(surface->translucency)) {
      material.blend = true;
      material.base_colour[3] = std::clamp(1 - surface->translucency, 0.0f, 1.0f);
    }
    return material;
  }

  const dat::DatDatabase& portal_;
  const std::optional<std::uint32_t> placement_key_;
  const GltfLimits limits_;
  GltfExport export_;
  std::uint64_t bytes_ = 0;  // of the binary chunk, so far
  std::optional<GltfLimitPassed> passed_;
  std::unordered_map<std::uint32_t, std::expected<GfxDrawn, RunError>> gfx_;
  std::unordered_map<std::uint32_t, std::expected<SetupDrawn, RunError>> setups_;
  std::unordered_map<std::uint32_t, std::size_t> materials_;
  GltfImages images_;
};

}  // namespace

RunError limit_error(const GltfLimitPassed& passed) {
  if (passed.option.empty()) return RunError{.message = passed.what, .causes = {}};
  return RunError{.message = fmt::format("{}; {} raises the limit", passed.what, passed.option),
                  .causes = {}};
}

std::expected<GltfExport, RunError> export_object(const dat::DatDatabase& portal, std::uint32_t id,
                                                  std::optional<std::uint32_t> placement_key,
                                                  const GltfLimits& limits) {
  SceneBuilder builder(portal, placement_key, limits);
  const auto node = builder.place(id, kAtOrigin);
  if (!node) return std::unexpected(node.error());
  auto result = std::move(builder).take(*node);
  if (!result) return std::unexpected(limit_error(result.error()));
  return std::move(*result);
}

std::expected<GltfExport, GltfLimitPassed> export_landblock(const dat::DatDatabase& portal,
                                                            const dat::DatDatabase& cell,
                                                            std::uint16_t key,
                                                            const GltfLimits& limits) {
  SceneBuilder builder(portal, std::nullopt, limits);
  const auto root = builder.add_group("landblock " + landblock_text(key));
  if (!root) return std::unexpected(*builder.passed());
  survey::walk_landblock(
      cell, key, survey::interior_cell_ids(cell, key),
      survey::LandblockWalk{
          .placed =
              [&](std::uint32_t object_id, std::uint32_t, const dat::Frame& frame) {
                // A refused scene takes nothing more, and counts nothing as left out.
                if (builder.passed()) return;
                const auto node = builder.place(object_id, frame);
                if (node) {
                  builder.add_child(*root, *node);
                } else if (!builder.passed()) {
                  ++builder.skipped().objects;
                }
              },
          // A cell's own surface list names no polygons to draw.
          .listed = [](std::uint32_t, std::uint32_t) {},
          .skipped = [&](std::uint32_t) { ++builder.skipped().records; }});
  return std::move(builder).take(*root);
}

std::string summary_line(std::string_view what, const std::filesystem::path& output,
                         const GltfExport& exported) {
  const GltfSkipped& skipped = exported.skipped;
  return fmt::format(
      "Wrote {}: {} ({} meshes, {} nodes, {} materials; skipped {} landblock records, {} "
      "objects, {} setup parts, {} polygon sides, {} surface images)\n",
      what, display_path(output), exported.scene.meshes.size(), exported.scene.nodes.size(),
      exported.scene.materials.size(), skipped.records, skipped.objects, skipped.parts,
      skipped.sides, skipped.images);
}

}  // namespace vellmar::exports
