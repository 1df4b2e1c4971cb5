// The files the subcommands write. `png` and `extract` over many entries: identifiers or filters
// select them, a directory gets one file per entry named by its identifier, and a failed entry
// is named without stopping the rest. And one rule for every file written: missing directories
// are made, and a file already there is replaced whole.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <set>

#include "cli_support.hpp"
#include "material_fixture.hpp"
#include "png_support.hpp"
#include "vellmar/dat/dat_database.hpp"
#include "vellmar/dat_write/archive_builder.hpp"
#include "vellmar/dat_write/cell_records.hpp"

namespace vellmar::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

std::set<std::string> files_in(const std::filesystem::path& dir) {
  std::set<std::string> names;
  if (!std::filesystem::is_directory(dir)) return names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.insert(entry.path().filename().string());
  return names;
}

class WritingFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    write_material_portal(portal_path());
    // Two landblocks, one with a compressed interior cell.
    dat_write::ArchiveBuilder cell(512);
    for (const std::uint32_t id : {0xA9B4FFFEu, 0xA9B5FFFEu}) {
      dat::LandblockInfo info;
      info.id = id;
      cell.add(id, dat_write::encode_landblock_info(info));
    }
    for (const std::uint32_t id : {0xA9B40100u, 0xA9B40101u, 0xA9B50001u}) {
      dat::EnvCell env;
      env.id = id;
      cell.add(id, dat_write::encode_env_cell(env), {.compressed = id == 0xA9B40100u});
    }
    ASSERT_TRUE(cell.write(cell_path()).has_value());
  }

  std::string portal() const { return portal_path().string(); }
  std::string cell() const { return cell_path().string(); }
  std::filesystem::path portal_path() const { return dir_ / "portal.dat"; }
  std::filesystem::path cell_path() const { return dir_ / "cell.dat"; }
  std::filesystem::path out_dir() const { return dir_ / "out" / "nested"; }

  TempDir dir_;
};

// The files each selection writes, and the entries that fail, whatever selected them.
TEST_F(WritingFiles, EachSelectionWritesOneFilePerEntryNamedByItsIdentifier) {
  const std::string out = out_dir().string() + "/";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::set<std::string> files;
    std::vector<std::string> failed;  // identifiers, in the order they are named
  };
  const std::vector<Case> cases = {
      // Identifiers in the order given; one given twice is written once.
      {{"png", portal(), "0x06000001", "0x08000001", "0x06000001", "-o", out},
       0,
       {"0x06000001.png", "0x08000001.png"},
       {}},
      // A failed entry is named and the rest are still written.
      {{"png", portal(), "0x06000005", "0x01000001", "0x05000001", "-o", out},
       1,
       {"0x05000001.png"},
       {"0x06000005", "0x01000001"}},
      {{"png", portal(), "--top-byte", "0x08", "-o", out},
       1,
       {"0x08000001.png", "0x08000002.png"},
       {"0x08000003", "0x08000004"}},
      // The high 16 bits in a portal archive: the textures 0x0600xxxx.
      {{"png", portal(), "--landblock", "0x0600", "-o", out},
       1,
       {"0x06000001.png", "0x06000002.png", "0x06000003.png"},
       {"0x06000004", "0x06000005", "0x06000006"}},
      // Every record of one landblock, and nothing of the next.
      {{"extract", cell(), "--landblock", "0xA9B4", "-o", out},
       0,
       {"0xA9B40100.bin", "0xA9B40101.bin", "0xA9B4FFFE.bin"},
       {}},
      // Both filters: the entries that pass both.
      {{"extract", cell(), "--landblock", "A9B5", "--top-byte", "A9", "-o", out},
       0,
       {"0xA9B50001.bin", "0xA9B5FFFE.bin"},
       {}},
      {{"extract", cell(), "--landblock", "0xA9B4", "--top-byte", "0x08", "-o", out}, 0, {}, {}},
      {{"extract", cell(), "0xA9B40101", "0xA9B40999", "-o", out},
       1,
       {"0xA9B40101.bin"},
       {"0xA9B40999"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::filesystem::remove_all(dir_ / "out");
    const ProcessResult result = run_vellmar_dat(c.args);
    EXPECT_EQ(result.exit_status, c.status) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(files_in(out_dir()), c.files);
    std::vector<std::string> expected_lines;
    for (const std::string& id : c.failed)
      expected_lines.push_back("Failed " + id + ": ");
    std::vector<std::string> failure_lines;
    for (const std::string& line : lines_of(result.err)) {
      if (line.starts_with("Failed ")) failure_lines.push_back(line.substr(0, 19));
    }
    EXPECT_EQ(failure_lines, expected_lines);
    std::string closing =
        fmt::format("Wrote {} file{} into {}", c.files.size(), c.files.size() == 1 ? "" : "s", out);
    if (!c.failed.empty()) closing += fmt::format(", {} failed", c.failed.size());
    EXPECT_THAT(result.err, testing::EndsWith(closing + "\n"));
    // Not a terminal: no progress line is drawn.
    EXPECT_THAT(result.err, Not(HasSubstr("\r")));
  }
}

TEST_F(WritingFiles, FilesHoldWhatASingleEntryRunWrites) {
  const ProcessResult batch =
      run_vellmar_dat({"png", portal(), "0x06000002", "0x08000001", "-o", out_dir() / ""});
  ASSERT_EQ(batch.exit_status, 0) << batch.err;
  for (const std::string id : {"0x06000002", "0x08000001"}) {
    const auto single = dir_ / (id + "-single.png");
    ASSERT_EQ(run_vellmar_dat({"png", portal(), id, "-o", single.string()}).exit_status, 0);
    const auto from_batch = read_png(out_dir() / (id + ".png"));
    const auto alone = read_png(single);
    ASSERT_TRUE(from_batch && alone) << id;
    EXPECT_EQ(from_batch->pixels, alone->pixels) << id;
  }

  // Extracted entries come out decompressed, as the archive gives them to a reader.
  const ProcessResult extracted =
      run_vellmar_dat({"extract", cell(), "--landblock", "0xA9B4", "-o", out_dir() / ""});
  ASSERT_EQ(extracted.exit_status, 0) << extracted.err;
  const auto archive = dat::DatDatabase::open(cell_path());
  ASSERT_TRUE(archive.has_value());
  for (const std::uint32_t id : {0xA9B40100u, 0xA9B40101u, 0xA9B4FFFEu}) {
    const auto bytes = archive->get_file(id);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(read_bytes(out_dir() / fmt::format("0x{:08X}.bin", id)),
              Bytes(bytes->begin(), bytes->end()))
        << std::hex << id;
  }
}

// Where the files go: a directory when the path ends in "/" or is one; otherwise one file.
TEST_F(WritingFiles, ATrailingSlashOrAnExistingDirectoryTakesOneFilePerEntry) {
  std::filesystem::create_directories(dir_ / "existing");
  struct Case {
    std::string output;
    std::filesystem::path written;
  };
  const std::vector<Case> cases = {
      {(dir_ / "made" / "").string(), dir_ / "made" / "0x06000001.png"},
      {(dir_ / "existing").string(), dir_ / "existing" / "0x06000001.png"},
      {(dir_ / "plain.png").string(), dir_ / "plain.png"},
      {(dir_ / "deep" / "er" / "plain.png").string(), dir_ / "deep" / "er" / "plain.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    const ProcessResult result = run_vellmar_dat({"png", portal(), "0x06000001", "-o", c.output});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_TRUE(read_png(c.written).has_value());
  }
  // `-o -` sends the one file to standard output.
  const ProcessResult piped = run_vellmar_dat({"png", portal(), "0x06000001", "-o", "-"});
  ASSERT_EQ(piped.exit_status, 0) << piped.err;
  EXPECT_TRUE(piped.out.starts_with("\x89PNG\r\n"));
}

// A selection its output cannot take is a command-line error, told before any archive is read:
// the archive named here does not exist.
TEST_F(WritingFiles, SeveralEntriesNeedADirectory) {
  const std::string missing = (dir_ / "missing.dat").string();
  const std::string file = (dir_ / "one.png").string();
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"png", missing, "0x06000001", "0x06000002", "-o", file},
       "--output " + file +
           " is one file, but 2 identifiers are given: end it with / to write "
           "one file per entry into a directory"},
      {{"extract", missing, "--top-byte", "0x06", "-o", file},
       "--top-byte 0x06 selects any number of entries"},
      {{"extract", missing, "--landblock", "0xA9B4", "-o", "-"},
       "standard output (-o -) takes one entry, but --landblock 0xA9B4 selects any number"},
      {{"png", missing, "0x06000001", "0x06000002", "-o", "-"},
       "standard output (-o -) takes one entry, but 2 identifiers are given"},
      {{"png", missing, "-o", file}, "name one or more identifiers, or select entries with"},
      {{"extract", missing, "0x06000001", "--top-byte", "0x06", "-o", file}, "excludes"},
      {{"png", missing, "--top-byte", "0x100", "-o", file}, "0x100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const ProcessResult result = run_vellmar_dat(c.args);
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_THAT(result.err, HasSubstr(c.message));
    EXPECT_EQ(result.out, "");
  }
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(WritingFiles, QuietLeavesOutTheCountButNamesEveryFailure) {
  const std::string out = out_dir().string() + "/";
  const ProcessResult quiet =
      run_vellmar_dat({"-q", "png", portal(), "0x06000001", "0x06000005", "-o", out});
  EXPECT_EQ(quiet.exit_status, 1);
  EXPECT_EQ(lines_of(quiet.err),
            std::vector<std::string>{"Failed 0x06000005: cannot decode 0x06000005, a 1 x 1 "
                                     "RGB565 texture: unsupported texture format 23"});

  // Nothing selected: a note, the directory made and empty, and success.
  std::filesystem::remove_all(dir_ / "out");
  const ProcessResult empty = run_vellmar_dat({"png", portal(), "--top-byte", "0x07", "-o", out});
  EXPECT_EQ(empty.exit_status, 0);
  EXPECT_EQ(empty.err, "Note: no entry of " + portal() +
                           " passes --top-byte 0x07\nWrote 0 files into " + out + "\n");
  EXPECT_TRUE(std::filesystem::is_directory(out_dir()));
  EXPECT_TRUE(files_in(out_dir()).empty());
}

// On a terminal a progress line is redrawn in place, and erased before a failure is named and
// before the closing count; -q leaves it out. `script` gives the program a terminal.
TEST_F(WritingFiles, AProgressLineOnlyOnATerminal) {
  const auto on_terminal = [&](const std::string& options) {
    const std::string command =
        fmt::format("{} {} png {} 0x06000001 0x06000005 -o {}/", VELLMAR_VELLMAR_DAT_PATH, options,
                    portal(), out_dir().string());
    return run_process("/usr/bin/script", {"-qec", command, "/dev/null"});
  };
  const ProcessResult shown = on_terminal("");
  EXPECT_EQ(shown.exit_status, 1) << shown.out;
  EXPECT_THAT(shown.out, HasSubstr("\rWriting 1/2 0x06000001\x1b[K\rWriting 2/2 0x06000005\x1b[K"
                                   "\r\x1b[KFailed 0x06000005: "));
  EXPECT_THAT(shown.out,
              HasSubstr("\r\x1b[KWrote 1 file into " + out_dir().string() + "/, 1 failed"));

  const ProcessResult quiet = on_terminal("-q");
  EXPECT_EQ(quiet.exit_status, 1) << quiet.out;
  EXPECT_THAT(quiet.out, Not(HasSubstr("Writing")));
  EXPECT_THAT(quiet.out, HasSubstr("Failed 0x06000005: "));
}

// Every subcommand that writes files makes the missing directories above them, and replaces a
// file already there by a new one once it is complete: a reader of the old file (here a second
// name for it) keeps the whole old file, never a half-written one.
TEST_F(WritingFiles, EveryWritingSubcommandMakesDirectoriesAndReplacesFilesWhole) {
  const std::filesystem::path document = dir_ / "survey.json";
  nlohmann::ordered_json doc = {{"landblock", "0xA9B4"},
                                {"portal_dat", portal()},
                                {"cell_dat", cell()},
                                {"top", 1},
                                {"rows", nlohmann::ordered_json::array()}};
  doc["rows"].push_back({{"rank", 1}, {"did", "0x08000001"}, {"polygon_refs", 3}});
  std::ofstream(document) << doc.dump();

  const std::filesystem::path deep = dir_ / "a" / "b";
  struct Case {
    std::vector<std::string> args;
    std::filesystem::path written;
  };
  const std::vector<Case> cases = {
      {{"png", portal(), "0x06000001", "-o", deep / "one.png"}, deep / "one.png"},
      {{"png", portal(), "0x06000001", "0x08000001", "-o", deep / ""}, deep / "0x08000001.png"},
      {{"extract", portal(), "0x08000002", "-o", deep / "one.bin"}, deep / "one.bin"},
      {{"extract", cell(), "--landblock", "0xA9B5", "-o", deep / ""}, deep / "0xA9B5FFFE.bin"},
      {{"report", document.string(), "-o", deep / "page"}, deep / "page" / "index.html"},
      {{"report", document.string(), "-o", deep / "page"}, deep / "page" / "0x08000001.png"},
      {{"survey", "--portal-dat", portal(), "--cell-dat", cell(), "--json", deep / "world.json"},
       deep / "world.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::filesystem::remove_all(dir_ / "a");
    const ProcessResult first = run_vellmar_dat(c.args);
    ASSERT_EQ(first.exit_status, 0) << first.err;
    ASSERT_TRUE(std::filesystem::is_regular_file(c.written));
    const Bytes written = read_bytes(c.written);

    const std::filesystem::path old_name = dir_ / "old-name";
    std::filesystem::remove(old_name);
    std::filesystem::create_hard_link(c.written, old_name);
    const ProcessResult second = run_vellmar_dat(c.args);
    ASSERT_EQ(second.exit_status, 0) << second.err;
    EXPECT_FALSE(std::filesystem::equivalent(old_name, c.written));
    EXPECT_EQ(read_bytes(old_name), written);
    EXPECT_EQ(read_bytes(c.written), written);
    // No temporary file is left beside it.
    for (const auto& entry : std::filesystem::directory_iterator(c.written.parent_path()))
      EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
  }
}

}  // namespace
}  // namespace vellmar::test
