#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "vellmar/dat/dat_database.hpp"
#include "vellmar/dat/error.hpp"

namespace vellmar::dat_write {

// One directory node as it will be stored: child offsets, the entry count and the entries.
struct DirectoryNode {
  static constexpr std::size_t kBranchCount = 62;
  static constexpr std::size_t kMaxEntries = 61;
  static constexpr std::size_t kStoredSize = 1716;

  std::array<std::uint32_t, kBranchCount> branches{};
  std::vector<dat::DatFileEntry> entries;     // at most 61 are stored; the rest do not fit
  std::optional<std::uint32_t> stored_count;  // a count to store instead of entries.size()

  std::array<std::uint8_t, kStoredSize> serialize() const;
};

// The raw layout of an archive file, for laying out blocks and nodes by hand (including shapes
// that no sound archive has). Everything is appended at the end of the image; the 400 bytes
// before the first append hold the header, written by `finish`.
class ArchiveImage {
 public:
  static constexpr std::uint32_t kDataStart = 400;

  explicit ArchiveImage(std::uint32_t block_size);

  // Written at `finish`; `block_size` starts as the layout's block size and `file_size` is
  // filled in. Setting a different `block_size` here makes the header disagree with the layout.
  dat::DatHeader& header() { return header_; }
  std::uint32_t block_size() const { return block_size_; }
  // The offset that the next append will return.
  std::uint64_t end() const { return bytes_.size(); }
  void reserve(std::size_t bytes) { bytes_.reserve(bytes); }

  // Stores `data` as one block chain and returns the offset of its first block. At most
  // `linked_blocks` blocks carry a link; the last block (link 0) holds whatever is left, past
  // the block size if need be. Block sizes up to 4 give a single block.
  std::uint32_t append_chain(std::span<const std::uint8_t> data,
                             std::uint32_t linked_blocks = UINT32_MAX);
  // Stores a node's 1716 bytes as a block chain.
  std::uint32_t append_node(const DirectoryNode& node);
  // Appends bytes as they are, outside any chain.
  std::uint32_t append_raw(std::span<const std::uint8_t> bytes);
  // Overwrites (or, past the end, appends) bytes at a file offset.
  void write_u32(std::uint64_t offset, std::uint32_t value);
  void write_bytes(std::uint64_t offset, std::span<const std::uint8_t> bytes);

  // The whole file: header at 320, `file_size` set to the image's length.
  std::vector<std::uint8_t> finish() &&;

 private:
  std::uint32_t block_size_;
  dat::DatHeader header_;
  std::vector<std::uint8_t> bytes_;
};

// How one entry is stored and described in the directory.
struct EntryOptions {
  bool compressed = false;  // store compress_lrs(bytes) and set bit 0 of bit_flags
  std::uint32_t flags = 0;  // further bits of bit_flags, stored as given
  std::uint32_t timestamp = 0;
  std::uint32_t version = 0;
};

// Builds a sound archive: every entry in its own block chain, and a directory tree of nodes
// with at most 61 entries each, laid out so that the reader's depth-first walk meets the
// identifiers in ascending order. Adding an identifier again replaces the earlier entry.
//
//   ArchiveBuilder b(1024);
//   b.add(0x01000001, bytes);
//   b.add(0x01000002, other, {.compressed = true});
//   auto image = b.build();  // or b.write(path)
class ArchiveBuilder {
 public:
  explicit ArchiveBuilder(std::uint32_t block_size = 1024);

  // Header fields to store; `block_size`, `root_offset` and `file_size` are set by `build`.
  dat::DatHeader& header() { return header_; }

  void add(std::uint32_t id, std::span<const std::uint8_t> bytes, EntryOptions options = {});
  std::size_t size() const { return pending_.size(); }

  // At most this many entries in a directory node (1 to 61; 61, full nodes, by default). Fewer
  // make the sparse directory of many small nodes that an archive patched over the years has:
  // 4 a node puts 1,000,000 entries into 250,000 nodes. The nodes are stored one after another
  // after every entry's data, each node's blocks consecutive, whatever the count.
  void set_node_entries(std::size_t per_node);

  // The archive file's bytes; fails when its offsets would not fit in 32 bits.
  dat::DatResult<std::vector<std::uint8_t>> build() const;
  dat::DatResult<void> write(const std::filesystem::path& path) const;

 private:
  struct Pending {
    dat::DatFileEntry entry;  // offset is filled at build
    std::uint64_t stored_at;  // in `stored_`
  };

  std::uint32_t block_size_;
  std::size_t node_entries_ = DirectoryNode::kMaxEntries;
  dat::DatHeader header_;
  std::vector<Pending> pending_;
  std::vector<std::uint8_t> stored_;  // every entry's stored bytes, back to back
};

// Writes bytes to a file whole or not at all (replacing one that exists only once every byte
// is written).
dat::DatResult<void> write_file(const std::filesystem::path& path,
                                std::span<const std::uint8_t> bytes);

}  // namespace vellmar::dat_write
