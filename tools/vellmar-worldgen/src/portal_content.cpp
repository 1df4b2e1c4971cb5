/*
 * Generates a world's portal content into the archive and returns a catalog listing surface ids by
 * material and model ids by place. Records come in a fixed order: surface textures with their
 * textures and palettes, then surfaces that reference them, then graphics objects whose polygons
 * use the surfaces, then setup models assembled from graphics objects. Each step reads what the
 * one before produced, so build_portal's call order must stay. Every record draws from its own
 * random stream keyed by seed, topic and index. The first records of each sequence walk through
 * every material or kind in turn, so small worlds still contain each one.
 */
#include "vellmar/worldgen/portal_content.hpp"

#include <algorithm>
#include <bit>
#include <span>

#include "vellmar/dat/file_type/palette.hpp"
#include "vellmar/dat/file_type/setup_model.hpp"
#include "vellmar/dat/file_type/surface.hpp"
#include "vellmar/dat/file_type/surface_texture.hpp"
#include "vellmar/dat/file_type/texture.hpp"
#include "vellmar/dat_write/geometry_records.hpp"
#include "vellmar/dat_write/material_records.hpp"
#include "vellmar/worldgen/det_math.hpp"
#include "vellmar/worldgen/meshes.hpp"
#include "vellmar/worldgen/pixel_forms.hpp"
#include "vellmar/worldgen/streams.hpp"

namespace vellmar::worldgen {

namespace {

using M = Material;

// Record ids are their type's base plus a count. Surface textures, surfaces, graphics objects and
// setups use their loop index, while palettes and textures use a running counter, so each type's
// ids are dense from its base.
constexpr std::uint32_t kPaletteBase = 0x04000001;
constexpr std::uint32_t kSurfaceTextureBase = 0x05000001;
constexpr std::uint32_t kTextureBase = 0x06000001;
constexpr std::uint32_t kSurfaceBase = 0x08000001;
constexpr std::uint32_t kGfxBase = 0x01000001;
constexpr std::uint32_t kSetupBase = 0x02000001;

template <class T>
struct Weighted {
  T value;
  std::uint32_t weight;
};

// Same proportional walk as choose_form. With the setup kinds (total 100), a roll of 40 skips Tree
// (20) and House (18) and returns Well. The back entry is returned only if the roll reaches the
// total.
template <class T>
const T& pick_weighted(std::span<const Weighted<T>> choices, Prng& rng) {
  std::uint32_t total = 0;
  for (const auto& c : choices)
    total += c.weight;
  std::uint32_t roll = rng.below(total);
  for (const auto& c : choices) {
    if (roll < c.weight) return c.value;
    roll -= c.weight;
  }
  return choices.back().value;
}

// Weights total 100; used once the first surface textures and surfaces have each taken one
// material in kAllMaterials order.
constexpr std::array<Weighted<Material>, 10> kTextureMaterials = {{{M::Stone, 18},
                                                                   {M::Wood, 16},
                                                                   {M::Metal, 9},
                                                                   {M::Sand, 7},
                                                                   {M::Lava, 5},
                                                                   {M::Water, 7},
                                                                   {M::Foliage, 12},
                                                                   {M::Dirt, 10},
                                                                   {M::Snow, 6},
                                                                   {M::Painted, 10}}};

// ---------------------------------------------------------------------------------------------
// Textures, surface textures, palettes and surfaces

struct SurfaceTextureMade {
  std::uint32_t id = 0;
  std::uint32_t palette_id = 0;  // 0 when not paletted
  // Copied from the style so that surfaces using this texture get the hole bits in their type.
  bool with_holes = false;
};

// lo must be nonzero and no more than hi, or the doubling never ends or the list is empty. With 16
// and 256 the sizes are 16 through 256, five in all. When hi is not lo times a power of two, the
// last size kept is the last doubling at or below hi.
std::uint32_t power_of_two_between(std::uint32_t lo, std::uint32_t hi, Prng& rng) {
  std::vector<std::uint32_t> sizes;
  for (std::uint32_t s = lo; s <= hi; s *= 2)
    sizes.push_back(s);
  // Middle sizes are the most common.
  const std::uint32_t a = rng.below(static_cast<std::uint32_t>(sizes.size()));
  const std::uint32_t b = rng.below(static_cast<std::uint32_t>(sizes.size()));
  // Averaging two draws with floor division skews the pick. With five sizes, index 2 comes from 9
  // of the 25 pairs, index 0 from 3 and index 4 from just 1.
  return sizes[(a + b) / 2];
}

// make_surface_textures must run before make_surfaces, because surfaces choose among the textures
// stored in made_ for their material. When that list is empty they fall back to a flat colour. The
// geometry step reads textured() afterwards.
class MaterialMaker {
 public:
  MaterialMaker(const WorldConfig& config, std::uint64_t seed, dat_write::ArchiveBuilder& archive)
      : config_(config), seed_(seed), archive_(archive) {}

  void make_surface_textures() {
    for (std::uint32_t i = 0; i < config_.surface_textures; ++i) {
      Prng rng = Prng::stream(seed_, topic::kSurfaceTexture, i);
      // The first few cover every material, so even a tiny world has each one.
      const Material material = i < kAllMaterials.size()
                                    ? kAllMaterials[i]
                                    : pick_weighted<Material>(kTextureMaterials, rng);
      // made_ is indexed by the material's enum value, so every Material must be below
      // kAllMaterials.size().
      made_[static_cast<std::size_t>(material)].push_back(make_surface_texture(i, material, rng));
    }
  }

  void make_surfaces(PortalCatalog& catalog) {
    for (std::uint32_t i = 0; i < config_.surfaces; ++i) {
      Prng rng = Prng::stream(seed_, topic::kSurface, i);
      const Material material = i < kAllMaterials.size()
                                    ? kAllMaterials[i]
                                    : pick_weighted<Material>(kTextureMaterials, rng);
      const auto& textures = made_[static_cast<std::size_t>(material)];
      // The 85% chance is drawn only when textures exist, so for a material with none every later
      // draw from this surface's stream shifts.
      const bool textured = !textures.empty() && rng.chance(0.85);
      textured_.push_back(textured);
      dat::Surface surface;
      bool holes = false;
      if (textured) {
        const SurfaceTextureMade& st =
            textures[rng.below(static_cast<std::uint32_t>(textures.size()))];
        holes = st.with_holes;
        surface.texture_refs =
            dat::TextureRefs{.orig_texture_id = st.id, .orig_palette_id = st.palette_id};
      } else {
        const MaterialStyle style = make_style(material, rng);
        // A flat colour from the middle of the material's gradient, with its top byte forced to
        // 0xFF.
        surface.color_value = style.gradient.argb_at(0.5) | 0xFF000000u;
      }
      surface.surface_type = surface_type_bits(material, textured, holes);
      // Only water is see-through (0.25 to 0.5) and only lava glows; diffuse is 1 on 70% of
      // surfaces, else 0.6 to 1.0.
      surface.translucency = material == M::Water ? rng.rangef(0.25, 0.5) : 0.0f;
      surface.luminosity = material == M::Lava ? 1.0f : 0.0f;
      surface.diffuse = rng.chance(0.7) ? 1.0f : rng.rangef(0.6, 1.0);
      const std::uint32_t id = kSurfaceBase + i;
      archive_.add(id, dat_write::encode_surface(surface));
      // Pools fill in id order per material; pick_surface draws from them.
      catalog.surfaces[static_cast<std::size_t>(material)].push_back(id);
    }
  }

  // Whether surface i (counted from the first) has a texture rather than a colour.
  const std::vector<bool>& textured() const { return textured_; }

 private:
  // Draws a style, a pixel form and a size, in that order. It then writes an optional palette, one
  // or two textures and the surface texture that lists them. 20% of images are half as tall as
  // wide, at least 4. The rare odd size shrinks both sides by a quarter and adds a little: 64 × 32
  // becomes 50 × 25.
  SurfaceTextureMade make_surface_texture(std::uint32_t index, Material material, Prng& rng) {
    const MaterialStyle style = make_style(material, rng);
    const PixelForm form = choose_form(style, rng);
    std::uint32_t width = power_of_two_between(config_.texture_min, config_.texture_max, rng);
    std::uint32_t height = rng.chance(0.2) ? std::max<std::uint32_t>(width / 2, 4) : width;
    if (rng.chance(0.03)) {  // the odd image whose size is no power of two
      width = width * 3 / 4 + 2;
      height = height * 3 / 4 + 1;
    }
    SurfaceTextureMade made{
        .id = kSurfaceTextureBase + index, .palette_id = 0, .with_holes = style.with_holes};
    if (is_paletted(form)) {
      // Only paletted surface textures take a palette, so palette ids come from their own counter;
      // 10% of palettes are written compressed.
      made.palette_id = kPaletteBase + palettes_++;
      const dat::Palette palette{.id = made.palette_id,
                                 .colors = palette_colours(style.gradient, form)};
      add(made.palette_id, dat_write::encode_palette(palette), rng.chance(0.1));
    }
    dat::SurfaceTexture surface_texture{
        .id = made.id, .unknown_int = 0, .unknown_byte = 2, .textures = {}};
    // The full image, and for half of them a smaller copy after it (the one the survey reads).
    const int copies = rng.chance(0.5) ? 2 : 1;
    for (int copy = 0; copy < copies; ++copy) {
      // Each copy halves both sides, never below 4, and is painted afresh at that size: 50 × 25
      // gives 25 × 12 for the second copy.
      const std::uint32_t w = std::max<std::uint32_t>(width >> copy, 4);
      const std::uint32_t h = std::max<std::uint32_t>(height >> copy, 4);
      // Texture ids use a running counter because a surface texture may own one or two textures.
      const std::uint32_t texture_id = kTextureBase + textures_++;
      dat::Texture texture;
      texture.id = texture_id;
      texture.width = static_cast<std::int32_t>(w);
      texture.height = static_cast<std::int32_t>(h);
      texture.format_raw = format_code(form);
      texture.source_data = store_pixels(paint(style, w, h), form);
      texture.length = static_cast<std::int32_t>(texture.source_data.size());
      // Only paletted textures name a default palette.
      if (is_paletted(form)) texture.default_palette_id = made.palette_id;
      // Uncompressed pixel rows shrink well; the rest only now and then.
      const bool raw = !is_paletted(form) && form != PixelForm::Dxt1 && form != PixelForm::Dxt3 &&
                       form != PixelForm::Dxt5;
      // Raw forms are compressed 30% of the time, paletted and DXT ones 5%.
      add(texture_id, dat_write::encode_texture(texture), rng.chance(raw ? 0.3 : 0.05));
      surface_texture.textures.push_back(texture_id);
    }
    // Written after its textures, and never compressed.
    add(made.id, dat_write::encode_surface_texture(surface_texture), false);
    return made;
  }

  void add(std::uint32_t id, const std::vector<std::uint8_t>& bytes, bool compressed) {
    archive_.add(id, bytes, {.compressed = compressed});
  }

  const WorldConfig& config_;
  std::uint64_t seed_;
  dat_write::ArchiveBuilder& archive_;
  // One list per material of the surface textures made so far, read by make_surfaces.
  std::array<std::vector<SurfaceTextureMade>, kAllMaterials.size()> made_;
  // Textured flag per surface, indexed by surface id minus kSurfaceBase.
  std::vector<bool> textured_;
  // Running counters behind the palette and texture ids.
  std::uint32_t palettes_ = 0;
  std::uint32_t textures_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Graphics objects

enum class GfxKind : std::uint8_t {
  Wall,
  Roof,
  Chimney,
  Trunk,
  Canopy,
  Bush,
  Rock,
  Fence,
  WellBody,
  LampPost,
  Furniture,
  Statue,
  Limb,
  Wheel,
  Banner,
  Ground,
  Pool,
  Brazier,
  Crate,
};
// Must equal the number of GfxKind values, because gfx_recipes, by_kind_ and build_portal all
// index by a kind's position.
constexpr std::size_t kGfxKindCount = 19;

// How one kind of graphics object looks: its outline, its size, its polygon count and the
// materials of its surfaces (one list of candidates per surface).
struct GfxRecipe {
  GfxKind kind;
  std::uint32_t weight;
  // Each object takes one of the two with equal odds.
  std::array<Shape, 2> shapes;
  // Width range (also depth for boxes and slabs) and height range.
  float size_lo, size_hi, height_lo, height_hi;
  // Polygon target range, drawn skewed toward the low end by polygons_between.
  std::uint32_t polygons_lo, polygons_hi;
  // Candidates within a slot are drawn evenly, so a repeated entry doubles its odds; slot 0 sets
  // the object's look.
  std::vector<std::vector<Material>> slots;
  // Probability that an object of this kind collides.
  double collide_chance;
  // Whether objects may have a doorway; those that may get one 70% of the time.
  bool doorway;
  bool both_sides;
};

// Built once, on first call. Entries follow GfxKind order and are looked up by position, so each
// recipe must sit at its kind's place. Weights total 104.
const std::vector<GfxRecipe>& gfx_recipes() {
  using S = Shape;
  // clang-format off
  static const std::vector<GfxRecipe> kRecipes = {
      // kind, weight, shapes, width, height, polygons, surface slots, collides, doorway, two-sided
      {GfxKind::Wall, 8, {S::Box, S::Box}, 6, 16, 4, 10, 60, 2500,
       {{M::Stone, M::Wood, M::Dirt, M::Stone, M::Wood, M::Painted}, {M::Stone, M::Wood}, {M::Wood, M::Metal},
        {M::Painted, M::Metal}, {M::Wood}}, 1.0, true, false},
      {GfxKind::Roof, 6, {S::Cone, S::Box}, 6, 16, 2, 5, 20, 600,
       {{M::Wood, M::Painted, M::Stone, M::Wood}, {M::Wood, M::Snow}}, 0.5, false, false},
      {GfxKind::Chimney, 3, {S::Cylinder, S::Box}, 0.6, 1.2, 2, 4, 12, 120,
       {{M::Stone}, {M::Stone, M::Metal}}, 0.2, false, false},
      {GfxKind::Trunk, 6, {S::Cylinder, S::Cone}, 0.4, 1.2, 3, 9, 16, 240,
       {{M::Wood}, {M::Wood, M::Dirt}}, 1.0, false, false},
      {GfxKind::Canopy, 8, {S::Dome, S::Vase}, 3, 9, 3, 8, 40, 1200,
       {{M::Foliage}, {M::Foliage}, {M::Foliage, M::Foliage, M::Snow}}, 0.0, false, true},
      {GfxKind::Bush, 6, {S::Dome, S::Dome}, 0.8, 3, 0.6, 2, 20, 300,
       {{M::Foliage}, {M::Foliage, M::Wood}}, 0.3, false, false},
      {GfxKind::Rock, 10, {S::Dome, S::Box}, 1, 8, 0.5, 5, 12, 500,
       {{M::Stone}, {M::Stone, M::Dirt, M::Sand}, {M::Stone, M::Snow}}, 1.0, false, false},
      {GfxKind::Fence, 5, {S::Box, S::Box}, 3, 10, 1, 2, 6, 80,
       {{M::Wood, M::Metal, M::Stone, M::Wood}}, 1.0, false, false},
      {GfxKind::WellBody, 2, {S::Cylinder, S::Cylinder}, 1.5, 3, 1, 1.5, 30, 300,
       {{M::Stone}, {M::Stone, M::Wood}, {M::Water}}, 1.0, false, false},
      {GfxKind::LampPost, 3, {S::Cylinder, S::Vase}, 0.2, 0.6, 2, 4, 12, 150,
       {{M::Metal, M::Wood}, {M::Metal}, {M::Lava}}, 1.0, false, false},
      {GfxKind::Furniture, 12, {S::Box, S::Cylinder}, 0.5, 2.5, 0.5, 2, 6, 240,
       {{M::Wood}, {M::Wood, M::Painted, M::Metal}, {M::Wood, M::Painted}}, 0.5, false, false},
      {GfxKind::Statue, 2, {S::Vase, S::Cylinder}, 1, 3, 2, 6, 200, 4000,
       {{M::Stone, M::Metal, M::Stone}, {M::Stone, M::Metal}}, 1.0, false, false},
      {GfxKind::Limb, 10, {S::Cylinder, S::Vase}, 0.2, 1, 0.4, 1.5, 12, 160,
       {{M::Stone, M::Wood, M::Painted, M::Dirt}, {M::Painted, M::Metal, M::Wood}}, 0.0, false, false},
      {GfxKind::Wheel, 3, {S::Cylinder, S::Cylinder}, 0.8, 1.4, 0.15, 0.3, 16, 120,
       {{M::Wood}, {M::Metal}}, 0.0, false, false},
      {GfxKind::Banner, 4, {S::Slab, S::Slab}, 1, 3, 0.05, 0.2, 2, 40,
       {{M::Painted}}, 0.0, false, true},
      {GfxKind::Ground, 5, {S::Slab, S::Slab}, 8, 40, 0.2, 2, 32, 1500,
       {{M::Dirt, M::Sand, M::Stone, M::Snow, M::Foliage}}, 0.2, false, false},
      {GfxKind::Pool, 3, {S::Slab, S::Slab}, 3, 12, 0.1, 0.4, 16, 600,
       {{M::Water, M::Lava, M::Water}, {M::Stone, M::Dirt}}, 0.0, false, false},
      {GfxKind::Brazier, 2, {S::Vase, S::Cylinder}, 0.6, 1.5, 0.8, 1.5, 24, 300,
       {{M::Metal}, {M::Metal, M::Stone}, {M::Lava}}, 1.0, false, false},
      {GfxKind::Crate, 6, {S::Box, S::Cylinder}, 0.6, 1.5, 0.6, 1.5, 6, 60,
       {{M::Wood}, {M::Metal, M::Wood}}, 1.0, false, false},
  };
  // clang-format on
  return kRecipes;
}

// A graphics object's id and the material drawn for its first surface slot.
struct GfxMade {
  std::uint32_t id = 0;
  Material look = M::Stone;
};

// Chooses evenly among the surfaces made for the material; an empty pool yields the first surface
// id.
std::uint32_t pick_surface(const PortalCatalog& catalog, Material material, Prng& rng) {
  const auto& pool = catalog.surfaces[static_cast<std::size_t>(material)];
  if (pool.empty()) return kSurfaceBase;  // only in worlds too small to have every material
  return pool[rng.below(static_cast<std::uint32_t>(pool.size()))];
}

std::uint32_t polygons_between(std::uint32_t lo, std::uint32_t hi, Prng& rng) {
  const double u = rng.unit();
  return lo + static_cast<std::uint32_t>(u * u * u * u * static_cast<double>(hi - lo + 1));
}

// Needs the catalog's surface pools and, through record_surface_kinds, the textured flags before
// make_gfx_objs runs. by_kind_ then feeds SetupMaker and build_portal.
class GeometryMaker {
 public:
  GeometryMaker(const WorldConfig& config, std::uint64_t seed, dat_write::ArchiveBuilder& archive,
                PortalCatalog& catalog)
      : config_(config), seed_(seed), archive_(archive), catalog_(catalog) {}

  void make_gfx_objs() {
    // Weighted by recipe position, so the picked value serves as both the recipe index and the
    // by_kind_ slot.
    std::vector<Weighted<std::size_t>> kinds;
    for (std::size_t k = 0; k < gfx_recipes().size(); ++k)
      kinds.push_back({k, gfx_recipes()[k].weight});
    for (std::uint32_t i = 0; i < config_.gfx_objs; ++i) {
      Prng rng = Prng::stream(seed_, topic::kGfxObj, i);
      // Every kind at least once, then by weight.
      const std::size_t k = i < kinds.size() ? i : pick_weighted<std::size_t>(kinds, rng);
      const GfxRecipe& recipe = gfx_recipes()[k];
      MeshSpec mesh_spec;
      mesh_spec.id = kGfxBase + i;
      mesh_spec.shape = recipe.shapes[rng.below(2)];
      mesh_spec.width = rng.rangef(recipe.size_lo, recipe.size_hi);
      // Round shapes share width and depth; boxes and slabs draw depth separately.
      mesh_spec.depth = mesh_spec.shape == Shape::Box || mesh_spec.shape == Shape::Slab
                       ? rng.rangef(recipe.size_lo, recipe.size_hi)
                       : mesh_spec.width;
      mesh_spec.height = rng.rangef(recipe.height_lo, recipe.height_hi);
      mesh_spec.polygon_target = polygons_between(recipe.polygons_lo, recipe.polygons_hi, rng);
      Material look = M::Stone;
      for (std::size_t slot = 0; slot < recipe.slots.size(); ++slot) {
        // Optional trailing slots appear on about half the objects.
        const bool optional = slot >= 2 && slot + 1 < recipe.slots.size();
        if (optional && rng.chance(0.5)) continue;
        const auto& options = recipe.slots[slot];
        const Material material = options[rng.below(static_cast<std::uint32_t>(options.size()))];
        // Slot 0 is never optional, so look always comes from a drawn material.
        if (slot == 0) look = material;
        const std::uint32_t surface_id = pick_surface(catalog_, material, rng);
        // Each surface entry carries whether the chosen surface is textured.
        mesh_spec.surfaces.push_back({surface_id, is_textured_surface(surface_id)});
      }
      mesh_spec.collides = rng.chance(recipe.collide_chance);
      mesh_spec.doorway = recipe.doorway && rng.chance(0.7);
      mesh_spec.both_sides = recipe.both_sides;
      // 10% of objects get an extra id built from their index.
      if (rng.chance(0.1)) mesh_spec.extra_id = 0x11000000u + i;
      const dat::GfxObj gfx = build_gfx_obj(mesh_spec, rng);
      archive_.add(mesh_spec.id, dat_write::encode_gfx_obj(gfx), {.compressed = rng.chance(0.05)});
      // Filed under the kind's position for setups and for the catalog.
      by_kind_[k].push_back({mesh_spec.id, look});
    }
  }

  void record_surface_kinds(const std::vector<bool>& textured) { textured_ = textured; }
  const std::array<std::vector<GfxMade>, kGfxKindCount>& made_by_kind() const { return by_kind_; }

 private:
  // Ids below kSurfaceBase wrap to a huge index. Any id without a recorded flag counts as
  // textured, including the fallback id when no surfaces were made.
  bool is_textured_surface(std::uint32_t id) const {
    const std::uint32_t index = id - kSurfaceBase;
    return index < textured_.size() ? textured_[index] : true;
  }

  // The pool must not be empty. It is not once at least kGfxKindCount objects were made, since the
  // first ones cover every kind.
  const GfxMade& any_of(GfxKind kind, Prng& rng) const {
    const auto& pool = by_kind_[static_cast<std::size_t>(kind)];
    return pool[rng.below(static_cast<std::uint32_t>(pool.size()))];
  }

  const WorldConfig& config_;
  std::uint64_t seed_;
  dat_write::ArchiveBuilder& archive_;
  PortalCatalog& catalog_;
  std::vector<bool> textured_;
  std::array<std::vector<GfxMade>, kGfxKindCount> by_kind_;

  // SetupMaker reads the config, seed, archive and any_of.
  friend class SetupMaker;
};

// ---------------------------------------------------------------------------------------------
// Setups

enum class SetupKind : std::uint8_t {
  Tree,
  House,
  Well,
  Lamp,
  Wagon,
  StatueOnBase,
  Creature,
  BrazierStand
};

// Weights total 100; the first eight setups take these kinds in order.
constexpr std::array<Weighted<SetupKind>, 8> kSetupKinds = {{{SetupKind::Tree, 20},
                                                             {SetupKind::House, 18},
                                                             {SetupKind::Well, 4},
                                                             {SetupKind::Lamp, 10},
                                                             {SetupKind::Wagon, 6},
                                                             {SetupKind::StatueOnBase, 6},
                                                             {SetupKind::Creature, 26},
                                                             {SetupKind::BrazierStand, 10}}};

// Uses the half angle, as a rotation quaternion does: a quarter turn (π/2) gives about (0.707, 0,
// 0, 0.707).
Quaternion yaw(double angle) {
  return {static_cast<float>(det_cos(angle / 2)), 0, 0, static_cast<float>(det_sin(angle / 2))};
}

// Origin within ±spread across and 0 to rise up, turned by a random full-circle yaw.
dat::Frame random_frame(Prng& rng, float spread, float rise) {
  return {.origin = {rng.rangef(-spread, spread), rng.rangef(-spread, spread), rng.rangef(0, rise)},
          .orientation = yaw(rng.range(0, 2 * kPi))};
}

// Centred half a radius up, with a radius between half and all of the given one.
Sphere random_sphere(Prng& rng, float radius) {
  return {{0, 0, radius / 2}, rng.rangef(radius * 0.5, radius)};
}

// Type 5 gets a hand-built payload. Every other type gets as many random bytes as
// animation_hook_body_size reports, and none when it gives no size.
dat::AnimationHook random_hook(Prng& rng) {
  dat::AnimationHook hook;
  hook.hook_type = rng.below(dat::AnimationHook::kMaxType + 1);
  hook.header_word = rng.chance(0.5) ? 0xFFFFFFFFu : rng.below(4);  // "both directions" or one
  if (hook.hook_type == 5) {
    // One byte and a word; a second word when the first has its top bit set.
    const bool long_form = rng.chance(0.3);
    // The word's top bit marks the long form.
    const std::uint16_t word =
        static_cast<std::uint16_t>(rng.below(0x8000) | (long_form ? 0x8000 : 0));
    hook.payload.push_back(static_cast<std::uint8_t>(rng.below(256)));
    hook.payload.push_back(static_cast<std::uint8_t>(word));
    hook.payload.push_back(static_cast<std::uint8_t>(word >> 8));
    if (long_form) {
      hook.payload.push_back(static_cast<std::uint8_t>(rng.below(256)));
      hook.payload.push_back(0);
    }
    // Pads to whole words: the short form's 3 bytes become 4, the long form's 5 become 8.
    while (hook.payload.size() % 4 != 0)
      hook.payload.push_back(0);
    return hook;
  }
  const std::size_t body = dat::animation_hook_body_size(hook.hook_type).value_or(0);
  for (std::size_t i = 0; i < body; ++i)
    hook.payload.push_back(static_cast<std::uint8_t>(rng.below(256)));
  return hook;
}

// Builds setup models from graphics objects the GeometryMaker has already made, so it must run
// after make_gfx_objs. Each setup is written to the archive and listed under its kind's place with
// the look of its main part.
class SetupMaker {
 public:
  explicit SetupMaker(const GeometryMaker& geometry) : g_(geometry) {}

  void make(PortalCatalog& catalog) {
    for (std::uint32_t i = 0; i < g_.config_.setups; ++i) {
      Prng rng = Prng::stream(g_.seed_, topic::kSetup, i);
      const SetupKind kind = i < kSetupKinds.size() ? kSetupKinds[i].value
                                                    : pick_weighted<SetupKind>(kSetupKinds, rng);
      const std::uint32_t id = kSetupBase + i;
      Material look = M::Stone;
      dat::SetupModel setup = assemble(kind, id, rng, look);
      g_.archive_.add(id, dat_write::encode_setup_model(setup), {.compressed = rng.chance(0.05)});
      catalog.models[static_cast<std::size_t>(place_of(kind))].push_back({id, look});
    }
  }

 private:
  static Place place_of(SetupKind kind) {
    switch (kind) {
      case SetupKind::Tree:
        return Place::Tree;
      case SetupKind::House:
        return Place::Building;
      case SetupKind::Well:
        return Place::Well;
      case SetupKind::Lamp:
        return Place::Lamp;
      case SetupKind::Wagon:
        return Place::Wagon;
      case SetupKind::StatueOnBase:
        return Place::Statue;
      case SetupKind::Creature:
        return Place::Creature;
      case SetupKind::BrazierStand:
        return Place::Brazier;
    }
    // Reached only for a value outside SetupKind.
    return Place::Statue;
  }

  // Picks any made object of the kind and, when a look is passed, copies that object's look into
  // it.
  void add_part(std::vector<std::uint32_t>& parts, GfxKind kind, Prng& rng,
                Material* look = nullptr) {
    const GfxMade& made = g_.any_of(kind, rng);
    parts.push_back(made.id);
    if (look) *look = made.look;
  }

  std::vector<std::uint32_t> parts_of(SetupKind kind, Prng& rng, Material& look) {
    std::vector<std::uint32_t> parts;
    // Every kind adds at least one part first, so assemble can always draw a part index below the
    // count.
    switch (kind) {
      case SetupKind::Tree:
        add_part(parts, GfxKind::Trunk, rng);
        for (auto n = rng.between(1, 3); n > 0; --n)
          add_part(parts, GfxKind::Canopy, rng, n == 1 ? &look : nullptr);
        break;
      case SetupKind::House: {
        add_part(parts, GfxKind::Wall, rng, &look);
        add_part(parts, GfxKind::Roof, rng);
        for (auto n = rng.between(0, 2); n > 0; --n)
          add_part(parts, GfxKind::Chimney, rng);
        static constexpr std::array kDecor = {GfxKind::Furniture, GfxKind::Crate, GfxKind::Fence,
                                              GfxKind::Banner};
        for (auto n = rng.between(0, 8); n > 0; --n)
          add_part(parts, kDecor[rng.below(kDecor.size())], rng);
        break;
      }
      case SetupKind::Well:
        add_part(parts, GfxKind::WellBody, rng, &look);
        if (rng.chance(0.6)) add_part(parts, GfxKind::Roof, rng);
        if (rng.chance(0.5)) add_part(parts, GfxKind::Crate, rng);
        break;
      case SetupKind::Lamp:
        add_part(parts, GfxKind::LampPost, rng, &look);
        if (rng.chance(0.3)) add_part(parts, GfxKind::Banner, rng);
        break;
      case SetupKind::Wagon:
        add_part(parts, GfxKind::Crate, rng, &look);
        for (int w = 0; w < 4; ++w)
          add_part(parts, GfxKind::Wheel, rng);
        for (auto n = rng.between(0, 3); n > 0; --n)
          add_part(parts, rng.chance(0.5) ? GfxKind::Furniture : GfxKind::Fence, rng);
        break;
      case SetupKind::StatueOnBase:
        add_part(parts, GfxKind::Statue, rng, &look);
        add_part(parts, GfxKind::Rock, rng);
        break;
      case SetupKind::Creature: {
        // Limbs come in pairs: the same graphics object often serves both sides.
        const auto count = rng.between(10, 30);
        add_part(parts, GfxKind::Limb, rng, &look);
        // Parts grow to count: each step either repeats an id already listed (40%) or adds a new
        // limb; a count of 1 or less leaves only the first limb.
        while (static_cast<std::int64_t>(parts.size()) < count) {
          if (rng.chance(0.4)) {
            parts.push_back(parts[rng.below(static_cast<std::uint32_t>(parts.size()))]);
          } else {
            add_part(parts, GfxKind::Limb, rng);
          }
        }
        break;
      }
      case SetupKind::BrazierStand:
        add_part(parts, GfxKind::Brazier, rng, &look);
        if (rng.chance(0.4)) add_part(parts, GfxKind::LampPost, rng);
        break;
    }
    return parts;
  }

  // Fills a setup around its parts. Optional tables appear by chance, and each per-part table has
  // one entry per part.
  dat::SetupModel assemble(SetupKind kind, std::uint32_t id, Prng& rng, Material& look) {
    dat::SetupModel s;
    s.id = id;
    s.parts = parts_of(kind, rng, look);
    const auto n = static_cast<std::uint32_t>(s.parts.size());
    if (rng.chance(0.3)) {
      // Each parent is a part listed earlier, so parent chains never loop and always end at part
      // 0.
      s.flags |= dat::SetupModel::kHasPartValues;
      for (std::uint32_t p = 0; p < n; ++p)  // each part's parent, the first one has none
        s.part_values.push_back(p == 0 ? 0xFFFFFFFFu : rng.below(p));
    }
    if (rng.chance(0.2)) {
      s.flags |= dat::SetupModel::kHasPartVectors;
      for (std::uint32_t p = 0; p < n; ++p) {
        // One uniform scale per part, 0.8 to 1.2.
        const float scale = rng.rangef(0.8, 1.2);
        s.part_vectors.push_back({scale, scale, scale});
      }
    }
    // Keys count down from the drawn number to 1, so they are distinct; each location names a part
    // below n.
    for (auto k = rng.between(0, 3); k > 0; --k)
      s.locations_a.insert_or_assign(static_cast<std::uint32_t>(k),
                                     dat::LocationType{rng.below(n), random_frame(rng, 1, 2)});
    for (auto k = rng.between(0, 2); k > 0; --k)
      s.locations_b.insert_or_assign(static_cast<std::uint32_t>(k),
                                     dat::LocationType{rng.below(n), random_frame(rng, 1, 2)});
    // The first placement key is 0x65 and later ones step by 0x10, giving 0x75 and 0x85. Each
    // placement holds one frame per part and up to four hooks.
    const auto placements = rng.between(1, 3);
    for (std::int64_t key = 0; key < placements; ++key) {
      dat::PlacementType placement;
      for (std::uint32_t p = 0; p < n; ++p)
        placement.frames.push_back(random_frame(rng, 1.5f, 3.0f));
      for (auto h = rng.between(0, 4); h > 0; --h)
        placement.hooks.push_back(random_hook(rng));
      // Keys are placement kinds: the default, then resting and its variants.
      s.placements.insert_or_assign(
          key == 0 ? 0x65u : 0x65u + static_cast<std::uint32_t>(key) * 0x10, std::move(placement));
    }
    for (auto c = rng.between(0, 2); c > 0; --c)
      s.cyl_spheres.push_back({{0, 0, 0}, rng.rangef(0.3, 3), rng.rangef(0.5, 6)});
    for (auto c = rng.between(0, 3); c > 0; --c)
      s.spheres.push_back(random_sphere(rng, 3));
    // Four floats stored as their raw bit patterns: two drawn, two fixed at 0.5.
    s.scalars = {std::bit_cast<std::uint32_t>(rng.rangef(0.5, 8)),
                 std::bit_cast<std::uint32_t>(rng.rangef(0.3, 4)),
                 std::bit_cast<std::uint32_t>(0.5f), std::bit_cast<std::uint32_t>(0.5f)};
    s.sphere_a = random_sphere(rng, 4);
    s.sphere_b = random_sphere(rng, 4);
    const bool lit = kind == SetupKind::Lamp || kind == SetupKind::BrazierStand;
    for (auto l = lit ? rng.between(1, 2) : 0; l > 0; --l) {
      // Only lamps and braziers get lights, one or two, keyed from 0. Colours are opaque and warm:
      // red fixed at 0xFF, green 0x90 to 0xDF, blue below 0x80.
      s.lights.insert_or_assign(
          static_cast<std::uint32_t>(l - 1),
          dat::LightInfo{.viewer_space_location = random_frame(rng, 0.2f, 3),
                         .color = 0xFF000000u | (0xFF << 16) | ((0x90 + rng.below(0x50)) << 8) |
                                  rng.below(0x80),
                         .intensity = rng.rangef(0.6, 3),
                         .falloff = rng.rangef(4, 16),
                         .cone_angle = 0});
    }
    // Default animation, script, motion table, sound table and effect table, where they exist.
    static constexpr std::array<std::uint32_t, 5> kTrailingKinds = {
        0x03000000, 0x33000000, 0x09000000, 0x20000000, 0x34000000};
    for (std::size_t t = 0; t < kTrailingKinds.size(); ++t) {
      // Each of the five entries is set half the time, to its prefix joined with a low part from 1
      // to 0xFFF.
      if (rng.chance(0.5)) s.trailing_values[t] = kTrailingKinds[t] | (1 + rng.below(0x0FFF));
    }
    return s;
  }

  const GeometryMaker& g_;
};

// Where a standalone graphics object is placed. The part-only kinds map to Ground, but
// build_portal skips them before asking.
Place place_of_gfx(GfxKind kind) {
  switch (kind) {
    case GfxKind::Wall:
      return Place::Building;
    case GfxKind::Bush:
      return Place::Bush;
    case GfxKind::Rock:
      return Place::Rock;
    case GfxKind::Fence:
      return Place::Fence;
    case GfxKind::Statue:
      return Place::Statue;
    case GfxKind::Banner:
      return Place::Banner;
    case GfxKind::Ground:
      return Place::Ground;
    case GfxKind::Pool:
      return Place::Pool;
    case GfxKind::Furniture:
      return Place::Furniture;
    case GfxKind::Brazier:
      return Place::Brazier;
    case GfxKind::Crate:
      return Place::Crate;
    default:
      return Place::Ground;  // parts only; not placed on their own
  }
}

// The eight kinds that appear only inside setups.
bool placed_on_its_own(GfxKind kind) {
  switch (kind) {
    case GfxKind::Roof:
    case GfxKind::Chimney:
    case GfxKind::Trunk:
    case GfxKind::Canopy:
    case GfxKind::WellBody:
    case GfxKind::LampPost:
    case GfxKind::Limb:
    case GfxKind::Wheel:
      return false;
    default:
      return true;
  }
}

}  // namespace

// Standalone graphics objects are added after setups. Where both share a place (Building, Statue,
// Brazier), the setups come first in the catalog list.
PortalCatalog build_portal(const WorldConfig& config, std::uint64_t seed,
                           dat_write::ArchiveBuilder& archive) {
  PortalCatalog catalog;
  MaterialMaker materials(config, seed, archive);
  materials.make_surface_textures();
  materials.make_surfaces(catalog);

  GeometryMaker geometry(config, seed, archive, catalog);
  // The flags must be handed over before make_gfx_objs reads them.
  geometry.record_surface_kinds(materials.textured());
  geometry.make_gfx_objs();
  SetupMaker setups(geometry);
  setups.make(catalog);

  for (std::size_t k = 0; k < kGfxKindCount; ++k) {
    const auto kind = static_cast<GfxKind>(k);
    if (!placed_on_its_own(kind)) continue;
    for (const GfxMade& made : geometry.made_by_kind()[k])
      catalog.models[static_cast<std::size_t>(place_of_gfx(kind))].push_back({made.id, made.look});
  }
  return catalog;
}

}  // namespace vellmar::worldgen
