/*
 * Checks how opening an archive reads its fixed header and how each kind of opening failure is
 * reported. A built image must give back every header field unchanged. Images cut short fail at
 * the first field they cannot fill. Missing paths, directories and non-regular files give typed
 * errors with fixed messages and cause lists. Most cases open through ArchiveFiles::open_both and
 * check each result it yields. The non-regular-file case opens on a thread of its own, so an
 * opening that blocks is reported as a failure instead of hanging the run.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>

#include "archive_fixture.hpp"

namespace vellmar::test {
namespace {

using dat::DatDatabase;
using dat::DatError;
using dat_write::ArchiveImage;

// The header is filled with values no validity check would pass: magic 0, an all-ones engine
// version, and non-text bytes in the version string. All of them must read back exactly.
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
  for (const auto& db : files.open_both(bytes)) {
    ASSERT_TRUE(db) << db.error().to_string();
    dat::DatHeader want = expected;
    want.file_size = 400;
    EXPECT_EQ(db->header(), want);
    EXPECT_TRUE(db->entries().empty());
    // With no entries, any id lookup is NotFound. The message prints the id as eight uppercase hex
    // digits (0x0000FFFE as 0000FFFE) and carries no causes.
    const auto missing = db->get_file(0x0000FFFE);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().is<DatError::NotFound>());
    EXPECT_EQ(missing.error().to_string(), "File ID 0000FFFE not found in provider");
    EXPECT_TRUE(missing.error().causes().empty());
  }
}

// The cut lengths bracket field boundaries, and the expected field is the one the cut falls in or
// before. Lengths 0 to 323 fail in magic and 324 fails in block_size, so magic ends at 323.
// Lengths 380 and 395 fail in version_string and 396 fails in version_minor, so the 16-byte string
// spans 380 to 395. The string is read by a different path and reports "not enough bytes in
// reader".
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
  // The full 1024-block image is built once; each case opens only its first file_length bytes.
  auto full = std::move(ArchiveImage(1024)).finish();
  ArchiveFiles files;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file_length);
    for (const auto& db : files.open_both(std::span(full).first(c.file_length))) {
    ASSERT_FALSE(db);
    const auto* bin = db.error().get_if<DatError::BinRead>();
    ASSERT_NE(bin, nullptr) << db.error().to_string();
    EXPECT_EQ(bin->error.kind(), ReadErrorKind::UnexpectedEnd);
    EXPECT_EQ(bin->error.message(), c.cause);
    // Exactly one context frame is attached, and it names the field that was being parsed.
    EXPECT_EQ(frame_messages(bin->error),
              std::vector<std::string>{std::string("While parsing field '") + c.field +
                                       "' in DatHeader"});
    EXPECT_TRUE(db.error().to_string().starts_with(std::string("Binary read error: ") + c.cause));
    }
  }
}

TEST(ArchiveHeader, UnopenablePathIsAPathError) {
  ArchiveFiles files;
  // Bytes{} is written only to get the fixture's directory; the file name joined to it is never
  // created.
  const auto missing = files.write(Bytes{}).parent_path() / "no such archive.dat";
  const auto db = DatDatabase::open(missing);
  ASSERT_FALSE(db);
  const auto* path_error = db.error().get_if<DatError::PathError>();
  ASSERT_NE(path_error, nullptr);
  EXPECT_EQ(path_error->path, missing);
  EXPECT_EQ(path_error->source.os_error(), ENOENT);
  EXPECT_EQ(db.error().to_string(),
            "Failed to open file at " + missing.string() + ": " + std::strerror(ENOENT));
  // The cause list holds just the operating system's message for ENOENT, not the path.
  EXPECT_EQ(db.error().causes(), std::vector<std::string>{std::strerror(ENOENT)});
}

// The directory opens, but reading it fails with EISDIR. The error therefore comes out as a
// BinRead Io error at magic, not as a PathError, for every read method.
TEST(ArchiveHeader, DirectoryInPlaceOfAFileFailsInTheFirstHeaderField) {
  ArchiveFiles files;
  const auto directory = files.write(Bytes{}).parent_path();
  for (const ReadMethod method : kReadMethods) {
    const auto db = DatDatabase::open(directory, {.read_method = method});
    ASSERT_FALSE(db);
    const auto* bin = db.error().get_if<DatError::BinRead>();
    ASSERT_NE(bin, nullptr) << db.error().to_string();
    EXPECT_EQ(bin->error.kind(), ReadErrorKind::Io);
    EXPECT_EQ(bin->error.message(), std::strerror(EISDIR));
    ASSERT_EQ(bin->error.frames().size(), 1u);
    EXPECT_EQ(bin->error.frames()[0].message, "While parsing field 'magic' in DatHeader");
  }
}

// Opens `path` on a thread of its own and waits a while: an opening that blocks is a failure,
// and the FIFO it waits on is then opened for writing to let it go.
dat::DatResult<DatDatabase> open_without_waiting(const std::filesystem::path& path) {
  // std::launch::async forces a real thread; a deferred task would run inside get and could not
  // time out.
  auto opening = std::async(std::launch::async, [path] { return DatDatabase::open(path); });
  if (opening.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "opening " << path << " blocks";
    // Opening the FIFO's write end releases a reader blocked on it. With O_NONBLOCK this open
    // fails when no reader is waiting, and that case is skipped. Without this step, get below
    // would hang.
    const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
  }
  return opening.get();
}

// A FIFO, a bound Unix socket and two character devices must each be refused as a PathError naming
// the kind of file, without waiting on it.
TEST(ArchiveHeader, AnythingButARegularFileIsRefusedWithoutBlocking) {
  ArchiveFiles files;
  const auto fifo = files.dir() / "archive.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  const auto socket_path = files.dir() / "archive.sock";
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path must hold the path and its terminating NUL, so the length must be strictly less than
  // the buffer.
  ASSERT_LT(socket_path.native().size(), sizeof(address.sun_path));
  std::strcpy(address.sun_path, socket_path.c_str());
  // bind creates the socket file at the path; the listener stays open until the cases have run.
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0)
      << std::strerror(errno);
  struct Case {
    std::filesystem::path path;
    const char* what;
  };
  const Case cases[] = {
      {fifo, "a FIFO (named pipe)"},
      {socket_path, "a socket"},
      {"/dev/zero", "a character device"},
      {"/dev/null", "a character device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto db = open_without_waiting(c.path);
    ASSERT_FALSE(db);
    const auto* path_error = db.error().get_if<DatError::PathError>();
    ASSERT_NE(path_error, nullptr) << db.error().to_string();
    EXPECT_EQ(path_error->path, c.path);
    const std::string cause = std::string("the path names ") + c.what + ", not a regular file";
    EXPECT_EQ(db.error().to_string(), "Failed to open file at " + c.path.string() + ": " + cause);
    EXPECT_EQ(db.error().causes(), std::vector<std::string>{cause});
  }
  ::close(listener);
}

// An IoError converts to a DatError with an "IO error: " prefix and one cause. A ReadError
// converts to the BinRead variant.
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
