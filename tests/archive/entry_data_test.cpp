#include <gtest/gtest.h>

#include <fmt/format.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <numeric>

#include "archive_fixture.hpp"
#include "vellmar/dat/utils.hpp"
#include "vellmar/dat_write/compress_lrs.hpp"

namespace vellmar::test {
namespace {

using dat::DatError;
using dat_write::ArchiveImage;

// The first block of a chain sits right after the header; a link beyond every test file.
constexpr std::uint32_t kFirst = ArchiveImage::kDataStart;
constexpr std::uint32_t kFarAway = 0x00012000;

Bytes link_then(std::uint32_t link, std::span<const std::uint8_t> data) {
  Bytes block(4 + data.size());
  std::memcpy(block.data(), &link, 4);
  std::copy(data.begin(), data.end(), block.begin() + 4);
  return block;
}

// Lays `data` out as a chain through the given slots (the blocks after the header, the first at
// kFirst), visited in the order given; the last block's data runs on past its slot. Slots the
// chain passes over hold junk.
Bytes chain_through_slots(ArchiveImage& im, std::span<const std::uint8_t> data,
                          const std::vector<std::uint32_t>& slots) {
  const std::uint32_t block = im.block_size();
  const std::uint32_t room = block - 4;
  const std::uint32_t last_slot = *std::max_element(slots.begin(), slots.end());
  Bytes area(std::size_t{last_slot + 1} * block + data.size(), 0xEE);
  std::size_t done = 0;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    const bool last = i + 1 == slots.size();
    const std::uint32_t link = last ? 0 : kFirst + slots[i + 1] * block;
    const std::size_t take = last ? data.size() - done : room;
    const Bytes stored = link_then(link, data.subspan(done, take));
    std::copy(stored.begin(), stored.end(), area.begin() + std::size_t{slots[i]} * block);
    done += take;
  }
  im.append_raw(area);
  return Bytes(data.begin(), data.end());
}

// Blocks of data at the given slots, each linking to the next and the last one back to the slot
// `back_to`; returns the data of one pass through them.
Bytes ring_through_slots(ArchiveImage& im, const std::vector<std::uint32_t>& slots,
                         std::uint32_t back_to) {
  const std::uint32_t block = im.block_size();
  const Bytes data = pattern(slots.size() * (block - 4));
  const std::uint32_t last_slot = *std::max_element(slots.begin(), slots.end());
  Bytes area(std::size_t{last_slot + 1} * block, 0xEE);
  for (std::size_t i = 0; i < slots.size(); ++i) {
    const std::uint32_t next = i + 1 == slots.size() ? back_to : slots[i + 1];
    const Bytes stored =
        link_then(kFirst + next * block, std::span(data).subspan(i * (block - 4), block - 4));
    std::copy(stored.begin(), stored.end(), area.begin() + std::size_t{slots[i]} * block);
  }
  im.append_raw(area);
  return data;
}

std::vector<std::uint32_t> slots_from_zero(std::uint32_t count) {
  std::vector<std::uint32_t> slots(count);
  std::iota(slots.begin(), slots.end(), 0u);
  return slots;
}

struct ChainCase {
  const char* name;
  std::uint32_t block_size;
  std::uint32_t size;
  // Lays out the blocks after the header (the first at kFirst) and returns the expected bytes.
  std::function<Bytes(ArchiveImage&)> lay_out;
};

// The chains that deliver their data, each with the block size its layout is made for.
std::vector<ChainCase> delivering_chains() {
  static const Bytes data = pattern(80000);
  static const auto first = [](std::size_t n) { return std::span(data).first(n); };
  std::vector<ChainCase> cases = {
      {"size met in the first block: its link is not followed", 1024, 1020,
       [&](ArchiveImage& im) {
         im.append_raw(link_then(kFarAway, first(1020)));
         return Bytes(first(1020).begin(), first(1020).end());
       }},
      {"two blocks, the second elsewhere", 1024, 1500,
       [&](ArchiveImage& im) {
         const std::uint32_t second = kFirst + 1024 + 100;
         im.append_raw(link_then(second, first(1020)));
         im.append_raw(Bytes(100, 0xEE));
         im.append_raw(link_then(0, std::span(data).subspan(1020, 480)));
         return Bytes(first(1500).begin(), first(1500).end());
       }},
      {"a last block runs past the block size", 1024, 3000,
       [&](ArchiveImage& im) {
         im.append_raw(link_then(0, first(3000)));
         return Bytes(first(3000).begin(), first(3000).end());
       }},
      {"block size 4: linked blocks carry nothing", 4, 10,
       [&](ArchiveImage& im) {
         im.append_raw(link_then(kFirst + 4, {}));
         im.append_raw(link_then(kFirst + 8, {}));
         im.append_raw(link_then(0, first(10)));
         return Bytes(first(10).begin(), first(10).end());
       }},
      {"block size 5: one byte a block", 5, 3,
       [&](ArchiveImage& im) {
         im.append_chain(first(3));
         return Bytes(first(3).begin(), first(3).end());
       }},
      {"a link back to the first block, not followed once the size is met", 16, 24,
       [&](ArchiveImage& im) {
         return ring_through_slots(im, {0, 1}, 0);
       }},
      // Blocks that follow each other are fetched together; the links still decide.
      {"consecutive blocks, a jump back, then consecutive again", 16, 12 * 6 + 5,
       [&](ArchiveImage& im) {
         return chain_through_slots(im, first(77), {0, 1, 4, 5, 2, 3, 6});
       }},
      {"consecutive blocks around a block of junk", 16, 12 * 3 + 1,
       [&](ArchiveImage& im) {
         return chain_through_slots(im, first(37), {0, 1, 3, 4});
       }},
      {"a last block among consecutive ones runs past its end", 16, 60,
       [&](ArchiveImage& im) {
         return chain_through_slots(im, first(60), {0, 1});
       }},
      {"more consecutive blocks than one read takes", 16, 12 * 299 + 7,
       [&](ArchiveImage& im) {
         return chain_through_slots(im, first(3595), slots_from_zero(300));
       }},
      {"blocks too large for one read to take several", 16384, 16380 * 2 + 9,
       [&](ArchiveImage& im) {
         return chain_through_slots(im, first(16380 * 2 + 9), slots_from_zero(3));
       }},
      {"blocks larger than any one read takes", 40000, 39996 + 11,
       [&](ArchiveImage& im) {
         return chain_through_slots(im, first(39996 + 11), slots_from_zero(2));
       }},
      {"data ending exactly at the end of the file", 64, 200,
       [&](ArchiveImage& im) {
         im.append_chain(first(200), 1);
         return Bytes(first(200).begin(), first(200).end());
       }},
  };
  // Block sizes below 4 wrap the room to almost 4 GiB: the first block delivers everything,
  // whatever its link says.
  for (std::uint32_t small : {0u, 1u, 2u, 3u}) {
    cases.push_back({"block size below 4", small, 700, [=](ArchiveImage& im) {
                       im.append_raw(link_then(0xFFFFFFFF, first(700)));
                       return Bytes(first(700).begin(), first(700).end());
                     }});
  }
  return cases;
}

TEST(BlockChain, GathersTheDataOfEachShapeOfChain) {
  ArchiveFiles files;
  for (const ChainCase& c : delivering_chains()) {
    SCOPED_TRACE(fmt::format("{} (block size {})", c.name, c.block_size));
    ArchiveImage image(c.block_size);
    const Bytes expected = c.lay_out(image);
    const auto path = files.write(std::move(image).finish());
    for (const ReadMethod method : kReadMethods) {
      SCOPED_TRACE(method_name(method));
      auto db = open_with(path, method);
      ASSERT_TRUE(db) << db.error().to_string();
      const auto read = db->read_file_data(kFirst, c.size);
      ASSERT_TRUE(read) << read.error().to_string();
      EXPECT_EQ(*read, expected);
    }
  }
}

struct FailingChain {
  const char* name;
  std::uint32_t block_size;
  std::uint32_t offset;
  std::uint32_t size;
  std::function<void(ArchiveImage&)> lay_out;
  enum { AtTheEndOfTheFile, InALoopOfEmptyBlocks, InALoop } fails;
};

std::vector<FailingChain> failing_chains() {
  static const Bytes data = pattern(600);
  return {
      {"block beyond the end of the file", 1024, 0x10000, 1, [](ArchiveImage&) {},
       FailingChain::AtTheEndOfTheFile},
      {"link beyond the end when more is needed", 1024, kFirst, 1500,
       [&](ArchiveImage& im) {
         im.append_raw(link_then(kFarAway, data));
         im.append_raw(Bytes(2000, 0));
       },
       FailingChain::AtTheEndOfTheFile},
      {"last block runs off the end of the file", 1024, kFirst, 700,
       [&](ArchiveImage& im) {
         im.append_raw(link_then(0, data));
         im.append_raw(Bytes(50, 0));
       },
       FailingChain::AtTheEndOfTheFile},
      {"size larger than the whole file", 16, kFirst, 0xFFFFFFFF,
       [&](ArchiveImage& im) { im.append_raw(link_then(kFirst, data)); },
       FailingChain::AtTheEndOfTheFile},
      {"empty block linking to itself", 4, kFirst, 10,
       [](ArchiveImage& im) { im.append_raw(link_then(kFirst, pattern(40))); },
       FailingChain::InALoopOfEmptyBlocks},
      {"empty blocks in a ring", 4, kFirst, 10,
       [](ArchiveImage& im) {
         im.append_raw(link_then(kFirst + 4, {}));
         im.append_raw(link_then(kFirst + 8, {}));
         im.append_raw(link_then(kFirst, pattern(40)));
       },
       FailingChain::InALoopOfEmptyBlocks},
      // A chain that comes back to a block it has read is refused, not read round again.
      {"a block linking to itself, read again for the size", 16, kFirst, 30,
       [](ArchiveImage& im) {
         im.append_raw(link_then(kFirst, pattern(12)));
         im.append_raw(Bytes(64, 0));
       },
       FailingChain::InALoop},
      {"a chain back at its first block just as its size is met", 16, kFirst, 24,
       [](ArchiveImage& im) { ring_through_slots(im, {0}, 0); }, FailingChain::InALoop},
      {"a chain back into its middle", 16, kFirst, 12 * 20,
       [](ArchiveImage& im) {
         ring_through_slots(im, {0, 1, 2, 3, 4}, 2);
       },
       FailingChain::InALoop},
      {"a jump back, then forward to a block already read", 16, kFirst, 12 * 10,
       [](ArchiveImage& im) {
         ring_through_slots(im, {0, 3, 1, 2}, 3);
       },
       FailingChain::InALoop},
      // Only the file's length bounded the reading of such a ring once: a megabyte of reads
      // for three blocks of data.
      {"a ring of three blocks in a file a megabyte long", 16, kFirst, 1'000'000,
       [](ArchiveImage& im) {
         ring_through_slots(im, {0, 1, 2}, 0);
         im.append_raw(Bytes(1'000'100, 0));
       },
       FailingChain::InALoop},
  };
}

TEST(BlockChain, ChainsThatCannotDeliverFailWithoutReadingForever) {
  ArchiveFiles files;
  for (const FailingChain& c : failing_chains()) {
    SCOPED_TRACE(c.name);
    ArchiveImage image(c.block_size);
    c.lay_out(image);
    const auto path = files.write(std::move(image).finish());
    for (const ReadMethod method : kReadMethods) {
      SCOPED_TRACE(method_name(method));
      auto db = open_with(path, method);
      ASSERT_TRUE(db) << db.error().to_string();
      const auto read = db->read_file_data(c.offset, c.size);
      ASSERT_FALSE(read);
      switch (c.fails) {
        case FailingChain::AtTheEndOfTheFile:
          EXPECT_EQ(read.error().to_string(), "IO error: failed to fill whole buffer");
          break;
        case FailingChain::InALoopOfEmptyBlocks:
          EXPECT_TRUE(read.error().is<DatError::Corruption>()) << read.error().to_string();
          EXPECT_EQ(read.error().to_string(),
                    fmt::format("Corruption detected: block chain at offset 0x{:08X} loops "
                                "through empty blocks without end",
                                c.offset));
          break;
        case FailingChain::InALoop:
          EXPECT_TRUE(read.error().is<DatError::Corruption>()) << read.error().to_string();
          EXPECT_EQ(read.error().to_string(),
                    fmt::format("Corruption detected: block chain loops: the chain at offset "
                                "0x{:08X} comes back to a block it has read before",
                                c.offset));
          break;
      }
    }
  }
}

// The outcome of one read as text: the bytes' digest or the error's text, to hold the two ways
// of reading to the same result.
std::string outcome_of(const dat::DatResult<dat::DatDatabase::Bytes>& read) {
  if (!read) return "error: " + read.error().to_string();
  std::uint64_t digest = 1469598103934665603ull;
  for (const std::uint8_t byte : *read)
    digest = (digest ^ byte) * 1099511628211ull;
  return fmt::format("{} bytes, digest {:016X}", read->size(), digest);
}

// Every block size the header can hold, each laid over every chain of the tables above (a
// header that disagrees with the layout): each read ends in a result or an error, never a
// signal, and both ways of reading agree on which.
TEST(BlockChain, EveryBlockSizeTheHeaderCanHoldEndsInAResultOrAnError) {
  struct Read {
    std::string name;
    std::uint32_t layout_block_size;
    std::uint32_t offset;
    std::uint32_t size;
    std::function<void(ArchiveImage&)> lay_out;
  };
  std::vector<Read> reads;
  for (const ChainCase& c : delivering_chains()) {
    reads.push_back({c.name, c.block_size, kFirst, c.size,
                     [lay_out = c.lay_out](ArchiveImage& im) { lay_out(im); }});
  }
  for (const FailingChain& c : failing_chains())
    reads.push_back({c.name, c.block_size, c.offset, c.size, c.lay_out});
  ArchiveFiles files;
  for (const std::uint32_t block_size : {0u, 1u, 2u, 3u, 4u, 5u, 0xFFFFFFFFu}) {
    for (const Read& r : reads) {
      SCOPED_TRACE(fmt::format("{} (laid out for {}), header block size {}", r.name,
                               r.layout_block_size, block_size));
      ArchiveImage image(r.layout_block_size);
      r.lay_out(image);
      image.header().block_size = block_size;
      const auto path = files.write(std::move(image).finish());
      std::vector<std::string> outcomes;
      for (const ReadMethod method : kReadMethods) {
        auto db = open_with(path, method);
        ASSERT_TRUE(db) << db.error().to_string();
        outcomes.push_back(outcome_of(db->read_file_data(r.offset, r.size)));
      }
      EXPECT_EQ(outcomes[0], outcomes[1]);
    }
  }
}

// An entry whose size passes the room of a block of 0 to 3 bytes (nearly 4 GiB) in a file that
// long: the reader once divided by the block size here (SIGFPE at 0). Now the first block's
// data already runs past the end of the file, so the read fails before a buffer is reserved.
TEST(BlockChain, EntryLargerThanTheRoomOfATinyBlockFailsInAFileOfThatSize) {
  ArchiveFiles files;
  for (const std::uint32_t block_size : {0u, 1u, 2u, 3u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(block_size);
    ArchiveImage image(block_size);
    // A first block whose link leads to the last bytes of the file, whose link word is 0.
    image.append_raw(link_then(0xFFFFFFF0, pattern(64)));
    const auto path = files.write(std::move(image).finish());
    std::filesystem::resize_file(path, 0xFFFFFFFF);  // sparse: no space is taken
    for (const ReadMethod method : kReadMethods) {
      SCOPED_TRACE(method_name(method));
      auto db = open_with(path, method);
      ASSERT_TRUE(db) << db.error().to_string();
      for (const std::uint32_t size : {0xFFFFFFFDu, 0xFFFFFFFFu}) {
        const auto read = db->read_file_data(kFirst, size);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().to_string(), "IO error: failed to fill whole buffer");
      }
    }
  }
}

TEST(BlockChain, SizeZeroReadsNothingEvenFarAway) {
  ArchiveFiles files;
  const auto path = files.write(std::move(ArchiveImage(1024)).finish());
  for (const ReadMethod method : kReadMethods) {
    SCOPED_TRACE(method_name(method));
    auto db = open_with(path, method);
    ASSERT_TRUE(db);
    const auto read = db->read_file_data(0xFFFFFFF0, 0);
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->empty());
  }
}

TEST(GetFile, ReturnsStoredOrExpandedBytesByBitZero) {
  const Bytes text = bytes_of("abcabcabcabcabcabc the rest, abcabcabc");
  const Bytes packed = dat_write::compress_lrs(text);
  struct Case {
    const char* name;
    dat::DatFileEntry entry;
    Bytes stored;
    Bytes expected;
  };
  const std::vector<Case> cases = {
      {"compressed", entry_at(1, 0, 0, 0x1), packed, text},
      {"only other flag bits: stored as is", entry_at(2, 0, 0, 0x2), packed, packed},
      {"empty and compressed", entry_at(3, 0, 0, 0x1), {}, {}},
      {"compressed with other bits", entry_at(4, 0, 0, 0xFFFFFFFF), packed, text},
      {"claims 4 GiB once expanded", entry_at(5, 0, 0, 0x1),
       Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x00, 'o', 'k'}, bytes_of("ok")},
  };
  ArchiveImage image(64);
  dat_write::DirectoryNode root;
  for (const Case& c : cases) {
    dat::DatFileEntry entry = c.entry;
    entry.offset = image.append_chain(c.stored);
    entry.size = static_cast<std::uint32_t>(c.stored.size());
    root.entries.push_back(entry);
  }
  image.header().root_offset = image.append_node(root);
  ArchiveFiles files;
  const auto path = files.write(std::move(image).finish());
  for (const ReadMethod method : kReadMethods) {
    SCOPED_TRACE(method_name(method));
    auto db = open_with(path, method);
    ASSERT_TRUE(db) << db.error().to_string();
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const auto got = db->get_file(c.entry.id);
      ASSERT_TRUE(got) << got.error().to_string();
      EXPECT_EQ(*got, c.expected);
    }
    const auto missing = db->get_file(0xA9B4FFFE);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().to_string(), "File ID A9B4FFFE not found in provider");
  }
}

TEST(GetFile, EntryWhoseSizeLiesFailsAtOnce) {
  ArchiveImage image(1024);
  dat_write::DirectoryNode root;
  root.entries = {entry_at(1, image.append_chain(pattern(100)), 0xFFFFFFFF),
                  entry_at(2, kFarAway, 10)};
  image.header().root_offset = image.append_node(root);
  ArchiveFiles files;
  const auto path = files.write(std::move(image).finish());
  for (const ReadMethod method : kReadMethods) {
    SCOPED_TRACE(method_name(method));
    auto db = open_with(path, method);
    ASSERT_TRUE(db) << db.error().to_string();
    for (std::uint32_t id : {1u, 2u}) {
      const auto got = db->get_file(id);
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().to_string(), "IO error: failed to fill whole buffer");
    }
  }
}

// Out of memory is an error value: the entry's buffer and the decompressed output that cannot
// be had fail the call, and the process goes on.
TEST(GetFileDeathTest, BuffersThatCannotBeHadAreErrorValues) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's allocator ends the process when memory runs out instead of "
                  "failing the allocation";
#else
  constexpr std::uint32_t kBig = 48u << 20;
  ArchiveImage image(1024);
  dat_write::DirectoryNode root;
  root.entries.push_back(entry_at(1, image.append_chain(pattern(kBig)), kBig));
  image.header().root_offset = image.append_node(root);
  ArchiveFiles files;
  const auto path = files.write(std::move(image).finish());
  Bytes stream = {0xFF, 0xFF, 0xFF, 0xFF};  // claims 4 GiB; the tokens below expand to 72 MiB
  stream.resize(4 + (8u << 20), 0x00);
  for (const ReadMethod method : kReadMethods) {
    SCOPED_TRACE(method_name(method));
    auto db = open_with(path, method);
    ASSERT_TRUE(db) << db.error().to_string();
    // Room for what is there now and 24 MiB more; each failure has its own exit status.
    const auto starved = [&] {
      std::FILE* status = std::fopen("/proc/self/statm", "r");
      unsigned long pages = 0;
      if (status == nullptr || std::fscanf(status, "%lu", &pages) != 1) std::_Exit(2);
      std::fclose(status);
      const rlim_t limit = pages * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (24u << 20);
      const rlimit cap{limit, limit};
      if (::setrlimit(RLIMIT_AS, &cap) != 0) std::_Exit(3);
      const auto entry = db->get_file(1);
      if (entry ||
          entry.error().to_string() !=
              fmt::format("IO error: cannot reserve {} bytes for the entry's data", kBig)) {
        std::_Exit(4);
      }
      const auto expanded = dat::decompress_lrs(stream);
      if (expanded ||
          expanded.error().to_string() != fmt::format("IO error: cannot reserve {} bytes for the "
                                                      "decompressed data",
                                                      std::uint64_t{8u << 20} * 9 + 17)) {
        std::_Exit(5);
      }
      std::_Exit(0);
    };
    EXPECT_EXIT(starved(), testing::ExitedWithCode(0), "");
  }
#endif
}

}  // namespace
}  // namespace vellmar::test
