/*
 * Checks dat::read_record against each record type's own unpack. A typed suite builds, per record
 * type, an archive holding one whole sample record and one copy cut to its first two bytes, stored
 * compressed. The whole entry must read as unpack reads the same bytes. The cut entry must fail at
 * the Read step, carrying the reader's error as its cause. An id never added must fail at the
 * Fetch step with the archive's message. Sample specializations supply each type's bytes and the
 * name its messages use. A separate test checks that readers taking a cursor stop exactly at the
 * end of one record.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "archive_fixture.hpp"
#include "vellmar/dat/file_type/env_cell.hpp"
#include "vellmar/dat/file_type/gfx_obj.hpp"
#include "vellmar/dat/file_type/palette.hpp"
#include "vellmar/dat/file_type/setup_model.hpp"
#include "vellmar/dat/file_type/surface.hpp"
#include "vellmar/dat/file_type/surface_texture.hpp"
#include "vellmar/dat/file_type/texture.hpp"
#include "vellmar/dat/landblock.hpp"
#include "vellmar/dat/read_record.hpp"
#include "vellmar/dat_write/cell_records.hpp"
#include "vellmar/dat_write/geometry_records.hpp"
#include "vellmar/dat_write/material_records.hpp"

namespace vellmar::test {
namespace {

// The stored bytes of one small record of each file type, and the name messages give it.
template <class R>
struct Sample;

template <>
struct Sample<dat::GfxObj> {
  static Bytes bytes() {
    return dat_write::encode_gfx_obj(dat::GfxObj{.id = 0x01000001, .surfaces = {0x08000001}});
  }
  static constexpr const char* kName = "GfxObj";
};
// GfxObjSurfaces reads the same stored bytes as GfxObj, so it reuses that sample, and its messages
// also say "GfxObj".
template <>
struct Sample<dat::GfxObjSurfaces> {
  static Bytes bytes() { return Sample<dat::GfxObj>::bytes(); }
  static constexpr const char* kName = "GfxObj";
};
template <>
struct Sample<dat::SetupModel> {
  // Built by assignment from a value-initialised record, with one id and one part.
  static Bytes bytes() {
    dat::SetupModel setup{};
    setup.id = 0x02000001;
    setup.parts = {0x01000001};
    return dat_write::encode_setup_model(setup);
  }
  static constexpr const char* kName = "SetupModel";
};
template <>
struct Sample<dat::Surface> {
  static Bytes bytes() {
    return dat_write::encode_surface(dat::Surface{.surface_type = 0x1, .color_value = 0xFF2040C0});
  }
  static constexpr const char* kName = "Surface";
};
template <>
struct Sample<dat::SurfaceTexture> {
  static Bytes bytes() {
    return dat_write::encode_surface_texture(
        dat::SurfaceTexture{.id = 0x05000001, .textures = {0x06000001}});
  }
  static constexpr const char* kName = "SurfaceTexture";
};
template <>
struct Sample<dat::Texture> {
  static Bytes bytes() {
    return dat_write::encode_texture(dat::Texture{.id = 0x06000001,
                                                  .width = 1,
                                                  .height = 1,
                                                  .format_raw = dat::texture_format::kBgra8,
                                                  .length = 4,
                                                  .source_data = {1, 2, 3, 4}});
  }
  static constexpr const char* kName = "Texture";
};
template <>
struct Sample<dat::Palette> {
  static Bytes bytes() {
    return dat_write::encode_palette(dat::Palette{.id = 0x04000001, .colors = {0xFF102030}});
  }
  static constexpr const char* kName = "Palette";
};
template <>
struct Sample<dat::LandblockInfo> {
  // Only the id and a cell count of two are set; every other field keeps its default.
  static Bytes bytes() {
    dat::LandblockInfo info;
    info.id = 0xA9B4FFFE;
    info.num_cells = 2;
    return dat_write::encode_landblock_info(info);
  }
  static constexpr const char* kName = "LandblockInfo";
};
template <>
struct Sample<dat::EnvCell> {
  static Bytes bytes() {
    dat::EnvCell cell;
    cell.id = 0xA9B40100;
    cell.surfaces = {0x0001};
    return dat_write::encode_env_cell(cell);
  }
  static constexpr const char* kName = "EnvCell";
};

// kWhole and kCut are added by SetUp; kAbsent is never added.
constexpr std::uint32_t kWhole = 0x11000001;
constexpr std::uint32_t kCut = 0x11000002;  // the first two bytes only: no reader gets far
constexpr std::uint32_t kAbsent = 0x11000003;

// SetUp stores kWhole as is and kCut compressed. The cut entry's Read-step error must match
// unpacking cut_ directly, so the compressed entry must come back as its two bytes.
template <class R>
class ReadRecord : public testing::Test {
 protected:
  void SetUp() override {
    dat_write::ArchiveBuilder builder;
    builder.add(kWhole, whole_);
    builder.add(kCut, cut_, {.compressed = true});
    const auto image = builder.build();
    // A fatal failure here stops SetUp, and the test body is then skipped, so db_ is never used
    // empty.
    ASSERT_TRUE(image) << image.error().to_string();
    auto opened = files_.open(*image);
    ASSERT_TRUE(opened) << opened.error().to_string();
    db_.emplace(std::move(*opened));
  }

  // Members are initialised in declaration order, so whole_ is filled before cut_ copies its first
  // two bytes. Moving cut_ above whole_ would copy from an empty vector.
  const Bytes whole_ = Sample<R>::bytes();
  const Bytes cut_ = Bytes(whole_.begin(), whole_.begin() + 2);
  ArchiveFiles files_;
  // Held in an optional so the database can be emplaced once SetUp has built and opened the image.
  std::optional<dat::DatDatabase> db_;
};

using FileTypes = testing::Types<dat::GfxObj, dat::GfxObjSurfaces, dat::SetupModel, dat::Surface,
                                 dat::SurfaceTexture, dat::Texture, dat::Palette,
                                 dat::LandblockInfo, dat::EnvCell>;
TYPED_TEST_SUITE(ReadRecord, FileTypes);

TYPED_TEST(ReadRecord, GivesWhatTheReaderReadsFromTheEntrysBytes) {
  const auto read = dat::read_record<TypeParam>(*this->db_, kWhole);
  ASSERT_TRUE(read) << read.error().to_string();
  // The same bytes unpacked without the archive give the value read_record must return.
  const auto direct = TypeParam::unpack(std::span<const std::uint8_t>(this->whole_));
  ASSERT_TRUE(direct);
  EXPECT_EQ(*read, *direct);
}

TYPED_TEST(ReadRecord, BytesThatDoNotReadNameTheEntryTheRecordAndTheReadersError) {
  const auto read = dat::read_record<TypeParam>(*this->db_, kCut);
  ASSERT_FALSE(read);
  const dat::RecordError& error = read.error();
  EXPECT_EQ(error.step, dat::RecordError::Step::Read);
  EXPECT_EQ(error.id, kCut);
  // The message names the id in 0x%08X form and the record name from the Sample, for example
  // "cannot read 0x11000002 as Texture".
  EXPECT_EQ(error.message(), std::string("cannot read 0x11000002 as ") + Sample<TypeParam>::kName);
  const auto direct = TypeParam::unpack(std::span<const std::uint8_t>(this->cut_));
  ASSERT_FALSE(direct);
  const dat::DatError reader_error(direct.error());
  // template is needed because cause's type depends on TypeParam.
  ASSERT_TRUE(error.cause.template is<dat::DatError::BinRead>());
  // The expected causes are the reader error's own text first, followed by each of its causes in
  // order.
  EXPECT_EQ(error.causes(), [&] {
    std::vector<std::string> causes{reader_error.to_string()};
    for (const std::string& cause : reader_error.causes())
      causes.push_back(cause);
    return causes;
  }());
}

TYPED_TEST(ReadRecord, AnAbsentEntryIsAFetchFailureWithTheArchivesError) {
  const auto read = dat::read_record<TypeParam>(*this->db_, kAbsent);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().step, dat::RecordError::Step::Fetch);
  // The Fetch-step text wraps the archive's NotFound message after the id.
  EXPECT_EQ(read.error().to_string(),
            "cannot fetch 0x11000003: File ID 11000003 not found in provider");
}

// The readers that read on from a position read the same from a cursor as from the bytes, and
// leave the cursor after the record, where the next one starts.
template <class R>
void expect_cursor_reads_on() {
  const Bytes one = Sample<R>::bytes();
  Bytes two = one;
  two.insert(two.end(), one.begin(), one.end());
  // Two copies of the record sit back to back. After the first unpack, the cursor must be at
  // one.size(), so the second read starts on its own bytes and gives an equal record.
  ByteCursor cursor(two);
  const auto first = R::unpack(cursor);
  ASSERT_TRUE(first) << first.error().to_string();
  EXPECT_EQ(cursor.position(), one.size());
  const auto second = R::unpack(cursor);
  ASSERT_TRUE(second) << second.error().to_string();
  EXPECT_EQ(*first, *second);
  EXPECT_EQ(*first, R::unpack(std::span<const std::uint8_t>(one)));
}

// Only these four types are checked, since they have readers that take a cursor.
TEST(ReadRecordCursor, ReadersThatReadOnFromAPositionTakeACursorToo) {
  expect_cursor_reads_on<dat::GfxObj>();
  expect_cursor_reads_on<dat::GfxObjSurfaces>();
  expect_cursor_reads_on<dat::SetupModel>();
  expect_cursor_reads_on<dat::EnvCell>();
}

}  // namespace
}  // namespace vellmar::test
