// Archives built to hurt the reader: loops, lying sizes, truncation, odd block sizes. Each must
// end in a clean error (or the result the format rules give), quickly and with bounded memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hostile_support.hpp"
#include "vellmar/dat/dat_database.hpp"
#include "vellmar/dat_write/archive_builder.hpp"

namespace vellmar::hostile {
namespace {

using dat::DatError;
using dat::DatFileEntry;
using dat_write::ArchiveBuilder;
using dat_write::ArchiveImage;
using dat_write::DirectoryNode;

TEST(HostileArchive, DirectoryLoopsEndInCorruption) {
  // A root whose first branch is itself, and two nodes that are each other's child.
  ArchiveImage self_loop(1024);
  const auto root = static_cast<std::uint32_t>(self_loop.end());
  DirectoryNode node;
  node.branches[0] = root;
  self_loop.append_node(node);
  self_loop.header().root_offset = root;

  ArchiveImage pair_loop(1024);
  const auto first = pair_loop.append_node(DirectoryNode{});
  DirectoryNode b;
  b.branches[0] = first;
  const auto second = pair_loop.append_node(b);
  pair_loop.write_u32(first + 4, second);  // the first branch, after the block's link word
  pair_loop.header().root_offset = first;

  for (auto* image : {&self_loop, &pair_loop}) {
    const ArchiveFile file(std::move(*image).finish());
    const auto archive = dat::DatDatabase::open(file.path());
    ASSERT_FALSE(archive.has_value());
    EXPECT_TRUE(archive.error().is<DatError::Corruption>()) << archive.error().to_string();
  }
}

TEST(HostileArchive, ChainLoopAtBlockSizeFourEndsInCorruption) {
  // At block size 4 a block is its link word alone and delivers nothing: a chain that links back
  // to itself would never end. As the root node it is fatal; as an entry only that entry fails.
  ArchiveImage directory_loop(4);
  const auto looping = static_cast<std::uint32_t>(directory_loop.end());
  directory_loop.append_raw(le32(looping));
  directory_loop.append_raw(Bytes(2000, 0));  // room for a whole node, so only the loop can fail
  directory_loop.header().root_offset = looping;
  const ArchiveFile looping_directory(std::move(directory_loop).finish());
  const auto opened = dat::DatDatabase::open(looping_directory.path());
  ASSERT_FALSE(opened.has_value());
  EXPECT_TRUE(opened.error().is<DatError::Corruption>()) << opened.error().to_string();

  ArchiveImage entry_loop(4);
  const auto first = static_cast<std::uint32_t>(entry_loop.end());
  const auto second = first + 4;
  entry_loop.append_raw(le32(second));
  entry_loop.append_raw(le32(first));
  DirectoryNode root;
  root.entries.push_back(DatFileEntry{.id = 0x01000001, .offset = first, .size = 16});
  entry_loop.header().root_offset = entry_loop.append_node(root);
  const ArchiveFile looping_entry(std::move(entry_loop).finish());
  const auto archive = dat::DatDatabase::open(looping_entry.path());
  ASSERT_TRUE(archive.has_value()) << archive.error().to_string();
  const auto bytes = archive->get_file(0x01000001);
  ASSERT_FALSE(bytes.has_value());
  EXPECT_TRUE(bytes.error().is<DatError::Corruption>()) << bytes.error().to_string();
}

TEST(HostileArchive, EveryTinyBlockSizeDeliversTheEntries) {
  const Bytes small = pattern(3, 1);
  const Bytes spanning = pattern(5000, 7);
  const Bytes repetitive(3000, 0x5A);
  for (std::uint32_t block_size = 0; block_size <= 5; ++block_size) {
    SCOPED_TRACE(block_size);
    ArchiveBuilder builder(block_size);
    builder.add(0x01000001, small);
    builder.add(0x01000002, spanning);
    builder.add(0x01000003, repetitive, {.compressed = true});
    builder.add(0x01000004, {});
    const auto image = builder.build();
    ASSERT_TRUE(image.has_value()) << image.error().to_string();
    const ArchiveFile file(*image);
    const auto archive = dat::DatDatabase::open(file.path());
    ASSERT_TRUE(archive.has_value()) << archive.error().to_string();
    EXPECT_EQ(archive->entries().size(), 4u);
    EXPECT_EQ(archive->get_file(0x01000001), small);
    EXPECT_EQ(archive->get_file(0x01000002), spanning);
    EXPECT_EQ(archive->get_file(0x01000003), repetitive);
    EXPECT_EQ(archive->get_file(0x01000004), Bytes{});
  }
}

TEST(HostileArchive, LyingSizesFailOrStopWithoutHugeBuffers) {
  // An entry claiming 0xFFFFFFFF stored bytes, and a compressed entry claiming 4 GiB of output
  // but holding a few tokens.
  ArchiveImage image(1024);
  const auto plain = image.append_chain(pattern(100, 3));
  const Bytes claim_4gib = {0xFF, 0xFF, 0xFF, 0xFF, 0x40, 'x', 0x01, 0x0F, 'y'};
  const auto compressed = image.append_chain(claim_4gib);
  DirectoryNode root;
  root.entries.push_back(DatFileEntry{.id = 1, .offset = plain, .size = 0xFFFFFFFF});
  root.entries.push_back(DatFileEntry{
      .bit_flags = 1, .id = 2, .offset = compressed, .size = std::uint32_t(claim_4gib.size())});
  image.header().root_offset = image.append_node(root);
  const ArchiveFile file(std::move(image).finish());
  const auto archive = dat::DatDatabase::open(file.path());
  ASSERT_TRUE(archive.has_value()) << archive.error().to_string();

  const auto huge = archive->get_file(1);
  ASSERT_FALSE(huge.has_value());
  EXPECT_EQ(huge.error().to_string(), "IO error: failed to fill whole buffer");

  // 'x', then a back-reference of 17 copies of it, then 'y': the stream ends long before 4 GiB.
  Bytes expected(18, 'x');
  expected.push_back('y');
  EXPECT_EQ(archive->get_file(2), expected);
}

TEST(HostileArchive, FilesShorterThanTheHeaderFailInTheHeader) {
  struct Case {
    std::size_t length;
    std::string frame;
  };
  const std::vector<Case> cases = {
      {0, "While parsing field 'magic' in DatHeader"},
      {340, "While parsing field 'free_head' in DatHeader"},
      {381, "While parsing field 'version_string' in DatHeader"},
      {399, "While parsing field 'version_minor' in DatHeader"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    const ArchiveFile file(Bytes(c.length, 0));
    const auto archive = dat::DatDatabase::open(file.path());
    ASSERT_FALSE(archive.has_value());
    const auto* bin_read = archive.error().get_if<DatError::BinRead>();
    ASSERT_NE(bin_read, nullptr) << archive.error().to_string();
    ASSERT_FALSE(bin_read->error.frames().empty());
    EXPECT_EQ(bin_read->error.frames().front().message, c.frame);
  }
}

TEST(HostileArchive, NodeCountsBeyondTheNodeFailInTheEntries) {
  for (std::uint32_t count : {62u, 0x80000000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(count);
    ArchiveImage image(1024);
    DirectoryNode root;
    root.stored_count = count;
    image.header().root_offset = image.append_node(root);
    const ArchiveFile file(std::move(image).finish());
    const auto archive = dat::DatDatabase::open(file.path());
    ASSERT_FALSE(archive.has_value());
    const auto* bin_read = archive.error().get_if<DatError::BinRead>();
    ASSERT_NE(bin_read, nullptr) << archive.error().to_string();
    ASSERT_EQ(bin_read->error.frames().size(), 1u);
    EXPECT_EQ(bin_read->error.frames().front().message,
              "While parsing field 'bit_flags' in DatFileEntry");
  }
}

TEST(HostileArchive, OffsetsPastTheEndFailAsEndOfFile) {
  // A child node and an entry whose chains start beyond the file.
  ArchiveImage child_past_end(1024);
  DirectoryNode root;
  root.branches[0] = 0xFFFFFF00;
  child_past_end.header().root_offset = child_past_end.append_node(root);
  const ArchiveFile directory(std::move(child_past_end).finish());
  const auto opened = dat::DatDatabase::open(directory.path());
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error().to_string(), "IO error: failed to fill whole buffer");

  ArchiveImage entry_past_end(1024);
  DirectoryNode leaf;
  leaf.entries.push_back(DatFileEntry{.id = 7, .offset = 0xFFFFFF00, .size = 8});
  entry_past_end.header().root_offset = entry_past_end.append_node(leaf);
  const ArchiveFile entry(std::move(entry_past_end).finish());
  const auto archive = dat::DatDatabase::open(entry.path());
  ASSERT_TRUE(archive.has_value()) << archive.error().to_string();
  const auto bytes = archive->get_file(7);
  ASSERT_FALSE(bytes.has_value());
  EXPECT_EQ(bytes.error().to_string(), "IO error: failed to fill whole buffer");
}

}  // namespace
}  // namespace vellmar::hostile
