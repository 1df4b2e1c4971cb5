// Writes a seed corpus for every fuzz target: valid records of every shape and small archives,
// built with the writing library. Usage: make_seeds <output directory>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "vellmar/dat_write/archive_builder.hpp"
#include "vellmar/dat_write/byte_writer.hpp"
#include "vellmar/dat_write/cell_records.hpp"
#include "vellmar/dat_write/compress_lrs.hpp"
#include "vellmar/dat_write/dxt_encode.hpp"
#include "vellmar/dat_write/geometry_records.hpp"
#include "vellmar/dat_write/material_records.hpp"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using vellmar::dat_write::ByteWriter;

// Writes each seed as its own file under a directory per target, numbering the files separately
// for each target.
class SeedWriter {
 public:
  explicit SeedWriter(fs::path root) : root_(std::move(root)) {}

  // The target's directory is created on first use; later calls with the same target reuse it.
  void add(const std::string& target, const Bytes& bytes) {
    const fs::path dir = root_ / target;
    fs::create_directories(dir);
    // The per-target counter starts at zero on first lookup, so the files are named seed-0, seed-1
    // and so on within each directory, whatever the other targets hold.
    const fs::path file = dir / ("seed-" + std::to_string(counts_[target]++));
    // Truncating means a rerun into the same directory replaces seeds of the same number instead
    // of appending to them.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }

 private:
  fs::path root_;
  // Holds the next seed number for each target name.
  std::map<std::string, int> counts_;
};

void packed_seeds(SeedWriter& seeds) {
  // Values sit on each side of the one-, two- and four-byte lengths that the packed reader picks
  // from the first byte (0x7F and 0x80, 0x3FFF and 0x4000), up to 0x3FFFFFFF, the largest value
  // the reader returns.
  for (std::uint32_t value : {0u, 0x7Fu, 0x80u, 0x3FFFu, 0x4000u, 0x01020304u, 0x3FFFFFFFu}) {
    ByteWriter w;
    w.compressed_u32(value);
    seeds.add("packed", w.take());
  }
  const std::vector<std::uint32_t> values = {1, 2, 0xFFFFFFFF};
  ByteWriter w;
  // A counted list is a packed count followed by four bytes per value; with three values the count
  // fits in one byte, giving 13 bytes.
  w.smart_vec(values);
  seeds.add("packed", w.take());
}

Bytes text_bytes(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

void lrs_seeds(SeedWriter& seeds) {
  using vellmar::dat_write::compress_lrs;
  // The repeated "abc" runs give the compressor material for back-references alongside plain
  // literals.
  seeds.add("lrs", compress_lrs(text_bytes("abcabcabcabcabcabc, the quick brown fox, abcabc")));
  // One 300-byte run is longer than any single back-reference can copy (at most 0x0F + 2 = 17
  // bytes), so it is spread over many tokens.
  seeds.add("lrs", compress_lrs(Bytes(300, 0x41)));
  // Under the token rules this declares 6 bytes and control byte 0x20 gives literals 'a' and 'b',
  // then a reference with distance 1 and length (0x02 & 0x0F) + 2 = 4, expanding to "abbbbb".
  seeds.add("lrs", {0x06, 0, 0, 0, 0x20, 'a', 'b', 0x01, 0x02});
  // Declares the largest size, then a literal 'x', a reference of distance 1 and the longest
  // length 17, and a literal 'y': 19 bytes come out before the tokens run out, far short of the
  // declared size.
  seeds.add("lrs", {0xFF, 0xFF, 0xFF, 0xFF, 0x40, 'x', 0x01, 0x0F, 'y'});
  // The reference after the literal 'q' has distance zero, which ends decoding with one byte of
  // the ten declared.
  seeds.add("lrs", {0x0A, 0, 0, 0, 0x40, 'q', 0x00, 0x00});
}

// A sound archive at `block_size` with a few entries of every kind: small, spanning blocks,
// compressed, empty.
Bytes small_archive(std::uint32_t block_size, std::size_t entry_count) {
  // Unlike the loop below, this goes through the builder, so the directory and block chains are
  // laid out by the writing library.
  vellmar::dat_write::ArchiveBuilder builder(block_size);
  for (std::size_t i = 0; i < entry_count; ++i) {
    const auto id = static_cast<std::uint32_t>(0x01000000 + i);
    // Entry sizes follow i * 37 % 200: entry 0 is empty, entry 1 has 37 bytes, entry 2 has 74, and
    // entry 69 has 153; each entry is filled with its own index.
    Bytes bytes(i * 37 % 200, static_cast<std::uint8_t>(i));
    // Every third entry, starting with the second, is stored compressed.
    builder.add(id, bytes, {.compressed = i % 3 == 1});
  }
  auto image = builder.build();
  // A build that fails gives an empty seed rather than stopping the run.
  return image ? std::move(*image) : Bytes{};
}

void archive_seeds(SeedWriter& seeds) {
  // Block sizes run from zero and very small odd sizes up to 256; any the builder refuses yields
  // an empty seed.
  for (std::uint32_t block_size : {0u, 4u, 5u, 64u, 256u}) {
    seeds.add("archive", small_archive(block_size, 3));
  }
  seeds.add("archive", small_archive(64, 70));  // more than one directory node

  // A directory that loops.
  vellmar::dat_write::ArchiveImage loop(1024);
  // Built by hand through ArchiveImage, because the builder lays out only well-formed directories.
  vellmar::dat_write::DirectoryNode node;
  // The first branch is set to the image's end before the node is appended, the offset the node
  // then takes, so following it leads back to the root.
  node.branches[0] = static_cast<std::uint32_t>(loop.end());
  loop.header().root_offset = loop.append_node(node);
  seeds.add("archive", std::move(loop).finish());
}

// Gives each placement its own origin along x with the identity orientation (w = 1, no rotation
// part).
vellmar::dat::Frame turned_frame(float x) {
  return {.origin = {.x = x, .y = 2, .z = -3}, .orientation = {.w = 1, .x = 0, .y = 0, .z = 0}};
}

void landblock_seeds(SeedWriter& seeds) {
  namespace lb = vellmar::dat::landblock;
  using vellmar::dat_write::encode_landblock_info;
  // A record with only its id, and all lists left empty.
  seeds.add("landblock", encode_landblock_info(lb::LandblockInfo{.id = 0xA9B4FFFE}));
  // The same id is used by the survey's cell archive, whose landblock key 0xA9B4 is its upper 16
  // bits.
  lb::LandblockInfo full{.id = 0xA9B4FFFE, .num_cells = 3, .pack_mask = 0x0001};
  full.objects = {{.id = 0x02000001, .frame = turned_frame(1)},
                  {.id = 0x01000002, .frame = turned_frame(2)}};
  full.buildings.push_back(lb::BuildInfo{
      .model_id = 0x01000003,
      .frame = turned_frame(3),
      .num_leaves = 2,
      .portals = {
          {.flags = 1, .other_cell_id = 0x100, .other_portal_id = 2, .stab_list = {1, 2, 3}},
          {.flags = 0, .other_cell_id = 0x101, .other_portal_id = 0, .stab_list = {4, 5}},
          {}}});
  full.restriction_tables = lb::RestrictionTable{.tables = {{5, 7}, {6, 9}}};
  seeds.add("landblock", encode_landblock_info(full));
  // The second variant changes the pack mask and drops the restriction table, so the record is
  // written without it.
  full.pack_mask = 0xFFFE;
  full.restriction_tables.reset();
  seeds.add("landblock", encode_landblock_info(full));
}

void env_cell_seeds(SeedWriter& seeds) {
  namespace ec = vellmar::dat::env_cell;
  using vellmar::dat_write::encode_env_cell;
  // 0xFFFFFFF5 is the complement of 0xA, setting every bit except 0x2 and 0x8, so unknown flag
  // bits are exercised without the two combined ones.
  for (std::uint32_t flags : {0x0u, 0x2u, 0x8u, 0xAu, 0xFFFFFFF5u}) {
    ec::EnvCell cell{.id = 0xA9B40100, .flags = flags, .word_a = 1, .word_b = 2};
    cell.surfaces = {0x0001, 0x0002, 0x0001};
    cell.position = turned_frame(4);
    cell.portals = {{.flags = 1, .polygon_id = 2, .other_cell_id = 0x101, .other_portal_id = 3}};
    cell.id_list = {7, 8};
    // The optional parts are filled only when their flag is set, so each encoded cell agrees with
    // its own flags.
    if ((flags & ec::EnvCell::kHasStabs) != 0) {
      cell.stabs = {{.stab_id = 0x01000001, .position = turned_frame(5)}};
    }
    if ((flags & ec::EnvCell::kHasFlag8Value) != 0) cell.flag8_value = 0x12345678;
    seeds.add("env_cell", encode_env_cell(cell));
  }
}

void surface_seeds(SeedWriter& seeds) {
  using vellmar::dat::Surface;
  using vellmar::dat_write::encode_surface;
  // Type 0x1 has neither bit 0x2 nor 0x4, so the surface carries a colour; type 0x12 has bit 0x2
  // and carries texture refs instead.
  seeds.add("surface", encode_surface(Surface{.surface_type = 0x1, .color_value = 0xFF336699}));
  seeds.add("surface", encode_surface(Surface{
                           .surface_type = 0x12,
                           .texture_refs = vellmar::dat::TextureRefs{0x05000001, 0x04000001},
                           .translucency = 0.5f}));
  using vellmar::dat::SurfaceTexture;
  using vellmar::dat_write::encode_surface_texture;
  // One surface texture with an empty texture list and one with two entries.
  seeds.add("surface_texture", encode_surface_texture(SurfaceTexture{.id = 0x05000001}));
  seeds.add("surface_texture",
            encode_surface_texture(SurfaceTexture{
                .id = 0x05000001, .unknown_byte = 1, .textures = {0x06000001, 0x06000002}}));
}

// A texture's bytes behind their 32-bit length, then a palette's bytes: the texture target's
// input layout.
Bytes texture_input(const vellmar::dat::Texture& texture, const vellmar::dat::Palette& palette) {
  const Bytes texture_bytes = vellmar::dat_write::encode_texture(texture);
  ByteWriter w;
  // The length in front lets the target split the input: the texture's bytes are taken by that
  // count and the palette is everything after them.
  w.u32(static_cast<std::uint32_t>(texture_bytes.size())).bytes(texture_bytes);
  w.bytes(vellmar::dat_write::encode_palette(palette));
  return w.take();
}

// A small image with some variety: a gradient with a few bright texels.
Bytes gradient_rgba(std::uint32_t width, std::uint32_t height) {
  Bytes rgba;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      // For x = 1 and y = 2, v is 59, giving the texel (59, 196, 90) with alpha 0, since (x + y) %
      // 3 is 0; every third diagonal is transparent.
      const auto v = static_cast<std::uint8_t>((x * 37 + y * 11) & 0xFF);
      rgba.insert(rgba.end(), {v, static_cast<std::uint8_t>(255 - v), 90,
                               static_cast<std::uint8_t>((x + y) % 3 ? 255 : 0)});
    }
  }
  return rgba;
}

void texture_seeds(SeedWriter& seeds) {
  namespace tf = vellmar::dat::texture_format;
  using vellmar::dat::Palette;
  using vellmar::dat::Texture;
  const Palette palette{.id = 0x04000001,
                        .colors = {0xFF000000, 0x80FF0000, 0xFF00FF00, 0xFF0000FF}};
  // An empty palette next to one with four colours.
  seeds.add("palette", vellmar::dat_write::encode_palette(Palette{.id = 0x04000001}));
  seeds.add("palette", vellmar::dat_write::encode_palette(palette));

  // Sets the length field from the data actually given, and points paletted formats at the palette
  // id that the same input carries.
  const auto texture = [](std::int32_t w, std::int32_t h, std::uint32_t format, Bytes data) {
    Texture t{.id = 0x06000001,
              .width = w,
              .height = h,
              .format_raw = format,
              .length = static_cast<std::int32_t>(data.size()),
              .source_data = std::move(data)};
    if (tf::is_paletted(format)) t.default_palette_id = 0x04000001;
    return t;
  };
  const Bytes rgba = gradient_rgba(8, 8);
  // Each uncompressed texture gets exactly width times height times bytes per texel: 2x2 at three
  // bytes is 12, at four bytes 16, and 2x1 at two bytes is 4.
  seeds.add("texture", texture_input(texture(2, 2, tf::kBgr8, Bytes(12, 0x40)), palette));
  seeds.add("texture", texture_input(texture(2, 2, tf::kBgra8, Bytes(16, 0x80)), palette));
  seeds.add("texture", texture_input(texture(3, 1, tf::kGray8, {1, 2, 3}), palette));
  seeds.add("texture", texture_input(texture(3, 1, tf::kGray8Alt, {1, 2, 3}), palette));
  seeds.add("texture", texture_input(texture(1, 2, tf::kRgb8, Bytes(6, 0x10)), palette));
  // Indices 0 to 3 cover all four colours of the palette.
  seeds.add("texture", texture_input(texture(2, 2, tf::kIndex8, {0, 1, 2, 3}), palette));
  seeds.add("texture", texture_input(texture(2, 1, tf::kIndex16, {1, 0, 3, 0}), palette));
  seeds.add("texture", texture_input(texture(2, 2, tf::kRgb565, Bytes(8, 0)), palette));
  seeds.add("texture",
            texture_input(texture(8, 8, tf::kDxt1, vellmar::dat_write::encode_dxt1(rgba, 8, 8)),
                          palette));
  // A 5x5 image is not a multiple of the 4x4 block size, so the encoder must cover partial blocks
  // at the right and bottom edges.
  seeds.add("texture",
            texture_input(texture(5, 5, tf::kDxt3,
                                  vellmar::dat_write::encode_dxt3(gradient_rgba(5, 5), 5, 5)),
                          palette));
  seeds.add("texture",
            texture_input(texture(8, 8, tf::kDxt5, vellmar::dat_write::encode_dxt5(rgba, 8, 8)),
                          palette));

  // Sizes include an empty 0x0 image with no texel bytes and an odd 3x2 one.
  for (const auto& [w, h] : {std::pair{0u, 0u}, {1u, 1u}, {8u, 8u}, {3u, 2u}}) {
    ByteWriter input;
    // The layout is width, height, the value 0x10 and 40 zero bytes, followed by width times
    // height RGBA texels.
    input.u32(w).u32(h).u32(0x10).zeros(40).bytes(gradient_rgba(w, h));
    seeds.add("classify", input.take());
  }
}

vellmar::dat::GfxObj sample_gfx(std::uint32_t id, bool with_first_set) {
  using vellmar::dat_write::PolygonSides;
  // The three surface ids match the surfaces survey_portal defines, so a survey over that archive
  // reaches each of them.
  const std::vector<PolygonSides> sides = {{0, -1}, {1, 0}, {1, 2}, {-1, 1}};
  return vellmar::dat_write::make_gfx_obj(id, {0x08000001, 0x08000002, 0x08000003}, sides,
                                          with_first_set);
}

void geometry_seeds(SeedWriter& seeds) {
  using vellmar::dat_write::encode_gfx_obj;
  using vellmar::dat_write::encode_setup_model;
  seeds.add("gfx_obj", encode_gfx_obj(sample_gfx(0x01000001, true)));
  seeds.add("gfx_obj", encode_gfx_obj(sample_gfx(0x01000001, false)));
  auto extra = sample_gfx(0x01000002, true);
  // The flag and the extra id are set together, and a second tree is added, so the encoded object
  // holds every optional part.
  extra.flags |= vellmar::dat::GfxObj::kHasExtraId;
  extra.extra_id = 0x01000099;
  extra.second_bsp = vellmar::dat_write::make_balanced_bsp(vellmar::dat::bsp_kind::kSecondSet, 9);
  seeds.add("gfx_obj", encode_gfx_obj(extra));
  // An object with flag 0x4 set and every list left empty.
  seeds.add("gfx_obj", encode_gfx_obj(vellmar::dat::GfxObj{.id = 0x01000003, .flags = 0x4}));
  // The graphics-object encodings are reused as input for the glTF target.
  seeds.add("gltf", encode_gfx_obj(sample_gfx(0x01000001, false)));
  seeds.add("gltf", encode_gfx_obj(extra));

  auto setup = vellmar::dat_write::make_setup_model(0x02000001, {0x01000001, 0x01000002});
  seeds.add("setup_model", encode_setup_model(setup));
  // Both flags are set along with their lists, each with two entries, one per part of this setup.
  setup.flags =
      vellmar::dat::SetupModel::kHasPartValues | vellmar::dat::SetupModel::kHasPartVectors;
  setup.part_values = {7, 8};
  setup.part_vectors = {{.x = 1, .y = 2, .z = 3}, {.x = 4, .y = 5, .z = 6}};
  seeds.add("setup_model", encode_setup_model(setup));
  // A setup with no parts at all.
  seeds.add("setup_model",
            encode_setup_model(vellmar::dat_write::make_setup_model(0x02000002, {})));
}

// Same fallback as small_archive: a failed build gives an empty seed.
Bytes built(const vellmar::dat_write::ArchiveBuilder& builder) {
  auto image = builder.build();
  return image ? std::move(*image) : Bytes{};
}

// A portal archive whose objects reach every kind of surface: a solid colour, a block-compressed
// texture and a paletted one.
Bytes survey_portal(std::uint32_t block_size) {
  namespace tf = vellmar::dat::texture_format;
  using namespace vellmar::dat;
  using namespace vellmar::dat_write;
  ArchiveBuilder b(block_size);
  b.add(0x01000001, encode_gfx_obj(sample_gfx(0x01000001, false)));
  // The setup names the same graphics object for both parts and is stored compressed.
  b.add(0x02000001, encode_setup_model(make_setup_model(0x02000001, {0x01000001, 0x01000001})),
        {.compressed = true});
  b.add(0x08000001, encode_surface(Surface{.surface_type = 0x1, .color_value = 0xFF2040C0}));
  b.add(0x08000002,
        encode_surface(Surface{.surface_type = 0x12, .texture_refs = TextureRefs{0x05000001, 0}}));
  b.add(0x08000003,
        encode_surface(Surface{.surface_type = 0x44, .texture_refs = TextureRefs{0x05000002, 0}}));
  // Texture 0x06000009 is listed first but never added to this archive, so lookups from this
  // surface texture meet a missing id before the DXT1 texture.
  b.add(0x05000001, encode_surface_texture(
                        SurfaceTexture{.id = 0x05000001, .textures = {0x06000009, 0x06000001}}));
  b.add(0x05000002,
        encode_surface_texture(SurfaceTexture{.id = 0x05000002, .textures = {0x06000002}}));
  const Bytes blocks = encode_dxt1(gradient_rgba(8, 8), 8, 8);
  b.add(0x06000001, encode_texture(Texture{.id = 0x06000001,
                                           .width = 8,
                                           .height = 8,
                                           .format_raw = tf::kDxt1,
                                           .length = static_cast<std::int32_t>(blocks.size()),
                                           .source_data = blocks}));
  // A paletted texture whose default palette is added below, so its surface has a palette to
  // resolve.
  b.add(0x06000002, encode_texture(Texture{.id = 0x06000002,
                                           .width = 2,
                                           .height = 2,
                                           .format_raw = tf::kIndex8,
                                           .length = 4,
                                           .source_data = {0, 1, 1, 0},
                                           .default_palette_id = 0x04000001}));
  b.add(0x04000001, encode_palette(Palette{.id = 0x04000001, .colors = {0xFF804020, 0xFF102030}}));
  return built(b);
}

// A cell archive for landblock 0xA9B4: its info places the setup and the object, and two
// interior cells list surfaces and static objects.
Bytes survey_cell(std::uint32_t block_size) {
  namespace lb = vellmar::dat::landblock;
  namespace ec = vellmar::dat::env_cell;
  using namespace vellmar::dat_write;
  ArchiveBuilder b(block_size);
  // The landblock info places the setup and the graphics object from survey_portal, and a building
  // that reuses the same graphics object.
  lb::LandblockInfo info{.id = 0xA9B4FFFE};
  info.objects = {{.id = 0x02000001, .frame = turned_frame(1)},
                  {.id = 0x01000001, .frame = turned_frame(2)}};
  info.buildings.push_back(lb::BuildInfo{.model_id = 0x01000001, .frame = turned_frame(3)});
  b.add(0xA9B4FFFE, encode_landblock_info(info));
  // Only this cell sets the stabs flag and lists a static object; the other cell has neither.
  ec::EnvCell with_stabs{.id = 0xA9B40100, .flags = ec::EnvCell::kHasStabs};
  with_stabs.surfaces = {0x0003, 0x0001};
  with_stabs.stabs = {{.stab_id = 0x01000001, .position = turned_frame(4)}};
  b.add(0xA9B40100, encode_env_cell(with_stabs));
  ec::EnvCell plain{.id = 0xA9B40101};
  plain.surfaces = {0x0002};
  // The plain cell is stored compressed, so the survey reads through decompression for one cell
  // and not the other.
  b.add(0xA9B40101, encode_env_cell(plain), {.compressed = true});
  return built(b);
}

void survey_seeds(SeedWriter& seeds) {
  for (std::uint32_t block_size : {64u, 1024u}) {
    const Bytes portal = survey_portal(block_size);
    const Bytes cell = survey_cell(block_size);
    ByteWriter input;
    // Lays out the key, then the portal image behind its 32-bit length, then the cell image, as
    // the survey target splits them.
    input.u16(0xA9B4).u32(static_cast<std::uint32_t>(portal.size())).bytes(portal).bytes(cell);
    seeds.add("survey", input.take());
    // Both archives also go to the archive corpus, after the seeds archive_seeds wrote, so their
    // numbering continues from there.
    seeds.add("archive", portal);
    seeds.add("archive", cell);
  }
}

// Survey documents as tarnwick and vellmar-dat survey write them, behind the landblock key that
// the target asks for (0xA9B4, little-endian).
void report_document_seeds(SeedWriter& seeds) {
  const std::string_view row =
      R"({"rank": 1, "did": "0x08000001", "polygon_refs": 7, "category": "Stone"})";
  // One document shaped as a single landblock; the row is shared with the others below.
  const std::string tarnwick = std::string(R"({"landblock": "0xA9B4", "portal_dat": "p.dat",)") +
                               R"( "cell_dat": "c.dat", "total_unique_surfaces": 1, "top": 50,)" +
                               R"( "rows": [)" + std::string(row) + "]}";
  // A world document with a landblock that has rows and one that has none.
  const std::string world =
      std::string(R"({"portal_dat": "p.dat", "cell_dat": "c.dat", "landblock_count": 2,)") +
      R"( "top": 50, "distinct_surfaces": 3, "total_unique_surfaces": 1, "rows": [)" +
      std::string(row) + R"(], "landblocks": [{"landblock": "0xA9B4", "distinct_surfaces": 1,)" +
      R"( "total_unique_surfaces": 1, "rows": [)" + std::string(row) +
      R"(]}, {"landblock": "0xA9B5", "distinct_surfaces": 0, "total_unique_surfaces": 0,)" +
      R"( "rows": []}]})";
  // A document whose row and landblock lists are both empty.
  const std::string left_out =
      std::string(R"({"portal_dat": "p.dat", "cell_dat": "c.dat", "landblock_count": 2,)") +
      R"( "top": 50, "landblock_top": 0, "distinct_surfaces": 3, "total_unique_surfaces": 0,)" +
      R"( "rows": [], "landblocks": []})";
  for (const std::string& document : {tarnwick, world, left_out}) {
    // The key bytes come first, in little-endian order, before the document text.
    Bytes input = {0xB4, 0xA9};
    input.insert(input.end(), document.begin(), document.end());
    seeds.add("report_document", input);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Exactly one argument, the output directory, is required; anything else exits with status 2.
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds <output directory>\n");
    return 2;
  }
  SeedWriter seeds{fs::path(argv[1])};
  // The generators write to separate target directories, except that the archive corpus is written
  // first by archive_seeds and then extended by survey_seeds.
  packed_seeds(seeds);
  lrs_seeds(seeds);
  archive_seeds(seeds);
  landblock_seeds(seeds);
  env_cell_seeds(seeds);
  surface_seeds(seeds);
  texture_seeds(seeds);
  geometry_seeds(seeds);
  survey_seeds(seeds);
  report_document_seeds(seeds);
  return 0;
}
