#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "vellmar/dat_write/archive_builder.hpp"
#include "vellmar/worldgen/materials.hpp"
#include "vellmar/worldgen/world_config.hpp"

namespace vellmar::worldgen {

// What a placed model is for; the world chooses models by it.
enum class Place : std::uint8_t {
  Building,  // outdoor buildings (with a doorway)
  Tree,
  Bush,
  Rock,
  Fence,
  Well,
  Lamp,
  Wagon,
  Statue,
  Creature,
  Banner,
  Ground,  // paths, patches of sand, snow drifts
  Pool,    // water or lava
  Furniture,
  Brazier,
  Crate,
};
inline constexpr std::size_t kPlaceCount = 16;

struct Model {
  std::uint32_t id = 0;             // a graphics object (0x01...) or a setup (0x02...)
  Material look = Material::Stone;  // its main material, for choosing by biome
};

// The ids of the portal archive's content that the cell archive refers to.
struct PortalCatalog {
  std::array<std::vector<std::uint32_t>, kAllMaterials.size()> surfaces;  // by material
  std::array<std::vector<Model>, kPlaceCount> models;                     // by place
};

// Generates the portal archive's palettes, textures, surface textures, surfaces, graphics
// objects and setups into `archive`.
PortalCatalog build_portal(const WorldConfig& config, std::uint64_t seed,
                           dat_write::ArchiveBuilder& archive);

}  // namespace vellmar::worldgen
