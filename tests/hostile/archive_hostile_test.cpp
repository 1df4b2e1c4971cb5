// Archives built to hurt the reader: loops, lying sizes, truncation, odd block sizes. Each must
// end in a clean error (or the result the format rules give), quickly and with bounded memory.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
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
using ReadMethod = dat::DatDatabase::ReadMethod;

constexpr ReadMethod kReadMethods[] = {ReadMethod::MemoryMap, ReadMethod::PositionedReads};

std::string method_name(ReadMethod method) {
  return method == ReadMethod::MemoryMap ? "memory map" : "positioned reads";
}

// Opens the archive the given way and checks that it is read that way.
dat::DatResult<dat::DatDatabase> open_with(const std::filesystem::path& path, ReadMethod method) {
  auto archive = dat::DatDatabase::open(path, {.read_method = method});
  if (archive) {
    EXPECT_EQ(archive->is_memory_mapped(), method == ReadMethod::MemoryMap);
  }
  return archive;
}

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
    for (const ReadMethod method : kReadMethods) {
      const auto archive = open_with(file.path(), method);
      ASSERT_FALSE(archive.has_value());
      EXPECT_TRUE(archive.error().is<DatError::Corruption>()) << archive.error().to_string();
    }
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
  for (const ReadMethod method : kReadMethods) {
    const auto opened = open_with(looping_directory.path(), method);
    ASSERT_FALSE(opened.has_value());
    EXPECT_TRUE(opened.error().is<DatError::Corruption>()) << opened.error().to_string();
  }

  ArchiveImage entry_loop(4);
  const auto first = static_cast<std::uint32_t>(entry_loop.end());
  const auto second = first + 4;
  entry_loop.append_raw(le32(second));
  entry_loop.append_raw(le32(first));
  DirectoryNode root;
  root.entries.push_back(DatFileEntry{.id = 0x01000001, .offset = first, .size = 16});
  entry_loop.header().root_offset = entry_loop.append_node(root);
  const ArchiveFile looping_entry(std::move(entry_loop).finish());
  for (const ReadMethod method : kReadMethods) {
    const auto archive = open_with(looping_entry.path(), method);
    ASSERT_TRUE(archive.has_value()) << archive.error().to_string();
    const auto bytes = archive->get_file(0x01000001);
    ASSERT_FALSE(bytes.has_value());
    EXPECT_TRUE(bytes.error().is<DatError::Corruption>()) << bytes.error().to_string();
  }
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
    for (const ReadMethod method : kReadMethods) {
      const auto archive = open_with(file.path(), method);
      ASSERT_TRUE(archive.has_value()) << archive.error().to_string();
      EXPECT_EQ(archive->entries().size(), 4u);
      EXPECT_EQ(archive->get_file(0x01000001), small);
      EXPECT_EQ(archive->get_file(0x01000002), spanning);
      EXPECT_EQ(archive->get_file(0x01000003), repetitive);
      EXPECT_EQ(archive->get_file(0x01000004), Bytes{});
    }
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
  for (const ReadMethod method : kReadMethods) {
    const auto archive = open_with(file.path(), method);
    ASSERT_TRUE(archive.has_value()) << archive.error().to_string();

    const auto huge = archive->get_file(1);
    ASSERT_FALSE(huge.has_value());
    EXPECT_EQ(huge.error().to_string(), "IO error: failed to fill whole buffer");

    // 'x', a back-reference of 17 copies of it, then 'y': the stream ends long before 4 GiB.
    Bytes expected(18, 'x');
    expected.push_back('y');
    EXPECT_EQ(archive->get_file(2), expected);
  }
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
    for (const ReadMethod method : kReadMethods) {
      const auto archive = open_with(file.path(), method);
      ASSERT_FALSE(archive.has_value());
      const auto* bin_read = archive.error().get_if<DatError::BinRead>();
      ASSERT_NE(bin_read, nullptr) << archive.error().to_string();
      ASSERT_FALSE(bin_read->error.frames().empty());
      EXPECT_EQ(bin_read->error.frames().front().message, c.frame);
    }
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
    for (const ReadMethod method : kReadMethods) {
      const auto archive = open_with(file.path(), method);
      ASSERT_FALSE(archive.has_value());
      const auto* bin_read = archive.error().get_if<DatError::BinRead>();
      ASSERT_NE(bin_read, nullptr) << archive.error().to_string();
      ASSERT_EQ(bin_read->error.frames().size(), 1u);
      EXPECT_EQ(bin_read->error.frames().front().message,
                "While parsing field 'bit_flags' in DatFileEntry");
    }
  }
}

TEST(HostileArchive, OffsetsPastTheEndFailAsEndOfFile) {
  // A child node and an entry whose chains start beyond the file.
  ArchiveImage child_past_end(1024);
  DirectoryNode root;
  root.branches[0] = 0xFFFFFF00;
  child_past_end.header().root_offset = child_past_end.append_node(root);
  const ArchiveFile directory(std::move(child_past_end).finish());
  for (const ReadMethod method : kReadMethods) {
    const auto opened = open_with(directory.path(), method);
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error().to_string(), "IO error: failed to fill whole buffer");
  }

  ArchiveImage entry_past_end(1024);
  DirectoryNode leaf;
  leaf.entries.push_back(DatFileEntry{.id = 7, .offset = 0xFFFFFF00, .size = 8});
  entry_past_end.header().root_offset = entry_past_end.append_node(leaf);
  const ArchiveFile entry(std::move(entry_past_end).finish());
  for (const ReadMethod method : kReadMethods) {
    const auto archive = open_with(entry.path(), method);
    ASSERT_TRUE(archive.has_value()) << archive.error().to_string();
    const auto bytes = archive->get_file(7);
    ASSERT_FALSE(bytes.has_value());
    EXPECT_EQ(bytes.error().to_string(), "IO error: failed to fill whole buffer");
  }
}

// An archive of `count` entries of `length` bytes each (identifiers 1 to count), stored in
// order through the file, with where each entry's blocks begin and end.
struct SpreadArchive {
  Bytes image;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> extents;  // [begin, end) per entry
  std::vector<Bytes> contents;
};

SpreadArchive spread_archive(std::uint32_t count, std::size_t length) {
  ArchiveBuilder builder(1024);
  SpreadArchive out;
  for (std::uint32_t id = 1; id <= count; ++id) {
    out.contents.push_back(pattern(length, static_cast<std::uint8_t>(id)));
    builder.add(id, out.contents.back());
  }
  auto image = builder.build();
  EXPECT_TRUE(image.has_value());
  out.image = std::move(*image);
  const std::uint64_t blocks = (length + 1019) / 1020;
  const auto db_file = std::make_unique<ArchiveFile>(out.image);
  const auto db = dat::DatDatabase::open(db_file->path());
  EXPECT_TRUE(db.has_value());
  for (std::uint32_t id = 1; id <= count; ++id) {
    const std::uint64_t begin = db->entries().at(id).offset;
    out.extents.emplace_back(begin, begin + length + 4 * blocks);
  }
  return out;
}

// What fetching each entry gives once the file is cut to `length`: the bytes for an entry that
// lies wholly before the cut, "failed to fill whole buffer" for one whose blocks begin on a page
// past it. (Bytes after the cut in the page that holds it read as zeros through a map, so an
// entry that straddles the cut is only held to not crashing.)
void expect_fetches_after_cut(const dat::DatDatabase& archive, const SpreadArchive& spread,
                              std::uint64_t length) {
  const std::uint64_t page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  const std::uint64_t next_page = (length + page - 1) / page * page;
  for (std::uint32_t id = 1; id <= spread.contents.size(); ++id) {
    const auto [begin, end] = spread.extents[id - 1];
    const auto bytes = archive.get_file(id);
    if (end <= length) {
      ASSERT_TRUE(bytes.has_value()) << id << ": " << bytes.error().to_string();
      EXPECT_EQ(*bytes, spread.contents[id - 1]) << id;
    } else if (begin >= next_page) {
      ASSERT_FALSE(bytes.has_value()) << id;
      EXPECT_EQ(bytes.error().to_string(), "IO error: failed to fill whole buffer") << id;
    }
  }
}

TEST(HostileArchive, FileCutShortWhileOpenFailsItsFetchesInsteadOfCrashing) {
  const SpreadArchive spread = spread_archive(64, 32 * 1024);
  for (const ReadMethod method : kReadMethods) {
    SCOPED_TRACE(method_name(method));
    const ArchiveFile file(spread.image);
    const auto archive = open_with(file.path(), method);
    ASSERT_TRUE(archive.has_value()) << archive.error().to_string();
    const std::uint64_t half = spread.image.size() / 2;
    std::filesystem::resize_file(file.path(), half);  // as another program truncating it
    expect_fetches_after_cut(*archive, spread, half);
    // Cut again to a page boundary, and to nothing at all.
    const std::uint64_t quarter = spread.image.size() / 4 / 4096 * 4096;
    std::filesystem::resize_file(file.path(), quarter);
    expect_fetches_after_cut(*archive, spread, quarter);
    std::filesystem::resize_file(file.path(), 0);
    expect_fetches_after_cut(*archive, spread, 0);
  }
}

TEST(HostileArchive, FileCutShortUnderSeveralThreadsFailsEachFetchOnItsOwnThread) {
  const SpreadArchive spread = spread_archive(64, 32 * 1024);
  const ArchiveFile file(spread.image);
  const auto archive = open_with(file.path(), ReadMethod::MemoryMap);
  ASSERT_TRUE(archive.has_value()) << archive.error().to_string();
  const std::uint64_t half = spread.image.size() / 2;
  std::filesystem::resize_file(file.path(), half);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int round = 0; round < 10; ++round)
        expect_fetches_after_cut(*archive, spread, half);
    });
  }
  for (auto& thread : threads)
    thread.join();
}

// The library's handler, as a handler installed in front of it finds it.
struct sigaction g_library_handler {};

void hand_the_fault_on(int signal, siginfo_t* info, void* context) {
  g_library_handler.sa_sigaction(signal, info, context);
}

// As Python's faulthandler does once it has written its report.
void put_the_library_handler_back_and_raise_again(int signal, siginfo_t*, void*) {
  ::sigaction(signal, &g_library_handler, nullptr);
  ::raise(signal);
}

// A handler installed after the library's takes the fault first. Whether it hands the fault on
// with its address or raises the signal again without one, the fetch fails as a positioned read
// past the end does, and the process goes on.
TEST(HostileArchive, FileCutShortBehindAHandlerInstalledLaterFailsItsFetches) {
  using Handler = void (*)(int, siginfo_t*, void*);
  const std::pair<const char*, Handler> handlers[] = {
      {"handing the fault on", &hand_the_fault_on},
      {"raising it again", &put_the_library_handler_back_and_raise_again}};
  const SpreadArchive spread = spread_archive(64, 32 * 1024);
  for (const auto& [name, handler] : handlers) {
    SCOPED_TRACE(name);
    const ArchiveFile file(spread.image);
    const auto archive = open_with(file.path(), ReadMethod::MemoryMap);
    ASSERT_TRUE(archive.has_value()) << archive.error().to_string();
    struct sigaction in_front {};
    in_front.sa_sigaction = handler;
    sigemptyset(&in_front.sa_mask);
    in_front.sa_flags = SA_SIGINFO | SA_NODEFER;
    ASSERT_EQ(::sigaction(SIGBUS, &in_front, &g_library_handler), 0);
    ASSERT_NE(g_library_handler.sa_flags & SA_SIGINFO, 0);
    const std::uint64_t half = spread.image.size() / 2;
    std::filesystem::resize_file(file.path(), half);
    expect_fetches_after_cut(*archive, spread, half);
    ::sigaction(SIGBUS, &g_library_handler, nullptr);
  }
}

// The handler that turns a fault in a read from the map into an error leaves every other bus
// error alone: one outside any read still ends the process (through the sanitizer's report
// when one is there, else by the signal itself).
TEST(HostileArchiveDeathTest, BusErrorOutsideAReadStillEndsTheProcess) {
  const SpreadArchive spread = spread_archive(4, 1024);
  const ArchiveFile file(spread.image);
  const auto archive = open_with(file.path(), ReadMethod::MemoryMap);
  ASSERT_TRUE(archive.has_value()) << archive.error().to_string();
  const ArchiveFile other(Bytes(3 * 4096, 7));
  EXPECT_DEATH(
      {
        const int fd = ::open(other.path().c_str(), O_RDONLY);
        void* mapped = ::mmap(nullptr, 3 * 4096, PROT_READ, MAP_SHARED, fd, 0);
        std::filesystem::resize_file(other.path(), 0);
        const volatile std::uint8_t* bytes = static_cast<const std::uint8_t*>(mapped);
        std::fprintf(stderr, "%d\n", bytes[2 * 4096]);
      },
      "");
}

}  // namespace
}  // namespace vellmar::hostile
