#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <ostream>
#include <span>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

// Writing the files and streams that the programs produce: a file appears whole or not at all,
// and every failure to write is a value that names what was written and why it failed.
namespace vellmar {

// An output that could not be written: the path as the caller gave it and the operating
// system's error number.
struct WriteError {
  std::filesystem::path path;
  int os_error = 0;

  // The system's description of `os_error`, for example "No space left on device".
  std::string reason() const;
  bool operator==(const WriteError&) const = default;
};

// What a write that succeeded has to tell. A replaced file's other names (hard links) still
// lead to the previous contents: only the name written to gets the new file.
struct Written {
  std::uint64_t other_links = 0;
  bool operator==(const Written&) const = default;
};

using WriteResult = std::expected<Written, WriteError>;

// Writes all of `bytes` to `fd`, resuming after partial and interrupted writes. Returns 0 or the
// operating system's error number.
int write_all(int fd, std::span<const char> bytes);

// A buffered stream buffer over a file descriptor that it does not own. It keeps the first
// write error; once one has happened, later output is dropped and the stream goes bad, so a
// producer writing much need not check after every piece.
class DescriptorBuffer : public std::streambuf {
 public:
  explicit DescriptorBuffer(int fd);
  DescriptorBuffer(const DescriptorBuffer&) = delete;
  DescriptorBuffer& operator=(const DescriptorBuffer&) = delete;

  // Writes what is still buffered; returns the first error so far (0 when there was none).
  int finish();

 protected:
  int_type overflow(int_type ch) override;
  std::streamsize xsputn(const char* data, std::streamsize count) override;
  int sync() override;

 private:
  bool drain();

  int fd_;
  int error_ = 0;
  std::vector<char> buffer_;
};

// Permission bits of a file that a write creates, before the process's file-creation mask.
inline constexpr mode_t kNewFileMode = 0666;

// Writes a file whole or not at all. When `path` names a regular file, or nothing yet, the
// output goes to a new file in the same directory that takes the path's place only once it is
// complete: a failure part-way (a full disk, an interrupt, the process being killed) leaves the
// previous file as it was and no temporary file behind. Where the file system cannot create a
// file without a name, the new file has a temporary name meanwhile, which SIGHUP, SIGINT, SIGTERM
// and SIGXFSZ remove before they end the process as they would have (when their action is the
// default one); SIGKILL cannot be caught and leaves it. Through a symbolic link the file it
// points to is replaced, not the link. A file that this process could not open for writing is
// not replaced (EACCES). The new file keeps a replaced file's permission bits except set-user-ID
// and set-group-ID; a new one gets `new_file_mode`. Anything else at `path` (a FIFO, a terminal,
// /dev/stdout) is written as it is, never truncated: a path such as /dev/stdout or
// /proc/self/fd/N that names a descriptor of this process is written through that descriptor,
// so a standard output opened to append (`>> log`) is appended to. Directories are not created.
WriteResult write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                       mode_t new_file_mode = kNewFileMode);
WriteResult write_file(const std::filesystem::path& path, std::string_view text,
                       mode_t new_file_mode = kNewFileMode);

// The same for output produced piece by piece, too large to hold whole: `produce` writes to the
// stream; the file takes the path's place after it returns, when every piece was written. An
// exception from `produce` leaves the previous file as it was and passes on.
WriteResult write_file_with(const std::filesystem::path& path,
                            const std::function<void(std::ostream&)>& produce,
                            mode_t new_file_mode = kNewFileMode);

namespace detail {

// How the new file starts out before it takes the target's place.
enum class NewFile {
  unnamed_where_possible,
  // Named from the start, as on file systems that cannot create a file without a name (FUSE
  // mounts, for one); lets that way be tested anywhere.
  named,
};

WriteResult write_file_with(const std::filesystem::path& path,
                            const std::function<void(std::ostream&)>& produce, mode_t new_file_mode,
                            NewFile new_file);

}  // namespace detail
}  // namespace vellmar
