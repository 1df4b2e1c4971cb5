// A whole archive image, opened from a memory file, and every entry of its directory fetched.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_input.hpp"
#include "vellmar/dat/dat_database.hpp"

namespace {

using vellmar::dat::DatDatabase;
using vellmar::dat::DatError;
using vellmar::fuzz::require;

// Fetching is linear in the directory; a crafted directory can list a great many entries.
constexpr std::size_t kMaxFetches = 256;

// An archive file that lives in memory, opened by its path like any other file.
class MemoryFile {
 public:
  explicit MemoryFile(vellmar::fuzz::ByteSpan bytes) : fd_(memfd_create("archive", MFD_CLOEXEC)) {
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

 private:
  int fd_;
};

bool is_read_failure(const DatError& error) {
  return error.is<DatError::Io>() || error.is<DatError::Corruption>();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const MemoryFile file({data, size});
  const auto archive = DatDatabase::open(file.path());
  if (!archive) {
    require(!archive.error().is<DatError::PathError>());
    return 0;
  }
  std::size_t fetched = 0;
  for (const auto& [id, entry] : archive->entries()) {
    if (++fetched > kMaxFetches) break;
    require(entry.id == id);
    const auto bytes = archive->get_file(id);
    if (!bytes) {
      require(is_read_failure(bytes.error()));
      continue;
    }
    if (!entry.is_compressed()) require(bytes->size() == entry.size);
  }
  if (!archive->entries().contains(0xFFFFFFFF)) {
    const auto missing = archive->get_file(0xFFFFFFFF);
    require(!missing.has_value() && missing.error().is<DatError::NotFound>());
  }
  return 0;
}
