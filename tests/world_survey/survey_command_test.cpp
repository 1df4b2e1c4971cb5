// Runs `vellmar-dat survey` over a generated world.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "files.hpp"
#include "run_process.hpp"
#include "temp_dir.hpp"
#include "vellmar/survey/world_survey.hpp"
#include "world_fixture.hpp"

#ifdef VELLMAR_VELLMAR_DAT_PATH

namespace vellmar::test {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// File names directly in `dir`, sorted so comparisons do not depend on the order the directory is
// listed in.
std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Fixture whose every test gets a fresh temporary directory with the small world from seed 7; the
// command runs with that directory as its working directory.
class SurveyCommand : public ::testing::Test {
 protected:
  void SetUp() override { world_ = write_small_world(dir_.path(), 7); }

  // Subcommand and both archive paths, then `extra`; used by run and directly by the interrupt
  // test, which starts the process itself.
  std::vector<std::string> arguments(const std::vector<std::string>& extra) const {
    std::vector<std::string> args = {"survey", "--portal-dat", world_.portal.string(), "--cell-dat",
                                     world_.cell.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }

  ProcessResult run(std::vector<std::string> extra) const {
    return run_process(VELLMAR_VELLMAR_DAT_PATH, arguments(extra), dir_.path());
  }

  TempDir dir_;
  SmallWorld world_;
};

TEST_F(SurveyCommand, WritesWhatTheLibraryWrites) {
  // The command runs with two threads and the library below with one, so the byte-for-byte JSON
  // comparison also shows the thread count does not change the document.
  const ProcessResult run_result = run({"--top", "6", "--threads", "2", "--json", "world.json"});
  ASSERT_EQ(run_result.exit_status, 0) << run_result.err;
  // With --json, standard output stays empty; the summary and the written file's name go to
  // standard error.
  EXPECT_EQ(run_result.out, "");
  EXPECT_THAT(run_result.err, HasSubstr(" unique surface DIDs referenced\n"));
  EXPECT_THAT(run_result.err, HasSubstr("Wrote JSON: world.json\n"));

  survey::WorldSurveyOptions options{.portal_dat = world_.portal, .cell_dat = world_.cell};
  options.top = 6;
  options.threads = 1;
  options.json = dir_ / "library.json";
  std::ostringstream out;
  std::ostringstream err;
  ASSERT_TRUE(survey::run_world_survey(options, out, err, false).has_value());
  EXPECT_EQ(read_text(dir_ / "world.json"), read_text(*options.json));
}

// The landblocks' rankings are cut apart from the world's, or left out; the world ranking and
// the number of landblocks surveyed stay.
TEST_F(SurveyCommand, LandblockTopCutsOrLeavesOutTheLandblocksRankings) {
  // A cut of 0 drops the landblock rankings; a cut of 2 caps each landblock at two rows, while the
  // world ranking keeps its six.
  for (const int cut : {0, 2}) {
    SCOPED_TRACE(cut);
    const ProcessResult result = run({"--top", "6", "--landblock-top", std::to_string(cut),
                                      "--json", "cut.json", "-q"});
    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const auto doc = nlohmann::ordered_json::parse(read_text(dir_ / "cut.json"));
    EXPECT_EQ(doc["landblock_count"], world_.landblocks.size());
    EXPECT_EQ(doc["top"], 6);
    EXPECT_EQ(doc["landblock_top"], cut);
    EXPECT_EQ(doc["rows"].size(), 6u);
    EXPECT_EQ(doc["landblocks"].size(), cut == 0 ? 0u : world_.landblocks.size());
    for (const auto& landblock : doc["landblocks"])
      EXPECT_LE(landblock["rows"].size(), 2u);
  }
  // Without -q, a line with the file name and an ellipsis is written before the JSON.
  const ProcessResult loud = run({"--json", "loud.json"});
  EXPECT_THAT(loud.err, HasSubstr("Writing JSON: loud.json\u2026\n"));
}

TEST_F(SurveyCommand, PrintsTheTableOfTheChosenLandblocks) {
  // The fixture's keys have each byte below 8, so neither of these is a landblock of the world;
  // 0x7F7F holds only ids outside the interior range.
  const ProcessResult run_result = run({"--landblocks", "0x7F7F,0x7F7E", "--top", "3"});
  ASSERT_EQ(run_result.exit_status, 0) << run_result.err;
  // Neither key has an info or interior cells: nothing is counted.
  EXPECT_EQ(run_result.out,
            "Top 0 surfaces in 2 landblocks\nrank          did  poly_refs category\n");
}

// Keys, ranges and files of them choose the same landblocks as the keys one by one; what
// selects nothing to count is noted, even in a quiet run.
TEST_F(SurveyCommand, ChoosesLandblocksByKeysRangesAndFiles) {
  // Formats a key as 0x and four upper-case hex digits, e.g. 0x0305.
  const auto key = [](std::uint16_t k) { return fmt::format("0x{:04X}", k); };
  // Two landblocks side by side, so that a range holds them and nothing else.
  const auto pair = std::adjacent_find(world_.landblocks.begin(), world_.landblocks.end(),
                                       [](std::uint16_t a, std::uint16_t b) { return b == a + 1; });
  ASSERT_NE(pair, world_.landblocks.end());
  const std::uint16_t first = pair[0];
  const std::uint16_t second = pair[1];
  const ProcessResult listed =
      run({"--top", "4", "--landblocks", key(first) + "," + key(second), "-q"});
  ASSERT_EQ(listed.exit_status, 0) << listed.err;
  EXPECT_EQ(listed.err, "");
  // Blank lines, a leading space, a trailing comma and reversed order must all be accepted.
  std::ofstream(dir_ / "keys.txt") << "\n " << key(second) << "\n\n" << key(first) << ",\n";
  // A range, a spaced reversed list, a file, and a key repeated through the file must each produce
  // the same table as the plain list; the last shows duplicates are counted once.
  for (const std::string& choice : std::vector<std::string>{
           key(first) + "-" + key(second), " " + key(second) + " , " + key(first) + " ",
        "@keys.txt", key(first) + ",@keys.txt"}) {
    SCOPED_TRACE(choice);
    const ProcessResult chosen = run({"--top", "4", "--landblocks", choice, "-q"});
    ASSERT_EQ(chosen.exit_status, 0) << chosen.err;
    EXPECT_EQ(chosen.out, listed.out);
  }
  const ProcessResult one = run({"--top", "4", "--landblock", key(first)});
  ASSERT_EQ(one.exit_status, 0) << one.err;
  // One key gives the singular "landblock" in the heading.
  EXPECT_THAT(one.out, StartsWith("Top 4 surfaces in 1 landblock\n"));

  // Separators alone select nothing: the run succeeds and the note appears despite -q.
  const ProcessResult empty = run({"--landblocks", " , ", "-q"});
  EXPECT_EQ(empty.exit_status, 0) << empty.err;
  EXPECT_EQ(empty.err, "Note: --landblocks ' , ' selects no landblock\n");
  // The range's two keys are named in ascending order in a note, while the listed world key is
  // still surveyed and the run succeeds.
  const ProcessResult nothing = run({"--landblocks", "0x7F7E-0x7F7F," + key(first), "-q"});
  EXPECT_EQ(nothing.exit_status, 0) << nothing.err;
  EXPECT_EQ(nothing.err, "Note: 2 landblocks have no landblock info and no interior cell in " +
                             world_.cell.string() + ": 0x7F7E, 0x7F7F\n");
  // A key without 0x is accepted, and a single key gets a note in the singular.
  const ProcessResult alone = run({"--landblock", "7F7F"});
  EXPECT_THAT(alone.err, HasSubstr("Note: landblock 0x7F7F has no landblock info and no interior "
                                   "cell in "));
}

// A landblock file may be a pipe, which gives its keys once: they are read once, and counted.
TEST_F(SurveyCommand, ReadsALandblockFileFromAPipe) {
  // The last key is given as a one-key range, so the file mixes a key and a range.
  const std::string keys = fmt::format("0x{:04X}\n0x{:04X}-0x{:04X}\n", world_.landblocks.front(),
                                       world_.landblocks.back(), world_.landblocks.back());
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  // The keys are written and the writing end closed before the child starts, so the child reads
  // them and then end of file.
  ASSERT_EQ(::write(ends[1], keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  ::close(ends[1]);
  // The child inherits the reading end and opens it by its name.
  const ProcessResult piped =
      run({"--top", "4", "--landblocks", fmt::format("@/dev/fd/{}", ends[0])});
  ::close(ends[0]);
  // The child has finished before the check, so the parent's reading end is already closed here.
  ASSERT_EQ(piped.exit_status, 0) << piped.err;
  EXPECT_THAT(piped.out, StartsWith("Top 4 surfaces in 2 landblocks\n"));

  const ProcessResult listed = run({"--top", "4", "--landblocks",
                                    fmt::format("0x{:04X},0x{:04X}", world_.landblocks.front(),
                                                world_.landblocks.back())});
  ASSERT_EQ(listed.exit_status, 0) << listed.err;
  // The same table as listing the keys directly; a second read of the pipe would find it empty, so
  // equal output means the keys were read once.
  EXPECT_EQ(piped.out, listed.out);
}

// Stopped at any moment, the run leaves the previous document or the whole new one, and no
// other file.
TEST_F(SurveyCommand, AnInterruptLeavesThePreviousDocumentOrTheWholeNewOne) {
  // A complete document from an uninterrupted run is the only acceptable new content; it is
  // removed so the name snapshot holds just the files that should remain.
  const ProcessResult whole = run({"--top", "6", "--json", "whole.json"});
  ASSERT_EQ(whole.exit_status, 0) << whole.err;
  const std::string complete = read_text(dir_ / "whole.json");
  std::filesystem::remove(dir_ / "whole.json");
  std::ofstream(dir_ / "world.json") << "previous";
  // The snapshot includes the archives and world.json with its previous text.
  const std::vector<std::string> names = names_in(dir_.path());

  ProcessOptions options;
  options.working_dir = dir_.path();
  for (const int signal : {SIGINT, SIGTERM}) {
    // Delays from 0 to 300 ms spread the signal over start-up, counting and writing.
    for (const int delay_ms : {0, 10, 30, 60, 100, 150, 200, 300}) {
      SCOPED_TRACE(std::to_string(signal) + " after " + std::to_string(delay_ms) + " ms");
      std::ofstream(dir_ / "world.json") << "previous";
      RunningProcess child(VELLMAR_VELLMAR_DAT_PATH,
                           arguments({"--top", "6", "--json", "world.json"}), options);
      std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
      child.send_signal(signal);
      const ProcessResult result = child.wait();
      // A signal that arrives after the run finishes leaves exit status 0; otherwise the process
      // must have ended by that signal.
      if (result.signal != 0) {
        EXPECT_EQ(result.signal, signal);
      } else {
        EXPECT_EQ(result.exit_status, 0) << result.err;
      }
      const std::string left = read_text(dir_ / "world.json");
      // A partly written document must never be visible: the file holds either the old text or the
      // whole new one.
      EXPECT_TRUE(left == "previous" || left == complete) << left.substr(0, 200);
      // No temporary or partial file is left beside the document.
      EXPECT_EQ(names_in(dir_.path()), names);
    }
  }
}

TEST_F(SurveyCommand, BadInputIsACommandLineErrorOrAReport) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err_start;  // empty: only the status is checked
  };
  // Every case here is a command-line error with status 2; where err_start is given, standard
  // error must begin with it.
  const std::vector<Case> cases = {
      {{"--landblocks", "0xA9G4"}, 2,
       "--landblocks: '0xA9G4' is not a landblock key (0xAABB: at most four hexadecimal "
       "digits)\n"},
      {{"--landblocks", "0x0002-0x0001"}, 2, "--landblocks: '0x0002-0x0001' is a reversed range"},
      {{"--landblocks", "@missing.txt"}, 2,
       "--landblocks: cannot read the landblock file 'missing.txt'"},
      {{"--landblock", "0xA9B4FFFE"}, 2, "--landblock: '0xA9B4FFFE' is not a landblock key"},
      {{"--landblock", "0xA9B4", "--landblocks", "0xA9B4"}, 2, "--landblock"},
      {{"--threads", "0"}, 2, ""},
      {{"--top", "-1"}, 2, ""},
      {{"--top", "many"}, 2, ""},
      {{"--json"}, 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    const ProcessResult run_result = run(c.args);
    EXPECT_EQ(run_result.exit_status, c.status) << run_result.err;
    // No error case writes anything to standard output.
    EXPECT_EQ(run_result.out, "");
    if (!c.err_start.empty()) {
      EXPECT_THAT(run_result.err, StartsWith(c.err_start));
    }
  }
  // A portal archive that cannot be opened is not a command-line error but a failure with status
  // 1, reported after the loading line.
  const ProcessResult missing =
      run_process(VELLMAR_VELLMAR_DAT_PATH, {"survey", "--portal-dat", "none.dat", "--cell-dat",
                                             world_.cell.string()},
                  dir_.path());
  EXPECT_EQ(missing.exit_status, 1);
  EXPECT_THAT(missing.err,
              StartsWith("Loading portal dat: none.dat\nError: Failed to open file at none.dat"));
}

}  // namespace
}  // namespace vellmar::test

#endif
