/*
 * Builds small archive images node by node, opens each one both ways that archives are read, and
 * checks how the directory tree is walked into the sorted entry map. put_node gives every entry of
 * a node one timestamp, so the stamp that survives for an identifier shows which occurrence the
 * walk kept. The tests pin the pre-order visiting order and the rule that a non-leaf follows only
 * its entry count plus one branches. They also pin the errors for an over-large entry count, for
 * an unreadable node and for a node reached twice, and check a chain 50,000 levels deep. Each
 * image is moved into finish once per case and written to a fresh file, whose name comes from the
 * ArchiveFiles counter.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstring>
#include <functional>
#include <map>

#include "archive_fixture.hpp"

namespace vellmar::test {
namespace {

using dat::DatError;
using dat_write::ArchiveImage;
using dat_write::DirectoryNode;
using Branches = std::array<std::uint32_t, DirectoryNode::kBranchCount>;

// An offset far past the end of every test file: following it fails the opening.
constexpr std::uint32_t kGarbage = 0xFFFFFF00;

// A node whose entries all carry `stamp`, so the occurrence that the walk keeps shows.
std::uint32_t put_node(ArchiveImage& image, std::vector<std::uint32_t> ids, std::uint32_t stamp,
                       Branches branches = {}) {
  DirectoryNode node;
  node.branches = branches;
  for (std::uint32_t id : ids) {
    node.entries.push_back({.bit_flags = 0, .id = id, .offset = 0, .size = 0, .timestamp = stamp});
  }
  return image.append_node(node);
}

// Identifier to the timestamp of the entry the database kept; comparing whole maps also catches
// extra or missing identifiers.
std::map<std::uint32_t, std::uint32_t> stamps_of(const dat::DatDatabase& db) {
  std::map<std::uint32_t, std::uint32_t> out;
  for (const auto& [id, entry] : db.entries())
    out[id] = entry.timestamp;
  return out;
}

TEST(DirectoryWalk, KeepsTheOccurrenceVisitedLastDepthFirstPreOrder) {
  // The stamps give each node's place in the walk: root 1, child 0 is 2, grandchild 3, child 1 is
  // 4. Identifier 5 is in all four nodes, so its stamp names the node visited last.
  ArchiveImage image(1024);
  const auto grandchild = put_node(image, {5}, 3);
  const auto child0 = put_node(image, {1, 5}, 2, Branches{grandchild});
  const auto child1 = put_node(image, {5, 6}, 4);
  // Branch 2 is within n + 1 but empty; branch 3 lies past n + 1 and is never followed.
  image.header().root_offset = put_node(image, {1, 5}, 1, Branches{child0, child1, 0, kGarbage});
  ArchiveFiles files;
  // open_both yields the memory-mapped result first, then positioned reads, and both must meet the
  // same expectations.
  for (const auto& db : files.open_both(std::move(image).finish())) {
    ASSERT_TRUE(db) << db.error().to_string();
    // Pre-order: root, child 0, its child, child 1. A breadth-first walk would keep 5 from the
    // grandchild, and children before parents would keep 1 from the root.
    EXPECT_EQ(stamps_of(*db), (std::map<std::uint32_t, std::uint32_t>{{1, 2}, {5, 4}, {6, 4}}));
    // Iteration is in ascending identifier order.
    std::vector<std::uint32_t> order;
    for (const auto& [id, entry] : db->entries())
      order.push_back(id);
    EXPECT_EQ(order, (std::vector<std::uint32_t>{1, 5, 6}));
  }
}

// A negative step is cast to unsigned and wraps, which still gives first plus step times i modulo
// 2^32: id_run(900, 61, -11) runs 900, 889, and so on down to 240.
std::vector<std::uint32_t> id_run(std::uint32_t first, std::uint32_t count, std::int32_t step) {
  std::vector<std::uint32_t> ids;
  for (std::uint32_t i = 0; i < count; ++i)
    ids.push_back(first + static_cast<std::uint32_t>(step * static_cast<std::int32_t>(i)));
  return ids;
}

std::vector<std::uint32_t> joined(std::initializer_list<std::vector<std::uint32_t>> parts) {
  std::vector<std::uint32_t> out;
  for (const auto& part : parts)
    out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Whatever order the walk meets identifiers in, the directory is held sorted: iterating and
// looking up agree with a map that took every entry in walk order, the later one replacing.
TEST(DirectoryWalk, HoldsEveryOrderOfIdentifiersSortedWithTheEntryMetLast) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> root;                   // stamp 1
    std::vector<std::vector<std::uint32_t>> children;  // child j: stamp j + 2
  };
  // The root's entry count plus one bounds the branches that are followed, and each case's
  // children fit inside it. In the repeats case, 60 recurs within the root and within child 0 and
  // appears again in children 1 and 3, so it ends with child 3's stamp, 5.
  const std::vector<Case> cases = {
      {"ascending as met", id_run(10, 30, 3), {id_run(200, 61, 2), id_run(400, 40, 5)}},
      {"keys between the children", {100, 300},
       {id_run(10, 61, 1), id_run(101, 61, 3), id_run(301, 50, 7)}},
      {"descending", id_run(900, 61, -11), {}},
      {"repeats within and across nodes", joined({id_run(50, 30, 2), {60, 60, 20}}),
       {joined({id_run(40, 40, 1), {60}}), id_run(20, 50, 2), {}, {60, 7}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ArchiveImage image(1024);
    std::map<std::uint32_t, std::uint32_t> expected;  // id to stamp, in walk order
    // Filled in the order the test expects the walk to take, root first and then the children by
    // branch, so a later assignment replaces an earlier one just as the database should.
    for (const std::uint32_t id : c.root)
      expected[id] = 1;
    Branches branches{};
    for (std::size_t j = 0; j < c.children.size(); ++j) {
      const auto stamp = static_cast<std::uint32_t>(j + 2);
      // An empty child leaves its branch at 0 and adds no stamps.
      if (c.children[j].empty()) continue;
      branches[j] = put_node(image, c.children[j], stamp);
      for (const std::uint32_t id : c.children[j])
        expected[id] = stamp;
    }
    image.header().root_offset = put_node(image, c.root, 1, branches);
    ArchiveFiles files;
    for (const auto& db : files.open_both(std::move(image).finish())) {
      ASSERT_TRUE(db) << db.error().to_string();
      const auto& entries = db->entries();
      std::vector<std::pair<std::uint32_t, std::uint32_t>> iterated;
      for (const auto& [id, entry] : entries)
        iterated.emplace_back(id, entry.timestamp);
      EXPECT_EQ(iterated, (std::vector<std::pair<std::uint32_t, std::uint32_t>>(expected.begin(),
                                                                               expected.end())));
      // 1000 lies above the largest identifier of any case (900), so absent identifiers below,
      // between and above the stored ones are checked for both find and lower_bound.
      for (std::uint32_t id = 0; id <= 1000; ++id) {
        const auto model = expected.find(id);
        const auto found = entries.find(id);
        ASSERT_EQ(found == entries.end(), model == expected.end()) << id;
        if (found != entries.end()) {
          EXPECT_EQ(found->second.timestamp, model->second) << id;
        }
        const auto below = entries.lower_bound(id);
        const auto model_below = expected.lower_bound(id);
        ASSERT_EQ(below == entries.end(), model_below == expected.end()) << id;
        if (below != entries.end()) {
          EXPECT_EQ(below->first, model_below->first) << id;
        }
      }
    }
  }
}

TEST(DirectoryWalk, FollowsOnlyBranchesUpToTheEntryCountOfANonLeaf) {
  struct Case {
    const char* name;
    std::size_t own_entries;
    std::vector<bool> child_at;  // a real child (true) or an empty branch (false), from 0
    std::size_t garbage_from;    // branches from here on hold offsets that must not be read
    std::vector<std::uint32_t> expected_children;
  };
  // In the leaf case branch 0 is empty and every branch from 1 on is kGarbage, so the test expects
  // a node whose first branch is 0 to follow no branch at all.
  const std::vector<Case> cases = {
      {"leaf ignores branches 1..61", 3, {}, 1, {}},
      {"three children of two entries", 2, {true, true, true}, 3, {100, 101, 102}},
      {"empty branch inside the range", 2, {true, false, true}, 3, {100, 102}},
      {"no entries, one child", 0, {true}, 1, {100}},
      {"full node, 62 children", 61, std::vector<bool>(62, true), 62, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ArchiveImage image(512);
    Branches branches{};
    for (std::size_t j = 0; j < c.child_at.size(); ++j) {
      if (c.child_at[j]) branches[j] = put_node(image, {static_cast<std::uint32_t>(100 + j)}, 0);
    }
    // Branches past those a node may follow hold kGarbage, so following any of them fails the
    // opening instead of passing unnoticed.
    for (std::size_t j = c.garbage_from; j < branches.size(); ++j)
      branches[j] = kGarbage;
    std::vector<std::uint32_t> own;
    for (std::uint32_t i = 0; i < c.own_entries; ++i)
      own.push_back(i + 1);
    image.header().root_offset = put_node(image, own, 0, branches);
    ArchiveFiles files;
    const auto both = files.open_both(std::move(image).finish());
    for (const auto& db : both) {
      ASSERT_TRUE(db) << db.error().to_string();

      std::vector<std::uint32_t> expected = own;
      // The full node's 62 children are spelled out here instead of in the case table;
      // garbage_from of 62 keeps kGarbage out of every branch they use.
      if (c.child_at.size() == 62) {
        for (std::uint32_t j = 0; j < 62; ++j)
          expected.push_back(100 + j);
      } else {
        expected.insert(expected.end(), c.expected_children.begin(), c.expected_children.end());
      }
      std::vector<std::uint32_t> ids;
      for (const auto& [id, entry] : db->entries())
        ids.push_back(id);
      // Sorting makes this check only which identifiers were read; their order is covered by the
      // previous test.
      std::sort(ids.begin(), ids.end());
      EXPECT_EQ(ids, expected);
    }
  }
}

TEST(DirectoryWalk, EntryCountAbove61DoesNotFitTheNode) {
  // 62 is one more than the node's real entries, and 0xFFFFFFFF is the largest count; all three
  // must fail with the same error.
  for (std::uint32_t count : {62u, 1000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(count);
    ArchiveImage image(1024);
    DirectoryNode node;
    for (std::uint32_t id = 1; id <= 61; ++id)
      node.entries.push_back(entry_at(id, 0, 0));
    // The node keeps 61 real entries but claims more, and the expected error is a short read while
    // parsing the first field of an entry.
    node.stored_count = count;
    image.header().root_offset = image.append_node(node);
    ArchiveFiles files;
    for (const auto& db : files.open_both(std::move(image).finish())) {
      ASSERT_FALSE(db);
      const auto* bin = db.error().get_if<DatError::BinRead>();
      ASSERT_NE(bin, nullptr) << db.error().to_string();
      EXPECT_EQ(bin->error.message(), "failed to fill whole buffer");
      EXPECT_EQ(frame_messages(bin->error),
                std::vector<std::string>{"While parsing field 'bit_flags' in DatFileEntry"});
    }
  }
}

TEST(DirectoryWalk, NodeThatCannotBeReadIsAnIoError) {
  ArchiveImage root_missing(1024);
  // 0x10000 lies far past the one or two nodes these images hold.
  root_missing.header().root_offset = 0x10000;
  ArchiveImage child_missing(1024);
  // Here the root reads fine and only the child named by its branch 0 lies outside the file; both
  // images must give the same Io error text.
  child_missing.header().root_offset = put_node(child_missing, {1}, 0, Branches{0x10000});
  for (ArchiveImage* image : {&root_missing, &child_missing}) {
    ArchiveFiles files;
    for (const auto& db : files.open_both(std::move(*image).finish())) {
      ASSERT_FALSE(db);
      ASSERT_TRUE(db.error().is<DatError::Io>());
      EXPECT_EQ(db.error().to_string(), "IO error: failed to fill whole buffer");
    }
  }
}

TEST(DirectoryWalk, NodeReachedTwiceIsCorruption) {
  struct Case {
    const char* name;
    std::function<std::uint32_t(ArchiveImage&)> build;  // returns the root offset
    std::uint32_t repeated;                             // offset named in the text
  };
  // In each case the first put_node lands at kDataStart, and that node is the one reached twice:
  // the root in the first two cases and the shared child in the third.
  const std::uint32_t first = ArchiveImage::kDataStart;
  const std::vector<Case> cases = {
      {"root names itself",
       [](ArchiveImage& im) { return put_node(im, {1}, 0, Branches{ArchiveImage::kDataStart}); },
       first},
      {"child leads back to the root",
       [](ArchiveImage& im) {
         // kGarbage only holds the branch until the child's offset is known; the write below
         // replaces it before the image is finished.
         const auto root = put_node(im, {1}, 0, Branches{kGarbage});
         const auto child = put_node(im, {2}, 0, Branches{root});
         im.write_u32(root + 4, child);  // branch 0 opens the root's first block
         return root;
       },
       first},
      {"two branches share a child",
       [](ArchiveImage& im) {
         // The root's single entry lets it follow branches 0 and 1, so the child is reached
         // through both.
         const auto child = put_node(im, {2}, 0);
         return put_node(im, {1}, 0, Branches{child, child});
       },
       first},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ArchiveImage image(1024);
    image.header().root_offset = c.build(image);
    ArchiveFiles files;
    for (const auto& db : files.open_both(std::move(image).finish())) {
      ASSERT_FALSE(db);
      ASSERT_TRUE(db.error().is<DatError::Corruption>()) << db.error().to_string();
      // The repeated offset is printed as eight uppercase hexadecimal digits after 0x.
      EXPECT_EQ(db.error().to_string(),
                fmt::format("Corruption detected: directory node at offset 0x{:08X} is reached a "
                            "second time",
                            c.repeated));
    }
  }
}

// A chain of nodes, each the only child of the one before, packed 12 bytes apart: with a block
// size of 0 a node's 1716 bytes come in one piece, its branch 0 names the next node and its
// entry count falls on a zero link word.
Bytes deep_chain(std::uint32_t depth, std::uint32_t last_branch) {
  ArchiveImage image(0);
  const auto start = static_cast<std::uint32_t>(image.end());
  // Room for depth links 12 bytes apart plus a whole stored node past the last start, so the
  // deepest node's bytes lie inside the file; every word not written below stays zero.
  Bytes words(static_cast<std::size_t>(depth) * 12 + DirectoryNode::kStoredSize + 8, 0);
  for (std::uint32_t k = 0; k < depth; ++k) {
    // Node k's branch 0 names node k + 1; the deepest node gets last_branch, 0 to end the chain as
    // a leaf or kDataStart to lead back to the root.
    const std::uint32_t next = k + 1 < depth ? start + 12 * (k + 1) : last_branch;
    std::memcpy(words.data() + 12 * k + 4, &next, 4);
  }
  image.append_raw(words);
  image.header().root_offset = start;
  return std::move(image).finish();
}

TEST(DirectoryWalk, DeepTreeNeedsNoDeepCallStack) {
  constexpr std::uint32_t kDepth = 50'000;
  ArchiveFiles files;
  // Every node's entry count falls on a zero word and the last branch is 0, so the walk must
  // finish with no entries at all.
  for (const auto& ends : files.open_both(deep_chain(kDepth, 0))) {
    ASSERT_TRUE(ends) << ends.error().to_string();
    EXPECT_TRUE(ends->entries().empty());
  }
  // A loop at the very bottom shows that every level was walked.
  for (const auto& loops : files.open_both(deep_chain(kDepth, ArchiveImage::kDataStart))) {
    ASSERT_FALSE(loops);
    EXPECT_TRUE(loops.error().is<DatError::Corruption>()) << loops.error().to_string();
  }
}

}  // namespace
}  // namespace vellmar::test
