#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "archive_fixture.hpp"
#include "vellmar/dat/utils.hpp"
#include "vellmar/dat_write/compress_lrs.hpp"

namespace vellmar::test {
namespace {

Bytes with_length(std::uint32_t length, const Bytes& tokens) {
  // Sized once: g++ 12 at -O3 misreads an insert after the length as writing out of bounds.
  Bytes out(4 + tokens.size());
  std::memcpy(out.data(), &length, 4);
  std::copy(tokens.begin(), tokens.end(), out.begin() + 4);
  return out;
}

TEST(DecompressLrs, DecodesEveryKindOfItemAndStopsQuietly) {
  struct Case {
    const char* name;
    Bytes stored;
    Bytes expected;
  };
  const std::vector<Case> cases = {
      {"under 4 bytes: returned as is", {0xAA, 0xBB, 0xCC}, {0xAA, 0xBB, 0xCC}},
      {"empty", {}, {}},
      {"length 0", with_length(0, {0x00, 'a', 'b'}), {}},
      {"no tokens", with_length(5, {}), {}},
      {"literals up to the length", with_length(5, {0x00, 'a', 'b', 'c', 'd', 'e', 'f', 'g'}),
       bytes_of("abcde")},
      {"overlapping back-reference", with_length(6, {0x20, 'a', 'b', 0x01, 0x02}),
       bytes_of("abbbbb")},
      {"distance past the start reads from 0", with_length(4, {0x40, 'x', 0x05, 0x01}),
       bytes_of("xxxx")},
      {"distance 0 ends the stream", with_length(10, {0x40, 'q', 0x00, 0x00, 'r'}), bytes_of("q")},
      {"stream ends before the length", with_length(3, {0x00, 'z'}), bytes_of("z")},
      {"control byte and nothing more", with_length(3, {0x00}), {}},
      {"back-reference cut at the length", with_length(4, {0x40, 'a', 0x01, 0x0F}),
       bytes_of("aaaa")},
      {"back-reference missing its second byte", with_length(9, {0x40, 'a', 0x01}), bytes_of("a")},
      // Nothing to copy from yet: decoding ends rather than inventing bytes.
      {"back-reference into empty output", with_length(4, {0x80, 0x01, 0x02, 'a'}), {}},
      {"a second group",
       with_length(10, {0x00, '1', '2', '3', '4', '5', '6', '7', '8', 0x80, 0x02, 0x00}),
       bytes_of("1234567878")},
      {"distance 8 copies a whole run",
       with_length(20, {0x00, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0x80, 0x08, 0x0A}),
       bytes_of("abcdefghabcdefghabcd")},
      {"claimed length of 4 GiB", with_length(0xFFFFFFFF, {0x00, 'o', 'k'}), bytes_of("ok")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dat::decompress_lrs(c.stored), c.expected);
  }
}

TEST(DecompressLrs, ReferenceBytesCarryA12BitDistance) {
  // 0x534 literals (166 full groups and 4 more), then the back-reference 34 5A as the fifth
  // item of the last group: distance 0x534, length 12, so the start of the run repeats.
  const Bytes run = pattern(0x534);
  Bytes tokens;
  for (std::size_t i = 0; i < run.size(); ++i) {
    if (i % 8 == 0) tokens.push_back(i + 8 > run.size() ? 0x08 : 0x00);
    tokens.push_back(run[i]);
  }
  tokens.push_back(0x34);
  tokens.push_back(0x5A);
  const auto out = dat::decompress_lrs(with_length(0x534 + 12, tokens));
  ASSERT_TRUE(out) << out.error().to_string();
  ASSERT_EQ(out->size(), 0x534u + 12);
  EXPECT_TRUE(std::equal(out->begin(), out->begin() + 0x534, run.begin()));
  EXPECT_TRUE(std::equal(out->begin() + 0x534, out->end(), run.begin()));
}

TEST(DecompressLrs, LongStreamsStopWhereShortOnesDo) {
  // Long streams take a faster path through whole groups; it must end where the item-by-item
  // rules end: at a zero distance, at a reference with no output before it, at the length.
  Bytes literals;
  for (int group = 0; group < 40; ++group) {
    literals.push_back(0x00);
    for (int k = 0; k < 8; ++k)
      literals.push_back(static_cast<std::uint8_t>(group * 8 + k));
  }
  const Bytes tail = {0x00, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
  const auto join = [](std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) {
      out.insert(out.end(), p.begin(), p.end());
    }
    return out;
  };
  Bytes first_320(320);
  for (std::size_t i = 0; i < 320; ++i) {
    first_320[i] = static_cast<std::uint8_t>(i);
  }
  // 0x40: a literal, then a reference; distance 17 and more copies whole 17-byte blocks.
  const Bytes far_reference = {0x40, 0xFF, 0x20, 0x0F, 'u', 'v', 'w', 'x', 'y', 'z'};
  Bytes far_expected = first_320;
  far_expected.push_back(0xFF);
  for (int k = 0; k < 17; ++k) {
    const std::uint8_t repeated = far_expected[far_expected.size() - 0x20];
    far_expected.push_back(repeated);
  }
  for (char c : std::string_view("uvwxyz"))
    far_expected.push_back(static_cast<std::uint8_t>(c));

  // Short distances overlap their own output: each copied byte may be one the item made.
  const auto copy_back = [](Bytes& out, std::size_t distance, std::size_t length) {
    for (std::size_t k = 0; k < length; ++k)
      out.push_back(out[out.size() - distance]);
  };
  const auto reference = [](std::size_t distance, std::size_t length) {
    return Bytes{static_cast<std::uint8_t>(distance & 0xFF),
                 static_cast<std::uint8_t>(((distance >> 4) & 0xF0) | (length - 2))};
  };
  Bytes overlapping = {0xFF};
  Bytes overlapping_expected = first_320;
  for (const std::size_t distance : {1, 2, 3, 4, 7, 8, 16, 9}) {
    const Bytes item = reference(distance, 17);
    overlapping.insert(overlapping.end(), item.begin(), item.end());
    copy_back(overlapping_expected, distance, 17);
  }
  struct Case {
    const char* name;
    Bytes stored;
    Bytes expected;
  };
  const std::vector<Case> cases = {
      {"overlapping references of short distances",
       with_length(100000, join({literals, overlapping, tail})),
       join({overlapping_expected, {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}})},
      {"zero distance after many groups",
       with_length(100000, join({literals, {0x80, 0x00, 0x00}, tail, tail})), first_320},
      {"reference first in a long stream",
       with_length(100000, join({{0x80, 0x01, 0x00}, literals})),
       {}},
      {"length met inside a long stream", with_length(100, join({literals, tail})),
       Bytes(first_320.begin(), first_320.begin() + 100)},
      {"far reference in a long stream",
       with_length(100000, join({literals, far_reference, tail, tail})),
       join({far_expected,
             {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dat::decompress_lrs(c.stored), c.expected);
  }
}

TEST(CompressLrs, RoundTripsAndShrinksRepeats) {
  std::mt19937 random(7);
  std::vector<Bytes> inputs = {{}, {1}, {1, 2}, {1, 2, 3}, Bytes(5000, 0), pattern(70000)};
  for (int i = 0; i < 20; ++i) {
    Bytes mixed(random() % 20000);
    // Short runs of few symbols make matches of every length and distance.
    for (std::size_t k = 0; k < mixed.size(); ++k) {
      mixed[k] = (random() % 4 == 0) ? static_cast<std::uint8_t>(random())
                                     : static_cast<std::uint8_t>(random() % 3);
    }
    inputs.push_back(std::move(mixed));
  }
  for (const Bytes& input : inputs) {
    SCOPED_TRACE(input.size());
    const Bytes packed = dat_write::compress_lrs(input);
    ASSERT_GE(packed.size(), 4u);
    EXPECT_EQ(dat::decompress_lrs(packed), input);
  }
  EXPECT_LT(dat_write::compress_lrs(Bytes(5000, 0)).size(), 700u);
}

TEST(DecompressLrs, WholeGroupsStayInsideTheirInputAndOutput) {
  // Eight literals, then a group of seven 17-byte copies and a last item, then literals in
  // groups of their own. Whole groups move bytes in fixed-size blocks; whatever room the input
  // and the output leave after the group, the result is the item-by-item one, and (under the
  // address sanitizer) nothing outside either is touched.
  for (const bool last_is_literal : {false, true}) {
    for (std::size_t trailing = 0; trailing <= 24; ++trailing) {
      for (std::uint32_t slack = 0; slack <= 26; ++slack) {
        SCOPED_TRACE(testing::Message() << "last literal " << last_is_literal << ", trailing "
                                        << trailing << ", slack " << slack);
        Bytes tokens = {0x00, 1, 2, 3, 4, 5, 6, 7, 8};
        tokens.push_back(last_is_literal ? 0xFE : 0xFF);
        Bytes made = {1, 2, 3, 4, 5, 6, 7, 8};
        const auto copy = [&](std::size_t distance) {
          tokens.push_back(static_cast<std::uint8_t>(distance));
          tokens.push_back(0x0F);  // length 17
          for (int k = 0; k < 17; ++k)
            made.push_back(made[made.size() - distance]);
        };
        for (int item = 0; item < 7; ++item)
          copy(item % 2 == 0 ? 8 : 12);
        if (last_is_literal) {
          tokens.push_back('L');
          made.push_back('L');
        } else {
          copy(8);
        }
        const std::size_t group_output = made.size() - 8;
        for (std::size_t k = 0; k < trailing; ++k) {
          const auto byte = static_cast<std::uint8_t>(k % 9 == 0 ? 0x00 : 'a' + k);
          tokens.push_back(byte);
          if (k % 9 != 0) made.push_back(byte);
        }
        const auto length = static_cast<std::uint32_t>(8 + group_output + slack);
        made.resize(std::min<std::size_t>(made.size(), length));
        EXPECT_EQ(dat::decompress_lrs(with_length(length, tokens)), made);
      }
    }
  }
}

}  // namespace
}  // namespace vellmar::test
