// A whole archive image, opened from a memory file, and every entry of its directory fetched.
#include <cstddef>
#include <cstdint>

#include "fuzz_input.hpp"
#include "memory_file.hpp"
#include "vellmar/dat/dat_database.hpp"

namespace {

using vellmar::dat::DatDatabase;
using vellmar::dat::DatError;
using vellmar::fuzz::MemoryFile;
using vellmar::fuzz::require;

// Fetching is linear in the directory; a crafted directory can list a great many entries.
constexpr std::size_t kMaxFetches = 256;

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
