// vellmar-dat's identifiers, landblock keys and landblock selections, and how their options
// report a bad value.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "temp_dir.hpp"
#include "vellmar/cli/numbers.hpp"

namespace vellmar::cli {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using Keys = std::vector<std::uint16_t>;

TEST(Identifier, ReadsEightHexDigitsAtMost) {
  // Accepted: an optional 0x or 0X prefix, upper- or lower-case digits, and surrounding spaces.
  EXPECT_EQ(parse_identifier("0x080000C5"), 0x080000C5u);
  EXPECT_EQ(parse_identifier("80000c5"), 0x080000C5u);
  EXPECT_EQ(parse_identifier(" 0XFFFFFFFF "), 0xFFFFFFFFu);
  // Rejected: empty text, a bare prefix, nine digits, a non-hex digit, any sign and a space
  // inside; each error quotes the input as given.
  for (const char* bad : {"", "0x", "0x123456789", "0xA9G4", "-1", "+1", "0x 1", "1 2"}) {
    SCOPED_TRACE(bad);
    const auto id = parse_identifier(bad);
    ASSERT_FALSE(id.has_value());
    EXPECT_THAT(id.error(), HasSubstr(std::string("'") + bad + "' is not an identifier"));
  }
}

TEST(Landblock, ReadsFourHexDigitsAtMostAndNamesTheLandblockOfAWholeIdentifier) {
  EXPECT_EQ(parse_landblock("0xA9B4"), 0xA9B4);
  // At most four hex digits, with or without a prefix; "7" gives 0x0007.
  EXPECT_EQ(parse_landblock("7"), 0x0007);
  EXPECT_EQ(parse_landblock("\t0xa9b4 "), 0xA9B4);
  // A bad key never gets the identifier hint, not even five digits such as 0x1A9B4.
  for (const char* bad : {"", "0x", "0x1A9B4", "A9G4", "-A9B4", "0x0xA9B4"}) {
    SCOPED_TRACE(bad);
    const auto key = parse_landblock(bad);
    ASSERT_FALSE(key.has_value());
    EXPECT_THAT(key.error(), HasSubstr("is not a landblock key"));
    EXPECT_THAT(key.error(), ::testing::Not(HasSubstr("the identifier's landblock")));
  }
  // An eight-digit identifier gets a hint naming its upper 16 bits: 0xA9B4FFFE gives 0xA9B4.
  EXPECT_THAT(parse_landblock("0xA9B4FFFE").error(),
              HasSubstr("the identifier's landblock is 0xA9B4"));
}

TEST(LandblockSelection, ReadsKeysAndRangesSortedAndOnce) {
  struct Case {
    std::string text;
    Keys keys;
  };
  // Items are comma-separated, spaces around items and dashes are dropped, and ranges include both
  // ends. The result is ascending with each key once, and empty items or empty text add nothing:
  // "5-7,6,4-5" gives 4, 5, 6, 7.
  const std::vector<Case> cases = {
      {"0xA9B4", {0xA9B4}},
      {" 0xA9B5 , A9B4,0xA9B5", {0xA9B4, 0xA9B5}},
      {"0xA9B4-0xA9B7", {0xA9B4, 0xA9B5, 0xA9B6, 0xA9B7}},
      {"0xA9B4 - 0xA9B4", {0xA9B4}},
      {"0xFFFE-0xFFFF,0x0000-1", {0x0000, 0x0001, 0xFFFE, 0xFFFF}},
      {"5-7,6,4-5", {4, 5, 6, 7}},
      {"0xA9B4,,", {0xA9B4}},
      {"", {}},
      {" , ", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto keys = parse_landblock_selection(c.text);
    ASSERT_TRUE(keys.has_value()) << keys.error();
    EXPECT_EQ(*keys, c.keys);
  }
  // Two full ranges must still give 65536 keys ending at 0xFFFF, so a range reaching the top key
  // neither wraps nor repeats.
  const auto every = parse_landblock_selection("0-FFFF,0-FFFF");
  ASSERT_TRUE(every.has_value());
  ASSERT_EQ(every->size(), 0x10000u);
  EXPECT_EQ(every->back(), 0xFFFF);
}

// A range sets whole words of the selection at once: its ends may fall anywhere in a word.
TEST(LandblockSelection, ARangeHoldsEveryKeyFromItsFirstToItsLast) {
  struct Case {
    std::uint16_t first;
    std::uint16_t last;
  };
  // Ends sit on, just inside and across multiples of 64; the cases also cover the top 64 keys and
  // a range missing only a few keys at each end.
  const std::vector<Case> cases = {{0, 0},    {63, 63},  {63, 64},     {64, 127},   {1, 62},
                                   {0, 63},   {65, 200}, {0x3F, 0x80}, {0xFFC0, 0xFFFF},
                                   {5, 0xFFFA}};
  for (const Case& c : cases) {
    const std::string text = fmt::format("0x{:04X}-0x{:04X}", c.first, c.last);
    SCOPED_TRACE(text);
    Keys expected;
    // A uint32 counter, because with a uint16 the loop for last = 0xFFFF would wrap and never end.
    for (std::uint32_t key = c.first; key <= c.last; ++key)
      expected.push_back(static_cast<std::uint16_t>(key));
    EXPECT_EQ(parse_landblock_selection(text), expected);
  }
}

TEST(LandblockSelection, ABadItemIsNamed) {
  struct Case {
    std::string text;
    std::string message;
  };
  // A range splits at its first '-': "0xA9B4-" and "-0xA9B4" name their empty side as '', and
  // "1-2-3" names '2-3'. A reversed range is quoted whole, and a whole identifier gets the
  // landblock hint.
  const std::vector<Case> cases = {
      {"0xA9B4,0xA9G4", "'0xA9G4' is not a landblock key"},
      {"0xA9B8-0xA9B4", "'0xA9B8-0xA9B4' is a reversed range"},
      {"0xA9B4-", "'' is not a landblock key"},
      {"-0xA9B4", "'' is not a landblock key"},
      {"1-2-3", "'2-3' is not a landblock key"},
      {"0xA9B40100", "the identifier's landblock is 0xA9B4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto keys = parse_landblock_selection(c.text);
    ASSERT_FALSE(keys.has_value());
    EXPECT_THAT(keys.error(), HasSubstr(c.message));
  }
}

class LandblockFile : public ::testing::Test {
 protected:
  // Writes content to name inside the fixture's temporary directory and returns the path for use
  // after '@'.
  std::string file_with(const std::string& name, const std::string& content) {
    std::ofstream(dir_ / name, std::ios::binary) << content;
    return (dir_ / name).string();
  }

  test::TempDir dir_;
};

TEST_F(LandblockFile, HoldsKeysAndRangesByLineOrComma) {
  // Blank lines, surrounding spaces, a CRLF ending and a comma-separated line all parse, and the
  // keys come out sorted across lines.
  const std::string lines = file_with("lines.txt", "0xA9B6\n\n  0xA9B4-0xA9B5  \r\n\n0x0001, 2\n");
  const std::string bare = file_with("bare.txt", "0x0003");
  const std::string empty = file_with("empty.txt", "\n \n");
  EXPECT_EQ(parse_landblock_selection("@" + lines),
            (Keys{0x0001, 0x0002, 0xA9B4, 0xA9B5, 0xA9B6}));
  // Files and inline items mix in one selection and merge into a single sorted list without
  // repeats.
  EXPECT_EQ(parse_landblock_selection("0xA9B4, @" + bare + ",@" + lines + ",0x0004"),
            (Keys{0x0001, 0x0002, 0x0003, 0x0004, 0xA9B4, 0xA9B5, 0xA9B6}));
  EXPECT_EQ(parse_landblock_selection("@" + empty), Keys{});
}

TEST_F(LandblockFile, AFaultIsNamedWithTheFileAndLine) {
  struct Case {
    std::string text;
    std::string message;
  };
  const std::string missing = (dir_ / "missing.txt").string();
  // The escape-long.txt message shows its first 16 ESC bytes, each as the four characters \x1b,
  // then '...'.
  std::string escaped_sixteen;
  for (int i = 0; i < 16; ++i)
    escaped_sixteen += "\\x1b";
  const std::vector<Case> cases = {
      {"@" + missing, "cannot read the landblock file '" + missing + "': No such file"},
      {"@" + dir_.path().string(), "it is a directory"},
      {"@" + file_with("bad.txt", "0xA9B4\n\n0xA9B4,zz\n"), "bad.txt line 3: 'zz' is not"},
      {"@" + file_with("nested.txt", "@other.txt\n"), "line 1: '@other.txt' names a file"},
      {"@" + file_with("reversed.txt", "2-1"), "line 1: '2-1' is a reversed range"},
      // No value is that long: reading stops there, however long the file.
      {"@" + file_with("long.txt", "1," + std::string(1000, ' ') + "x"),
       "line 1: '...' is no landblock key or range"},
      {"@" + file_with("binary.txt", std::string(100000, '\0')), "is no landblock key or range"},
      // A terminal would act on the escape sequence: the message shows it instead.
      {"@" + file_with("escape.txt", "0x\x1b[2J\n"),
       "escape.txt line 1: '0x\\x1b[2J' is not a landblock key"},
      {"@" + file_with("escape-long.txt", std::string(100, '\x1b')),
       "line 1: '" + escaped_sixteen + "...'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto keys = parse_landblock_selection(c.text);
    ASSERT_FALSE(keys.has_value());
    EXPECT_THAT(keys.error(), HasSubstr(c.message));
    // No message may carry a raw ESC byte, whatever the file held.
    EXPECT_THAT(keys.error(), Not(HasSubstr("\x1b")));
  }
}

// The options report a bad value as the parser reports its own errors: a command-line error
// (status 2) that names the option and the value.
TEST(Options, ABadValueIsACommandLineErrorNamingTheOptionAndTheValue) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // For --landblocks only the bad item '3-2' is quoted, not the whole value.
  const std::vector<Case> cases = {
      {{"--id", "0xZZ"}, "--id: '0xZZ' is not an identifier"},
      {{"--landblock", "0xA9B4FF"}, "--landblock: '0xA9B4FF' is not a landblock key"},
      {{"--landblocks", "1,3-2"}, "--landblocks: '3-2' is a reversed range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    CLI::App app;
    std::string id;
    std::string landblock;
    std::string landblocks;
    app.add_option("--id", id)->check(identifier_validator());
    app.add_option("--landblock", landblock)->check(landblock_validator());
    app.add_option("--landblocks", landblocks)->check(landblock_selection_validator());
    // CLI11's App::parse on a vector reads the arguments from its back, so they are reversed
    // first.
    std::vector<std::string> args(c.args.rbegin(), c.args.rend());
    try {
      app.parse(args);
      // Reaching this line means the bad value was accepted.
      ADD_FAILURE() << "parsed";
    } catch (const CLI::ValidationError& error) {
      EXPECT_THAT(error.what(), HasSubstr(c.message));
      EXPECT_EQ(error.get_exit_code(), static_cast<int>(CLI::ExitCodes::ValidationError));
    }
  }
  // The value helpers take an option name and a text and return the parsed value, sorting a
  // selection ("2,1" gives 1, 2). A bad text throws the same CLI::ValidationError the validators
  // raise.
  EXPECT_EQ(identifier_value("ID", "0x1"), 1u);
  EXPECT_EQ(landblock_value("--landblock", "A9B4"), 0xA9B4);
  EXPECT_EQ(landblock_selection_value("--landblocks", "2,1"), (Keys{1, 2}));
  EXPECT_THROW(landblock_value("--landblock", "zz"), CLI::ValidationError);
}

}  // namespace
}  // namespace vellmar::cli
