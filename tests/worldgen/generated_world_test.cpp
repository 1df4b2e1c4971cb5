/*
 * Tests the demo world that the worldgen program writes, running it as a separate process. A
 * single generation with seed 7 is shared by every DemoWorld test through static members that
 * SetUpTestSuite creates and TearDownTestSuite deletes. Each test first requires that run to have
 * exited with status 0. The tests check that output repeats for each seed, that every entry parses
 * as the record its identifier names and references only portal entries that exist, that tarnwick
 * surveys the default landblock, and that a library usage example still compiles and prints.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "run_process.hpp"
#include "temp_dir.hpp"
#include "vellmar/common/byte_cursor.hpp"
#include "vellmar/dat/dat_database.hpp"
#include "vellmar/dat/file_type/env_cell.hpp"
#include "vellmar/dat/file_type/gfx_obj.hpp"
#include "vellmar/dat/file_type/palette.hpp"
#include "vellmar/dat/file_type/setup_model.hpp"
#include "vellmar/dat/file_type/surface.hpp"
#include "vellmar/dat/file_type/surface_texture.hpp"
#include "vellmar/dat/file_type/texture.hpp"
#include "vellmar/dat/landblock.hpp"

namespace vellmar::worldgen {
namespace {

using test::run_process;
using test::TempDir;

// Reads a whole file as raw bytes; a file that cannot be opened yields an empty string.
std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The README's example of using the library, word for word apart from taking the world's
// directory and an output stream: it must keep compiling and working.
int list_outdoor_objects(const std::filesystem::path& world, std::FILE* out) {
  using vellmar::dat::DatDatabase;
  // Both archives are opened before either is checked, and when both fail the portal's error is
  // the one printed.
  auto portal = DatDatabase::open(world / "client_portal.dat");
  auto cell = DatDatabase::open(world / "client_cell_1.dat");
  if (!portal || !cell) {
    const auto& error = !portal ? portal.error() : cell.error();
    std::fprintf(stderr, "%s\n", error.to_string().c_str());
    return 1;
  }
  // The landblock info of 0xA9B4: what the landblock places outdoors.
  auto bytes = cell->get_file(0xA9B4FFFE);
  // Every failure before the loop ends with status 1, while a failure on a single object inside it
  // only skips that object.
  if (!bytes) return 1;
  auto info = vellmar::dat::LandblockInfo::unpack(*bytes);
  if (!info) return 1;
  for (const auto& object : info->objects) {
    if (object.id >> 24 != 0x01) continue;  // graphics objects; 0x02 would be setups
    auto gfx_bytes = portal->get_file(object.id);
    if (!gfx_bytes) continue;
    vellmar::ByteCursor cursor(*gfx_bytes);
    auto gfx = vellmar::dat::GfxObj::unpack(cursor);
    if (!gfx) continue;
    std::fprintf(out, "0x%08X at (%5.1f, %5.1f): %zu polygons, %zu surfaces\n", object.id,
                 object.frame.origin.x, object.frame.origin.y, gfx->polygons.size(),
                 gfx->surfaces.size());
  }
  return 0;
}

// One demo world, made once for all tests of this file by the shipped program.
class DemoWorld : public ::testing::Test {
 protected:
  // Generation runs once per suite into 'a'. The directory and the result are held by raw pointer,
  // so they exist only between SetUpTestSuite and TearDownTestSuite.
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    generation_ = new test::ProcessResult(
        run_process(VELLMAR_VELLMAR_WORLDGEN_PATH,
                    {"--preset", "demo", "--seed", "7", "--out", (dir_->path() / "a").string()}));
  }
  static void TearDownTestSuite() {
    delete generation_;
    delete dir_;
  }
  // Both archive paths sit under 'a', the output of the shared generation.
  static std::filesystem::path portal() { return dir_->path() / "a" / "client_portal.dat"; }
  static std::filesystem::path cell() { return dir_->path() / "a" / "client_cell_1.dat"; }

  static TempDir* dir_;
  static test::ProcessResult* generation_;
};
TempDir* DemoWorld::dir_ = nullptr;
test::ProcessResult* DemoWorld::generation_ = nullptr;

TEST_F(DemoWorld, TheSameSeedGivesTheSameBytesAndAnotherSeedOtherBytes) {
  // Each test checks the shared run first, because a failed generation leaves no archives to read.
  ASSERT_EQ(generation_->exit_status, 0) << generation_->err;
  const auto again = dir_->path() / "b";
  const auto other = dir_->path() / "c";
  ASSERT_EQ(run_process(VELLMAR_VELLMAR_WORLDGEN_PATH,
                        {"--preset", "demo", "--seed", "7", "--out", again.string()})
                .exit_status,
            0);
  ASSERT_EQ(run_process(VELLMAR_VELLMAR_WORLDGEN_PATH,
                        {"--preset", "demo", "--seed", "8", "--out", other.string()})
                .exit_status,
            0);
  // The first world must be non-empty, byte-equal to a second run with seed 7 and different from a
  // run with seed 8. Comparing with == inside EXPECT_TRUE keeps a failure from printing whole
  // archives.
  for (const char* name : {"client_portal.dat", "client_cell_1.dat"}) {
    const std::string first = file_bytes(portal().parent_path() / name);
    EXPECT_FALSE(first.empty()) << name;
    EXPECT_TRUE(first == file_bytes(again / name)) << name;
    EXPECT_FALSE(first == file_bytes(other / name)) << name;
  }
}

TEST_F(DemoWorld, EveryEntryReadsAsTheRecordItsIdentifierNames) {
  ASSERT_EQ(generation_->exit_status, 0) << generation_->err;
  auto portal_db = dat::DatDatabase::open(portal());
  ASSERT_TRUE(portal_db.has_value());
  std::set<std::uint32_t> formats;
  std::set<std::uint32_t> part_counts;
  std::size_t compressed = 0;
  for (const auto& [id, entry] : portal_db->entries()) {
    // The flag bit is added as a value, so the total is nonzero exactly when some entry is
    // compressed.
    compressed += entry.bit_flags & dat::DatFileEntry::kCompressedFlag;
    auto bytes = portal_db->get_file(id);
    ASSERT_TRUE(bytes.has_value()) << std::hex << id;
    ByteCursor cursor(*bytes);
    bool ok = false;
    // The top byte picks the parser. An id with any other top byte leaves ok false and fails, so
    // the portal may hold only these six kinds.
    switch (id >> 24) {
      case 0x01:
        ok = dat::GfxObj::unpack(cursor).has_value();
        break;
      case 0x02: {
        auto setup = dat::SetupModel::unpack(cursor);
        ok = setup.has_value();
        if (ok) part_counts.insert(static_cast<std::uint32_t>(setup->parts.size()));
        break;
      }
      case 0x04:
        ok = dat::Palette::unpack(*bytes).has_value();
        break;
      case 0x05:
        ok = dat::SurfaceTexture::unpack(*bytes).has_value();
        break;
      case 0x06: {
        auto texture = dat::Texture::unpack(*bytes);
        ok = texture.has_value();
        if (ok) formats.insert(texture->format_raw);
        break;
      }
      case 0x08:
        ok = dat::Surface::unpack(*bytes).has_value();
        break;
    }
    EXPECT_TRUE(ok) << std::hex << id;
  }
  EXPECT_GT(compressed, 0u);
  // The demo world must use exactly these texture format codes, no more and no fewer.
  EXPECT_EQ(formats, (std::set<std::uint32_t>{20, 21, 23, 28, 41, 101, 243, 244, 0x31545844,
                                              0x33545844, 0x35545844}));
  // Setups must range from a single part up to at least twenty.
  EXPECT_EQ(*part_counts.begin(), 1u);
  EXPECT_GE(*part_counts.rbegin(), 20u);

  auto cell_db = dat::DatDatabase::open(cell());
  ASSERT_TRUE(cell_db.has_value());
  std::size_t cells = 0;
  for (const auto& [id, entry] : cell_db->entries()) {
    auto bytes = cell_db->get_file(id);
    ASSERT_TRUE(bytes.has_value()) << std::hex << id;
    if ((id & 0xFFFF) == 0xFFFF) continue;  // terrain, which the survey never reads
    // Low word 0xFFFE is the landblock info, whose objects and building models must all be portal
    // entries. Any other low word is read as an interior cell.
    if ((id & 0xFFFF) == 0xFFFE) {
      auto info = dat::LandblockInfo::unpack(*bytes);
      ASSERT_TRUE(info.has_value()) << std::hex << id;
      for (const auto& object : info->objects)
        EXPECT_TRUE(portal_db->entries().contains(object.id)) << std::hex << object.id;
      for (const auto& building : info->buildings)
        EXPECT_TRUE(portal_db->entries().contains(building.model_id))
            << std::hex << building.model_id;
      continue;
    }
    ByteCursor cursor(*bytes);
    auto cell = dat::EnvCell::unpack(cursor);
    ASSERT_TRUE(cell.has_value()) << std::hex << id;
    ++cells;
    for (const std::uint16_t surface : cell->surfaces)
      EXPECT_TRUE(portal_db->entries().contains(0x08000000u | surface)) << std::hex << surface;
    for (const auto& stab : cell->stabs)
      EXPECT_TRUE(portal_db->entries().contains(stab.stab_id)) << std::hex << stab.stab_id;
  }
  // The demo world must hold more than 200 interior cells.
  EXPECT_GT(cells, 200u);
}

TEST_F(DemoWorld, TheSurveyOfTheHomeLandblockSucceedsWithRows) {
  ASSERT_EQ(generation_->exit_status, 0) << generation_->err;
  // With only the two archives given, tarnwick surveys landblock 0xA9B4, as the header line
  // checks.
  const auto result = run_process(
      VELLMAR_TARNWICK_PATH, {"--portal-dat", portal().string(), "--cell-dat", cell().string()});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  const auto lines = test::lines_of(result.out);
  ASSERT_GE(lines.size(), 12u);
  // Two lines are not rows, so the header's row count is the line count minus two.
  EXPECT_EQ(lines[0], "Top " + std::to_string(lines.size() - 2) + " surfaces in landblock 0xA9B4");
}

TEST_F(DemoWorld, TheLibraryExampleListsTheHomeLandblocksObjects) {
  ASSERT_EQ(generation_->exit_status, 0) << generation_->err;
  char* text = nullptr;
  std::size_t length = 0;
  // open_memstream gathers the example's output in a growing buffer. text and length are complete
  // only after fclose, and the buffer is released with free.
  std::FILE* out = open_memstream(&text, &length);
  ASSERT_NE(out, nullptr);
  const int status = list_outdoor_objects(portal().parent_path(), out);
  std::fclose(out);
  const std::string listing(text, length);
  std::free(text);
  EXPECT_EQ(status, 0);
  EXPECT_GE(test::lines_of(listing).size(), 5u);
  EXPECT_NE(listing.find(" polygons, "), std::string::npos);
}

// The description beside the archives is written like any output: a failure is a report and
// status 1, never a silent success.
TEST(Generator, AFailureToWriteTheDescriptionEndsTheRun) {
  TempDir dir;
  // A directory at the description's path makes writing world.txt fail.
  std::filesystem::create_directories(dir / "world" / "world.txt");
  const auto result =
      run_process(VELLMAR_VELLMAR_WORLDGEN_PATH,
                  {"--preset", "demo", "--seed", "2", "--out", "world"}, dir.path());
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.out, "");
  // The message is the whole error output: the error, a blank line, then the cause indented four
  // spaces.
  EXPECT_EQ(result.err, "Error: write world/world.txt\n\nCaused by:\n    Is a directory\n");
}

}  // namespace
}  // namespace vellmar::worldgen
