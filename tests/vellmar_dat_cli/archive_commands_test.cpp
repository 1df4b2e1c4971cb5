// The commands that look at an archive's directory: info, ls, extract, and what every
// subcommand shares (usage errors, archives that cannot be opened).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "cli_support.hpp"
#include "vellmar/dat/dat_database.hpp"
#include "vellmar/dat_write/archive_builder.hpp"
#include "vellmar/dat_write/cell_records.hpp"

namespace vellmar::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Each value repeats three times and then steps up by one (integer division i / 3), wrapping at
// 256. The bytes are compressible and differ per seed: seed 2 gives 2,2,2,3,3,3,...
Bytes filler(std::size_t size, std::uint8_t seed) {
  Bytes out(size);
  for (std::size_t i = 0; i < size; ++i)
    out[i] = static_cast<std::uint8_t>(seed + i / 3);
  return out;
}

// An encoded default EnvCell with only its id set, so the cell archive holds records its readers
// can decode.
Bytes empty_cell(std::uint32_t id) {
  dat::EnvCell cell;
  cell.id = id;
  return dat_write::encode_env_cell(cell);
}

// The same as empty_cell, for a LandblockInfo record.
Bytes empty_info(std::uint32_t id) {
  dat::LandblockInfo info;
  info.id = id;
  return dat_write::encode_landblock_info(info);
}

// Before each test, writes a portal archive (block size 256) and a cell archive (block size 1024)
// into dir_, which every test reads through run_vellmar_dat.
class ArchiveCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    dat_write::ArchiveBuilder portal(256);
    portal.header().magic = 0x5442;
    portal.header().game_version = 77;
    // Entries are added out of identifier order, so ls must sort them. By top byte there are two
    // 0x01, one 0x02, two 0x04 and one 0x08, the counts that by_kind reports. Only 0x01000002 is
    // compressed, and only 0x02000001 carries flags (0x2).
    portal.add(0x08000001, filler(40, 1));
    portal.add(0x01000002, filler(900, 2), {.compressed = true});
    portal.add(0x01000001, filler(10, 3));
    portal.add(0x02000001, filler(30, 4), {.flags = 0x2});
    portal.add(0x04000007, filler(5, 5));
    portal.add(0x04000008, filler(6, 6));
    // A fatal failure here ends SetUp, and gtest then skips the test body.
    ASSERT_TRUE(portal.write(portal_path()).has_value());

    dat_write::ArchiveBuilder cell(1024);
    // Low 16 bits 0xFFFE are landblock infos, and 0xA9B4xxxx and 0xA9B5xxxx are the two
    // landblocks. The three ids with low 16 bits 0x0100, 0x0101 and 0x0001 are interior cells. The
    // 0xFFFF entry holds filler and is counted as terrain.
    cell.add(0xA9B4FFFE, empty_info(0xA9B4FFFE));
    cell.add(0xA9B40100, empty_cell(0xA9B40100), {.compressed = true});
    cell.add(0xA9B40101, empty_cell(0xA9B40101));
    cell.add(0xA9B5FFFE, empty_info(0xA9B5FFFE));
    cell.add(0xA9B5FFFF, filler(8, 7));
    cell.add(0xA9B50001, empty_cell(0xA9B50001));
    ASSERT_TRUE(cell.write(cell_path()).has_value());
  }

  std::filesystem::path portal_path() const { return dir_ / "portal.dat"; }
  std::filesystem::path cell_path() const { return dir_ / "cell.dat"; }

  TempDir dir_;
};

// The stored total is summed from the archive's own directory, because the compressed entry's
// stored size is not fixed by the test.
TEST_F(ArchiveCommands, InfoOfAPortalArchiveCountsByTopByte) {
  const auto archive = dat::DatDatabase::open(portal_path());
  ASSERT_TRUE(archive.has_value());
  std::uint64_t stored = 0;
  for (const auto& [id, entry] : archive->entries())
    stored += entry.size;

  const ProcessResult result = run_vellmar_dat({"info", portal_path().string(), "--json"});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  const auto json = parse_json(result.out);
  EXPECT_EQ(json["archive"], portal_path().string());
  EXPECT_EQ(json["kind"], "portal");
  EXPECT_EQ(json["header"]["magic"], 0x5442);
  EXPECT_EQ(json["header"]["block_size"], 256);
  EXPECT_EQ(json["header"]["game_version"], 77);
  EXPECT_EQ(json["header"]["root_offset"], archive->header().root_offset);
  EXPECT_EQ(json["header"]["version_string"], std::string(32, '0'));
  EXPECT_EQ(json["entries"], 6);
  EXPECT_EQ(json["compressed"], 1);
  EXPECT_EQ(json["stored_bytes"], stored);
  // by_kind lists the portal kinds in a fixed order, keeping those with a count of zero.
  EXPECT_EQ(json["by_kind"].dump(),
            R"({"graphics_objects":2,"setups":1,"palettes":2,"surface_textures":0,)"
            R"("textures":0,"surfaces":1})");

  const ProcessResult table = run_vellmar_dat({"info", portal_path().string()});
  ASSERT_EQ(table.exit_status, 0) << table.err;
  EXPECT_THAT(table.out, HasSubstr("Kind: portal\n"));
  // Header values appear in decimal and as eight-digit hex.
  EXPECT_THAT(table.out, HasSubstr("  block_size              256  0x00000100\n"));
  EXPECT_THAT(table.out, HasSubstr("Entries                 6\n"));
  EXPECT_THAT(table.out, HasSubstr("  graphics objects (0x01)                   2\n"));
  EXPECT_THAT(table.out, HasSubstr("  palettes (0x04)                           2\n"));
  // A portal archive gets no Landblocks line.
  EXPECT_THAT(table.out, Not(HasSubstr("Landblocks")));
}

// The kind is guessed as cell from the landblock infos. The six entries split into 2 infos, 3
// interior cells and 1 terrain, with 2 landblock keys.
TEST_F(ArchiveCommands, InfoTellsACellArchiveByItsLandblockInfos) {
  const ProcessResult result = run_vellmar_dat({"info", cell_path().string(), "--json"});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  const auto json = parse_json(result.out);
  EXPECT_EQ(json["kind"], "cell");
  EXPECT_EQ(json["compressed"], 1);
  EXPECT_EQ(json["by_kind"].dump(),
            R"({"landblock_infos":2,"interior_cells":3,"terrain":1,"other":0})");
  EXPECT_EQ(json["landblocks"], 2);

  // The user's word overrides the guess.
  const ProcessResult forced =
      run_vellmar_dat({"info", cell_path().string(), "--json", "--kind", "portal"});
  ASSERT_EQ(forced.exit_status, 0) << forced.err;
  // Forced to portal, all six entries have top byte 0xA9, which is outside the portal kinds. They
  // are counted under an extra key, named by that byte, after the fixed ones.
  EXPECT_EQ(parse_json(forced.out)["by_kind"].dump(),
            R"({"graphics_objects":0,"setups":0,"palettes":0,"surface_textures":0,"textures":0,)"
            R"("surfaces":0,"top_byte_0xA9":6})");
}

// Rows come in ascending identifier order although they were added out of order. The compressed
// entry's stored size varies, so its line is copied from the output and checked at both ends
// instead.
TEST_F(ArchiveCommands, LsListsEntriesInAscendingOrderWithFilters) {
  const ProcessResult all = run_vellmar_dat({"ls", portal_path().string()});
  ASSERT_EQ(all.exit_status, 0) << all.err;
  EXPECT_EQ(lines_of(all.out), (std::vector<std::string>{
                                   "        id       size      flags compressed",
                                   "0x01000001         10 0x00000000 no",
                                   lines_of(all.out).at(2),  // stored size depends on compression
                                   "0x02000001         30 0x00000002 no",
                                   "0x04000007          5 0x00000000 no",
                                   "0x04000008          6 0x00000000 no",
                                   "0x08000001         40 0x00000000 no",
                               }));
  EXPECT_THAT(lines_of(all.out).at(2), StartsWith("0x01000002"));
  // The compressed entry lists flags 0x00000001, although no flags were passed to the builder for
  // it.
  EXPECT_THAT(lines_of(all.out).at(2), testing::EndsWith(" 0x00000001 yes"));

  // --top-byte keeps the entries whose highest byte matches. In JSON the id is hex text, size and
  // flags are numbers, and compressed is a boolean.
  const ProcessResult by_byte =
      run_vellmar_dat({"ls", portal_path().string(), "--top-byte", "0x04", "--json"});
  ASSERT_EQ(by_byte.exit_status, 0) << by_byte.err;
  const auto json = parse_json(by_byte.out);
  ASSERT_EQ(json.size(), 2u);
  EXPECT_EQ(json[0]["id"], "0x04000007");
  EXPECT_EQ(json[0]["size"], 5);
  EXPECT_EQ(json[0]["flags"], 0);
  EXPECT_EQ(json[0]["compressed"], false);
  EXPECT_EQ(json[1]["id"], "0x04000008");

  // The key is accepted without 0x and matches the high 16 bits. Ascending order puts 0x0001
  // before 0xFFFE and 0xFFFF.
  const ProcessResult by_landblock =
      run_vellmar_dat({"ls", cell_path().string(), "--landblock", "A9B5", "--json"});
  ASSERT_EQ(by_landblock.exit_status, 0) << by_landblock.err;
  const auto cells = parse_json(by_landblock.out);
  ASSERT_EQ(cells.size(), 3u);
  EXPECT_EQ(cells[0]["id"], "0xA9B50001");
  EXPECT_EQ(cells[1]["id"], "0xA9B5FFFE");
  EXPECT_EQ(cells[2]["id"], "0xA9B5FFFF");
}

// Both listings are written row by row; the JSON keeps the layout of the whole array printed at
// once, and the table can leave its header out.
TEST_F(ArchiveCommands, LsStreamsTheLayoutOfTheWholeDocument) {
  // For each archive, the cases are no filter, a top byte that matches nothing, and a landblock.
  // The streamed output must equal the parsed document dumped again with indent 2 plus a newline,
  // so an empty result must print exactly as that dump does.
  for (const std::string& archive : {portal_path().string(), cell_path().string()}) {
    for (const std::vector<std::string>& filter :
         {std::vector<std::string>{}, {"--top-byte", "0x77"}, {"--landblock", "A9B4"}}) {
      std::vector<std::string> args = {"ls", archive, "--json"};
      args.insert(args.end(), filter.begin(), filter.end());
      const ProcessResult json = run_vellmar_dat(args);
      ASSERT_EQ(json.exit_status, 0) << json.err;
      EXPECT_EQ(json.out, parse_json(json.out).dump(2) + "\n");
    }
  }
  const ProcessResult table = run_vellmar_dat({"ls", cell_path().string()});
  const ProcessResult bare = run_vellmar_dat({"ls", cell_path().string(), "--no-header"});
  ASSERT_EQ(bare.exit_status, 0) << bare.err;
  EXPECT_EQ(lines_of(bare.out).size(), 6u);
  // --no-header drops just the first line. The six cell rows remain and match the full table byte
  // for byte.
  EXPECT_EQ(table.out.substr(table.out.find('\n') + 1), bare.out);
}

// The file gets the bytes given to the builder, not the stored compressed form, and nothing goes
// to standard output. With "-o -" those bytes go to standard output instead.
TEST_F(ArchiveCommands, ExtractWritesTheDecompressedBytes) {
  const auto out = dir_ / "gfx.bin";
  const ProcessResult result =
      run_vellmar_dat({"extract", portal_path().string(), "0x01000002", "-o", out.string()});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(read_bytes(out), filler(900, 2));

  const ProcessResult piped =
      run_vellmar_dat({"extract", portal_path().string(), "0x01000002", "-o", "-"});
  ASSERT_EQ(piped.exit_status, 0) << piped.err;
  EXPECT_EQ(Bytes(piped.out.begin(), piped.out.end()), filler(900, 2));
}

// A run error exits 1, with the report alone on standard error and nothing on standard output. The
// ENOENT text appears both as the message and as its cause. An identifier given without 0x is
// printed as 0x0800FFFF, with a hint naming the ls filter for its top byte.
TEST_F(ArchiveCommands, RunErrorsEndWithTheErrorReport) {
  const std::string missing = (dir_ / "missing.dat").string();
  const std::string portal = portal_path().string();
  // Missing directories are made; a file where a directory should be cannot be passed.
  const std::string unwritable = (portal_path() / "out.bin").string();
  struct Case {
    std::vector<std::string> args;
    std::string report;
  };
  const std::vector<Case> cases = {
      {{"info", missing},
       "Error: Failed to open file at " + missing +
           ": No such file or directory\n\nCaused by:\n    No such file or directory\n"},
      {{"extract", portal, "0800FFFF", "-o", (dir_ / "x").string()},
       "Error: 0x0800FFFF is not in " + portal +
           "\n\nCaused by:\n    `vellmar-dat ls --top-byte 0x08` lists the surfaces it holds\n"},
      {{"extract", portal, "0x01000001", "-o", unwritable},
       "Error: write " + unwritable + "\n\nCaused by:\n    Not a directory\n"},
  };
  for (const Case& c : cases) {
    const ProcessResult result = run_vellmar_dat(c.args);
    EXPECT_EQ(result.exit_status, 1) << c.args.front();
    EXPECT_EQ(result.err, c.report);
    EXPECT_EQ(result.out, "");
  }
}

// What a newcomer meets first: the program says what went wrong in its own words, naming the
// file, the identifier and where to look instead.
TEST_F(ArchiveCommands, MessagesNameTheFileTheIdentifierAndWhereToLook) {
  const std::string portal = portal_path().string();
  const std::string cell = cell_path().string();
  const std::string text_file = (dir_ / "notes.txt").string();
  // A file that exists but is not an archive, for the "is not a DAT archive" case.
  std::ofstream(text_file) << "These are not the archives you are looking for.\n";
  const std::string out = (dir_ / "out.bin").string();
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out_part;
    std::string err_part;
  };
  const std::vector<Case> cases = {
      {{}, 2, "", "Subcommands:"},
      {{"frobnicate"}, 2, "", "no subcommand 'frobnicate'; the subcommands are: info, ls,"},
      {{"-q", "frobnicate"}, 2, "", "no subcommand 'frobnicate'"},
      {{"help"}, 0, "Subcommands:", ""},
      {{"help", "ls"}, 0, "--no-header", ""},
      {{"help", "nope"}, 2, "", "no subcommand 'nope'"},
      {{"extract", cell, "0x08000001", "-o", out}, 1, "",
       "Error: 0x08000001 is not in " + cell +
           "\n\nCaused by:\n    surfaces (top byte 0x08) are in the portal archive\n"},
      {{"extract", portal, "0xA9B4FFFE", "-o", out}, 1, "",
       "0xA9B4FFFE is not in " + portal +
           "\n\nCaused by:\n    the records of landblock 0xA9B4 are in the cell archive\n"},
      {{"info", text_file}, 1, "", "Error: " + text_file + " is not a DAT archive\n"},
      {{"png", cell, "0x08000001", "-o", out}, 1, "",
       "Error: " + cell + " looks like a cell archive, not a portal archive\n"},
      {{"survey", "--portal-dat", cell, "--cell-dat", portal}, 1, "",
       "Error: " + cell + " looks like a cell archive, not a portal archive\n"},
      {{"survey", "--portal-dat", portal, "--cell-dat", portal}, 1, "",
       "Error: " + portal + " looks like a portal archive, not a cell archive\n"},
      {{"survey", "--portal-dat", portal, "--cell-dat", portal, "--kind", "given"}, 0,
       "Top 0 surfaces in ", ""},
      {{"refs", "--portal-dat", cell, "--cell-dat", cell, "0x08000001"}, 1, "",
       "looks like a cell archive, not a portal archive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    // The second argument is the working directory, as the "--output=-out.bin" test shows by
    // finding the file in dir_.
    const ProcessResult result = run_vellmar_dat(c.args, dir_.path());
    EXPECT_EQ(result.exit_status, c.status) << result.err;
    EXPECT_THAT(result.out, HasSubstr(c.out_part));
    EXPECT_THAT(result.err, HasSubstr(c.err_part));
  }
}

// The readers name the source line of each step of a failed read: useful to whoever debugs a
// reader, noise to whoever reads an archive.
TEST_F(ArchiveCommands, SourceLocationsOfReadErrorsOnlyWhenVerbose) {
  // Too short for an archive header: the header's reader fails in a field.
  const std::string stub = (dir_ / "stub.dat").string();
  std::ofstream(stub) << "hi\n";
  const ProcessResult plain = run_vellmar_dat({"info", stub});
  const ProcessResult verbose = run_vellmar_dat({"info", stub, "-v"});
  const ProcessResult verbose_first = run_vellmar_dat({"--verbose", "info", stub});
  EXPECT_EQ(plain.exit_status, 1);
  EXPECT_EQ(verbose.exit_status, 1);
  EXPECT_THAT(plain.err, HasSubstr("While parsing field 'magic' in DatHeader\n"));
  EXPECT_THAT(plain.err, Not(testing::ContainsRegex("\\.cpp:[0-9]+\\)")));
  EXPECT_THAT(verbose.err, testing::ContainsRegex("\\.cpp:[0-9]+\\)"));
  EXPECT_EQ(verbose_first.err, verbose.err);
  // Only the locations go: the lines that carry them stay.
  EXPECT_EQ(std::count(plain.err.begin(), plain.err.end(), '\n'),
            std::count(verbose.err.begin(), verbose.err.end(), '\n'));
}

// Each case is a usage error with status 2 and a message: no subcommand, an unknown one, a missing
// archive, an unknown kind, a top byte of three digits, a non-hex key, extract without -o, an
// identifier wider than 32 bits, and a dash-led value after an option that takes one.
TEST_F(ArchiveCommands, CommandLineErrorsExitWithStatusTwo) {
  const std::string portal = portal_path().string();
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate"},
      {"info"},
      {"info", portal, "--kind", "dungeon"},
      {"ls", portal, "--top-byte", "0x123"},
      {"ls", portal, "--landblock", "0xA9G4"},
      {"extract", portal, "0x01000001"},
      {"extract", portal, "0x1000000001", "-o", "x"},
      {"extract", portal, "nothex", "-o", "x"},
      // A value that looks like an option is a missing value unless attached with "=".
      {"ls", portal, "--landblock", "-A9B4"},
      {"extract", portal, "0x01000001", "-o", "-x"},
      {"extract", portal, "0x01000001", "--output", "--help"},
      {"info", portal, "--kind", "-portal"},
      {"survey", "--portal-dat", portal, "--cell-dat", "-c.dat"},
      {"survey", "--portal-dat", portal, "--cell-dat", portal, "--threads", "-2"},
  };
  for (const auto& args : cases) {
    const ProcessResult result = run_vellmar_dat(args, dir_.path());
    EXPECT_EQ(result.exit_status, 2) << testing::PrintToString(args) << result.err;
    EXPECT_NE(result.err, "");
  }
}

// Every subcommand reads identifiers and landblock keys alike; a bad one is a command-line
// error that names the option and the value.
TEST_F(ArchiveCommands, IdentifiersAndLandblockKeysAreReadAlikeEverywhere) {
  const std::string portal = portal_path().string();
  const std::string cell = cell_path().string();
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;  // a fragment of standard error; empty: nothing there
  };
  const std::vector<Case> cases = {
      {{"ls", cell, "--landblock", " a9b5 ", "--no-header"}, 0, ""},
      {{"ls", cell, "--landblock", "0xA9B6"}, 0,
       "Note: landblock 0xA9B6 has no entries in " + cell + "\n"},
      {{"ls", cell, "--landblock", "0xA9B6", "--top-byte", "0x01"}, 0, ""},
      {{"ls", cell, "--landblock", "0xA9G4"}, 2,
       "--landblock: '0xA9G4' is not a landblock key (0xAABB: at most four hexadecimal digits)"},
      {{"ls", cell, "--landblock", "0xA9B5FFFE"}, 2, "the identifier's landblock is 0xA9B5"},
      {{"show", portal, "0x1000000001"}, 2, "ID: '0x1000000001' is not an identifier"},
      {{"show", cell, " 0xa9b40101 ", "--summary"}, 0, ""},
      {{"refs", "--portal-dat", portal, "--cell-dat", cell, "0x08000001", "zz"}, 2,
       "SURFACE: 'zz' is not an identifier"},
      {{"refs", "--portal-dat", portal, "--cell-dat", cell, "0x08000001", "--landblocks",
        "0xA9B5-0xA9B4"},
       2, "--landblocks: '0xA9B5-0xA9B4' is a reversed range"},
      {{"refs", "--portal-dat", portal, "--cell-dat", cell, "0x08000001", "--landblocks",
        "0xA9B4-0xA9B6", "-q"},
       0, "Note: landblock 0xA9B6 has no landblock info and no interior cell in " + cell},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const ProcessResult result = run_vellmar_dat(c.args, dir_.path());
    EXPECT_EQ(result.exit_status, c.status) << result.err;
    // An empty fragment means standard error must be empty. HasSubstr of an empty string would
    // accept anything.
    if (c.err.empty()) {
      EXPECT_EQ(result.err, "");
    } else {
      EXPECT_THAT(result.err, HasSubstr(c.err));
    }
  }
}

// With "=", a value beginning with a dash is taken as it stands, so "-out.bin" is written in the
// working directory, dir_.
TEST_F(ArchiveCommands, AValueAttachedWithEqualsMayStartWithADash) {
  const ProcessResult result = run_vellmar_dat(
      {"extract", portal_path().string(), "0x01000001", "--output=-out.bin"}, dir_.path());
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(read_bytes(dir_ / "-out.bin"), filler(10, 3));
}

// Whatever prints, prints before the status is decided: a failed write to standard output is a
// report and status 1.
TEST_F(ArchiveCommands, AnUnwritableStandardOutputEndsEveryPrintingCommandWithAReport) {
  const std::string portal = portal_path().string();
  const std::string cell = cell_path().string();
  // /dev/full makes every write fail with "No space left on device". Each printing command, --help
  // included, must notice the failed write and exit 1 with the report last on standard error.
  // run_process is called directly because only ProcessOptions carries the standard output
  // redirection.
  const std::vector<std::vector<std::string>> cases = {
      {"info", portal},
      {"info", portal, "--json"},
      {"ls", portal},
      {"ls", cell, "--json"},
      {"show", cell, "0xA9B4FFFE"},
      {"show", cell, "0xA9B40101", "--json"},
      {"survey", "--portal-dat", portal, "--cell-dat", cell},
      {"--help"},
  };
  ProcessOptions options;
  options.stdout_path = "/dev/full";
  for (const auto& args : cases) {
    SCOPED_TRACE(testing::PrintToString(args));
    const ProcessResult result = run_process(VELLMAR_VELLMAR_DAT_PATH, args, options);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_THAT(result.err, testing::EndsWith("Error: write standard output\n\nCaused by:\n    "
                                              "No space left on device\n"));
  }
}

// Each listed subcommand's --help exits 0 with its usage on standard output. The top-level help
// names info.
TEST_F(ArchiveCommands, HelpOfEverySubcommandExitsWithStatusZero) {
  for (const char* command : {"info", "ls", "extract"}) {
    const ProcessResult result = run_vellmar_dat({command, "--help"});
    EXPECT_EQ(result.exit_status, 0) << command;
    EXPECT_THAT(result.out, HasSubstr("Usage:")) << command;
  }
  const ProcessResult top = run_vellmar_dat({"--help"});
  EXPECT_EQ(top.exit_status, 0);
  EXPECT_THAT(top.out, HasSubstr("info"));
}

}  // namespace
}  // namespace vellmar::test
