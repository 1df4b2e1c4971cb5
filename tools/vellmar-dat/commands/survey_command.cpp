/*
 * Registers the `survey` subcommand and runs it. CLI11 fills a shared SurveyOptions, and the
 * callback turns it into survey::WorldSurveyOptions for run_world_survey, which writes results to
 * standard output and progress to standard error. The archives are opened inside the survey. The
 * check_archives callback it receives checks the archives' kinds and notes chosen landblocks that
 * hold no records. A failed survey is passed to end_run.
 */
#include "commands/survey_command.hpp"

#include <algorithm>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/command.hpp"
#include "vellmar/cli/terminal.hpp"
#include "vellmar/survey/cli.hpp"
#include "vellmar/survey/world_survey.hpp"

namespace vellmar::dat_tool {
namespace {

struct SurveyOptions {
  WorldOptions world;
  // Kept as text so that count_validator checks it and the help shows the default as written;
  // run_survey_command parses it.
  std::string top = "50";
  // Absent unless given, and then std::nullopt reaches the survey.
  std::optional<std::string> landblock_top;
  std::optional<std::filesystem::path> json;
  bool quiet = false;
};

// Refuses archives given in each other's place (unless the user says they are as given).
std::expected<void, RunError> check_kinds(const dat::DatDatabase& portal,
                                          const dat::DatDatabase& cell,
                                          const WorldOptions& given) {
  // Kind "given" skips both checks. Otherwise the portal is checked first, and its failure is
  // returned without the cell being checked.
  if (given.kind == "given") return {};
  if (auto checked = check_archive_kind(portal, given.portal_dat, ArchiveKind::Portal); !checked)
    return checked;
  return check_archive_kind(cell, given.cell_dat, ArchiveKind::Cell);
}

CLI::Validator count_validator() {
  return CLI::Validator(
      [](std::string& text) {
        // In CLI11 an empty string accepts the value and any other string is the error message;
        // the text is read but never changed.
        return survey::parse_decimal_u64(text) ? std::string() : "not a count of rows: " + text;
      },
      "COUNT");
}

// Once both archives are open: their kinds, and a note for the chosen landblocks that have
// nothing to count.
std::expected<void, RunError> check_archives(
    const dat::DatDatabase& portal, const dat::DatDatabase& cell, const WorldOptions& given,
    const std::optional<std::vector<std::uint16_t>>& keys) {
  if (auto checked = check_kinds(portal, cell, given); !checked) return checked;
  // Only when landblocks were chosen; with no choice (every landblock) no note is written.
  if (keys) note_landblocks_without_records(*keys, cell, given.cell_dat);
  return {};
}

void run_survey_command(const SurveyOptions& given) {
  // Keys are converted before anything is opened: a bad one is a command-line error.
  std::optional<std::vector<std::uint16_t>> keys = chosen_landblocks(given.world.choice);
  // The parse cannot fail here because count_validator has already accepted the text; the same
  // holds for the dereference of the parsed --top below.
  const std::optional<std::uint64_t> landblock_top =
      given.landblock_top ? survey::parse_decimal_u64(*given.landblock_top) : std::nullopt;
  const survey::WorldSurveyOptions options{.portal_dat = given.world.portal_dat,
                                           .cell_dat = given.world.cell_dat,
                                           .landblocks = keys,
                                           .top = *survey::parse_decimal_u64(given.top),
                                           .landblock_top = landblock_top,
                                           .threads = given.world.threads,
                                           .json = given.json,
                                           .check_archives =
                                               [&given, &keys](const dat::DatDatabase& portal,
                                                               const dat::DatDatabase& cell) {
                                                 // `given` and `keys` are captured by reference, so
                                                 // the callback is only valid while run_world_survey
                                                 // runs inside this frame.
                                                 return check_archives(portal, cell, given.world,
                                                                       keys);
                                               }};
  // Quiet runs send the progress and summary lines nowhere.
  std::ostream nowhere(nullptr);
  // A stream built on a null buffer is in a bad state and drops everything written to it.
  std::ostream& err = given.quiet ? nowhere : std::cerr;
  // The last argument is true only when the run is not quiet and standard error is a terminal.
  const auto result = survey::run_world_survey(
      options, std::cout, err, !given.quiet && cli::is_terminal(cli::StandardStream::Error));
  if (!result) end_run(result.error());
}

}  // namespace

void add_survey_command(CLI::App& app) {
  // Shared so that the callback keeps the options alive after this function returns; CLI11 writes
  // the parsed values straight into it.
  auto options = std::make_shared<SurveyOptions>();
  CLI::App* command = app.add_subcommand(
      "survey",
      "Rank the surfaces that the geometry of many landblocks uses, summed over all of them");
  add_world_options(*command, options->world);
  command->add_option("--top", options->top, "How many surfaces each ranking keeps")
      ->type_name("N")
      ->check(count_validator())
      ->capture_default_str();
  command
      ->add_option("--landblock-top", options->landblock_top,
                   "How many surfaces each landblock's ranking in the JSON document keeps "
                   "(default: --top); 0 leaves the landblocks' rankings out")
      ->type_name("N")
      ->check(count_validator());
  command
      ->add_option("--json", options->json,
                   "Write the world ranking and every landblock's ranking to this JSON file "
                   "instead of printing the table")
      ->type_name("FILE");
  // Quiet is read in the callback, after the whole command line has been parsed.
  command->callback([options, command] {
    options->quiet = quiet(*command);
    run_survey_command(*options);
  });
}

}  // namespace vellmar::dat_tool
