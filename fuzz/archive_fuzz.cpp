// A whole archive image, opened from a memory file both ways (through a memory map, and with
// positioned reads), and every entry of its directory fetched from each: the two must agree on
// every result and every error. Then the file is cut short under the mapped archive and the
// entries fetched again: a read past the new end is an error, never a crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_input.hpp"
#include "memory_file.hpp"
#include "vellmar/dat/dat_database.hpp"

namespace {

using vellmar::dat::DatDatabase;
using vellmar::dat::DatError;
using vellmar::fuzz::MemoryFile;
using vellmar::fuzz::require;
using ReadMethod = DatDatabase::ReadMethod;

// Fetching is linear in the directory; a crafted directory can list a great many entries.
constexpr std::size_t kMaxFetches = 256;

bool is_read_failure(const DatError& error) {
  return error.is<DatError::Io>() || error.is<DatError::Corruption>();
}

// What a fetch gave, as text, to hold both ways of reading to the same outcome.
std::string outcome(const vellmar::dat::DatResult<DatDatabase::Bytes>& bytes) {
  if (!bytes) return bytes.error().to_string();
  return std::string(bytes->begin(), bytes->end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const MemoryFile file({data, size});
  const auto archive = DatDatabase::open(file.path());
  const auto positioned = DatDatabase::open(file.path(), {.read_method = ReadMethod::PositionedReads});
  require(archive.has_value() == positioned.has_value());
  if (!archive) {
    require(!archive.error().is<DatError::PathError>());
    require(archive.error().to_string() == positioned.error().to_string());
    return 0;
  }
  require(archive->is_memory_mapped() && !positioned->is_memory_mapped());
  require(archive->entries().size() == positioned->entries().size());
  std::size_t fetched = 0;
  for (const auto& [id, entry] : archive->entries()) {
    if (++fetched > kMaxFetches) break;
    require(entry.id == id);
    require(positioned->entries().contains(id) && positioned->entries().at(id) == entry);
    const auto bytes = archive->get_file(id);
    require(outcome(bytes) == outcome(positioned->get_file(id)));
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

  // Shortened under the map: every fetch ends in its bytes or a read failure.
  file.truncate(size / 2);
  fetched = 0;
  for (const auto& [id, entry] : archive->entries()) {
    if (++fetched > kMaxFetches) break;
    const auto bytes = archive->get_file(id);
    if (!bytes) require(is_read_failure(bytes.error()));
  }
  return 0;
}
