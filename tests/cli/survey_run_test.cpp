// Runs the real tarnwick program over small archives built for each test.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iostream>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "files.hpp"
#include "run_process.hpp"
#include "temp_dir.hpp"
#include "vellmar/cli/program.hpp"
#include "vellmar/dat_write/archive_builder.hpp"
#include "vellmar/dat_write/cell_records.hpp"
#include "vellmar/dat_write/geometry_records.hpp"
#include "vellmar/dat_write/material_records.hpp"
#include "vellmar/survey/category.hpp"

#ifndef VELLMAR_TARNWICK_PATH
#error "the tarnwick program is needed for these tests"
#endif

namespace vellmar::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Every test runs this program as a separate process and checks only its exit status, signal and
// the text of its streams.
constexpr const char* kTarnwick = VELLMAR_TARNWICK_PATH;
// Printed after the title line even when no row follows, as the top 0 and empty-landblock cases
// expect.
constexpr const char* kTableHeader = "rank          did  poly_refs category\n";

// Holds only an id and 16-bit surface indices; the expected tables show index i reported as
// 0x08000000 + i, so 0x012A becomes 0x0800012A.
std::vector<std::uint8_t> cell_listing(std::uint32_t id, std::vector<std::uint16_t> surfaces) {
  dat::EnvCell cell;
  cell.id = id;
  cell.surfaces = std::move(surfaces);
  return dat_write::encode_env_cell(cell);
}

// Places two objects and one building, but SurveyRun's portal archive is written empty, so these
// placements add no surfaces and only the cells' lists are counted.
std::vector<std::uint8_t> landblock_info(std::uint32_t id) {
  dat::LandblockInfo info;
  info.id = id;
  info.objects = {{.id = 0x02000001, .frame = {}}, {.id = 0x01000001, .frame = {}}};
  info.buildings = {{.model_id = 0x01000002, .frame = {}, .num_leaves = 0, .portals = {}}};
  return dat_write::encode_landblock_info(info);
}

// A portal archive with nothing in it, and a cell archive around landblock 0xA9B4: cells at both
// ends of its interior range, ids just outside it that a cell reader would accept, an unreadable
// cell, a neighbour's cell, and landblock 0x0100 with cells but no landblock info.
class SurveyRun : public ::testing::Test {
 protected:
  // The cells inside 0xA9B4 list 0x0005 twice, 0x0007 twice (both in one cell), 0x012A twice and
  // 0x0009 once, giving four unique surfaces. Every cell that must be left out lists only 0x0BAD,
  // so its surface would show in any output that wrongly counted it.
  void SetUp() override {
    dat_write::ArchiveBuilder portal;
    ASSERT_TRUE(portal.write(portal_path()).has_value());

    dat_write::ArchiveBuilder cell;
    cell.add(0xA9B4FFFE, landblock_info(0xA9B4FFFE));
    cell.add(0xA9B40001, cell_listing(0xA9B40001, {0x012A, 0x0005}));
    // Stored compressed so the run must inflate the entry before reading it; its repeated 0x0007
    // counts twice.
    cell.add(0xA9B40002, cell_listing(0xA9B40002, {0x012A, 0x0007, 0x0007}), {.compressed = true});
    cell.add(0xA9B4FFFD, cell_listing(0xA9B4FFFD, {0x0005, 0x0009}));
    // Three bytes that do not parse as a cell; the run still exits 0 and adds nothing for it.
    cell.add(0xA9B40003, std::vector<std::uint8_t>{1, 2, 3});
    cell.add(0xA9B40000, cell_listing(0xA9B40000, {0x0BAD}));
    cell.add(0xA9B4FFFF, cell_listing(0xA9B4FFFF, {0x0BAD}));
    cell.add(0xA9B50001, cell_listing(0xA9B50001, {0x0BAD}));
    // Landblock 0x0100 has this cell but no 0x0100FFFE info entry, so counting it cannot depend on
    // the info being present.
    cell.add(0x01000005, cell_listing(0x01000005, {0x0042}));
    ASSERT_TRUE(cell.write(cell_path()).has_value());
  }

  std::filesystem::path portal_path() const { return dir_ / "portal.dat"; }
  std::filesystem::path cell_path() const { return dir_ / "cell.dat"; }

  // Both archive options come first, then the test's own arguments. The working directory is
  // always the temporary directory, overriding any given in options, so relative --json paths land
  // there.
  ProcessResult run(std::vector<std::string> extra, ProcessOptions options = {}) const {
    std::vector<std::string> args = {"--portal-dat", portal_path().string(), "--cell-dat",
                                     cell_path().string()};
    args.insert(args.end(), extra.begin(), extra.end());
    options.working_dir = dir_.path();
    return run_process(kTarnwick, args, options);
  }

  // Sorted listing of the temporary directory, compared whole to show a run left no extra files
  // behind.
  std::vector<std::string> names_in_dir() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // The exact standard error of a run that counts successfully: two loading lines, the counting
  // line with a real ellipsis character and the landblock key as printed, then the number of
  // distinct surface ids.
  std::string progress(const std::string& key, std::size_t unique) const {
    return "Loading portal dat: " + portal_path().string() +
           "\nLoading cell dat: " + cell_path().string() + "\nCounting polygon refs in landblock " +
           key + "\u2026\n  " + std::to_string(unique) + " unique surface DIDs referenced\n";
  }

  TempDir dir_;
};

TEST_F(SurveyRun, PrintsRankedTableOfTheInteriorCells) {
  const ProcessResult result = run({});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, progress("0xA9B4", 4));
  // Three surfaces tie at 2 references and come out in ascending id order; the single reference
  // ranks last.
  EXPECT_EQ(result.out, std::string("Top 4 surfaces in landblock 0xA9B4\n") + kTableHeader +
                            "   1   0x08000005          2 (unknown)\n"
                            "   2   0x08000007          2 (unknown)\n"
                            "   3   0x0800012A          2 (unknown)\n"
                            "   4   0x08000009          1 (unknown)\n");
}

TEST_F(SurveyRun, CutsTheRankingToTop) {
  struct Case {
    const char* top;
    std::string out;
  };
  // Top 0 prints the title and header with no rows. The largest 64-bit value is accepted and the
  // title then says 4, the number of rows actually printed.
  const std::vector<Case> cases = {
      {"0", std::string("Top 0 surfaces in landblock 0xA9B4\n") + kTableHeader},
      {"2", std::string("Top 2 surfaces in landblock 0xA9B4\n") + kTableHeader +
                "   1   0x08000005          2 (unknown)\n"
                "   2   0x08000007          2 (unknown)\n"},
      {"18446744073709551615", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.top);
    const ProcessResult result = run({"--top", c.top, "--with-category"});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, progress("0xA9B4", 4));
    // An empty expected text marks the huge-top case, whose output is checked only through its
    // title.
    if (c.out.empty()) {
      EXPECT_THAT(result.out, HasSubstr("Top 4 surfaces"));
    } else {
      EXPECT_EQ(result.out, c.out);
    }
  }
}

TEST_F(SurveyRun, CountsCellsOfALandblockWithoutInfoAndNothingForAnEmptyOne) {
  ProcessResult result = run({"--landblock", "0x0100"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, progress("0x0100", 1));
  EXPECT_EQ(result.out, std::string("Top 1 surfaces in landblock 0x0100\n") + kTableHeader +
                            "   1   0x08000042          1 (unknown)\n");

  // The key is read as hex even without a 0x prefix. A landblock with no entries still exits 0 and
  // prints a table with no rows.
  result = run({"--landblock", "7777"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, progress("0x7777", 0));
  EXPECT_EQ(result.out, std::string("Top 0 surfaces in landblock 0x7777\n") + kTableHeader);
}

TEST_F(SurveyRun, WritesJsonIntoDirectoriesItCreates) {
  // With --json, standard output stays empty; the missing directories out and out/a are created.
  const ProcessResult result = run({"--json", "out/a/b.json", "--top", "3"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, progress("0xA9B4", 4) + "Wrote JSON: out/a/b.json\n");
  // total_unique_surfaces holds 3 here, the number of rows kept at top 3, while progress reports
  // 4. The document has no final newline.
  EXPECT_EQ(read_text(dir_ / "out/a/b.json"),
            "{\n  \"landblock\": \"0xA9B4\",\n  \"portal_dat\": \"" + portal_path().string() +
                "\",\n  \"cell_dat\": \"" + cell_path().string() +
                "\",\n  \"total_unique_surfaces\": 3,\n  \"top\": 3,\n  \"rows\": [\n"
                "    {\n      \"rank\": 1,\n      \"did\": \"0x08000005\",\n"
                "      \"polygon_refs\": 2\n    },\n"
                "    {\n      \"rank\": 2,\n      \"did\": \"0x08000007\",\n"
                "      \"polygon_refs\": 2\n    },\n"
                "    {\n      \"rank\": 3,\n      \"did\": \"0x0800012A\",\n"
                "      \"polygon_refs\": 2\n    }\n  ]\n}");
}

TEST_F(SurveyRun, JsonOfAnEmptyLandblockKeepsTop) {
  // The attached --json=path form is accepted. Without --top, the document records the default of
  // 50 even though no rows exist.
  const ProcessResult result = run({"--landblock", "0x7777", "--json=empty.json"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, progress("0x7777", 0) + "Wrote JSON: empty.json\n");
  EXPECT_THAT(read_text(dir_ / "empty.json"),
              HasSubstr("\"total_unique_surfaces\": 0,\n  \"top\": 50,\n  \"rows\": []\n}"));
}

TEST_F(SurveyRun, UnwritableJsonPathEndsTheRun) {
  // A regular file in the path, so creating out.json under it fails with ENOTDIR after counting
  // has already finished.
  std::ofstream(dir_ / "plain_file") << "x";
  const ProcessResult result = run({"--json", "plain_file/out.json"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.out, "");
  // A failed write is reported as "Error: write PATH" followed by the system's message under
  // "Caused by:", with status 1.
  EXPECT_EQ(result.err,
            progress("0xA9B4", 4) +
                "Error: write plain_file/out.json\n\nCaused by:\n    Not a directory\n");
}

TEST_F(SurveyRun, MissingArchivesEndTheRunBeforeCounting) {
  // run() is not used, since it would add the archive options itself. The 0xFF byte in the name
  // appears as U+FFFD in both the progress line and the error.
  ProcessResult result = run_process(
      kTarnwick, {"--portal-dat", "missing\xFF.dat", "--cell-dat", cell_path().string()},
      dir_.path());
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "Loading portal dat: missing\uFFFD.dat\n"
            "Error: Failed to open file at missing\uFFFD.dat: No such file or directory\n\n"
            "Caused by:\n    No such file or directory\n");
  // A failed portal archive ends the run before the cell archive is touched.
  EXPECT_THAT(result.err, Not(HasSubstr("Loading cell dat")));

  result = run_process(
      kTarnwick, {"--portal-dat", portal_path().string(), "--cell-dat", "nope.dat"}, dir_.path());
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.out, "");
  // Here the portal loads and the cell archive fails, so both loading lines appear before the
  // error.
  EXPECT_EQ(result.err, "Loading portal dat: " + portal_path().string() +
                            "\nLoading cell dat: nope.dat\n"
                            "Error: Failed to open file at nope.dat: No such file or directory\n\n"
                            "Caused by:\n    No such file or directory\n");
}

// Placed objects count through the portal archive: a graphics object placed outdoors, as a
// building and inside a cell, and a setup that lists it twice. Only the kept rows get categories.
TEST(SurveyRunWithGeometry, CountsEveryPlacementAndCategorisesTheKeptRows) {
  TempDir dir;
  // Side indices select from the object's surface list: index 0, 0x08000010, is named once and
  // index 1, 0x08000020, three times.
  const std::vector<dat_write::PolygonSides> sides = {{.pos_surface = 0, .neg_surface = 1},
                                                      {.pos_surface = 1, .neg_surface = 1}};
  dat_write::ArchiveBuilder portal;
  portal.add(0x01000001, dat_write::encode_gfx_obj(
                             dat_write::make_gfx_obj(0x01000001, {0x08000010, 0x08000020}, sides)));
  portal.add(0x02000001, dat_write::encode_setup_model(
                             dat_write::make_setup_model(0x02000001, {0x01000001, 0x01000001})));
  // Only 0x08000020 gets a surface record, so only its row can have a category; 0x08000010 shows
  // as unknown.
  dat::Surface solid;
  solid.surface_type = 0x1;
  solid.color_value = 0xFF2040C0;
  portal.add(0x08000020, dat_write::encode_surface(solid));
  ASSERT_TRUE(portal.write(dir / "portal.dat").has_value());

  dat::LandblockInfo info;
  info.id = 0xA9B4FFFE;
  info.objects = {{.id = 0x02000001, .frame = {}}, {.id = 0x01000001, .frame = {}}};
  info.buildings = {{.model_id = 0x01000001, .frame = {}, .num_leaves = 0, .portals = {}}};
  dat::EnvCell inside;
  inside.id = 0xA9B40001;
  inside.flags = dat::EnvCell::kHasStabs;
  inside.surfaces = {0x0010};
  inside.stabs = {{.stab_id = 0x01000001, .position = {}}};
  dat_write::ArchiveBuilder cell;
  cell.add(0xA9B4FFFE, dat_write::encode_landblock_info(info));
  cell.add(0xA9B40001, dat_write::encode_env_cell(inside));
  ASSERT_TRUE(cell.write(dir / "cell.dat").has_value());

  const auto opened = dat::DatDatabase::open(dir / "portal.dat");
  ASSERT_TRUE(opened.has_value());
  // The expected category comes from the library's own classify_did on the same archive, so the
  // test does not fix its wording.
  const std::optional<std::string> category = survey::classify_did(*opened, 0x08000020);
  ASSERT_TRUE(category.has_value());

  const ProcessResult result =
      run_process(kTarnwick, {"--portal-dat", "portal.dat", "--cell-dat", "cell.dat"}, dir.path());
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_THAT(result.err, HasSubstr("\n  2 unique surface DIDs referenced\n"));
  // 0x08000020: 3 per graphics object, placed 5 times; 0x08000010: 1 each, plus the cell's list.
  EXPECT_EQ(result.out, std::string("Top 2 surfaces in landblock 0xA9B4\n") + kTableHeader +
                            "   1   0x08000020         15 " + *category +
                            "\n"
                            "   2   0x08000010          6 (unknown)\n");
}

TEST(Cli, ExitStatusesAndStreams) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out_prefix;
    std::string err;  // exact when the run ends with a report, a prefix for parser errors
  };
  // Help output must begin with the usage line naming the program by its file name.
  const std::string usage = "Usage: " + std::filesystem::path(kTarnwick).filename().string();
  // A value that begins with a dash is taken as a missing value, while the attached =-1 form
  // reaches conversion and fails there. Hex parse failures happen after argument parsing, so they
  // end with status 1 and no loading lines; 100000000 is too large for the type it is parsed into.
  const std::vector<Case> cases = {
      {{"--help"}, 0, usage, ""},
      {{"-h"}, 0, usage, ""},
      {{"--top", "-1"}, 2, "", "--top: 1 required TOP missing\n"},
      {{"--top=-1"}, 2, "", "Could not convert: --top = -1\n"},
      {{"--landblock", "-A9B4"}, 2, "", "--landblock: 1 required LANDBLOCK missing\n"},
      {{"--json", "-o.json"}, 2, "", "--json: 1 required JSON missing\n"},
      {{"--top", "abc"}, 2, "", "Could not convert: --top = abc\n"},
      {{"--with-category=true"}, 2, "", "--with-category"},
      {{"--landblock", "A9B4", "--landblock", "A9B4"}, 2, "", "--landblock"},
      {{"extra"}, 2, "", "The following argument was not expected: extra\n"},
      {{"--bogus"}, 2, "", "The following argument was not expected: --bogus\n"},
      {{"--json"}, 2, "", "--json"},
      {{"--landblock="},
       1,
       "",
       "Error: parse hex\n\nCaused by:\n    cannot parse integer from empty string\n"},
      {{"--landblock", "0x"},
       1,
       "",
       "Error: parse hex\n\nCaused by:\n    cannot parse integer from empty string\n"},
      {{"--landblock=-A9B4"},
       1,
       "",
       "Error: parse hex\n\nCaused by:\n    invalid digit found in string\n"},
      {{"--landblock", " A9B4"},
       1,
       "",
       "Error: parse hex\n\nCaused by:\n    invalid digit found in string\n"},
      {{"--landblock", "100000000"},
       1,
       "",
       "Error: parse hex\n\nCaused by:\n    number too large to fit in target type\n"},
  };
  for (const Case& c : cases) {
    // Labels each failure with the first one or two arguments of its case.
    SCOPED_TRACE(c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : ""));
    // No archives are given; every case ends before an archive would be opened.
    const ProcessResult result = run_process(kTarnwick, c.args);
    EXPECT_EQ(result.exit_status, c.status);
    // rfind at position 0 tests for a prefix; an empty prefix always matches.
    EXPECT_EQ(result.out.rfind(c.out_prefix, 0), 0u) << result.out;
    // Runtime errors must match exactly, while parser messages are checked only as a prefix, since
    // more text follows them.
    if (c.status == 1) {
      EXPECT_EQ(result.err, c.err);
    } else {
      EXPECT_EQ(result.err.rfind(c.err, 0), 0u) << result.err;
    }
    if (c.status == 2) {
      EXPECT_THAT(result.err, HasSubstr("Run with --help for more information."));
    }
    if (c.status != 0) {
      EXPECT_EQ(result.out, "");
    }
  }
}

TEST_F(SurveyRun, AnUnwritableStandardOutputEndsTheRunWithAReport) {
  ProcessOptions options;
  options.working_dir = dir_.path();
  // Every write to /dev/full fails with ENOSPC, so a run that counted correctly still ends with
  // status 1 and a report.
  options.stdout_path = "/dev/full";
  const ProcessResult result = run_process(
      kTarnwick, {"--portal-dat", portal_path().string(), "--cell-dat", cell_path().string()},
      options);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, progress("0xA9B4", 4) +
                            "Error: write standard output\n\nCaused by:\n    No space left on "
                            "device\n");

  // Even --help becomes status 1 when its usage text cannot be written.
  const ProcessResult help = run_process(kTarnwick, {"--help"}, options);
  EXPECT_EQ(help.exit_status, 1);
  EXPECT_EQ(help.err, "Error: write standard output\n\nCaused by:\n    No space left on device\n");
}

// A reader that stops early (`| head -1`) ends the run quietly: by SIGPIPE as the standard tools
// end, or, where SIGPIPE is ignored, with the run's own status and no report.
TEST_F(SurveyRun, AReaderThatLeavesEarlyEndsTheRunQuietly) {
  const std::vector<std::string> args = {"--portal-dat", portal_path().string(), "--cell-dat",
                                         cell_path().string()};
  ProcessOptions options;
  options.working_dir = dir_.path();
  // Standard output's reader goes away, so the first write to it raises SIGPIPE; counting has
  // already finished, so progress is complete.
  options.stdout_reader_gone = true;
  ProcessResult result = run_process(kTarnwick, args, options);
  EXPECT_EQ(result.signal, SIGPIPE);
  EXPECT_EQ(result.err, progress("0xA9B4", 4));

  // With SIGPIPE ignored, the failed write must not turn into a report or a nonzero status.
  options.ignore_sigpipe = true;
  result = run_process(kTarnwick, args, options);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, progress("0xA9B4", 4));
}

TEST_F(SurveyRun, JsonReplacesTheFileWholeAndWritesStraightIntoWhatIsNoFile) {
  std::ofstream(dir_ / "doc.json") << "previous";
  // Mode 0640 must survive the replacement, and the write goes through the symlink to doc.json.
  std::filesystem::permissions(dir_ / "doc.json", std::filesystem::perms(0640));
  std::filesystem::create_symlink("doc.json", dir_ / "link.json");
  ProcessResult result = run({"--json", "link.json", "--top", "1"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, progress("0xA9B4", 4) + "Wrote JSON: link.json\n");
  EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "link.json"));
  EXPECT_THAT(read_text(dir_ / "doc.json"), HasSubstr("\"did\": \"0x08000005\""));
  EXPECT_EQ(std::filesystem::status(dir_ / "doc.json").permissions(), std::filesystem::perms(0640));

  // /dev/stdout leads to the open standard output, which is written as it is.
  result = run({"--json", "/dev/stdout", "--top", "1"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out.rfind("{\n  \"landblock\": \"0xA9B4\",", 0), 0u) << result.out;
  EXPECT_EQ(result.err, progress("0xA9B4", 4) + "Wrote JSON: /dev/stdout\n");

  std::filesystem::create_directory(dir_ / "folder.json");
  // A directory at the path is refused with EISDIR rather than replaced.
  result = run({"--json", "folder.json"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err,
            progress("0xA9B4", 4) + "Error: write folder.json\n\nCaused by:\n    Is a directory\n");

  // No leftover files from any of the three writes; only the fixture archives and the three names
  // the test made remain.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"cell.dat", "doc.json", "folder.json", "link.json",
                                             "portal.dat"}));
}

// `tarnwick ... --json /dev/stdout >> log`: the document goes to the end of the log, which keeps
// what it held.
TEST_F(SurveyRun, JsonToAStandardOutputOpenedToAppendKeepsWhatItHeld) {
  std::ofstream(dir_ / "log.txt") << "earlier run\n";
  ProcessOptions options;
  options.stdout_path = dir_ / "log.txt";
  options.stdout_append = true;
  // The run's standard output is the log opened in append mode, and the document is written
  // through /dev/stdout.
  const ProcessResult result = run({"--json", "/dev/stdout", "--top", "1"}, options);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, progress("0xA9B4", 4) + "Wrote JSON: /dev/stdout\n");
  const std::string log = read_text(dir_ / "log.txt");
  EXPECT_EQ(log.rfind("earlier run\n{\n  \"landblock\": \"0xA9B4\",", 0), 0u) << log;
  EXPECT_TRUE(log.ends_with("}")) << log;
}

// `ulimit -f`: a document larger than the limit is a failed write with its report, not a run
// that ends without a word.
TEST_F(SurveyRun, AJsonFileOverTheSizeLimitIsAReportedWriteError) {
  // A limit just short of the document, whatever the length of the paths in it.
  ASSERT_EQ(run({"--json", "whole.json"}).exit_status, 0);
  ProcessOptions options;
  // A limit one byte below the document's size, measured from a real run, so the write must exceed
  // it whatever the path lengths.
  options.file_size_limit = std::filesystem::file_size(dir_ / "whole.json") - 1;
  std::filesystem::remove(dir_ / "whole.json");
  std::ofstream(dir_ / "doc.json") << "previous";
  const ProcessResult result = run({"--json", "doc.json"}, options);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err,
            progress("0xA9B4", 4) + "Error: write doc.json\n\nCaused by:\n    File too large\n");
  // The failed write leaves the old contents whole rather than a truncated file.
  EXPECT_EQ(read_text(dir_ / "doc.json"), "previous");
  // Nothing is left behind from the failed attempt.
  EXPECT_EQ(names_in_dir(), (std::vector<std::string>{"cell.dat", "doc.json", "portal.dat"}));
}

// A file that the run could not open for writing is not replaced, however open its directory
// (the run is nobody's when the tests run as root, who may write any file). A file with other
// hard links is replaced under the name given only, and the run says so.
TEST_F(SurveyRun, JsonRefusesAReadOnlyFileAndNotesOtherHardLinks) {
  // The directory is open to all, so the refusal below can only come from the file's own read-only
  // mode.
  std::filesystem::permissions(dir_.path(), std::filesystem::perms(0777));
  std::ofstream(dir_ / "locked.json") << "previous";
  std::filesystem::permissions(dir_ / "locked.json", std::filesystem::perms(0444));
  ProcessOptions as_nobody;
  as_nobody.as_nobody = true;
  // Runs as nobody so the 0444 mode applies even when the tests run as root.
  ProcessResult result = run({"--json", "locked.json"}, as_nobody);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, progress("0xA9B4", 4) +
                            "Error: write locked.json\n\nCaused by:\n    Permission denied\n");
  EXPECT_EQ(read_text(dir_ / "locked.json"), "previous");

  std::ofstream(dir_ / "doc.json") << "previous";
  // A second name for the same file; the note counts this one other link.
  std::filesystem::create_hard_link(dir_ / "doc.json", dir_ / "copy.json");
  result = run({"--json", "doc.json", "--top", "1"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, progress("0xA9B4", 4) +
                            "Note: doc.json had 1 other hard link, which still leads to the "
                            "previous contents\nWrote JSON: doc.json\n");
  EXPECT_THAT(read_text(dir_ / "doc.json"), HasSubstr("\"did\": \"0x08000005\""));
  // The replacement is a new file under doc.json only, so copy.json keeps the old contents.
  EXPECT_EQ(read_text(dir_ / "copy.json"), "previous");
  EXPECT_EQ(names_in_dir(), (std::vector<std::string>{"cell.dat", "copy.json", "doc.json",
                                                      "locked.json", "portal.dat"}));
}

// The last line of defence: whatever escapes a run is a report and status 1, never an abort.
TEST(ProgramBoundary, AnExceptionThatEscapesIsAReport) {
  struct Case {
    // The body run_program calls; it either returns a status or throws.
    std::function<int()> body;
    std::string err;
  };
  const std::vector<Case> cases = {
      {[]() -> int { throw std::bad_alloc(); }, "Error: std::bad_alloc\n"},
      {[]() -> int { throw std::runtime_error("lost"); }, "Error: lost\n"},
      {[]() -> int { throw 7; }, "Error: unknown exception\n"},
      {[] { return 2; }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    std::ostringstream err;
    // Standard error is redirected into a string for the call and restored before any check, so
    // later cases and tests write to the real stream again.
    std::streambuf* const previous = std::cerr.rdbuf(err.rdbuf());
    const int status = cli::run_program(c.body);
    std::cerr.rdbuf(previous);
    // A thrown exception becomes status 1 with its what() text, or "unknown exception" for a
    // non-std type; a normal return passes its status 2 through and writes nothing.
    EXPECT_EQ(status, c.err.empty() ? 2 : 1);
    EXPECT_EQ(err.str(), c.err);
  }
}

}  // namespace
}  // namespace vellmar::test
