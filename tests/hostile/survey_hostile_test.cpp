// The real survey program over hostile archives. An archive that cannot be opened ends the run
// with the error report, status 1 and nothing on standard output; a damaged entry is skipped
// silently and the run succeeds with what the rest of the archives hold.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "hostile_records.hpp"
#include "run_process.hpp"
#include "vellmar/dat/dat_database.hpp"
#include "vellmar/dat_write/archive_builder.hpp"
#include "vellmar/dat_write/cell_records.hpp"
#include "vellmar/dat_write/geometry_records.hpp"
#include "vellmar/dat_write/material_records.hpp"
#include "vellmar/survey/counting.hpp"
#include "vellmar/survey/landblock_counts.hpp"

namespace vellmar::hostile {
namespace {

using dat::DatFileEntry;
using dat_write::ArchiveImage;
using dat_write::ByteWriter;
using dat_write::DirectoryNode;

// An archive laid out by hand: each entry's bytes in a chain of their own, or an entry that
// points wherever it likes; one root node lists them all.
class RawArchive {
 public:
  explicit RawArchive(std::uint32_t block_size) : image_(block_size) {}

  void add(std::uint32_t id, const Bytes& bytes) {
    add_entry({.id = id,
               .offset = image_.append_chain(bytes),
               .size = static_cast<std::uint32_t>(bytes.size())});
  }
  void add_entry(const DatFileEntry& entry) { entries_.push_back(entry); }
  ArchiveImage& image() { return image_; }

  Bytes finish() && {
    DirectoryNode root;
    root.entries = entries_;
    image_.header().root_offset = image_.append_node(root);
    return std::move(image_).finish();
  }

 private:
  ArchiveImage image_;
  std::vector<DatFileEntry> entries_;
};

// An archive that cannot be opened, in each of the ways that stop the opening.
enum class Unopenable { ShorterThanHeader, DirectoryLoop, NodeCountAllOnes, ChainLoopAtBlockSize4 };

Bytes unopenable_archive(Unopenable kind) {
  switch (kind) {
    case Unopenable::ShorterThanHeader:
      return Bytes(100, 0);
    case Unopenable::DirectoryLoop: {
      ArchiveImage image(1024);
      DirectoryNode node;
      node.branches[0] = static_cast<std::uint32_t>(image.end());
      image.header().root_offset = image.append_node(node);
      return std::move(image).finish();
    }
    case Unopenable::NodeCountAllOnes: {
      ArchiveImage image(1024);
      DirectoryNode node;
      node.stored_count = 0xFFFFFFFF;
      image.header().root_offset = image.append_node(node);
      return std::move(image).finish();
    }
    case Unopenable::ChainLoopAtBlockSize4: {
      ArchiveImage image(4);
      const auto looping = static_cast<std::uint32_t>(image.end());
      image.append_raw(le32(looping));
      image.append_raw(Bytes(2000, 0));
      image.header().root_offset = looping;
      return std::move(image).finish();
    }
  }
  return {};
}

// Surfaces of the sound graphics object, and of the cell's own list.
constexpr std::uint32_t kColour = 0x08000001;
constexpr std::uint32_t kNegativeTextureCount = 0x08000002;
constexpr std::uint32_t kHugeTexture = 0x08000003;
constexpr std::uint32_t kNegativePaletteCount = 0x08000004;
constexpr std::uint32_t kNegativeTextureLength = 0x08000005;
constexpr std::uint32_t kDeepTreeSurface = 0x08000077;

// Surface 1 through a texture reference whose chain of records holds a hostile piece.
Bytes textured_surface(std::uint32_t surface_texture_id) {
  return dat_write::encode_surface(
      dat::Surface{.surface_type = 0x2, .texture_refs = dat::TextureRefs{surface_texture_id, 0}});
}

Bytes surface_texture_of(std::uint32_t texture_id) {
  return dat_write::encode_surface_texture(dat::SurfaceTexture{.textures = {texture_id}});
}

// The portal archive: one sound graphics object and setup, and beside them objects, surfaces and
// textures that no reader may accept.
Bytes hostile_portal() {
  RawArchive portal(64);
  const std::vector<dat_write::PolygonSides> sides = {{0, 1}, {1, -1}};
  portal.add(0x01000001, dat_write::encode_gfx_obj(dat_write::make_gfx_obj(
                             0x01000001, {kColour, kNegativeTextureCount}, sides, false)));
  portal.add(0x01000002, gfx_with_nested_tree(100'000, kTagPositiveOnly));
  portal.add_entry({.id = 0x01000003, .offset = 400, .size = 0xFFFFFFFF});
  portal.add(0x02000001, setup_with_hooks(1, {27}, {0x01000001}));
  portal.add(0x02000002, setup_with_placement_count(-1, {0x01000001}));
  portal.add(0x02000003, dat_write::encode_setup_model(
                             dat_write::make_setup_model(0x02000003, {0x01000001, 0x01000001})));
  // Placed by no landblock: a setup whose parts are the damaged objects, itself and the sound one.
  portal.add(0x02000004, dat_write::encode_setup_model(dat_write::make_setup_model(
                             0x02000004, {0x01000002, 0x01000003, 0x02000002, 0x02000004,
                                          0x01000001, 0x01000009, 0x01000001})));

  portal.add(kColour, dat_write::encode_surface(
                          dat::Surface{.surface_type = 0x1, .color_value = 0xFF808080}));
  portal.add(kNegativeTextureCount, textured_surface(0x05000002));
  portal.add(0x05000002, ByteWriter().u32(0x05000002).u32(0).u8(0).i32(-1).take());
  portal.add(kHugeTexture, textured_surface(0x05000003));
  portal.add(0x05000003, surface_texture_of(0x06000003));
  portal.add(0x06000003, texture_bytes(0x7FFFFFFF, 0x7FFFFFFF, 0x31545844, Bytes(64, 0)));
  portal.add(kNegativePaletteCount, textured_surface(0x05000004));
  portal.add(0x05000004, surface_texture_of(0x06000004));
  portal.add(0x06000004, texture_bytes(1, 1, 41, {0}));
  portal.add(0x04000001, ByteWriter().u32(0x04000001).i32(-1).zeros(8).take());
  portal.add(kNegativeTextureLength, textured_surface(0x05000005));
  portal.add(0x05000005, surface_texture_of(0x06000005));
  portal.add(0x06000005, ByteWriter().u32(0x06000005).u32(0).i32(1).i32(1).u32(20).i32(-1).take());
  return std::move(portal).finish();
}

// How the landblock info of the cell archive is stored.
enum class InfoEntry { Sound, SizeAllOnes, CompressedClaiming4GiB, PastTheEnd };

// The cell archive at block size 4: the landblock info places every portal object; one interior
// cell lists surfaces and a static object; one cell's chain loops; one lies past the end.
Bytes hostile_cell(InfoEntry info_entry) {
  RawArchive cell(4);
  dat::LandblockInfo info;
  info.id = 0xA9B4FFFE;
  for (std::uint32_t id :
       {0x01000001u, 0x01000002u, 0x01000003u, 0x02000001u, 0x02000002u, 0x02000003u}) {
    dat::landblock::Stab placed;
    placed.id = id;
    info.objects.push_back(placed);
  }
  const Bytes info_bytes = dat_write::encode_landblock_info(info);
  const Bytes claim_4gib = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0xFE, 0xFF, 0xB4, 0xA9};
  switch (info_entry) {
    case InfoEntry::Sound:
      cell.add(0xA9B4FFFE, info_bytes);
      break;
    case InfoEntry::SizeAllOnes:
      cell.add_entry(
          {.id = 0xA9B4FFFE, .offset = cell.image().append_chain(info_bytes), .size = 0xFFFFFFFF});
      break;
    case InfoEntry::CompressedClaiming4GiB:
      cell.add_entry({.bit_flags = 1,
                      .id = 0xA9B4FFFE,
                      .offset = cell.image().append_chain(claim_4gib),
                      .size = static_cast<std::uint32_t>(claim_4gib.size())});
      break;
    case InfoEntry::PastTheEnd:
      cell.add_entry({.id = 0xA9B4FFFE, .offset = 0xFFFFFF00, .size = 16});
      break;
  }

  dat::EnvCell env;
  env.id = 0xA9B40100;
  env.flags = dat::EnvCell::kHasStabs;
  env.surfaces = {0x0002, 0x0003, 0x0004, 0x0005};
  env.stabs.resize(1);
  env.stabs[0].stab_id = 0x01000001;
  cell.add(0xA9B40100, dat_write::encode_env_cell(env));

  const auto first = static_cast<std::uint32_t>(cell.image().end());
  cell.image().append_raw(le32(first + 4));
  cell.image().append_raw(le32(first));
  cell.add_entry({.id = 0xA9B40101, .offset = first, .size = 64});
  cell.add_entry({.id = 0xA9B40102, .offset = 0xFFFFFF00, .size = 64});
  return std::move(cell).finish();
}

struct Row {
  std::string did;
  std::uint64_t refs = 0;
  std::string category;
};

// The rows of the table on standard output, after its title and header lines.
std::map<std::string, Row> table_rows(const std::string& out) {
  std::map<std::string, Row> rows;
  const auto lines = test::lines_of(out);
  for (std::size_t i = 2; i < lines.size(); ++i) {
    std::istringstream fields(lines[i]);
    std::size_t rank = 0;
    Row row;
    fields >> rank >> row.did >> row.refs >> row.category;
    rows[row.did] = row;
  }
  return rows;
}

class HostileSurvey : public ::testing::Test {
 protected:
  test::ProcessResult run(const Bytes& portal, const Bytes& cell) const {
    const ArchiveFile portal_file(portal);
    const ArchiveFile cell_file(cell);
    return test::run_process(VELLMAR_TARNWICK_PATH, {"--portal-dat", portal_file.path().string(),
                                                     "--cell-dat", cell_file.path().string()});
  }
};

TEST_F(HostileSurvey, UnopenableArchivesEndTheRunWithTheErrorReport) {
  for (Unopenable kind : {Unopenable::ShorterThanHeader, Unopenable::DirectoryLoop,
                          Unopenable::NodeCountAllOnes, Unopenable::ChainLoopAtBlockSize4}) {
    const Bytes bad = unopenable_archive(kind);
    const ArchiveFile reference(bad);
    const auto expected = dat::DatDatabase::open(reference.path());
    ASSERT_FALSE(expected.has_value());
    const std::string report = "Error: " + expected.error().to_string();

    for (bool bad_portal : {true, false}) {
      SCOPED_TRACE(testing::Message()
                   << "kind " << static_cast<int>(kind) << (bad_portal ? " portal" : " cell"));
      const auto result =
          bad_portal ? run(bad, hostile_cell(InfoEntry::Sound)) : run(hostile_portal(), bad);
      EXPECT_EQ(result.exit_status, 1);
      EXPECT_EQ(result.out, "");
      // The report follows the progress lines of the archives opened so far.
      const auto lines = test::lines_of(result.err);
      ASSERT_GE(lines.size(), bad_portal ? 2u : 3u) << result.err;
      EXPECT_EQ(lines[bad_portal ? 1 : 2].rfind("Error: ", 0), 0u) << result.err;
      EXPECT_NE(result.err.find("\n" + report + "\n"), std::string::npos) << result.err;
      const bool cell_opened = result.err.find("Loading cell dat: ") != std::string::npos;
      EXPECT_EQ(cell_opened, !bad_portal) << result.err;
    }
  }
}

TEST_F(HostileSurvey, DamagedEntriesAreSkippedAndTheRestIsCounted) {
  // The sound object adds 1 to the colour and 2 to the other surface each time it is placed: in
  // the landblock info, twice through the sound setup, and once in the interior cell. The cell
  // lists four surfaces once each. Nothing else reads.
  const std::map<std::string, std::uint64_t> everything = {{"0x08000001", 4},
                                                           {"0x08000002", 9},
                                                           {"0x08000003", 1},
                                                           {"0x08000004", 1},
                                                           {"0x08000005", 1}};
  const std::map<std::string, std::uint64_t> cells_only = {{"0x08000001", 1},
                                                           {"0x08000002", 3},
                                                           {"0x08000003", 1},
                                                           {"0x08000004", 1},
                                                           {"0x08000005", 1}};
  struct Case {
    InfoEntry info;
    const std::map<std::string, std::uint64_t>* expected;
  };
  const std::vector<Case> cases = {{InfoEntry::Sound, &everything},
                                   {InfoEntry::SizeAllOnes, &cells_only},
                                   {InfoEntry::CompressedClaiming4GiB, &cells_only},
                                   {InfoEntry::PastTheEnd, &cells_only}};
  const Bytes portal = hostile_portal();
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.info));
    const auto result = run(portal, hostile_cell(c.info));
    ASSERT_EQ(result.exit_status, 0) << result.err;
    auto rows = table_rows(result.out);
    // A reader may read the 100,000-deep tree iteratively or refuse it; either is sound.
    rows.erase(fmt::format("0x{:08X}", kDeepTreeSurface));
    std::map<std::string, std::uint64_t> counts;
    for (const auto& [did, row] : rows)
      counts[did] = row.refs;
    EXPECT_EQ(counts, *c.expected) << result.out;
    for (const auto& [did, row] : rows) {
      EXPECT_EQ(row.category == "(unknown)", did != "0x08000001") << did << ": " << row.category;
    }
  }
}

// The survey of many landblocks goes on past what it cannot read too, and its summary says how
// many records that was: the two broken interior cells, and the landblock info when it lies
// past the end of the file.
TEST(HostileWorldSurvey, SummarySaysHowManyLandblockRecordsWereSkipped) {
  const ArchiveFile portal_file(hostile_portal());
  for (const auto& [info, skipped] :
       {std::pair{InfoEntry::Sound, 2}, std::pair{InfoEntry::PastTheEnd, 3}}) {
    SCOPED_TRACE(static_cast<int>(info));
    const ArchiveFile cell_file(hostile_cell(info));
    const auto result = test::run_process(VELLMAR_VELLMAR_DAT_PATH,
                                          {"survey", "--portal-dat", portal_file.path().string(),
                                           "--cell-dat", cell_file.path().string()});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_NE(result.out.find("Top "), std::string::npos) << result.out;
    const std::string line =
        fmt::format("\n  skipped {} landblock records that could not be read\n", skipped);
    EXPECT_NE(result.err.find(" unique surface DIDs referenced" + line), std::string::npos)
        << result.err;
  }
}

// Remembering what each object adds changes no count, damaged objects included: each object
// placed, and each named as a part, adds what reading it every time adds.
TEST(HostileCounting, RememberedObjectsCountAsReadingEveryTime) {
  const ArchiveFile portal_file(hostile_portal());
  const auto portal = dat::DatDatabase::open(portal_file.path());
  ASSERT_TRUE(portal) << portal.error().to_string();
  std::vector<std::uint32_t> ids = {0x01000009, 0x02000009, 0};
  for (const auto& [id, entry] : portal->entries())
    ids.push_back(id);
  survey::SurfaceRefsMemo memo(*portal);
  for (int round = 0; round < 2; ++round) {
    for (const std::uint32_t id : ids) {
      SCOPED_TRACE(fmt::format("0x{:08X}, round {}", id, round));
      survey::CountMap placed;
      survey::count_polygon_refs_in_setup_or_gfx(*portal, id, placed);
      survey::CountMap as_part;
      survey::count_polygon_refs_in_gfx(*portal, id, as_part);
      survey::CountMap remembered_placed;
      survey::add_surface_refs(remembered_placed, memo.placed(id));
      survey::CountMap remembered_part;
      survey::add_surface_refs(remembered_part, memo.gfx(id));
      EXPECT_EQ(remembered_placed, placed);
      EXPECT_EQ(remembered_part, as_part);
    }
  }

  for (InfoEntry info : {InfoEntry::Sound, InfoEntry::SizeAllOnes,
                         InfoEntry::CompressedClaiming4GiB, InfoEntry::PastTheEnd}) {
    SCOPED_TRACE(static_cast<int>(info));
    const ArchiveFile cell_file(hostile_cell(info));
    const auto cell = dat::DatDatabase::open(cell_file.path());
    ASSERT_TRUE(cell) << cell.error().to_string();
    const auto cell_ids = survey::interior_cell_ids(*cell, 0xA9B4);
    const survey::CountMap every_time = survey::count_landblock_with(
        *cell, 0xA9B4, cell_ids, [&](std::uint32_t object_id, survey::SurfaceTally& counts) {
          survey::count_polygon_refs_in_setup_or_gfx(*portal, object_id, counts);
        });
    EXPECT_EQ(survey::count_landblock(*portal, *cell, 0xA9B4, cell_ids), every_time);
  }
}

}  // namespace
}  // namespace vellmar::hostile
