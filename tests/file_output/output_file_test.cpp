// Files written whole or not at all, and outputs whose failures are values.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "run_process.hpp"
#include "temp_dir.hpp"
#include "vellmar/common/output_file.hpp"

namespace vellmar {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Binary mode keeps bytes such as 0 and 0xFF as they are. On a FIFO the read blocks until the
// writer closes its end.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Sorted so tests can compare the listing against a fixed list; the tests use it to show that no
// temporary file is left behind.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Masks with 07777 so the set-id and sticky bits stay in the result and the file-type bits drop
// out; stat follows symbolic links. EXPECT is used instead of ASSERT because gtest's ASSERT only
// works in functions returning void.
mode_t permissions_of(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

// The mask can only be read by setting it, so this swaps in 0 and puts the old mask back at once.
mode_t creation_mask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

TEST(WriteFile, CreatesOrReplacesARegularFileWithItsPermissions) {
  TempDir dir;
  // With no mode given, a new file gets 0666 filtered by the umask; with a umask of 022 that is
  // 0644.
  ASSERT_TRUE(write_file(dir / "new.txt", std::string_view("first")).has_value());
  EXPECT_EQ(slurp(dir / "new.txt"), "first");
  EXPECT_EQ(permissions_of(dir / "new.txt"), 0666 & ~creation_mask());

  const std::vector<std::uint8_t> bytes = {0, 1, 2, 0xFF};
  ASSERT_TRUE(write_file(dir / "archive.dat", bytes, 0644).has_value());
  EXPECT_EQ(slurp(dir / "archive.dat"), std::string("\0\1\2\xFF", 4));
  EXPECT_EQ(permissions_of(dir / "archive.dat"), 0644 & ~creation_mask());

  // Gives the existing file an unusual mode so the test can check that replacing it keeps that
  // mode exactly, with no umask applied.
  fs::permissions(dir / "new.txt", fs::perms(0604));
  ASSERT_TRUE(write_file(dir / "new.txt", std::string_view("second, longer")).has_value());
  EXPECT_EQ(slurp(dir / "new.txt"), "second, longer");
  EXPECT_EQ(permissions_of(dir / "new.txt"), 0604u);
  // Only the two written names are present, so nothing temporary remains beside them.
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"archive.dat", "new.txt"}));
}

TEST(WriteFile, ReplacesWhatASymbolicLinkPointsTo) {
  TempDir dir;
  fs::create_directory(dir / "real");
  std::ofstream(dir / "real/doc.json") << "old";
  fs::permissions(dir / "real/doc.json", fs::perms(0640));
  // The write goes through two links: link_to_link.json leads to link.json, which leads to
  // real/doc.json.
  fs::create_symlink("real/doc.json", dir / "link.json");
  fs::create_symlink("link.json", dir / "link_to_link.json");
  // The target real/later.json does not exist yet, so writing through this link has to create it.
  fs::create_symlink("real/later.json", dir / "dangling.json");

  ASSERT_TRUE(write_file(dir / "link_to_link.json", std::string_view("new")).has_value());
  // Both links must remain links afterwards. Only the final target gets the new content, and it
  // keeps its 0640 mode.
  EXPECT_TRUE(fs::is_symlink(dir / "link.json"));
  EXPECT_TRUE(fs::is_symlink(dir / "link_to_link.json"));
  EXPECT_EQ(slurp(dir / "real/doc.json"), "new");
  EXPECT_EQ(permissions_of(dir / "real/doc.json"), 0640u);

  ASSERT_TRUE(write_file(dir / "dangling.json", std::string_view("made")).has_value());
  EXPECT_TRUE(fs::is_symlink(dir / "dangling.json"));
  EXPECT_EQ(slurp(dir / "real/later.json"), "made");
  EXPECT_EQ(names_in(dir / "real"), (std::vector<std::string>{"doc.json", "later.json"}));
}

TEST(WriteFile, WritesStraightIntoAFifoAndThroughProcLinks) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::string received;
  // Opening a FIFO for writing blocks until a reader opens it, so the reader runs on its own
  // thread before the write.
  std::thread reader([&] { received = slurp(dir / "fifo"); });
  const auto written = write_file(dir / "fifo", std::string_view("through the fifo"));
  reader.join();
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(received, "through the fifo");
  // The FIFO was written in place rather than replaced by a regular file.
  EXPECT_EQ(fs::status(dir / "fifo").type(), fs::file_type::fifo);

  // As /dev/stdout leads to /proc/self/fd/1: the open file behind such a link is written
  // through its descriptor, at its position or at its end as it was opened, never truncated.
  std::ofstream(dir / "opened.txt") << "xxxxxxxxxxxxxxxxxxxx";
  std::ofstream(dir / "log.txt") << "earlier\n";
  // Opened without O_TRUNC, at position 0. Writing "via fd" overwrites the first 6 of the 20 x's,
  // which leaves 14 of them.
  const int fd = ::open((dir / "opened.txt").c_str(), O_WRONLY);
  // Opened with O_APPEND, so the write lands after "earlier\n".
  const int log = ::open((dir / "log.txt").c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  ASSERT_GE(log, 0);
  fs::create_symlink("/proc/self/fd/" + std::to_string(fd), dir / "stdout");
  ASSERT_TRUE(write_file(dir / "stdout", std::string_view("via fd")).has_value());
  // Uses the /dev/fd path directly with no link of its own, and tests the result through its bool
  // conversion.
  ASSERT_TRUE(write_file("/dev/fd/" + std::to_string(log), std::string_view("later\n")));
  ::close(fd);
  ::close(log);
  EXPECT_EQ(slurp(dir / "opened.txt"), "via fdxxxxxxxxxxxxxx");
  EXPECT_EQ(slurp(dir / "log.txt"), "earlier\nlater\n");
  EXPECT_EQ(names_in(dir.path()),
            (std::vector<std::string>{"fifo", "log.txt", "opened.txt", "stdout"}));
}

// Renaming over a file needs only the directory's permission; whether the file may be replaced
// is its own. Run as nobody when the test runs as root, who may write any file.
TEST(WriteFile, ReplacesOnlyAFileItCouldOpenForWriting) {
  TempDir dir;
  // The parent directory is 0755 so the unprivileged child can still reach the world-writable
  // shared directory below it.
  fs::permissions(dir.path(), fs::perms(0755));
  const fs::path shared = dir / "shared";
  fs::create_directory(shared);
  fs::permissions(shared, fs::perms(0777));
  struct Case {
    std::string name;
    mode_t mode;
    int os_error;
  };
  // A 0444 file must be refused with EACCES even though the directory would allow a rename; a 0666
  // file is replaced, and 0 there means success.
  const std::vector<Case> cases = {{"locked.json", 0444, EACCES}, {"open.json", 0666, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(shared / c.name) << "previous";
    fs::permissions(shared / c.name, fs::perms(c.mode));
    // Forked so that only the child gives up root; the parent keeps its rights to inspect the
    // files.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Exit codes: 3 if privileges could not be dropped, 2 if the outcome or error code differs
      // from the case, 0 if it matches.
      if (!test::drop_root()) ::_exit(3);
      const auto written = write_file(shared / c.name, std::string_view("new"));
      ::_exit((written ? 0 : written.error().os_error) == c.os_error ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The content changes only where writing was allowed, and the mode stays the same either way.
    EXPECT_EQ(slurp(shared / c.name), c.os_error == 0 ? "new" : "previous");
    EXPECT_EQ(permissions_of(shared / c.name), c.mode);
  }
  EXPECT_EQ(names_in(shared), (std::vector<std::string>{"locked.json", "open.json"}));
}

TEST(WriteFile, AReplacedFileLosesSetIdBitsAndOnlyItsGivenName) {
  TempDir dir;
  const fs::path path = dir / "tool.bin";
  std::ofstream(path) << "previous";
  // chmod sets the setuid and setgid bits together with 0755.
  ASSERT_EQ(::chmod(path.c_str(), 06755), 0);
  ASSERT_EQ(permissions_of(path), 06755u);
  // Two extra hard links give the file three names.
  fs::create_hard_link(path, dir / "second.bin");
  fs::create_hard_link(path, dir / "third.bin");

  const auto written = write_file(path, std::string_view("new"));
  ASSERT_TRUE(written.has_value());
  // Three names minus the one written gives 2 other links. Those two names keep the old content,
  // and the new file drops the set-id bits (06755 becomes 0755).
  EXPECT_EQ(written->other_links, 2u);
  EXPECT_EQ(slurp(path), "new");
  EXPECT_EQ(permissions_of(path), 0755u);
  EXPECT_EQ(slurp(dir / "second.bin"), "previous");
  EXPECT_EQ(slurp(dir / "third.bin"), "previous");
  // The given name now refers to the new file, which has no other names, so a second write reports
  // 0 other links.
  EXPECT_EQ(write_file(path, std::string_view("again")), (Written{.other_links = 0}));
}

TEST(WriteFile, FailuresNameThePathAndTheSystemsError) {
  TempDir dir;
  std::ofstream(dir / "plain") << "x";
  fs::create_directory(dir / "folder");
  fs::create_symlink("loop", dir / "loop");
  // Opening and then closing leaves a descriptor number that is no longer open, so its /dev/fd
  // path fails with EBADF.
  const int closed_fd = ::open("/dev/null", O_WRONLY);
  ::close(closed_fd);
  struct Case {
    fs::path path;
    int os_error;
  };
  // Each case expects the path exactly as passed and the error number: a directory, a file used as
  // a directory, a missing parent, a link to itself, a full device, and a closed descriptor.
  const std::vector<Case> cases = {
      {dir / "folder", EISDIR},
      {dir / "plain/inside.json", ENOTDIR},
      {dir / "missing/doc.json", ENOENT},
      {dir / "loop", ELOOP},
      {"/dev/full", ENOSPC},
      {"/dev/fd/" + std::to_string(closed_fd), EBADF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    const auto written = write_file(c.path, std::string_view("text"));
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error(), (WriteError{.path = c.path, .os_error = c.os_error}));
  }
  // reason() gives the system's text for the stored error number.
  EXPECT_EQ((WriteError{.path = "x", .os_error = ENOSPC}).reason(), "No space left on device");
  // None of the failures left a file behind.
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"folder", "loop", "plain"}));
}

TEST(WriteFileWith, StreamsLargeOutputAndLeavesTheOldFileWhenProducingFails) {
  TempDir dir;
  const fs::path path = dir / "doc.json";
  std::ofstream(path) << "previous";
  // Writes 200000 bytes and then throws. The exception passes out of write_file_with, and
  // afterwards the old file and the directory listing must be unchanged.
  const auto failed = [&] {
    return write_file_with(path, [](std::ostream& out) {
      out << std::string(200000, 'a');
      throw std::runtime_error("out of pieces");
    });
  };
  EXPECT_THROW(failed(), std::runtime_error);
  EXPECT_EQ(slurp(path), "previous");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"doc.json"});

  std::string expected;
  const auto written = write_file_with(path, [&](std::ostream& out) {
    for (int i = 0; i < 3000; ++i) {
      // Every 50th piece (i = 0, 50, …, 2950), 60 pieces in all, adds 70000 'z's, about 4.2 MB in
      // total, so the output passes through many buffer flushes.
      const std::string piece = std::to_string(i) + (i % 50 == 0 ? std::string(70000, 'z') : ",");
      out << piece;
      expected += piece;
    }
  });
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(slurp(path), expected);

  // /dev/full accepts the open, but the data cannot be written, so the failure shows up when the
  // output is flushed and is returned as ENOSPC.
  const auto full = write_file_with("/dev/full", [](std::ostream& out) { out << "x"; });
  ASSERT_FALSE(full.has_value());
  EXPECT_EQ(full.error().os_error, ENOSPC);
}

TEST(DescriptorBuffer, KeepsTheFirstErrorAndDropsTheRest) {
  const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  DescriptorBuffer buffer(fd);
  std::ostream out(&buffer);
  // 100000 bytes exceed the buffer, so a flush to /dev/full fails and the stream goes bad.
  out << std::string(100000, 'x');
  EXPECT_FALSE(out.good());
  out << "more";
  // Writing after the failure does not replace the recorded error: finish() returns the first
  // error number.
  EXPECT_EQ(buffer.finish(), ENOSPC);
  ::close(fd);
}

// A child writes half a document, tells the parent, and waits; the parent stops it with a real
// signal. What is left is the previous document, and nothing else: whether the new file had no
// name yet or, as where the file system cannot make unnamed files, a temporary one.
TEST(WriteFileWith, AnInterruptPartWayLeavesThePreviousFileAndNoOther) {
  // Both ways of creating the new file are tried, each with three terminating signals, giving six
  // runs.
  for (const auto new_file : {detail::NewFile::unnamed_where_possible, detail::NewFile::named}) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
      SCOPED_TRACE(signal);
      SCOPED_TRACE(new_file == detail::NewFile::named ? "named" : "unnamed");
      TempDir dir;
      const fs::path path = dir / "world.json";
      std::ofstream(path) << "previous";
      // The pipe lets the child tell the parent that the first part has reached the file, so the
      // signal arrives mid-write.
      int ready[2];
      ASSERT_EQ(::pipe(ready), 0);
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        ::close(ready[0]);
        const auto produce = [&](std::ostream& out) {
          // The flush pushes the 300000 bytes out before the parent is told.
          out << std::string(300000, 'h') << std::flush;
          const char byte = 1;
          if (::write(ready[1], &byte, 1) != 1) ::_exit(3);
          ::pause();
          out << "rest";
        };
        // pause() only returns if a handled signal arrives. The test expects the child to die from
        // the signal instead.
        const auto written = detail::write_file_with(path, produce, kNewFileMode, new_file);
        ::_exit(written ? 0 : 2);
      }
      ::close(ready[1]);
      char byte = 0;
      ASSERT_EQ(::read(ready[0], &byte, 1), 1);
      ::close(ready[0]);
      // The signal is sent only after the ready byte has arrived, so the child is partway through
      // the write or paused.
      ASSERT_EQ(::kill(child, signal), 0);
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      // The child must have been ended by that signal rather than exiting normally.
      ASSERT_TRUE(WIFSIGNALED(status));
      EXPECT_EQ(WTERMSIG(status), signal);
      EXPECT_EQ(slurp(path), "previous");
      EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"world.json"});
    }
  }
}

// A file that grows past the size limit (`ulimit -f`): where SIGXFSZ keeps its default action
// the process ends by it without leaving the temporary file; where it is ignored, the write
// fails with EFBIG. Either way the previous file stays.
TEST(WriteFileWith, AFileOverTheSizeLimitLeavesThePreviousFileAndNoOther) {
  // Runs once with SIGXFSZ left at its default action and once with it ignored.
  for (const bool ignored : {false, true}) {
    SCOPED_TRACE(ignored ? "SIGXFSZ ignored" : "SIGXFSZ default");
    TempDir dir;
    const fs::path path = dir / "world.json";
    std::ofstream(path) << "previous";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // A core limit of 0 means SIGXFSZ's default action, which dumps core, leaves no core file
      // behind.
      const rlimit no_core{.rlim_cur = 0, .rlim_max = 0};
      // A limit of 100000 bytes, which the 300000-byte write goes past.
      const rlimit small{.rlim_cur = 100000, .rlim_max = 100000};
      if (::setrlimit(RLIMIT_CORE, &no_core) != 0 || ::setrlimit(RLIMIT_FSIZE, &small) != 0) {
        ::_exit(3);
      }
      ::signal(SIGXFSZ, ignored ? SIG_IGN : SIG_DFL);
      // The named strategy is used, so a temporary file with a name exists while the write goes
      // past the limit.
      const auto written = detail::write_file_with(
          path, [](std::ostream& out) { out << std::string(300000, 'h'); }, kNewFileMode,
          detail::NewFile::named);
      ::_exit(!written && written.error().os_error == EFBIG ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // When the signal is ignored the child exits 0 only if the error was EFBIG; otherwise it must
    // die from SIGXFSZ.
    if (ignored) {
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 0);
    } else {
      ASSERT_TRUE(WIFSIGNALED(status));
      EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
    }
    EXPECT_EQ(slurp(path), "previous");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"world.json"});
  }
}

}  // namespace
}  // namespace vellmar
