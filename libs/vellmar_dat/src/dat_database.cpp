#include "vellmar/dat/dat_database.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <new>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <unordered_set>
#include <utility>

#include "archive_file.hpp"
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
    if (fd_ >= 0) detail::close_file(fd_);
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
    const std::ptrdiff_t got = detail::read_parts_at(fd, parts.data(), parts.size(), offset);
    if (got < 0) return std::unexpected(IoError::from_errno(errno));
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
    const std::ptrdiff_t got =
        detail::read_at(fd, buffer + filled, length - filled, offset + filled);
    if (got < 0) return std::unexpected(IoError::from_errno(errno));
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
// links tell which of them belong to the chain. Blocks of 4 bytes or fewer (whose room is
// nothing, or wraps to nearly 4 GiB) and blocks larger than the run's room are never fetched
// this way: 0 is returned and the caller goes block by block.
std::size_t read_consecutive_blocks(int fd, std::uint64_t at, std::uint32_t block_size,
                                    std::span<std::uint8_t> out, RunLinks& links) {
  if (block_size <= sizeof(std::uint32_t) || block_size > kRunBytes) return 0;
  const std::uint32_t room = block_size - 4u;
  const std::size_t most = std::min(kConsecutiveRun, kRunBytes / block_size);
  std::size_t blocks = 0;
  std::size_t length = 0;
  for (std::size_t done = 0; blocks < most && done < out.size(); ++blocks) {
    const std::size_t take = std::min<std::size_t>(room, out.size() - done);
    length = blocks * block_size + sizeof(std::uint32_t) + take;
    done += take;
  }
  if (blocks == 0) return 0;
  std::array<std::uint8_t, kRunBytes> run;  // left unset: the read fills what is used
  const std::ptrdiff_t got = detail::read_at(fd, run.data(), length, at);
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

// Whether a chain that follows `next_of` from `first` comes back, within its first `blocks`
// blocks, to one it has met before: Brent's method finds the length of the loop that the links
// run into, and then where it starts, from two remembered blocks and no list of them. The blocks
// of an honest chain are all different; the chain ends where `next_of` gives nothing (a last
// block, or a link past the end of the file), and a loop that only starts after the first
// `blocks` blocks is of no concern. Each block's link is read a few times over at most.
template <class NextOf>
bool comes_back_within(std::uint64_t first, std::uint64_t blocks, NextOf next_of) {
  // The walk of the faster block meets the loop's length within three times `blocks` steps
  // whenever the loop starts and closes within `blocks`.
  const std::uint64_t most_steps = 4 * blocks + 4;
  std::uint64_t power = 1;
  std::uint64_t length = 1;
  std::uint64_t slow = first;
  std::optional<std::uint64_t> fast = next_of(first);
  for (std::uint64_t steps = 1; fast != slow; ++steps) {
    if (!fast || steps == most_steps) return false;
    if (power == length) {
      slow = *fast;
      power *= 2;
      length = 0;
    }
    fast = next_of(*fast);
    ++length;
  }
  // The first block of the loop: the one where a walk from the start meets another that runs
  // `length` blocks ahead. The loop closes at its start plus its length.
  std::uint64_t behind = first;
  std::uint64_t ahead = first;
  for (std::uint64_t i = 0; i < length; ++i)
    ahead = next_of(ahead).value_or(0);
  std::uint64_t start = 0;
  while (behind != ahead) {
    if (start + length >= blocks) return false;
    behind = next_of(behind).value_or(0);
    ahead = next_of(ahead).value_or(0);
    ++start;
  }
  return start + length < blocks;
}

// How many blocks a chain that never ends early takes to deliver `size` bytes, `room` a block.
std::uint64_t blocks_for(std::uint32_t size, std::uint32_t room) {
  return (std::uint64_t{size} + room - 1) / room;
}

// The buffer for `size` bytes of an entry, left unset (the chain walk writes every byte). Out
// of memory is an error value, as everywhere in the library.
DatResult<ByteBuffer> entry_buffer(std::uint32_t size) {
  try {
    ByteBuffer buffer;
    buffer.resize(size);
    return buffer;
  } catch (const std::bad_alloc&) {
    return std::unexpected(
        IoError::other(fmt::format("cannot reserve {} bytes for the entry's data", size)));
  }
}

// The link word of the block at `block` in the mapped file; nothing past the end of the file.
std::optional<std::uint64_t> mapped_link(const detail::MappedChain& chain, std::uint64_t block) {
  if (block + 4 > chain.length) return std::nullopt;
  std::uint32_t link = 0;
  std::memcpy(&link, chain.file + block, sizeof(link));
  if (link == 0) return std::nullopt;
  return link;
}

}  // namespace

namespace detail {

// The chain walk of the positioned reads, over the file in memory: the same blocks, the same
// bounds, the same outcomes. A block of room 0 (block size 4) carries no data, so a chain of
// them can only end or repeat; a repeat is caught by Brent's method, one remembered block
// instead of a set of them, which keeps this function free of anything with a destructor.
// The first repeat is found a little later than with a set, but only repeated blocks, all
// read before, lie between: the outcome is the same. A chain of blocks that carry data can
// only come back to one of them through a link that does not lead further into the file: at
// the first such link, the chain ahead is looked over once (comes_back_within, reading links
// only), and the chains that only go forward pay a comparison per block.
[[gnu::noinline]] MappedWalk walk_mapped_chain(const MappedChain& chain) {
  const std::uint32_t room = chain.block_size - 4u;
  std::uint32_t written = 0;
  std::uint64_t current = chain.offset;
  std::uint64_t mark = UINT64_MAX;  // no block yet
  std::uint64_t steps = 0;
  std::uint64_t lap = 1;
  bool looked_back = false;
  while (true) {
    const std::uint32_t remaining = chain.size - written;
    const std::uint32_t take = std::min(remaining, room);
    if (current + 4 + take > chain.length) return MappedWalk::EndOfFile;
    std::uint32_t link = 0;
    std::memcpy(&link, chain.file + current, sizeof(link));
    if (link == 0) {  // the last block delivers everything still missing, even past its end
      if (current + 4 + remaining > chain.length) return MappedWalk::EndOfFile;
      std::memcpy(chain.out + written, chain.file + current + 4, remaining);
      return MappedWalk::Complete;
    }
    std::memcpy(chain.out + written, chain.file + current + 4, take);
    written += take;
    if (written == chain.size) return MappedWalk::Complete;
    if (take == 0) {
      if (current == mark) return MappedWalk::EmptyLoop;
      if (++steps == lap) {
        mark = current;
        steps = 0;
        lap *= 2;
      }
    } else if (link <= current && !looked_back) {
      looked_back = true;
      const auto link_of = [&chain](std::uint64_t block) { return mapped_link(chain, block); };
      if (comes_back_within(chain.offset, blocks_for(chain.size, room), link_of))
        return MappedWalk::Loop;
    }
    current = link;
  }
}

}  // namespace detail

namespace {

DatError empty_loop(std::uint32_t offset) {
  return DatError::Corruption{
      fmt::format("block chain at offset 0x{:08X} loops through empty blocks without end", offset)};
}

// A chain that delivers data from a block it has delivered before: following it to its size
// would read the same blocks over and over, as far as the file's length allows.
DatError chain_loops(std::uint32_t offset) {
  return DatError::Corruption{fmt::format(
      "block chain loops: the chain at offset 0x{:08X} comes back to a block it has read before",
      offset)};
}

// What a path that is not a regular file is, for the report; nothing for a regular file or a
// directory (whose reading fails as it always has).
std::optional<DatError> refuse_special_file(const std::filesystem::path& path,
                                            detail::FileKind found) {
  using detail::FileKind;
  if (found == FileKind::Regular || found == FileKind::Directory) return std::nullopt;
  const char* kind = found == FileKind::Fifo              ? "a FIFO (named pipe)"
                     : found == FileKind::Socket          ? "a socket"
                     : found == FileKind::CharacterDevice ? "a character device"
                     : found == FileKind::BlockDevice     ? "a block device"
                                                          : "something other than a file";
  return DatError::PathError{
      path, IoError::other(fmt::format("the path names {}, not a regular file", kind))};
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

namespace {

bool id_below(const DatEntryMap::value_type& held, std::uint32_t id) {
  return held.first < id;
}

}  // namespace

DatEntryMap::const_iterator DatEntryMap::lower_bound(std::uint32_t id) const {
  // The stretch that starts at the last sample not above `id` holds it if anything does; when
  // the search runs off that stretch, the next one starts above `id`.
  const auto sample = std::upper_bound(samples_.begin(), samples_.end(), id);
  if (sample == samples_.begin()) return begin();
  const std::size_t first = static_cast<std::size_t>(sample - samples_.begin() - 1) * kSampleStride;
  const std::size_t last = std::min(first + kSampleStride, entries_.size());
  return std::lower_bound(begin() + static_cast<std::ptrdiff_t>(first),
                          begin() + static_cast<std::ptrdiff_t>(last), id, id_below);
}

DatEntryMap::const_iterator DatEntryMap::find(std::uint32_t id) const {
  const auto found = lower_bound(id);
  return found != end() && found->first == id ? found : end();
}

const DatFileEntry& DatEntryMap::at(std::uint32_t id) const {
  const auto found = find(id);
  if (found == end()) throw std::out_of_range(fmt::format("no entry {:08X}", id));
  return found->second;
}

void DatEntryMap::insert_or_assign(std::uint32_t id, const DatFileEntry& entry) {
  if (entries_.empty() || entries_.back().first < id) {
    push_back_in_order(id, entry);
    return;
  }
  const auto place = lower_bound(id);
  if (place->first == id) {
    entries_[static_cast<std::size_t>(place - begin())].second = entry;
    return;
  }
  entries_.insert(place, value_type{id, entry});
  resample();
}

std::pair<DatEntryMap::const_iterator, bool> DatEntryMap::emplace(std::uint32_t id,
                                                                  const DatFileEntry& entry) {
  if (const auto held = find(id); held != end()) return {held, false};
  insert_or_assign(id, entry);
  return {find(id), true};
}

void DatEntryMap::insert_or_assign_all(std::span<const DatFileEntry> entries) {
  append_unordered(entries);
  restore_order();
}

void DatEntryMap::reserve(std::size_t count) {
  entries_.reserve(count);
  samples_.reserve(count / kSampleStride + 1);
}

void DatEntryMap::push_back_in_order(std::uint32_t id, const DatFileEntry& entry) {
  if (entries_.size() % kSampleStride == 0) samples_.push_back(id);
  entries_.emplace_back(id, entry);
}

void DatEntryMap::append_unordered(std::span<const DatFileEntry> entries) {
  for (const DatFileEntry& entry : entries) {
    if (in_order_ && !entries_.empty() && entry.id <= entries_.back().first) in_order_ = false;
    push_back_in_order(entry.id, entry);
  }
}

void DatEntryMap::restore_order() {
  if (in_order_) return;
  in_order_ = true;
  // A stable sort keeps the repeats of an identifier in the order they were met; the last of
  // each run replaces the first, and the others leave the array.
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const value_type& a, const value_type& b) { return a.first < b.first; });
  std::size_t kept = 0;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (kept != 0 && entries_[kept - 1].first == entries_[i].first) {
      entries_[kept - 1] = entries_[i];
    } else {
      entries_[kept++] = entries_[i];
    }
  }
  entries_.resize(kept);
  resample();
}

void DatEntryMap::resample() {
  samples_.clear();
  for (std::size_t i = 0; i < entries_.size(); i += kSampleStride)
    samples_.push_back(entries_[i].first);
}

namespace {

// The directory nodes met so far: open addressing over their offsets (0 is never one), half
// full at most. A node set of the standard library costs an allocation per node.
class NodeOffsets {
 public:
  // False when `offset` was met before.
  bool insert(std::uint32_t offset) {
    if ((count_ + 1) * 2 > slots_.size()) grow();
    for (std::size_t slot = slot_of(offset);; slot = (slot + 1) & (slots_.size() - 1)) {
      if (slots_[slot] == offset) return false;
      if (slots_[slot] == 0) {
        slots_[slot] = offset;
        ++count_;
        return true;
      }
    }
  }

 private:
  std::size_t slot_of(std::uint32_t offset) const {
    return static_cast<std::size_t>((std::uint64_t{offset} * 0x9E3779B97F4A7C15ull) >> shift_);
  }
  void grow() {
    std::vector<std::uint32_t> old = std::exchange(slots_, {});
    slots_.assign(std::max<std::size_t>(old.size() * 2, 1024), 0);
    shift_ = 64 - static_cast<unsigned>(std::countr_zero(slots_.size()));
    for (const std::uint32_t offset : old) {
      if (offset == 0) continue;
      std::size_t slot = slot_of(offset);
      while (slots_[slot] != 0)
        slot = (slot + 1) & (slots_.size() - 1);
      slots_[slot] = offset;
    }
  }

  std::vector<std::uint32_t> slots_;
  std::size_t count_ = 0;
  unsigned shift_ = 64;
};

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
  return open(path, OpenOptions{});
}

DatResult<DatDatabase> DatDatabase::open(const std::filesystem::path& path, OpenOptions options) {
  // A FIFO would block the opening until a writer came, and opening a device can do things of
  // its own: what the path names is looked at before it is opened. The descriptor is looked at
  // again once open, since the path may name something else by then; a FIFO that slips in
  // between does not hold up the opening.
  if (const auto kind = detail::kind_at_path(path)) {
    if (auto refused = refuse_special_file(path, *kind)) return std::unexpected(*refused);
  }
  FdGuard fd(detail::open_for_reading(path));
  if (fd.get() < 0) {
    return std::unexpected(DatError::PathError{path, IoError::from_errno(errno)});
  }
  const auto info = detail::status_of(fd.get());
  if (!info) return std::unexpected(IoError::from_errno(errno));
  if (auto refused = refuse_special_file(path, info->kind)) return std::unexpected(*refused);

  // The header is decoded from whatever part of it the file holds, so a short file fails at
  // the first field that is missing.
  std::array<std::uint8_t, DatHeader::kStoredSize> stored{};
  const auto filled = read_up_to(fd.get(), stored.data(), stored.size(), DatHeader::kFileOffset);
  if (!filled) return std::unexpected(header_read_failure(filled.error()));
  ByteCursor cursor(std::span<const std::uint8_t>(stored.data(), *filled));
  auto header = DatHeader::read(cursor);
  if (!header) return std::unexpected(std::move(header).error());

  const std::uint64_t length = info->length;
  DatDatabase database(*header, fd.release(), length);
  if (options.read_method == ReadMethod::MemoryMap) {
    database.map_ = detail::map_whole_file(database.fd_, length);
  }
  try {
    if (auto walked = database.read_directory(); !walked) {
      return std::unexpected(std::move(walked).error());
    }
  } catch (const std::bad_alloc&) {
    return std::unexpected(IoError::other(fmt::format(
        "cannot reserve memory for the directory ({} entries read)", database.entries_.size())));
  }
  return database;
}

DatDatabase::DatDatabase(DatDatabase&& other) noexcept
    : header_(other.header_),
      entries_(std::move(other.entries_)),
      fd_(std::exchange(other.fd_, -1)),
      file_length_(other.file_length_),
      map_(std::exchange(other.map_, nullptr)) {}

DatDatabase& DatDatabase::operator=(DatDatabase&& other) noexcept {
  if (this != &other) {
    release();
    header_ = other.header_;
    entries_ = std::move(other.entries_);
    fd_ = std::exchange(other.fd_, -1);
    file_length_ = other.file_length_;
    map_ = std::exchange(other.map_, nullptr);
  }
  return *this;
}

DatDatabase::~DatDatabase() {
  release();
}

void DatDatabase::release() {
  if (map_ != nullptr) {
    detail::unmap_whole_file(map_, file_length_);
    map_ = nullptr;
  }
  if (fd_ >= 0) detail::close_file(std::exchange(fd_, -1));
}

// Depth-first and pre-order, children in branch order, on an explicit stack so that a deep
// tree cannot exhaust the call stack. A node met twice means the branches form a loop or share
// a subtree; either would make the walk endless or exponential, so it is corruption.
DatResult<void> DatDatabase::read_directory() {
  std::vector<std::uint32_t> pending;
  std::vector<std::uint32_t> children;
  NodeOffsets visited;
  if (header_.root_offset != 0) pending.push_back(header_.root_offset);
  while (!pending.empty()) {
    const std::uint32_t offset = pending.back();
    pending.pop_back();
    if (!visited.insert(offset)) {
      return std::unexpected(DatError::Corruption{
          fmt::format("directory node at offset 0x{:08X} is reached a second time", offset)});
    }
    children.clear();
    if (auto read = read_node(offset, children); !read) return read;
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
  // The entries went in as they were met; only a directory met out of order is sorted.
  entries_.restore_order();
  return {};
}

DatResult<void> DatDatabase::read_node(std::uint32_t offset, std::vector<std::uint32_t>& children) {
  std::array<std::uint8_t, kNodeSize> stored;
  if (map_ != nullptr) {
    if (auto read = read_chain(offset, stored); !read) return read;
  } else {
    // A node's blocks usually lie one after another: one read ahead brings all of them in.
    std::array<std::uint8_t, kNodeReadAhead> ahead;
    const std::size_t wanted = read_ahead_for_node();
    const auto got = read_up_to(fd_, ahead.data(), wanted, offset);
    if (!got) return std::unexpected(std::move(got).error());
    if (auto read = read_chain_positioned(offset, stored, std::span(ahead).first(*got)); !read)
      return read;
  }

  std::array<std::uint32_t, kBranchCount> branches;
  std::memcpy(branches.data(), stored.data(), sizeof(branches));
  std::uint32_t count = 0;
  std::memcpy(&count, stored.data() + kBranchCount * 4, sizeof(count));

  // An entry is stored as its six fields in order, which is its layout in memory.
  static_assert(sizeof(DatFileEntry) == DatFileEntry::kStoredSize &&
                std::is_trivially_copyable_v<DatFileEntry>);
  const std::uint32_t fitting = std::min<std::uint32_t>(count, kMaxNodeEntries);
  std::array<DatFileEntry, kMaxNodeEntries> met;
  std::memcpy(met.data(), stored.data() + kEntriesStart, fitting * DatFileEntry::kStoredSize);
  entries_.append_unordered(std::span(met).first(fitting));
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

DatResult<DatDatabase::Bytes> DatDatabase::get_file(std::uint32_t id) const {
  const auto found = entries_.find(id);
  if (found == entries_.end()) return std::unexpected(DatError::NotFound{id});
  const DatFileEntry& entry = found->second;
  auto stored = read_file_data(entry.offset, entry.size);
  if (!stored || !entry.is_compressed()) return stored;
  return decompress_lrs(*stored);
}

// A chain that comes back to a block it has already read is corruption ("block chain loops"),
// even where its size would be met by reading the same blocks again.
DatResult<DatDatabase::Bytes> DatDatabase::read_file_data(std::uint32_t offset,
                                                          std::uint32_t size) const {
  if (size == 0) return Bytes{};
  // Distinct blocks cannot hold more data than the file; more can only come from a chain that
  // revisits blocks, and reading such a size from an honest chain ends at the end of the file.
  if (size > file_length_) return std::unexpected(IoError::unexpected_eof());
  // The first block's link word and data lie in the file whatever the chain does next: a chain
  // whose first block does not fit fails as its first read would, before any buffer is had.
  const std::uint32_t room = header_.block_size - 4u;
  if (std::uint64_t{offset} + 4 + std::min(size, room) > file_length_) {
    return std::unexpected(IoError::unexpected_eof());
  }
  auto buffer = entry_buffer(size);
  if (!buffer) return std::unexpected(std::move(buffer).error());
  try {
    if (auto read = read_chain(offset, *buffer); !read) {
      return std::unexpected(std::move(read).error());
    }
  } catch (const std::bad_alloc&) {  // the positioned walk's set of empty blocks
    return std::unexpected(IoError::other("cannot reserve memory to follow the block chain"));
  }
  return buffer;
}

DatResult<void> DatDatabase::read_chain(std::uint32_t offset, std::span<std::uint8_t> out) const {
  if (map_ == nullptr) return read_chain_positioned(offset, out, {});
  const detail::MappedChain chain{.file = map_,
                                  .length = file_length_,
                                  .fd = fd_,
                                  .block_size = header_.block_size,
                                  .offset = offset,
                                  .out = out.data(),
                                  .size = static_cast<std::uint32_t>(out.size())};
  switch (detail::guarded_walk(chain)) {
    case detail::MappedWalk::Complete:
      return {};
    case detail::MappedWalk::EmptyLoop:
      return std::unexpected(empty_loop(offset));
    case detail::MappedWalk::Loop:
      return std::unexpected(chain_loops(offset));
    case detail::MappedWalk::EndOfFile:
    case detail::MappedWalk::Fault:  // the file is shorter now than when it was opened
      break;
  }
  return std::unexpected(IoError::unexpected_eof());
}

// Each block is a 4-byte link to the next block followed by `block_size - 4` data bytes (in
// 32-bit arithmetic, so block sizes below 4 give one huge block). The link word and the block's
// data arrive in one call. A last block (link 0) delivers everything still missing, even past
// the block's end; once the size is met, the link is not followed.
DatResult<void> DatDatabase::read_chain_positioned(std::uint32_t offset,
                                                   std::span<std::uint8_t> out,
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
  // Blocks that carry data are looked over once, at the first link that does not lead further
  // into the file, as the mapped walk does. A link that cannot be read ends the look: the walk
  // itself meets the failure if the chain gets there.
  const auto link_at = [&](std::uint64_t block) -> std::optional<std::uint64_t> {
    if (block + 4 > file_length_) return std::nullopt;
    std::uint32_t link = 0;
    std::array<iovec, 1> part{iovec{&link, sizeof(link)}};
    if (!fetch(part, block) || link == 0) return std::nullopt;
    return link;
  };
  bool looked_back = false;
  const auto comes_back = [&](std::uint64_t block, std::uint32_t link) {
    if (link > block || looked_back) return false;
    looked_back = true;
    return comes_back_within(offset, blocks_for(size, room), link_at);
  };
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
        if (comes_back(current, link)) return std::unexpected(chain_loops(offset));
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
      return std::unexpected(empty_loop(offset));
    }
    if (take > 0 && comes_back(current, link)) return std::unexpected(chain_loops(offset));
    current = link;
  }
}

}  // namespace vellmar::dat
