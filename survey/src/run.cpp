/*
 * Runs a single-landblock survey, from the parsed options to printed or written output.
 * tarnwick_main parses the arguments and either replays a CliExit's captured text and status or
 * calls run_survey. run_survey parses the landblock key, opens the portal archive and then the
 * cell archive, counts and ranks surface references, builds rows and passes them to write_output.
 * Progress and errors go to the error stream and the table goes to the output stream. Any RunError
 * ends the run with the run-error status.
 */
#include "vellmar/survey/run.hpp"

#include <algorithm>
#include <iostream>
#include <span>
#include <string>

#include "vellmar/cli/archive.hpp"
#include "vellmar/cli/arguments.hpp"
#include "vellmar/cli/output.hpp"
#include "vellmar/cli/program.hpp"
#include "vellmar/common/text.hpp"

namespace vellmar::survey {
namespace {

std::expected<void, RunError> write_output(const Cli& cli, std::uint16_t key,
                                           std::vector<HeroRow> rows, std::ostream& out,
                                           std::ostream& err) {
  // Without --json, the table goes to the output stream and nothing is written to disk.
  if (!cli.json) {
    print_table(out, key, rows);
    return {};
  }
  // total_unique_surfaces is taken from rows.size(), so it equals the number of ranked rows, which
  // is at most top.
  const HeroDoc doc{.landblock = landblock_text(key),
                    .portal_dat = display_path(cli.portal_dat),
                    .cell_dat = display_path(cli.cell_dat),
                    .total_unique_surfaces = rows.size(),
                    .top = cli.top,
                    .rows = std::move(rows)};
  auto text = hero_json_text(doc);
  if (!text) return std::unexpected(std::move(text).error());
  // A failed write is returned as it is, and the confirmation is printed only after the write
  // succeeds.
  if (auto written = write_json_file(*cli.json, *text); !written) return written;
  err << "Wrote JSON: " << printable(display_path(*cli.json)) << '\n';
  err.flush();
  return {};
}

}  // namespace

std::expected<void, RunError> write_json_file(const std::filesystem::path& path,
                                              std::string_view text) {
  // Parent directories are created first, so a path into a folder that does not exist yet can
  // still be written.
  cli::create_parent_directories(path);
  return cli::write_output(path, text);
}

std::expected<void, RunError> run_survey(const Cli& cli, std::ostream& out, std::ostream& err) {
  const auto key = landblock_key(cli.landblock);
  // A bad key stops the run before any archive is opened.
  if (!key) return std::unexpected(key.error());
  auto portal = cli::open_archive(err, "portal", cli.portal_dat);
  if (!portal) return std::unexpected(std::move(portal).error());
  auto cell = cli::open_archive(err, "cell", cli.cell_dat);
  if (!cell) return std::unexpected(std::move(cell).error());

  err << "Counting polygon refs in landblock " << landblock_text(*key) << "\u2026\n";
  err.flush();
  // The full count map is kept for the unique-surface message; only the ranking is cut down to
  // top.
  const CountMap counts = count_landblock(*portal, *cell, *key);
  err << "  " << counts.size() << " unique surface DIDs referenced\n";
  err.flush();

  const RankedList ranked = rank_counts(counts, cli.top);
  return write_output(cli, *key, build_rows(*portal, ranked, cli.with_category), out, err);
}

int tarnwick_main(int argc, const char* const* argv) {
  const std::vector<std::string> args = cli::program_arguments(argc, argv);
  return cli::run_program([&args] {
    auto parsed = parse_cli(args);
    if (const auto* exit = std::get_if<CliExit>(&parsed)) {
      // Help and parse errors print their captured text and end with their own status without
      // running the survey.
      std::cout << exit->out << std::flush;
      std::cerr << exit->err << std::flush;
      return exit->status;
    }
    const auto result = run_survey(std::get<Cli>(parsed), std::cout, std::cerr);
    if (!result) {
      cli::report_error(result.error());
      return cli::kRunErrorStatus;
    }
    return cli::kSuccessStatus;
  });
}

}  // namespace vellmar::survey
