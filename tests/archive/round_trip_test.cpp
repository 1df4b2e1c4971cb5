/*
 * Builds random archives over many block sizes and node fill limits, writes each one, and reopens
 * it with every read method. Each entry's bytes, flags, timestamp and version must match the last
 * addition of that id. expect_sound_tree then reads the directory nodes raw, from the header's
 * root offset, to check how many entries each node holds and which branches it uses.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "archive_fixture.hpp"

namespace vellmar::test {
namespace {

using dat_write::ArchiveBuilder;
using dat_write::EntryOptions;

// What the last addition of an id stored; a later add of the same id overwrites the map entry.
struct Expected {
  Bytes bytes;
  EntryOptions options;
};

// Walks the stored tree the way the reader does and checks what the builder promises: at most
// 61 entries a node, children only in branches 0..n, identifiers met in ascending order.
void expect_sound_tree(const dat::DatDatabase& db, std::uint32_t per_node) {
  // A stack of node offsets still to visit. A root offset of 0 means no tree, so an empty archive
  // meets no ids.
  std::vector<std::uint32_t> pending;
  if (db.header().root_offset != 0) pending.push_back(db.header().root_offset);
  std::vector<std::uint32_t> met;
  while (!pending.empty()) {
    // 1716 bytes per node: 62 branch offsets (248 bytes), a 4-byte count at 248, then 61 entries
    // of 24 bytes from 252. That gives 252 + 61 × 24 = 1716.
    const auto node = db.read_file_data(pending.back(), 1716);
    pending.pop_back();
    ASSERT_TRUE(node);
    std::array<std::uint32_t, 62> branches{};
    std::uint32_t count = 0;
    std::memcpy(branches.data(), node->data(), sizeof(branches));
    std::memcpy(&count, node->data() + 248, 4);
    ASSERT_LE(count, per_node);
    ASSERT_GT(count, 0u);
    for (std::uint32_t i = 0; i < count; ++i) {
      std::uint32_t id = 0;
      // The id is the second 32-bit word of each 24-byte entry.
      std::memcpy(&id, node->data() + 252 + 24 * i + 4, 4);
      met.push_back(id);
    }
    // A first branch of zero marks a leaf, which has no children to check.
    if (branches[0] == 0) continue;
    // A branch node holding count entries uses branches 0 to count, so every branch past count
    // must be zero.
    for (std::size_t j = count + 1; j < 62; ++j)
      EXPECT_EQ(branches[j], 0u);
    // Children are pushed in reverse order, so branch 0 is popped and visited first.
    for (std::size_t j = count + 1; j-- > 0;) {
      if (branches[j] != 0) pending.push_back(branches[j]);
    }
  }
  EXPECT_TRUE(std::is_sorted(met.begin(), met.end()));
  // Each entry must be met exactly once, so the ids met must equal the entry count.
  EXPECT_EQ(met.size(), db.entries().size());
}

TEST(ArchiveRoundTrip, RandomArchivesReadBackEntryForEntry) {
  // The fixed seed makes every run build the same archives.
  std::mt19937 random(20261212);
  const std::uint32_t block_sizes[] = {0, 1, 3, 4, 5, 6, 8, 64, 256, 1024, 4096};
  ArchiveFiles files;
  for (int round = 0; round < 22; ++round) {
    const std::uint32_t block_size = block_sizes[round % std::size(block_sizes)];
    SCOPED_TRACE(fmt::format("round {} block size {}", round, block_size));
    ArchiveBuilder builder(block_size);
    builder.header().magic = 0x5442;
    // Some rounds build the sparse directory of nodes with few entries.
    const std::uint32_t per_node = round % 3 == 1 ? 4 : round % 5 == 2 ? 1 : 61;
    builder.set_node_entries(per_node);
    SCOPED_TRACE(fmt::format("{} entries a node", per_node));
    std::map<std::uint32_t, Expected> expected;
    // Tiny blocks take a read per byte or two: their archives stay small. Two rounds build
    // trees several levels deep.
    const bool tiny = block_size <= 8;
    // Rounds 8 and 9 use block sizes 1024 and 4096 and add 4000 entries each; the other rounds add
    // a random count.
    const std::size_t count = round == 8 || round == 9 ? 4000 : random() % (tiny ? 60 : 300);
    for (std::size_t i = 0; i < count; ++i) {
      // A small id space makes repeated additions; the later one must win.
      const std::uint32_t id = random() % (count * 2 + 1);
      const std::size_t largest = tiny ? 300 : 9000;
      const std::size_t size = random() % 8 == 0 ? random() % largest : random() % 200;
      Bytes bytes = pattern(size, static_cast<std::uint8_t>(random()));
      // Filling the first half with one value gives the compressor repeats to find.
      if (random() % 3 == 0) std::fill(bytes.begin(), bytes.begin() + size / 2, 0x42);
      const EntryOptions options{.compressed = random() % 3 == 0,
                                 .flags = (random() % 4 == 0) ? 0x10000u : 0u,
                                 .timestamp = static_cast<std::uint32_t>(random()),
                                 .version = static_cast<std::uint32_t>(random() % 50)};
      builder.add(id, bytes, options);
      expected[id] = {std::move(bytes), options};
    }
    // size counts every add call, repeats included, so it equals count rather than the number of
    // distinct ids.
    ASSERT_EQ(builder.size(), count);
    const auto path = files.write(*builder.build());
    for (const ReadMethod method : kReadMethods) {
    SCOPED_TRACE(method_name(method));
    auto db = open_with(path, method);
    ASSERT_TRUE(db) << db.error().to_string();
    EXPECT_EQ(db->header().block_size, block_size);
    EXPECT_EQ(db->header().magic, 0x5442u);
    EXPECT_EQ(db->header().file_size, std::filesystem::file_size(path));
    ASSERT_EQ(db->entries().size(), expected.size());
    for (const auto& [id, want] : expected) {
      const auto found = db->entries().find(id);
      ASSERT_NE(found, db->entries().end());
      const dat::DatFileEntry& entry = found->second;
      // The stored bit_flags are the option flags with bit 0 set for compressed entries, for
      // example 0x10001.
      EXPECT_EQ(entry.bit_flags, want.options.flags | (want.options.compressed ? 1u : 0u));
      EXPECT_EQ(entry.timestamp, want.options.timestamp);
      EXPECT_EQ(entry.version, want.options.version);
      const auto got = db->get_file(id);
      ASSERT_TRUE(got) << got.error().to_string();
      ASSERT_EQ(*got, want.bytes) << fmt::format("id {:08X}", id);
    }
    expect_sound_tree(*db, per_node);
    }
  }
}

}  // namespace
}  // namespace vellmar::test
