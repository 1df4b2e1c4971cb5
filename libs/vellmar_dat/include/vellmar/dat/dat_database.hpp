#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <utility>
#include <vector>

#include "vellmar/common/byte_cursor.hpp"
#include "vellmar/dat/error.hpp"
#include "vellmar/dat/utils.hpp"

namespace vellmar::dat {

// The archive header: 80 bytes at file offset 320, every field kept as read.
struct DatHeader {
  static constexpr std::uint64_t kFileOffset = 320;
  static constexpr std::size_t kStoredSize = 80;

  std::uint32_t magic = 0;
  std::uint32_t block_size = 0;
  std::uint32_t file_size = 0;
  std::uint32_t dataset = 0;
  std::uint32_t subset = 0;
  std::uint32_t free_head = 0;
  std::uint32_t free_tail = 0;
  std::uint32_t free_count = 0;
  std::uint32_t root_offset = 0;
  std::uint32_t new_lru = 0;
  std::uint32_t old_lru = 0;
  std::uint32_t use_lru = 0;
  std::uint32_t master_map_id = 0;
  std::uint32_t engine_version = 0;
  std::uint32_t game_version = 0;
  std::array<std::uint8_t, 16> version_string{};
  std::uint32_t version_minor = 0;

  static ReadResult<DatHeader> read(ByteCursor& cursor);
  bool operator==(const DatHeader&) const = default;
};

// One directory entry, 24 bytes as stored.
struct DatFileEntry {
  static constexpr std::size_t kStoredSize = 24;
  static constexpr std::uint32_t kCompressedFlag = 0x1;

  std::uint32_t bit_flags = 0;
  std::uint32_t id = 0;
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
  std::uint32_t timestamp = 0;
  std::uint32_t version = 0;

  bool is_compressed() const { return (bit_flags & kCompressedFlag) != 0; }
  static ReadResult<DatFileEntry> read(ByteCursor& cursor);
  bool operator==(const DatFileEntry&) const = default;
};

// The directory: file identifier to entry, filled once at opening. The entries sit in one array
// in ascending identifier order, so iterating yields them sorted, as pairs of identifier
// (`first`) and entry (`second`). A lookup searches a small sample of the identifiers (every
// kSampleStride-th, which stays in cache) and then one short stretch of the array.
class DatEntryMap {
 public:
  using key_type = std::uint32_t;
  using mapped_type = DatFileEntry;
  using value_type = std::pair<std::uint32_t, DatFileEntry>;
  using const_iterator = std::vector<value_type>::const_iterator;
  using iterator = const_iterator;

  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

  const_iterator find(std::uint32_t id) const;
  bool contains(std::uint32_t id) const { return find(id) != end(); }
  std::size_t count(std::uint32_t id) const { return contains(id) ? 1 : 0; }
  // Like the standard maps: the first entry whose identifier is not below `id`, so that a range
  // of identifiers is read without probing each one.
  const_iterator lower_bound(std::uint32_t id) const;
  // Like the standard maps: throws std::out_of_range for an absent identifier.
  const DatFileEntry& at(std::uint32_t id) const;

  // Adds the entry, or replaces the one already held under `id`.
  void insert_or_assign(std::uint32_t id, const DatFileEntry& entry);
  // Like the standard maps: adds the entry unless `id` is already held.
  std::pair<const_iterator, bool> emplace(std::uint32_t id, const DatFileEntry& entry);
  // Adds entries in order, as insert_or_assign one by one would.
  void insert_or_assign_all(std::span<const DatFileEntry> entries);
  void reserve(std::size_t count);

 private:
  friend class DatDatabase;
  static constexpr std::size_t kSampleStride = 16;

  // Opening adds a whole directory: the entries are appended as they are met. A directory whose
  // walk meets its identifiers in ascending order is then complete; any other is sorted once at
  // the end (`restore_order`), where of a repeated identifier the entry met last is kept, as
  // insert_or_assign one by one would. No lookup may come in between.
  void append_unordered(std::span<const DatFileEntry> entries);
  void restore_order();

  void push_back_in_order(std::uint32_t id, const DatFileEntry& entry);
  void resample();

  std::vector<value_type> entries_;
  std::vector<std::uint32_t> samples_;  // the identifier at every kSampleStride-th position
  bool in_order_ = true;                // false once an append broke the ascending order
};

// An opened archive: its header, its whole directory and the open file. Read-only after
// opening, so several threads may share one.
//
// The file is read through a read-only memory map of all of it: the directory walk and every
// entry read copy their blocks straight out of the mapping, without a system call. Where the
// file cannot be mapped, positioned reads take its place with the same results. A file that
// another program shortens while it is open is no crash: a read that reaches a page past its
// present end fails as a positioned read would ("failed to fill whole buffer"); see
// `dat_database.cpp` for how (a SIGBUS handler, installed once and chaining to the handler that
// was there before) and for the bytes of the page that holds the new end.
class DatDatabase {
 public:
  using EntryMap = DatEntryMap;
  // An entry's bytes: a byte vector that is not zero-filled before the blocks arrive (see
  // ByteBuffer). It converts to std::span<const std::uint8_t> and compares equal to a
  // std::vector<std::uint8_t> of the same bytes.
  using Bytes = ByteBuffer;

  // How the file's bytes are read. Normal callers leave it alone; tests run the same tables
  // over both ways.
  enum class ReadMethod {
    MemoryMap,        // a map of the whole file; positioned reads where it cannot be mapped
    PositionedReads,  // positioned reads only
  };
  struct OpenOptions {
    ReadMethod read_method = ReadMethod::MemoryMap;
  };

  // Anything but a regular file (a FIFO, a socket, a device) is refused before a byte is read:
  // `PathError` whose cause says what the path is. A directory fails in the header's first
  // field, as reading it fails.
  static DatResult<DatDatabase> open(const std::filesystem::path& path);
  static DatResult<DatDatabase> open(const std::filesystem::path& path, OpenOptions options);

  DatDatabase(DatDatabase&& other) noexcept;
  DatDatabase& operator=(DatDatabase&& other) noexcept;
  DatDatabase(const DatDatabase&) = delete;
  DatDatabase& operator=(const DatDatabase&) = delete;
  ~DatDatabase();

  const DatHeader& header() const { return header_; }
  const EntryMap& entries() const { return entries_; }
  // Whether the bytes come from a memory map (else from positioned reads).
  bool is_memory_mapped() const { return map_ != nullptr; }

  // The entry's bytes, decompressed where its flags say so.
  DatResult<Bytes> get_file(std::uint32_t id) const;
  // Exactly `size` data bytes of the block chain that starts at `offset`.
  DatResult<Bytes> read_file_data(std::uint32_t offset, std::uint32_t size) const;

 private:
  DatDatabase(DatHeader header, int fd, std::uint64_t file_length)
      : header_(header), fd_(fd), file_length_(file_length) {}

  // Walks the directory tree from the header's root node into `entries_`.
  DatResult<void> read_directory();
  // Reads one node, adds its entries and returns the child offsets to visit, in branch order.
  DatResult<void> read_node(std::uint32_t offset, std::vector<std::uint32_t>& children);
  // Fills `out` from the block chain at `offset`, from the mapping or with positioned reads.
  DatResult<void> read_chain(std::uint32_t offset, std::span<std::uint8_t> out) const;
  // The positioned-read walk. `window` holds file bytes from `offset` on that were read ahead
  // (possibly none); blocks inside it are taken from there.
  DatResult<void> read_chain_positioned(std::uint32_t offset, std::span<std::uint8_t> out,
                                        std::span<const std::uint8_t> window) const;
  // How many bytes from a node's offset hold its whole chain when the blocks are contiguous.
  std::size_t read_ahead_for_node() const;
  static constexpr std::size_t kNodeReadAhead = 4096;
  void release();

  DatHeader header_;
  EntryMap entries_;
  int fd_ = -1;
  std::uint64_t file_length_ = 0;      // at opening; bounds what a chain can deliver
  const std::uint8_t* map_ = nullptr;  // the whole file (file_length_ bytes), when mapped
};

}  // namespace vellmar::dat
