/*
 * Turns added entries into an archive file image. ArchiveBuilder::add appends each entry's stored
 * bytes, compressed or not, to one shared buffer. build sorts and deduplicates by identifier,
 * checks the final size fits 32-bit offsets, and copies each entry into its own block chain
 * through ArchiveImage. It then lays out the directory tree with children before parents.
 * ArchiveImage::finish writes the header into the 400 bytes reserved at the start and hands over
 * the bytes, which write passes to write_file.
 */
#include "vellmar/dat_write/archive_builder.hpp"

#include <algorithm>
#include <cstring>

#include "vellmar/common/output_file.hpp"
#include "vellmar/dat_write/compress_lrs.hpp"

namespace vellmar::dat_write {

namespace {

// Archives are read by the game client and the tools, written only by the builder.
constexpr mode_t kArchiveFileMode = 0644;

using dat::DatFileEntry;

void put_u32(std::uint8_t* at, std::uint32_t value) {
  std::memcpy(at, &value, sizeof(value));
}

// Bytes a chain of `length` data bytes takes at this block size (no padding after the last
// block, whose data simply ends).
std::uint64_t chain_bytes(std::uint32_t block_size, std::uint64_t length) {
  // Block sizes of 4 or less give one block: a 4-byte link, then all the data, matching
  // append_chain's unlimited room.
  if (block_size <= 4) return 4 + length;
  const std::uint64_t room = block_size - 4;
  // Block size 1024 gives 1020 data bytes a block; 2500 bytes take 3 blocks, so 2512 bytes. Empty
  // data still takes one 4-byte block.
  const std::uint64_t blocks = std::max<std::uint64_t>(1, (length + room - 1) / room);
  return length + 4 * blocks;
}

// Entries a subtree of the given height can hold when every node is full: a node holds
// `per_node` entries and has up to `per_node + 1` children (branches 0 to n are followed).
std::uint64_t subtree_capacity(unsigned height, std::size_t per_node) {
  std::uint64_t capacity = per_node;
  for (unsigned h = 0; h < height; ++h) {
    // With 61 a node, height 0 holds 61 and height 1 holds 61 + 62 × 61 = 3843.
    capacity = per_node + (per_node + 1) * capacity;
  }
  return capacity;
}

unsigned height_for(std::uint64_t count, std::size_t per_node) {
  // Height starts at 1, so callers use this only when `count` exceeds one node.
  unsigned height = 1;
  while (subtree_capacity(height, per_node) < count)
    ++height;
  return height;
}

// Nodes of a tree built by `append_subtree` for `count` entries.
std::uint64_t node_count(std::uint64_t count, std::size_t per_node) {
  if (count <= per_node) return count == 0 ? 0 : 1;
  // Mirrors append_subtree's split: full children of `child_capacity`, then one child for the
  // remainder. With 4 a node and 10 entries, height is 1 (capacity 24), children hold 4. The root
  // keeps 4, leaving 6: one full child, then 2 more, so 3 nodes.
  const std::uint64_t child_capacity = subtree_capacity(height_for(count, per_node) - 1, per_node);
  std::uint64_t rest = count - per_node;
  std::uint64_t nodes = 1;
  const std::uint64_t full_children = rest / child_capacity;
  nodes += full_children * node_count(child_capacity, per_node);
  rest -= full_children * child_capacity;
  return nodes + node_count(rest, per_node);
}

// A node holds the smallest identifiers of its range and hands the rest to its children in
// order, each child's subtree filled before the next begins: the pre-order walk then meets
// ascending identifiers and nearly every node is full. Children are stored before their parent,
// all nodes one after another.
std::uint32_t append_subtree(ArchiveImage& image, std::span<const DatFileEntry> entries,
                             std::size_t per_node) {
  DirectoryNode node;
  const std::size_t own = std::min(entries.size(), per_node);
  node.entries.assign(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(own));
  std::span<const DatFileEntry> rest = entries.subspan(own);
  if (!rest.empty()) {
    // The height was chosen so `rest` fits in per_node + 1 child subtrees, keeping `j` within the
    // node's branches.
    const std::uint64_t child_capacity =
        subtree_capacity(height_for(entries.size(), per_node) - 1, per_node);
    for (std::size_t j = 0; !rest.empty(); ++j) {
      const auto take =
          static_cast<std::size_t>(std::min<std::uint64_t>(child_capacity, rest.size()));
      // A child is appended before its parent so its offset is known when the parent is
      // serialized.
      node.branches[j] = append_subtree(image, rest.first(take), per_node);
      rest = rest.subspan(take);
    }
  }
  return image.append_node(node);
}

}  // namespace

// Layout: 62 branch words (248 bytes), the count word, then 61 entries of 24 bytes, 1716 in all.
// Entries past 61 are dropped while the count word may still report more. Words are copied in host
// byte order.
std::array<std::uint8_t, DirectoryNode::kStoredSize> DirectoryNode::serialize() const {
  std::array<std::uint8_t, kStoredSize> out{};
  std::memcpy(out.data(), branches.data(), sizeof(branches));
  put_u32(out.data() + kBranchCount * 4,
          stored_count.value_or(static_cast<std::uint32_t>(entries.size())));
  std::uint8_t* at = out.data() + kBranchCount * 4 + 4;
  for (std::size_t i = 0; i < std::min(entries.size(), kMaxEntries); ++i, at += 24) {
    const DatFileEntry& e = entries[i];
    const std::array<std::uint32_t, 6> fields{e.bit_flags, e.id,        e.offset,
                                              e.size,      e.timestamp, e.version};
    std::memcpy(at, fields.data(), sizeof(fields));
  }
  return out;
}

ArchiveImage::ArchiveImage(std::uint32_t block_size) : block_size_(block_size) {
  header_.block_size = block_size;
  // The zero-filled first 400 bytes wait for the header, so the first append returns offset 400.
  bytes_.resize(kDataStart);
}

std::uint32_t ArchiveImage::append_chain(std::span<const std::uint8_t> data,
                                         std::uint32_t linked_blocks) {
  // Offsets are cut to 32 bits; build checks the total fits before laying anything out.
  const auto start = static_cast<std::uint32_t>(bytes_.size());
  const std::size_t room = block_size_ > 4 ? block_size_ - 4 : SIZE_MAX;
  std::size_t at = bytes_.size();
  // Enough for every block linked; fewer links only shorten it.
  bytes_.resize(bytes_.size() + static_cast<std::size_t>(chain_bytes(block_size_, data.size())));
  std::size_t done = 0;
  // Each linked block stores the offset of the next block, its own offset plus the block size,
  // then a full block of data. For 1024-byte blocks and 2500 bytes, two blocks of 1020 precede a
  // last block of 460. With `linked_blocks` 1, the last block holds 1480.
  for (std::uint32_t block = 0; data.size() - done > room && block < linked_blocks; ++block) {
    put_u32(bytes_.data() + at, static_cast<std::uint32_t>(at + block_size_));
    std::memcpy(bytes_.data() + at + 4, data.data() + done, room);
    at += block_size_;
    done += room;
  }
  const std::size_t last = data.size() - done;
  // Trims the reservation when fewer links were used; empty data leaves just a zero link.
  bytes_.resize(at + 4 + last);  // a last block that runs long takes what the others did not
  put_u32(bytes_.data() + at, 0);
  if (last > 0) std::memcpy(bytes_.data() + at + 4, data.data() + done, last);
  return start;
}

std::uint32_t ArchiveImage::append_node(const DirectoryNode& node) {
  const auto stored = node.serialize();
  return append_chain(stored);
}

std::uint32_t ArchiveImage::append_raw(std::span<const std::uint8_t> bytes) {
  const auto start = static_cast<std::uint32_t>(bytes_.size());
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return start;
}

void ArchiveImage::write_u32(std::uint64_t offset, std::uint32_t value) {
  std::array<std::uint8_t, 4> stored{};
  put_u32(stored.data(), value);
  write_bytes(offset, stored);
}

void ArchiveImage::write_bytes(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  const std::size_t end = static_cast<std::size_t>(offset) + bytes.size();
  // Writing past the end grows the image with zeros first.
  if (end > bytes_.size()) bytes_.resize(end);
  std::memcpy(bytes_.data() + offset, bytes.data(), bytes.size());
}

std::vector<std::uint8_t> ArchiveImage::finish() && {
  // Set before the header words are gathered, so the stored file size counts every appended byte.
  header_.file_size = static_cast<std::uint32_t>(bytes_.size());
  const dat::DatHeader& h = header_;
  const std::array<std::uint32_t, 15> words{
      h.magic,     h.block_size, h.file_size,     h.dataset,        h.subset,
      h.free_head, h.free_tail,  h.free_count,    h.root_offset,    h.new_lru,
      h.old_lru,   h.use_lru,    h.master_map_id, h.engine_version, h.game_version};
  std::uint8_t* at = bytes_.data() + dat::DatHeader::kFileOffset;
  std::memcpy(at, words.data(), sizeof(words));
  std::memcpy(at + sizeof(words), h.version_string.data(), h.version_string.size());
  put_u32(at + sizeof(words) + h.version_string.size(), h.version_minor);
  return std::move(bytes_);
}

ArchiveBuilder::ArchiveBuilder(std::uint32_t block_size) : block_size_(block_size) {
  header_.block_size = block_size;
}

void ArchiveBuilder::set_node_entries(std::size_t per_node) {
  // A count of 0 would give nodes that hold nothing; more than 61 cannot be stored.
  node_entries_ = std::clamp<std::size_t>(per_node, 1, DirectoryNode::kMaxEntries);
}

void ArchiveBuilder::add(std::uint32_t id, std::span<const std::uint8_t> bytes,
                         EntryOptions options) {
  const std::uint64_t stored_at = stored_.size();
  if (options.compressed) {
    const auto packed = compress_lrs(bytes);
    stored_.insert(stored_.end(), packed.begin(), packed.end());
  } else {
    stored_.insert(stored_.end(), bytes.begin(), bytes.end());
  }
  const DatFileEntry entry{
      .bit_flags = options.flags | (options.compressed ? DatFileEntry::kCompressedFlag : 0u),
      .id = id,
      .offset = 0,
      .size = static_cast<std::uint32_t>(stored_.size() - stored_at),
      .timestamp = options.timestamp,
      .version = options.version,
  };
  pending_.push_back(Pending{entry, stored_at});
}

dat::DatResult<std::vector<std::uint8_t>> ArchiveBuilder::build() const {
  // Ascending identifiers; of an identifier added twice the later one stays.
  std::vector<const Pending*> order;
  order.reserve(pending_.size());
  for (const Pending& p : pending_)
    order.push_back(&p);
  // The stable sort keeps add order among equal identifiers. The loop then keeps only the last of
  // each run: adds of 5 (A), 3, 5 (B) sort to 3, 5A, 5B, and 5A is skipped.
  std::stable_sort(order.begin(), order.end(),
                   [](const Pending* a, const Pending* b) { return a->entry.id < b->entry.id; });
  std::vector<const Pending*> kept;
  kept.reserve(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (i + 1 < order.size() && order[i + 1]->entry.id == order[i]->entry.id) continue;
    kept.push_back(order[i]);
  }

  // The total uses the same chain_bytes and node_count as the layout below, so it is the image's
  // exact length. It is checked before any offset is cut to 32 bits, and reserved once.
  std::uint64_t total = ArchiveImage::kDataStart;
  for (const Pending* p : kept)
    total += chain_bytes(block_size_, p->entry.size);
  total += node_count(kept.size(), node_entries_) *
           chain_bytes(block_size_, DirectoryNode::kStoredSize);
  if (total > UINT32_MAX) {
    return std::unexpected(dat::DatError::Other{
        "the archive would pass 4 GiB, beyond what its 32-bit offsets can address"});
  }

  ArchiveImage image(block_size_);
  image.header() = header_;
  // The copied header's block size is reset to agree with the chains actually written.
  image.header().block_size = block_size_;
  image.reserve(static_cast<std::size_t>(total));
  std::vector<DatFileEntry> entries;
  entries.reserve(kept.size());
  for (const Pending* p : kept) {
    DatFileEntry entry = p->entry;
    entry.offset = image.append_chain(
        std::span<const std::uint8_t>(stored_.data() + p->stored_at, entry.size));
    entries.push_back(entry);
  }
  // With no entries no node is written and the root offset stays 0.
  image.header().root_offset = entries.empty() ? 0 : append_subtree(image, entries, node_entries_);
  return std::move(image).finish();
}

dat::DatResult<void> ArchiveBuilder::write(const std::filesystem::path& path) const {
  auto image = build();
  if (!image) return std::unexpected(std::move(image).error());
  return write_file(path, *image);
}

dat::DatResult<void> write_file(const std::filesystem::path& path,
                                std::span<const std::uint8_t> bytes) {
  // An operating-system failure is reported with the path it concerned.
  const auto written = vellmar::write_file(path, bytes, kArchiveFileMode);
  if (!written) {
    return std::unexpected(
        dat::DatError::PathError{path, dat::IoError::from_errno(written.error().os_error)});
  }
  return {};
}

}  // namespace vellmar::dat_write
