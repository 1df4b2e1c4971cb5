/*
 * Runs parse_cli on argument lists with a program path put in front. It checks either the Cli that
 * parse_cli fills or the CliExit it returns, with its status and its output and error texts. Bad
 * input exits with status 2 and writes only to standard error. --help and -h exit with status 0
 * and write only to standard output. landblock_key is tested for its hex parsing and the low
 * sixteen bits it keeps.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "vellmar/survey/cli.hpp"

namespace vellmar::survey {
namespace {

// The inserted argv[0] is the program path. The usage line shows only its file name.
std::variant<Cli, CliExit> parse(std::vector<std::string> args) {
  args.insert(args.begin(), "/opt/bin/tarnwick");
  return parse_cli(args);
}

TEST(Options, DefaultsWithoutArguments) {
  const auto parsed = parse({});
  ASSERT_TRUE(std::holds_alternative<Cli>(parsed));
  const Cli& cli = std::get<Cli>(parsed);
  EXPECT_EQ(cli.landblock, "0xA9B4");
  EXPECT_EQ(cli.portal_dat, "/home/marrowby/ac_base_dats/client_portal.dat");
  EXPECT_EQ(cli.cell_dat, "/home/marrowby/ac_base_dats/client_cell_1.dat");
  EXPECT_EQ(cli.top, 50u);
  EXPECT_FALSE(cli.json.has_value());
  EXPECT_TRUE(cli.with_category);
}

TEST(Options, TakesEveryOptionInBothForms) {
  // Mixes the "--opt value" and "--opt=value" forms. "+7" shows that one leading plus is accepted
  // for the count.
  const auto parsed = parse({"--landblock", "0x0100", "--portal-dat=p.dat", "--cell-dat", "c.dat",
                             "--top=+7", "--json", "out/x.json", "--with-category"});
  ASSERT_TRUE(std::holds_alternative<Cli>(parsed));
  const Cli& cli = std::get<Cli>(parsed);
  EXPECT_EQ(cli.landblock, "0x0100");
  EXPECT_EQ(cli.portal_dat, "p.dat");
  EXPECT_EQ(cli.cell_dat, "c.dat");
  EXPECT_EQ(cli.top, 7u);
  EXPECT_EQ(cli.json, std::filesystem::path("out/x.json"));
  EXPECT_TRUE(cli.with_category);
}

TEST(Options, TopIsAnUnsignedSixtyFourBitDecimal) {
  struct Case {
    const char* text;
    std::optional<std::uint64_t> value;
  };
  // Plain decimal up to 2^64 − 1 is accepted, with one optional plus and leading zeros. 2^64, a
  // minus, hex, trailing text, a doubled plus and an empty text all exit with status 2.
  const std::vector<Case> cases = {
      {"0", 0},
      {"+5", 5},
      {"007", 7},
      {"18446744073709551615", 18446744073709551615ULL},
      {"18446744073709551616", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"-1", std::nullopt},
      {"abc", std::nullopt},
      {"+", std::nullopt},
      {"++5", std::nullopt},
      {"5x", std::nullopt},
      {"0x10", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = parse({std::string("--top=") + c.text});
    if (c.value) {
      ASSERT_TRUE(std::holds_alternative<Cli>(parsed));
      EXPECT_EQ(std::get<Cli>(parsed).top, *c.value);
    } else {
      ASSERT_TRUE(std::holds_alternative<CliExit>(parsed));
      const CliExit& exit = std::get<CliExit>(parsed);
      EXPECT_EQ(exit.status, 2);
      EXPECT_TRUE(exit.out.empty());
      EXPECT_NE(exit.err.find("--top"), std::string::npos) << exit.err;
    }
  }
}

TEST(Options, ParserErrorsExitWithTwoOnStandardError) {
  // Each option may be given once, and the flag takes no "=value". A short -l, --version,
  // positionals, unknown options and a missing value are also rejected. All of these end with the
  // same closing hint.
  const std::vector<std::vector<std::string>> cases = {
      {"--with-category=true"},
      {"--with-category=false"},
      {"--with-category", "--with-category"},
      {"--landblock", "A", "--landblock", "B"},
      {"--json", "a.json", "--json=b.json"},
      {"--top", "1", "--top", "2"},
      {"positional"},
      {"--unknown"},
      {"-l", "A9B4"},
      {"--landblock"},
      {"--version"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args.front());
    const auto parsed = parse(args);
    ASSERT_TRUE(std::holds_alternative<CliExit>(parsed));
    const CliExit& exit = std::get<CliExit>(parsed);
    EXPECT_EQ(exit.status, 2);
    EXPECT_TRUE(exit.out.empty());
    EXPECT_NE(exit.err.find("Run with --help for more information."), std::string::npos)
        << exit.err;
  }
}

// Given as the next argument, a value must not look like an option; after "=" anything goes,
// an empty text included.
TEST(Options, AValueStartingWithADashMustBeAttachedWithEquals) {
  for (const char* option : {"--landblock", "--portal-dat", "--cell-dat", "--top", "--json"}) {
    SCOPED_TRACE(option);
    // A separate value that begins with '-' counts as missing. The error starts with the option
    // name and ": 1 required ". A lone "-" is still taken as a value, as the next table shows.
    for (const char* value : {"-A9B4", "-1", "--top", "-x"}) {
      const auto parsed = parse({option, value});
      ASSERT_TRUE(std::holds_alternative<CliExit>(parsed)) << value;
      const CliExit& exit = std::get<CliExit>(parsed);
      EXPECT_EQ(exit.status, 2);
      EXPECT_TRUE(exit.out.empty());
      EXPECT_EQ(exit.err.rfind(std::string(option) + ": 1 required ", 0), 0u) << exit.err;
      EXPECT_NE(exit.err.find(" missing\n"), std::string::npos) << exit.err;
    }
  }

  struct Case {
    std::vector<std::string> args;
    std::string landblock;
    std::filesystem::path portal_dat;
    std::optional<std::filesystem::path> json;
    std::uint64_t top;
  };
  const std::string portal = "/home/marrowby/ac_base_dats/client_portal.dat";
  // After "=", text is taken as it stands. "--json=" sets json to an empty path rather than
  // leaving it unset. "--landblock=--top" stores "--top", and a later --top=7 still sets the
  // count.
  const std::vector<Case> cases = {
      {{"--landblock=-A9B4"}, "-A9B4", portal, std::nullopt, 50},
      {{"--landblock="}, "", portal, std::nullopt, 50},
      {{"--landblock=", "--top", "5"}, "", portal, std::nullopt, 5},
      {{"--portal-dat=", "--json="}, "0xA9B4", "", "", 50},
      {{"--landblock", "-"}, "-", portal, std::nullopt, 50},
      {{"--portal-dat", "-", "--json=-x.json"}, "0xA9B4", "-", "-x.json", 50},
      {{"--landblock=--top", "--top=7"}, "--top", portal, std::nullopt, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    const auto parsed = parse(c.args);
    ASSERT_TRUE(std::holds_alternative<Cli>(parsed)) << std::get<CliExit>(parsed).err;
    const Cli& cli = std::get<Cli>(parsed);
    EXPECT_EQ(cli.landblock, c.landblock);
    EXPECT_EQ(cli.portal_dat, c.portal_dat);
    EXPECT_EQ(cli.json, c.json);
    EXPECT_EQ(cli.top, c.top);
  }
  // An empty count is still no count.
  const auto empty_top = parse({"--top="});
  ASSERT_TRUE(std::holds_alternative<CliExit>(empty_top));
  EXPECT_EQ(std::get<CliExit>(empty_top).status, 2);
}

TEST(Options, HelpShowsEveryOptionOnStandardOutput) {
  for (const char* flag : {"--help", "-h"}) {
    const auto parsed = parse({flag});
    ASSERT_TRUE(std::holds_alternative<CliExit>(parsed));
    const CliExit& exit = std::get<CliExit>(parsed);
    EXPECT_EQ(exit.status, 0);
    EXPECT_TRUE(exit.err.empty());
    const std::string& help = exit.out;
    EXPECT_EQ(help.rfind("Usage: tarnwick ", 0), 0u) << help;
    // Each option must appear with its default and help text, along with the name Cli. --version
    // must not appear anywhere.
    for (const char* expected : {
             "--landblock LANDBLOCK=0xA9B4",
             "Landblock key (hex, 0xAABB form). Defaults to Tavrenmoor",
             "--portal-dat PORTAL_DAT=/home/marrowby/ac_base_dats/client_portal.dat",
             "Path to portal DAT",
             "--cell-dat CELL_DAT=/home/marrowby/ac_base_dats/client_cell_1.dat",
             "Path to cell DAT",
             "--top TOP=50",
             "Top-N count. Default 50 (\u00A7Phase 1.5 Objective #6)",
             "--json JSON",
             "Output JSON path. If omitted, prints a table to stdout",
             "--with-category WITH_CATEGORY=true",
             "Include heuristic-classified category in the output (slightly slower \u2014 has to "
             "decode every top-N surface). On by default",
             "Cli",
         }) {
      EXPECT_NE(help.find(expected), std::string::npos) << expected;
    }
    EXPECT_EQ(help.find("--version"), std::string::npos);
  }
}

TEST(Options, UsageFallsBackToTheCommandName) {
  // An empty argv[0] makes the usage line fall back to a fixed command name.
  const auto parsed = parse_cli(std::vector<std::string>{"", "--help"});
  ASSERT_TRUE(std::holds_alternative<CliExit>(parsed));
  EXPECT_EQ(std::get<CliExit>(parsed).out.rfind("Usage: vellmar-tools ", 0), 0u);
}

TEST(LandblockKey, ConvertsHexTextToTheLowSixteenBits) {
  struct Case {
    std::string text;
    std::uint16_t key;
  };
  // As these cases show, one leading plus is accepted, and "0x" and then "0X" are removed as often
  // as they repeat. The rest must fit in 32 bits, and only its low 16 bits are kept. For example,
  // "0x0XA9B4" loses both prefixes, "0x1A9B4" gives 0xA9B4, and "0FFFFFFFF" fits and gives 0xFFFF.
  const std::vector<Case> cases = {
      {"0xA9B4", 0xA9B4},
      {"A9B4", 0xA9B4},
      {"0xa9b4", 0xA9B4},
      {"0XA9B4", 0xA9B4},
      {"+A9B4", 0xA9B4},
      {"0x0xA9B4", 0xA9B4},
      {"0X0XA9B4", 0xA9B4},
      {"0x0XA9B4", 0xA9B4},
      {"000000000000A9B4", 0xA9B4},
      {"12345678", 0x5678},
      {"0x1A9B4", 0xA9B4},
      {"0xA9B40100", 0x0100},
      {"0FFFFFFFF", 0xFFFF},
      {"0", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto key = landblock_key(c.text);
    ASSERT_TRUE(key.has_value()) << key.error().causes.front();
    EXPECT_EQ(*key, c.key);
  }
}

TEST(LandblockKey, FailsWithParseHexAndItsReason) {
  constexpr const char* kEmpty = "cannot parse integer from empty string";
  constexpr const char* kInvalid = "invalid digit found in string";
  constexpr const char* kTooLarge = "number too large to fit in target type";
  struct Case {
    std::string text;
    const char* reason;
  };
  // Prefix removal can leave nothing, as "0x0x0X" does. A sign alone or after a prefix is an
  // invalid digit, and spaces are not trimmed. "0X0xA9B4" fails because "0x" is not removed after
  // "0X". Any value above 32 bits is too large, even when its low bits would fit.
  const std::vector<Case> cases = {
      {"", kEmpty},
      {"0x", kEmpty},
      {"0x0x0X", kEmpty},
      {"-A9B4", kInvalid},
      {"+", kInvalid},
      {"-", kInvalid},
      {"0x+", kInvalid},
      {"0xA9G4", kInvalid},
      {" A9B4", kInvalid},
      {"++A9B4", kInvalid},
      {"0X0xA9B4", kInvalid},
      {"A9B4 ", kInvalid},
      {"100000000", kTooLarge},
      {"FFFFFFFFF", kTooLarge},
      {"1000000000000", kTooLarge},
      {"10000000G", kInvalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto key = landblock_key(c.text);
    ASSERT_FALSE(key.has_value());
    // Each failure has the context "parse hex" and exactly one cause, the reason text.
    EXPECT_EQ(key.error(), (RunError{"parse hex", {c.reason}}));
  }
}

}  // namespace
}  // namespace vellmar::survey
