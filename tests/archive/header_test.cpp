#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "archive_fixture.hpp"

namespace vellmar::test {
namespace {

using dat::DatDatabase;
using dat::DatError;
using dat_write::ArchiveImage;

TEST(ArchiveHeader, KeepsEveryFieldAsStoredWithoutChecking) {
  ArchiveImage image(256);
  dat::DatHeader& h = image.header();
  h.magic = 0;
  h.dataset = 7;
  h.subset = 8;
  h.free_head = 9;
  h.free_tail = 10;
  h.free_count = 11;
  h.new_lru = 12;
  h.old_lru = 13;
  h.use_lru = 0xDEADBEEF;
  h.master_map_id = 14;
  h.engine_version = 0xFFFFFFFF;
  h.game_version = 16;
  h.version_string = {'v', 0xFF, 0, 'x', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  h.version_minor = 17;
  const dat::DatHeader expected = h;
  auto bytes = std::move(image).finish();
  ASSERT_EQ(bytes.size(), 400u);

  ArchiveFiles files;
  auto db = files.open(bytes);
  ASSERT_TRUE(db) << db.error().to_string();
  dat::DatHeader want = expected;
  want.file_size = 400;
  EXPECT_EQ(db->header(), want);
  EXPECT_TRUE(db->entries().empty());
  const auto missing = db->get_file(0x0000FFFE);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is<DatError::NotFound>());
  EXPECT_EQ(missing.error().to_string(), "File ID 0000FFFE not found in provider");
  EXPECT_TRUE(missing.error().causes().empty());
}

TEST(ArchiveHeader, ShortFileFailsAtTheFirstMissingField) {
  struct Case {
    std::size_t file_length;
    const char* field;
    const char* cause;
  };
  const Case cases[] = {
      {0, "magic", "failed to fill whole buffer"},
      {320, "magic", "failed to fill whole buffer"},
      {323, "magic", "failed to fill whole buffer"},
      {324, "block_size", "failed to fill whole buffer"},
      {340, "free_head", "failed to fill whole buffer"},
      {355, "root_offset", "failed to fill whole buffer"},
      {380, "version_string", "not enough bytes in reader"},
      {395, "version_string", "not enough bytes in reader"},
      {396, "version_minor", "failed to fill whole buffer"},
      {399, "version_minor", "failed to fill whole buffer"},
  };
  auto full = std::move(ArchiveImage(1024)).finish();
  ArchiveFiles files;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file_length);
    const auto db = files.open(std::span(full).first(c.file_length));
    ASSERT_FALSE(db);
    const auto* bin = db.error().get_if<DatError::BinRead>();
    ASSERT_NE(bin, nullptr) << db.error().to_string();
    EXPECT_EQ(bin->error.kind(), ReadErrorKind::UnexpectedEnd);
    EXPECT_EQ(bin->error.message(), c.cause);
    EXPECT_EQ(frame_messages(bin->error),
              std::vector<std::string>{std::string("While parsing field '") + c.field +
                                       "' in DatHeader"});
    EXPECT_TRUE(db.error().to_string().starts_with(std::string("Binary read error: ") + c.cause));
  }
}

TEST(ArchiveHeader, UnopenablePathIsAPathError) {
  ArchiveFiles files;
  const auto missing = files.write(Bytes{}).parent_path() / "no such archive.dat";
  const auto db = DatDatabase::open(missing);
  ASSERT_FALSE(db);
  const auto* path_error = db.error().get_if<DatError::PathError>();
  ASSERT_NE(path_error, nullptr);
  EXPECT_EQ(path_error->path, missing);
  EXPECT_EQ(path_error->source.os_error(), ENOENT);
  EXPECT_EQ(db.error().to_string(),
            "Failed to open file at " + missing.string() + ": " + std::strerror(ENOENT));
  EXPECT_EQ(db.error().causes(), std::vector<std::string>{std::strerror(ENOENT)});
}

TEST(ArchiveHeader, DirectoryInPlaceOfAFileFailsInTheFirstHeaderField) {
  ArchiveFiles files;
  const auto db = DatDatabase::open(files.write(Bytes{}).parent_path());
  ASSERT_FALSE(db);
  const auto* bin = db.error().get_if<DatError::BinRead>();
  ASSERT_NE(bin, nullptr) << db.error().to_string();
  EXPECT_EQ(bin->error.kind(), ReadErrorKind::Io);
  EXPECT_EQ(bin->error.message(), std::strerror(EISDIR));
  ASSERT_EQ(bin->error.frames().size(), 1u);
  EXPECT_EQ(bin->error.frames()[0].message, "While parsing field 'magic' in DatHeader");
}

TEST(ArchiveHeader, TypedErrorsConvertIntoTheirVariants) {
  const DatError from_io = dat::IoError::unexpected_eof();
  EXPECT_EQ(from_io.to_string(), "IO error: failed to fill whole buffer");
  EXPECT_EQ(from_io.causes(), std::vector<std::string>{"failed to fill whole buffer"});
  const DatError from_read = ReadError::unexpected_end();
  EXPECT_TRUE(from_read.is<DatError::BinRead>());
  EXPECT_EQ(from_read.to_string(), "Binary read error: failed to fill whole buffer");
}

}  // namespace
}  // namespace vellmar::test
