/*
 * Adds the survey subcommand. CLI11 parses its options into a shared SurveyOptions; the callback
 * converts the text values, builds survey::WorldSurveyOptions and runs survey::run_world_survey
 * with results on stdout and progress on stderr, or nowhere when quiet. The archive-kind check is
 * passed in as a callback that receives both opened archives. Any failure ends the run through
 * end_run.
 */
#include "survey_command.hpp"

#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "command.hpp"
#include "vellmar/survey/cli.hpp"
#include "vellmar/survey/world_survey.hpp"

namespace vellmar::dat_tool {
namespace {

// Upper end of the range accepted for --threads.
constexpr unsigned kMaxThreads = 1024;

// The counts stay text: count_validator accepts them during parsing, and run_survey_command parses
// them again into numbers.
struct SurveyOptions {
  std::filesystem::path portal_dat;
  std::filesystem::path cell_dat;
  std::string landblocks = "all";
  std::string top = "50";
  std::optional<std::string> landblock_top;
  unsigned threads = 0;  // 0 until given: one per hardware thread
  std::optional<std::filesystem::path> json;
  std::string kind = "auto";
  bool quiet = false;
};

// Refuses archives given in each other's place (unless the user says they are as given).
std::expected<void, RunError> check_kinds(const dat::DatDatabase& portal,
                                          const dat::DatDatabase& cell,
                                          const SurveyOptions& given) {
  // "given" skips both checks; otherwise the portal archive is checked first, and its failure
  // returns without checking the cell archive.
  if (given.kind == "given") return {};
  if (auto checked = check_archive_kind(portal, given.portal_dat, ArchiveKind::Portal); !checked)
    return checked;
  return check_archive_kind(cell, given.cell_dat, ArchiveKind::Cell);
}

CLI::Validator count_validator() {
  return CLI::Validator(
      [](std::string& text) {
        // An empty string tells CLI11 the value is accepted; any other text is the error it
        // reports.
        return survey::parse_decimal_u64(text) ? std::string() : "not a count of rows: " + text;
      },
      "COUNT");
}

void run_survey_command(const SurveyOptions& given) {
  // Keys are converted before anything is opened, as tarnwick converts its one key.
  auto keys = survey::parse_landblock_list(given.landblocks);
  if (!keys) end_run(keys.error());
  const std::optional<std::uint64_t> landblock_top =
      given.landblock_top ? survey::parse_decimal_u64(*given.landblock_top) : std::nullopt;
  // Dereferencing the parsed --top relies on count_validator having accepted it, or on the default
  // "50".
  const survey::WorldSurveyOptions options{.portal_dat = given.portal_dat,
                                           .cell_dat = given.cell_dat,
                                           .landblocks = std::move(*keys),
                                           .top = *survey::parse_decimal_u64(given.top),
                                           .landblock_top = landblock_top,
                                           .threads = given.threads,
                                           .json = given.json,
                                           .check_archives =
                                               [&given](const dat::DatDatabase& portal,
                                                        const dat::DatDatabase& cell) {
                                                 // The lambda holds `given` by reference, so it is
                                                 // valid only while this call runs.
                                                 return check_kinds(portal, cell, given);
                                               }};
  // Quiet runs send the progress and summary lines nowhere.
  std::ostream nowhere(nullptr);
  std::ostream& err = given.quiet ? nowhere : std::cerr;
  // Live progress is asked for only when the run is not quiet and stderr is a terminal.
  const auto result = survey::run_world_survey(options, std::cout, err,
                                               !given.quiet && ::isatty(STDERR_FILENO) == 1);
  if (!result) end_run(result.error());
}

}  // namespace

void add_survey_command(CLI::App& app) {
  // CLI11 writes into the struct's fields after this function returns; the shared pointer, also
  // captured by the callback, keeps them alive.
  auto options = std::make_shared<SurveyOptions>();
  CLI::App* command = app.add_subcommand(
      "survey",
      "Rank the surfaces that the geometry of many landblocks uses, summed over all of them");
  command->add_option("--portal-dat", options->portal_dat, "Path to portal DAT")
      ->type_name("PORTAL")
      ->required();
  command->add_option("--cell-dat", options->cell_dat, "Path to cell DAT")
      ->type_name("CELL")
      ->required();
  command
      ->add_option("--landblocks", options->landblocks,
                   "\"all\" (every landblock with a landblock info or an interior cell), or "
                   "landblock keys in the 0xAABB form separated by commas")
      ->type_name("all|0xAABB,...")
      ->capture_default_str();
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
      ->add_option("--threads", options->threads,
                   "Worker threads; by default one per hardware thread (" +
                       std::to_string(std::max(1u, std::thread::hardware_concurrency())) + " here)")
      ->type_name("N")
      ->check(CLI::Range(1u, kMaxThreads));
  command
      ->add_option("--json", options->json,
                   "Write the world ranking and every landblock's ranking to this JSON file "
                   "instead of printing the table")
      ->type_name("FILE");
  add_given_kind_option(*command, options->kind);
  command->callback([options, command] {
    // Read in the callback, once parsing has set the command's options.
    options->quiet = quiet(*command);
    run_survey_command(*options);
  });
}

}  // namespace vellmar::dat_tool
