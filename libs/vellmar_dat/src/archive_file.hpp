#pragma once

// The archive file as the operating system gives it: opened read-only by its path, read at
// positions, and mapped whole where it can be, with a guard that turns a failed read of the
// mapping into a result. archive_file_posix.cpp serves POSIX systems, archive_file_windows.cpp
// Windows; the reading of the archive's blocks and directory above this is the same on both.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>

#ifdef _WIN32
// The parts of a scattered read, under the name and members that POSIX gives them.
struct iovec {
  void* iov_base;
  std::size_t iov_len;
};
#else
#include <sys/uio.h>
#endif

namespace vellmar::dat::detail {

enum class FileKind { Regular, Directory, Fifo, Socket, CharacterDevice, BlockDevice, Other };

struct FileStatus {
  FileKind kind = FileKind::Other;
  std::uint64_t length = 0;
};

// What the path names, looked at without opening it; nothing when that cannot be told (opening
// it then says why).
std::optional<FileKind> kind_at_path(const std::filesystem::path& path);

// Opens the file for reading: a descriptor, or -1 with errno set. Opening a FIFO does not wait
// for a writer, and a terminal does not become the process's own.
int open_for_reading(const std::filesystem::path& path);
// What the open file is and how long; nothing with errno set.
std::optional<FileStatus> status_of(int fd);
void close_file(int fd);

// Reads at `offset` into `buffer` in one call: the count read (0 at the end of the file, fewer
// than asked where the system stops short), or -1 with errno set. Interrupted calls are retried.
std::ptrdiff_t read_at(int fd, void* buffer, std::size_t length, std::uint64_t offset);
// The same for the parts of `parts`, filled in turn.
std::ptrdiff_t read_parts_at(int fd, iovec* parts, std::size_t count, std::uint64_t offset);

// Maps the whole file read-only, or gives nullptr when it cannot (positioned reads serve then).
const std::uint8_t* map_whole_file(int fd, std::uint64_t length);
void unmap_whole_file(const std::uint8_t* map, std::uint64_t length);

// A block chain to copy out of the mapped file.
struct MappedChain {
  const std::uint8_t* file;
  std::uint64_t length;
  int fd;  // the mapped file, to tell whether it has shrunk
  std::uint32_t block_size;
  std::uint32_t offset;
  std::uint8_t* out;
  std::uint32_t size;
};

enum class MappedWalk { Complete, EndOfFile, EmptyLoop, Loop, Fault };

// The walk itself (dat_database.cpp): reads nothing but the mapping and `out`, and holds nothing
// that needs a destructor, so the guard may leave it at any point.
MappedWalk walk_mapped_chain(const MappedChain& chain);

// Runs walk_mapped_chain so that a read of the mapping that the system cannot serve (the file
// shortened by another program, a removable or network drive failing) ends it as Fault instead
// of ending the process.
MappedWalk guarded_walk(const MappedChain& chain);

}  // namespace vellmar::dat::detail
