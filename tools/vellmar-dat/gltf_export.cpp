/*
 * Builds glTF scene data for one object or for everything a landblock places. SceneBuilder reads
 * records from the portal archive and caches each graphics object, setup pose and surface material
 * by id, so repeated placements share one mesh and one material. `place` decides by the id's kind
 * and appends nodes. Images gather in GltfImages while materials are made and are encoded only in
 * take(), which renumbers material images and greys those that failed. The exporters place nodes,
 * take the scene and then add its root.
 */
#include "gltf_export.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>
#include <vector>

#include "command.hpp"
#include "gltf_images.hpp"
#include "gltf_mesh.hpp"
#include "vellmar/common/text.hpp"
#include "vellmar/dat/file_type/gfx_obj.hpp"
#include "vellmar/dat/file_type/setup_model.hpp"
#include "vellmar/dat/ids.hpp"
#include "vellmar/dat/surface_image.hpp"
#include "vellmar/survey/category.hpp"
#include "vellmar/survey/landblock_counts.hpp"

namespace vellmar::dat_tool {
namespace {

// A surface whose pixels cannot be had still shows where it is used.
constexpr std::array<float, 4> kPlainGrey{0.5f, 0.5f, 0.5f, 1};

// Where an object stands on its own, and where a setup without placements puts its parts.
constexpr dat::Frame kAtOrigin{.origin = {}, .orientation = {1, 0, 0, 0}};

// A colour channel of an sRGB image as the linear value glTF's colour factors hold.
float linear_channel(std::uint32_t srgb_byte) {
  // E.g. byte 128 gives c ≈ 0.502, above the 0.04045 knee, so ((0.502 + 0.055) / 1.055)^2.4 ≈
  // 0.216; byte 10 gives 0.0392 / 12.92 ≈ 0.003.
  const float c = static_cast<float>(srgb_byte) / 255.0f;
  return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

// Red is bits 16–23, green 8–15 and blue 0–7; the top byte is ignored and alpha is always 1. E.g.
// 0xFF808080 gives about {0.216, 0.216, 0.216, 1}.
std::array<float, 4> colour_factor(std::uint32_t argb) {
  return {linear_channel((argb >> 16) & 0xFF), linear_channel((argb >> 8) & 0xFF),
          linear_channel(argb & 0xFF), 1};
}

// Fetches the bytes and then unpacks them with Record::unpack. Either failure is wrapped in
// context naming the id, and `record` names the type in the unpack message.
template <class Record>
std::expected<Record, RunError> read_record(const dat::DatDatabase& portal, std::uint32_t id,
                                            std::string_view record) {
  auto bytes = portal.get_file(id);
  if (!bytes) return std::unexpected(with_context("cannot fetch " + id_text(id), bytes.error()));
  ByteCursor cursor(*bytes);
  auto read = Record::unpack(cursor);
  if (!read) {
    return std::unexpected(with_context(fmt::format("cannot read {} as {}", id_text(id), record),
                                        dat::DatError(std::move(read.error()))));
  }
  return std::move(*read);
}

// A setup's parts and the frames that one placement gives them.
struct SetupPose {
  std::vector<std::uint32_t> parts;
  std::vector<dat::Frame> frames;  // one per part
};

std::expected<SetupPose, RunError> setup_pose(const dat::SetupModel& setup, std::uint32_t id,
                                              std::optional<std::uint32_t> placement_key) {
  // The parts are copied as they are; only the frames depend on the placement.
  SetupPose pose{.parts = setup.parts, .frames = {}};
  // Taken only when there are no placements and no key was asked for. A key asked of a setup
  // without placements falls through to find() and fails with "it has no placements".
  if (setup.placements.empty() && !placement_key) {
    // Without a placement the parts stand at the setup's origin, still drawn as counted.
    pose.frames.assign(setup.parts.size(), kAtOrigin);
    return pose;
  }
  // The table is kept in ascending key order, so its first entry is the lowest key.
  const dat::PlacementType* placement =
      placement_key ? setup.placements.find(*placement_key) : &setup.placements.begin()->second;
  if (placement == nullptr) {
    // The error lists the keys there are, e.g. "its placements are 0x0, 0x65".
    std::vector<std::string> keys;
    for (const auto& [key, value] : setup.placements)
      keys.push_back(fmt::format("0x{:X}", key));
    return std::unexpected(RunError{
        .message = fmt::format("setup {} has no placement 0x{:X}", id_text(id), *placement_key),
        .causes = {keys.empty() ? "it has no placements"
                                : fmt::format("its placements are {}", fmt::join(keys, ", "))}});
  }
  pose.frames = placement->frames;
  return pose;
}

// Builds one scene, reading each graphics object, setup and surface once however often it is
// placed, and counting what it leaves out.
class SceneBuilder {
 public:
  // Setups stand in placement `placement_key`, or in their lowest one.
  SceneBuilder(const dat::DatDatabase& portal, std::optional<std::uint32_t> placement_key)
      : portal_(portal), placement_key_(placement_key) {}

  // The node that places object `id` by `frame`, or why the object places nothing.
  std::expected<std::size_t, RunError> place(std::uint32_t id, const dat::Frame& frame) {
    // A non-finite origin rejects the object before any record is read.
    if (!is_finite(frame.origin))
      return std::unexpected(
          RunError{.message = id_text(id) + " stands at no finite place", .causes = {}});
    if (dat::is_portal_kind(id, dat::PortalKind::GfxObj)) return place_gfx(id, frame);
    if (dat::is_portal_kind(id, dat::PortalKind::SetupModel)) return place_setup(id, frame);
    return std::unexpected(RunError{
        .message = fmt::format("{} is neither a graphics object (0x01...) nor a setup (0x02...)",
                               id_text(id)),
        .causes = {}});
  }

  // Nodes are only appended, so a returned index stays valid for the builder's life and after
  // take().
  std::size_t add_node(GltfNode node) {
    export_.scene.nodes.push_back(std::move(node));
    return export_.scene.nodes.size() - 1;
  }
  void add_child(std::size_t parent, std::size_t child) {
    export_.scene.nodes[parent].children.push_back(child);
  }
  GltfSkipped& skipped() { return export_.skipped; }

  // The scene with its textures encoded; a material whose image cannot be encoded is grey.
  GltfExport take() && {
    // encode_all consumes the images and gives one result per image added, at the index
    // images_.add returned.
    std::vector<std::optional<std::vector<std::uint8_t>>> pngs = std::move(images_).encode_all();
    // Maps an added image's index to its index among the encoded images. E.g. results [ok, failed,
    // ok] give kept [0, none, 1], so later images shift down.
    std::vector<std::optional<std::size_t>> kept(pngs.size());
    for (std::size_t i = 0; i < pngs.size(); ++i) {
      if (!pngs[i]) continue;
      kept[i] = export_.scene.images.size();
      export_.scene.images.push_back(std::move(*pngs[i]));
    }
    // A material whose image failed to encode turns grey but keeps the alpha that translucency
    // gave it, and counts as one skipped image.
    for (GltfMaterial& material : export_.scene.materials) {
      if (!material.image) continue;
      material.image = kept[*material.image];
      if (material.image) continue;
      material.base_colour = {kPlainGrey[0], kPlainGrey[1], kPlainGrey[2], material.base_colour[3]};
      ++export_.skipped.images;
    }
    // Callable only on an rvalue builder, since the scene and the images are moved out.
    return std::move(export_);
  }

 private:
  // What a graphics object draws: its mesh (none when no side can be drawn) and the sides it
  // leaves out each time it is placed.
  struct GfxDrawn {
    std::optional<std::size_t> mesh;
    // Sides that name a surface but have no shape to draw, added to skipped.sides on each
    // placement.
    std::uint64_t undrawable_sides = 0;
  };

  std::expected<std::size_t, RunError> place_gfx(std::uint32_t id, const dat::Frame& frame) {
    // The read is cached, but its undrawable sides are added on each placement, so an object
    // placed twice counts them twice.
    const auto& drawn = gfx_drawn(id);
    if (!drawn) return std::unexpected(drawn.error());
    export_.skipped.sides += drawn->undrawable_sides;
    return add_node(GltfNode{.name = id_text(id),
                             .transform = gltf_transform(frame),
                             .mesh = drawn->mesh,
                             .children = {}});
  }

  std::expected<std::size_t, RunError> place_setup(std::uint32_t id, const dat::Frame& frame) {
    const auto& pose = setup_pose_of(id);
    if (!pose) return std::unexpected(pose.error());
    // The setup's node carries no mesh; its parts hang below it as children, each transformed by
    // its own frame relative to this node.
    const std::size_t node = add_node(GltfNode{.name = id_text(id),
                                               .transform = gltf_transform(frame),
                                               .mesh = std::nullopt,
                                               .children = {}});
    for (std::size_t i = 0; i < pose->parts.size(); ++i) {
      // Every part is read as a graphics object, whatever its top byte says.
      const auto& drawn = gfx_drawn(pose->parts[i]);
      // A part that cannot be read, or whose frame has a non-finite origin, counts as one skipped
      // part. A readable part with no mesh adds its sides but no node.
      if (!drawn || !is_finite(pose->frames[i].origin)) {
        ++export_.skipped.parts;
        continue;
      }
      export_.skipped.sides += drawn->undrawable_sides;
      if (!drawn->mesh) continue;
      add_child(node, add_node(GltfNode{.name = id_text(pose->parts[i]),
                                        .transform = gltf_transform(pose->frames[i]),
                                        .mesh = drawn->mesh,
                                        .children = {}}));
    }
    return node;
  }

  // Failures are cached too, so a bad id is read once. References into an unordered_map stay valid
  // when later entries are inserted.
  const std::expected<GfxDrawn, RunError>& gfx_drawn(std::uint32_t id) {
    if (const auto found = gfx_.find(id); found != gfx_.end()) return found->second;
    return gfx_.emplace(id, draw_gfx(id)).first->second;
  }

  std::expected<GfxDrawn, RunError> draw_gfx(std::uint32_t id) {
    const auto gfx = read_record<dat::GfxObj>(portal_, id, "GfxObj");
    if (!gfx) return std::unexpected(gfx.error());
    GfxTriangles triangles =
        gfx_triangles(*gfx, [this](std::uint32_t surface_id) { return material(surface_id); });
    GfxDrawn drawn{.mesh = std::nullopt, .undrawable_sides = triangles.undrawable_sides};
    // A graphics object with no drawable triangles adds no mesh, and its nodes are left without
    // one.
    if (!triangles.primitives.empty()) {
      export_.scene.meshes.push_back(
          GltfMesh{.name = id_text(id), .primitives = std::move(triangles.primitives)});
      drawn.mesh = export_.scene.meshes.size() - 1;
    }
    return drawn;
  }

  // The pose is cached with any error. placement_key_ applies to every setup this builder reads.
  const std::expected<SetupPose, RunError>& setup_pose_of(std::uint32_t id) {
    if (const auto found = setups_.find(id); found != setups_.end()) return found->second;
    const auto setup = read_record<dat::SetupModel>(portal_, id, "SetupModel");
    auto pose = setup ? setup_pose(*setup, id, placement_key_)
                      : std::expected<SetupPose, RunError>(std::unexpected(setup.error()));
    return setups_.emplace(id, std::move(pose)).first->second;
  }

  std::size_t material(std::uint32_t surface_id) {
    if (const auto found = materials_.find(surface_id); found != materials_.end())
      return found->second;
    export_.scene.materials.push_back(make_material(surface_id));
    // The new material's index is its position in scene.materials, which is only appended to.
    return materials_.emplace(surface_id, export_.scene.materials.size() - 1).first->second;
  }

  // The surface's texture as the PNG `vellmar-dat png` writes, or its solid colour; see-through
  // as far as its translucency says.
  GltfMaterial make_material(std::uint32_t surface_id) {
    // Starts as opaque plain grey with no image, which is what is returned whenever the surface or
    // its pixels cannot be read.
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
    // The category is taken from the image even when the surface is drawn by its solid colour.
    material.category = survey::category_of(*image, *surface);
    // A solid colour wins over the texture. images_.add gives no index when the image is not
    // accepted, and that counts as a skipped image.
    if (surface->color_value) {
      material.base_colour = colour_factor(*surface->color_value);
    } else if (const auto shown = images_.add(std::move(*image))) {
      // A white factor leaves the texture's colours unchanged.
      material.base_colour = {1, 1, 1, 1};
      material.image = shown;
    } else {
      ++export_.skipped.images;
    }
    // Alpha is 1 − translucency, clamped to [0, 1]: 0.25 gives 0.75 and 1.5 gives 0. Zero,
    // negative or non-finite translucency leaves the material opaque.
    if (surface->translucency > 0 && std::isfinite(surface->translucency)) {
      material.blend = true;
      material.base_colour[3] = std::clamp(1 - surface->translucency, 0.0f, 1.0f);
    }
    return material;
  }

  const dat::DatDatabase& portal_;
  const std::optional<std::uint32_t> placement_key_;
  GltfExport export_;
  std::unordered_map<std::uint32_t, std::expected<GfxDrawn, RunError>> gfx_;
  std::unordered_map<std::uint32_t, std::expected<SetupPose, RunError>> setups_;
  std::unordered_map<std::uint32_t, std::size_t> materials_;
  GltfImages images_;
};

}  // namespace

std::expected<GltfExport, RunError> export_object(const dat::DatDatabase& portal, std::uint32_t id,
                                                  std::optional<std::uint32_t> placement_key) {
  SceneBuilder builder(portal, placement_key);
  // The object itself stands at the origin with the identity orientation.
  const auto node = builder.place(id, kAtOrigin);
  if (!node) return std::unexpected(node.error());
  // The root index from place() survives take(), which only appends images and edits materials.
  GltfExport result = std::move(builder).take();
  result.scene.roots.push_back(*node);
  return result;
}

GltfExport export_landblock(const dat::DatDatabase& portal, const dat::DatDatabase& cell,
                            std::uint16_t key) {
  SceneBuilder builder(portal, std::nullopt);
  // The root is added first, so it is node 0 and each placed object becomes its child.
  const std::size_t root = builder.add_node(GltfNode{.name = fmt::format("landblock 0x{:04X}", key),
                                                     .transform = {},
                                                     .mesh = std::nullopt,
                                                     .children = {}});
  // Walks the landblock's own records and its interior cells, calling `placed` for each object
  // placed and `skipped` for each record that cannot be read.
  survey::walk_landblock(
      cell, key, survey::interior_cell_ids(cell, key),
      survey::LandblockWalk{
          .placed =
              [&](std::uint32_t object_id, std::uint32_t, const dat::Frame& frame) {
                const auto node = builder.place(object_id, frame);
                if (node) {
                  builder.add_child(root, *node);
                } else {
                  // The reason place() gave is dropped; only the count of skipped objects is kept.
                  ++builder.skipped().objects;
                }
              },
          // A cell's own surface list names no polygons to draw.
          .listed = [](std::uint32_t, std::uint32_t) {},
          .skipped = [&](std::uint32_t) { ++builder.skipped().records; }});
  GltfExport result = std::move(builder).take();
  result.scene.roots.push_back(root);
  return result;
}

std::string summary_line(std::string_view what, const std::filesystem::path& output,
                         const GltfExport& exported) {
  const GltfSkipped& skipped = exported.skipped;
  // Counts are printed in the order of GltfSkipped's fields after the scene's sizes.
  return fmt::format(
      "Wrote {}: {} ({} meshes, {} nodes, {} materials; skipped {} landblock records, {} "
      "objects, {} setup parts, {} polygon sides, {} surface images)\n",
      what, display_path(output), exported.scene.meshes.size(), exported.scene.nodes.size(),
      exported.scene.materials.size(), skipped.records, skipped.objects, skipped.parts,
      skipped.sides, skipped.images);
}

}  // namespace vellmar::dat_tool
