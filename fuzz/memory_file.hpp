#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "fuzz_input.hpp"

namespace vellmar::fuzz {

// An archive file that lives in memory, opened by its path like any other file.
class MemoryFile {
 public:
  explicit MemoryFile(ByteSpan bytes) : fd_(memfd_create("archive", MFD_CLOEXEC)) {
    require(fd_ >= 0);
    std::size_t written = 0;
    while (written < bytes.size()) {
      const ssize_t n = ::write(fd_, bytes.data() + written, bytes.size() - written);
      require(n > 0);
      written += static_cast<std::size_t>(n);
    }
  }
  ~MemoryFile() { ::close(fd_); }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }
  // Cuts the file to `length` bytes, as another program shortening an open archive would.
  void truncate(std::size_t length) const { require(::ftruncate(fd_, static_cast<off_t>(length)) == 0); }

 private:
  int fd_;
};

}  // namespace vellmar::fuzz
