#include "vellmar/dat/dat_database.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>
#include <unordered_set>
#include <utility>

#include "vellmar/dat/utils.hpp"

namespace vellmar::dat {

namespace {

// A directory node: 62 child offsets, an entry count and room for 61 entries.
constexpr std::uint32_t kNodeSize = 1716;
constexpr std::size_t kBranchCount = 62;
constexpr std::size_t kEntriesStart = kBranchCount * 4 + 4;
constexpr std::uint32_t kMaxNodeEntries = (kNodeSize - kEntriesStart) / DatFileEntry::kStoredSize;

// Closes a descriptor unless ownership was handed on.
class FdGuard {
 public:
  explicit FdGuard(int fd) : fd_(fd) {}
  FdGuard(const FdGuard&) = delete;
  FdGuard& operator=(const FdGuard&) = delete;
  ~FdGuard() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Fills every buffer of `parts` from the file at `offset`, whatever the kernel hands back per
// call: an interrupted call is retried, a short one continued, and a call that finds the end of
// the file is the unexpected end. `parts` is consumed as it is filled.
DatResult<void> read_exact_at(int fd, std::span<iovec> parts, std::uint64_t offset) {
  while (!parts.empty()) {
    if (parts.front().iov_len == 0) {
      parts = parts.subspan(1);
      continue;
    }
    const ssize_t got =
        ::preadv(fd, parts.data(), static_cast<int>(parts.size()), static_cast<off_t>(offset));
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(IoError::from_errno(errno));
    }
    if (got == 0) return std::unexpected(IoError::unexpected_eof());
    offset += static_cast<std::uint64_t>(got);
    auto left = static_cast<std::size_t>(got);
    while (left > 0) {
      iovec& part = parts.front();
      const std::size_t used = std::min(left, part.iov_len);
      part.iov_base = static_cast<std::uint8_t*>(part.iov_base) + used;
      part.iov_len -= used;
      left -= used;
      if (part.iov_len == 0) parts = parts.subspan(1);
    }
  }
  return {};
}

// Reads up to `length` bytes at `offset`, fewer only where the file ends.
DatResult<std::size_t> read_up_to(int fd, std::uint8_t* buffer, std::size_t length,
                                  std::uint64_t offset) {
  std::size_t filled = 0;
  while (filled < length) {
    const ssize_t got =
        ::pread(fd, buffer + filled, length - filled, static_cast<off_t>(offset + filled));
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(IoError::from_errno(errno));
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  return filled;
}

// How many blocks of an entry are asked for in one call when they may follow each other, and
// the room they arrive in.
constexpr std::size_t kConsecutiveRun = 256;
constexpr std::size_t kRunBytes = 32 * 1024;
using RunLinks = std::array<std::uint32_t, kConsecutiveRun>;

// Reads the blocks at `at`, `at + block_size`, ... in one call, as many as `out` needs and the
// run's room holds: each block's link word into `links` and its data into `out` in turn.
// Entries are nearly always stored in consecutive blocks, so this spares a call per block; the
// blocks arrive as one span and are parted here, which costs the kernel far less than a
// separate piece per link and per data part. Returns how many blocks arrived whole; only the
// links tell which of them belong to the chain.
std::size_t read_consecutive_blocks(int fd, std::uint64_t at, std::uint32_t block_size,
                                    std::span<std::uint8_t> out, RunLinks& links) {
  const std::uint32_t room = block_size - 4u;
  const std::size_t most = std::min(kConsecutiveRun, kRunBytes / block_size);
  std::size_t blocks = 0;
  std::size_t length = 0;
  for (std::size_t done = 0; blocks < most && done < out.size(); ++blocks) {
    const std::size_t take = std::min<std::size_t>(room, out.size() - done);
    length = blocks * block_size + sizeof(std::uint32_t) + take;
    done += take;
  }
  if (blocks == 0) return 0;                // blocks larger than the run's room go one at a time
  std::array<std::uint8_t, kRunBytes> run;  // left unset: the read fills what is used
  ssize_t got = 0;
  do {
    got = ::pread(fd, run.data(), length, static_cast<off_t>(at));
  } while (got < 0 && errno == EINTR);
  if (got <= 0) return 0;  // the block-by-block walk meets and reports whatever went wrong
  const auto arrived = static_cast<std::size_t>(got);
  std::size_t whole = 0;
  for (std::size_t done = 0; whole < blocks; ++whole) {
    const std::size_t start = whole * block_size;
    const std::size_t take = std::min<std::size_t>(room, out.size() - done);
    if (arrived < start + sizeof(std::uint32_t) + take) break;
    std::memcpy(&links[whole], run.data() + start, sizeof(std::uint32_t));
    std::memcpy(out.data() + done, run.data() + start + sizeof(std::uint32_t), take);
    done += take;
  }
  return whole;
}

DatResult<std::vector<std::uint8_t>> zeroed_buffer(std::uint32_t size) {
  try {
    return std::vector<std::uint8_t>(size);
  } catch (const std::bad_alloc&) {
    return std::unexpected(
        IoError::other(fmt::format("cannot reserve {} bytes for the entry's data", size)));
  }
}

}  // namespace

ReadResult<DatHeader> DatHeader::read(ByteCursor& cursor) {
  return cursor.record<DatHeader>("DatHeader", [](RecordReader& r) {
    return DatHeader{
        .magic = r.field("magic", &ByteCursor::read_u32),
        .block_size = r.field("block_size", &ByteCursor::read_u32),
        .file_size = r.field("file_size", &ByteCursor::read_u32),
        .dataset = r.field("dataset", &ByteCursor::read_u32),
        .subset = r.field("subset", &ByteCursor::read_u32),
        .free_head = r.field("free_head", &ByteCursor::read_u32),
        .free_tail = r.field("free_tail", &ByteCursor::read_u32),
        .free_count = r.field("free_count", &ByteCursor::read_u32),
        .root_offset = r.field("root_offset", &ByteCursor::read_u32),
        .new_lru = r.field("new_lru", &ByteCursor::read_u32),
        .old_lru = r.field("old_lru", &ByteCursor::read_u32),
        .use_lru = r.field("use_lru", &ByteCursor::read_u32),
        .master_map_id = r.field("master_map_id", &ByteCursor::read_u32),
        .engine_version = r.field("engine_version", &ByteCursor::read_u32),
        .game_version = r.field("game_version", &ByteCursor::read_u32),
        .version_string = r.field("version_string", &ByteCursor::read_array<16>),
        .version_minor = r.field("version_minor", &ByteCursor::read_u32),
    };
  });
}

ReadResult<DatFileEntry> DatFileEntry::read(ByteCursor& cursor) {
  return cursor.record<DatFileEntry>("DatFileEntry", [](RecordReader& r) {
    return DatFileEntry{
        .bit_flags = r.field("bit_flags", &ByteCursor::read_u32),
        .id = r.field("id", &ByteCursor::read_u32),
        .offset = r.field("offset", &ByteCursor::read_u32),
        .size = r.field("size", &ByteCursor::read_u32),
        .timestamp = r.field("timestamp", &ByteCursor::read_u32),
        .version = r.field("version", &ByteCursor::read_u32),
    };
  });
}

DatEntryMap::const_iterator DatEntryMap::find(std::uint32_t id) const {
  if (index_.empty()) return end();
  for (std::size_t slot = slot_of(id);; slot = (slot + 1) & (index_.size() - 1)) {
    const Slot& held = index_[slot];
    if (held.position == 0) return end();
    if (held.id == id) return begin() + (held.position - 1);
  }
}

const DatFileEntry& DatEntryMap::at(std::uint32_t id) const {
  const auto found = find(id);
  if (found == end()) throw std::out_of_range(fmt::format("no entry {:08X}", id));
  return found->second;
}

void DatEntryMap::insert_or_assign(std::uint32_t id, const DatFileEntry& entry) {
  // Keep the index at most half full so that probe runs stay short.
  if ((entries_.size() + 1) * 2 > index_.size()) {
    rebuild_index(std::max<std::size_t>(index_.size() * 2, 64));
  }
  std::size_t slot = slot_of(id);
  for (; index_[slot].position != 0; slot = (slot + 1) & (index_.size() - 1)) {
    if (index_[slot].id == id) {
      entries_[index_[slot].position - 1].second = entry;
      return;
    }
  }
  entries_.emplace_back(id, entry);
  index_[slot] = Slot{id, static_cast<std::uint32_t>(entries_.size())};
}

std::pair<DatEntryMap::const_iterator, bool> DatEntryMap::emplace(std::uint32_t id,
                                                                  const DatFileEntry& entry) {
  if (const auto held = find(id); held != end()) return {held, false};
  insert_or_assign(id, entry);
  return {end() - 1, true};
}

void DatEntryMap::insert_or_assign_all(std::span<const DatFileEntry> entries) {
  if ((entries_.size() + entries.size()) * 2 > index_.size()) {
    reserve(std::max(entries_.size() * 2, entries_.size() + entries.size()));
  }
  // The slots of a node's entries are scattered over the index: ask for all of them at once
  // so that their cache misses overlap.
  for (const DatFileEntry& entry : entries)
    __builtin_prefetch(&index_[slot_of(entry.id)]);
  for (const DatFileEntry& entry : entries)
    insert_or_assign(entry.id, entry);
}

void DatEntryMap::reserve(std::size_t count) {
  entries_.reserve(count);
  std::size_t slots = 64;
  while (slots < count * 2)
    slots *= 2;
  if (slots > index_.size()) rebuild_index(slots);
}

// Fibonacci hashing: the top bits of the product spread clustered identifiers evenly.
std::size_t DatEntryMap::slot_of(std::uint32_t id) const {
  return static_cast<std::size_t>((std::uint64_t{id} * 0x9E3779B97F4A7C15ull) >> shift_);
}

void DatEntryMap::rebuild_index(std::size_t slots) {
  index_.assign(slots, Slot{});
  shift_ = 64 - static_cast<unsigned>(std::countr_zero(slots));
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    std::size_t slot = slot_of(entries_[i].first);
    while (index_[slot].position != 0) {
      slot = (slot + 1) & (slots - 1);
    }
    index_[slot] = Slot{entries_[i].first, static_cast<std::uint32_t>(i + 1)};
  }
}

namespace {

// A header that the system refuses to read (a directory given as the archive, say) fails in its
// first field, like a header that is not there.
DatError header_read_failure(const DatError& failure) {
  const auto* io = failure.get_if<DatError::Io>();
  if (io == nullptr) return failure;
  ReadError error = ReadError::io(io->error.to_string());
  error.add_frame("While parsing field 'magic' in DatHeader", std::source_location::current());
  return error;
}

}  // namespace

DatResult<DatDatabase> DatDatabase::open(const std::filesystem::path& path) {
  FdGuard fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    return std::unexpected(DatError::PathError{path, IoError::from_errno(errno)});
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(IoError::from_errno(errno));

  // The header is decoded from whatever part of it the file holds, so a short file fails at
  // the first field that is missing.
  std::array<std::uint8_t, DatHeader::kStoredSize> stored{};
  const auto filled = read_up_to(fd.get(), stored.data(), stored.size(), DatHeader::kFileOffset);
  if (!filled) return std::unexpected(header_read_failure(filled.error()));
  ByteCursor cursor(std::span<const std::uint8_t>(stored.data(), *filled));
  auto header = DatHeader::read(cursor);
  if (!header) return std::unexpected(std::move(header).error());

  DatDatabase database(*header, fd.release(), static_cast<std::uint64_t>(info.st_size));
  if (auto walked = database.read_directory(); !walked) {
    return std::unexpected(std::move(walked).error());
  }
  return database;
}

DatDatabase::DatDatabase(DatDatabase&& other) noexcept
    : header_(other.header_),
      entries_(std::move(other.entries_)),
      fd_(std::exchange(other.fd_, -1)),
      file_length_(other.file_length_) {}

DatDatabase& DatDatabase::operator=(DatDatabase&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    header_ = other.header_;
    entries_ = std::move(other.entries_);
    fd_ = std::exchange(other.fd_, -1);
    file_length_ = other.file_length_;
  }
  return *this;
}

DatDatabase::~DatDatabase() {
  if (fd_ >= 0) ::close(fd_);
}

// Depth-first and pre-order, children in branch order, on an explicit stack so that a deep
// tree cannot exhaust the call stack. A node met twice means the branches form a loop or share
// a subtree; either would make the walk endless or exponential, so it is corruption.
DatResult<void> DatDatabase::read_directory() {
  std::vector<std::uint32_t> pending;
  std::vector<std::uint32_t> children;
  std::unordered_set<std::uint32_t> visited;
  if (header_.root_offset != 0) pending.push_back(header_.root_offset);
  while (!pending.empty()) {
    const std::uint32_t offset = pending.back();
    pending.pop_back();
    if (!visited.insert(offset).second) {
      return std::unexpected(DatError::Corruption{
          fmt::format("directory node at offset 0x{:08X} is reached a second time", offset)});
    }
    children.clear();
    if (auto read = read_node(offset, children); !read) return read;
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
  return {};
}

DatResult<void> DatDatabase::read_node(std::uint32_t offset, std::vector<std::uint32_t>& children) {
  // A node's blocks usually lie one after another: one read ahead brings all of them in.
  std::array<std::uint8_t, kNodeReadAhead> ahead;
  const std::size_t wanted = read_ahead_for_node();
  const auto got = read_up_to(fd_, ahead.data(), wanted, offset);
  if (!got) return std::unexpected(std::move(got).error());
  std::array<std::uint8_t, kNodeSize> stored;
  if (auto read = read_chain(offset, stored, std::span(ahead).first(*got)); !read) return read;

  std::array<std::uint32_t, kBranchCount> branches;
  std::memcpy(branches.data(), stored.data(), sizeof(branches));
  std::uint32_t count = 0;
  std::memcpy(&count, stored.data() + kBranchCount * 4, sizeof(count));

  const std::uint32_t fitting = std::min<std::uint32_t>(count, kMaxNodeEntries);
  for (std::uint32_t i = 0; i < fitting; ++i) {
    std::array<std::uint32_t, 6> f;
    std::memcpy(f.data(), stored.data() + kEntriesStart + i * DatFileEntry::kStoredSize, sizeof(f));
    entries_.insert_or_assign(f[1], DatFileEntry{.bit_flags = f[0],
                                                 .id = f[1],
                                                 .offset = f[2],
                                                 .size = f[3],
                                                 .timestamp = f[4],
                                                 .version = f[5]});
  }
  if (count > fitting) {
    // The next record would start at the node's end: let the record reader say where it failed.
    ByteCursor cursor(stored);
    cursor.seek(kNodeSize);
    auto entry = DatFileEntry::read(cursor);
    if (!entry) return std::unexpected(std::move(entry).error());
  }

  if (branches[0] == 0) return {};  // a leaf: the other branch slots mean nothing
  const std::size_t last = std::min<std::size_t>(count, kBranchCount - 1);
  for (std::size_t j = 0; j <= last; ++j) {
    if (branches[j] != 0) children.push_back(branches[j]);
  }
  return {};
}

// Bytes of a node's chain when its blocks are contiguous: the data plus one link per block.
std::size_t DatDatabase::read_ahead_for_node() const {
  const std::uint64_t room = header_.block_size - 4u;
  if (room == 0) return 4 + kNodeSize;
  const std::uint64_t blocks = (kNodeSize + room - 1) / room;
  return static_cast<std::size_t>(std::min<std::uint64_t>(kNodeReadAhead, kNodeSize + 4 * blocks));
}

DatResult<std::vector<std::uint8_t>> DatDatabase::get_file(std::uint32_t id) const {
  const auto found = entries_.find(id);
  if (found == entries_.end()) return std::unexpected(DatError::NotFound{id});
  const DatFileEntry& entry = found->second;
  auto stored = read_file_data(entry.offset, entry.size);
  if (!stored || !entry.is_compressed()) return stored;
  return decompress_lrs(*stored);
}

DatResult<std::vector<std::uint8_t>> DatDatabase::read_file_data(std::uint32_t offset,
                                                                 std::uint32_t size) const {
  if (size == 0) return std::vector<std::uint8_t>{};
  // Distinct blocks cannot hold more data than the file; more can only come from a chain that
  // revisits blocks, and reading such a size from an honest chain ends at the end of the file.
  if (size > file_length_) return std::unexpected(IoError::unexpected_eof());
  auto buffer = zeroed_buffer(size);
  if (!buffer) return std::unexpected(std::move(buffer).error());
  if (auto read = read_chain(offset, *buffer, {}); !read)
    return std::unexpected(std::move(read).error());
  return buffer;
}

// Each block is a 4-byte link to the next block followed by `block_size - 4` data bytes (in
// 32-bit arithmetic, so block sizes below 4 give one huge block). The link word and the block's
// data arrive in one call. A last block (link 0) delivers everything still missing, even past
// the block's end; once the size is met, the link is not followed.
DatResult<void> DatDatabase::read_chain(std::uint32_t offset, std::span<std::uint8_t> out,
                                        std::span<const std::uint8_t> window) const {
  const std::uint32_t room = header_.block_size - 4u;
  const auto size = static_cast<std::uint32_t>(out.size());
  std::uint32_t written = 0;
  std::uint64_t current = offset;
  // Copies file bytes from the read-ahead window when they all lie in it, else reads them.
  const auto fetch = [&](std::span<iovec> parts, std::uint64_t at) -> DatResult<void> {
    std::size_t length = 0;
    for (const iovec& part : parts)
      length += part.iov_len;
    if (at >= offset && at - offset + length <= window.size()) {
      const std::uint8_t* from = window.data() + (at - offset);
      for (const iovec& part : parts) {
        if (part.iov_len > 0) std::memcpy(part.iov_base, from, part.iov_len);
        from += part.iov_len;
      }
      return {};
    }
    return read_exact_at(fd_, parts, at);
  };
  // Blocks that carry no data can only repeat; they are remembered to catch an endless chain.
  std::unordered_set<std::uint64_t> empty_blocks_seen;
  while (true) {
    const std::uint32_t remaining = size - written;
    const std::uint32_t take = std::min(remaining, room);
    if (window.empty() && room > 0 && remaining > room) {
      // Several blocks to go: fetch the next ones as if they followed each other, then walk
      // their links, which decide what of it belongs to the chain.
      RunLinks links;
      const std::size_t whole =
          read_consecutive_blocks(fd_, current, header_.block_size, out.subspan(written), links);
      for (std::size_t i = 0; i < whole; ++i) {
        const std::uint32_t block_take = std::min(size - written, room);
        const std::uint32_t link = links[i];
        if (link == 0) {
          const std::uint32_t rest = size - written - block_take;
          if (rest == 0) return {};
          std::array<iovec, 1> tail{iovec{out.data() + written + block_take, rest}};
          return fetch(tail, current + 4 + block_take);
        }
        written += block_take;
        if (written == size) return {};
        const bool next_was_read = link == current + header_.block_size;
        current = link;
        if (!next_was_read) break;
      }
      if (whole > 0) continue;
    }
    std::uint32_t link = 0;
    std::array<iovec, 2> parts{iovec{&link, sizeof(link)}, iovec{out.data() + written, take}};
    if (auto read = fetch(parts, current); !read) return read;
    if (link == 0) {
      const std::uint32_t rest = remaining - take;
      if (rest == 0) return {};
      std::array<iovec, 1> tail{iovec{out.data() + written + take, rest}};
      return fetch(tail, current + 4 + take);
    }
    written += take;
    if (written == size) return {};
    if (take == 0 && !empty_blocks_seen.insert(current).second) {
      return std::unexpected(DatError::Corruption{fmt::format(
          "block chain at offset 0x{:08X} loops through empty blocks without end", offset)});
    }
    current = link;
  }
}

}  // namespace vellmar::dat
