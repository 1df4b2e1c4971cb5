// vellmar-worldgen: writes a plausible pair of archives (portal and cell) from a seed, for the
// demo, tests and benchmarks. Beside them it writes world.txt, a short description that
// scripts read (which landblock is the densest, how many entries each archive holds).
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include "vellmar/cli/arguments.hpp"
#include "vellmar/cli/program.hpp"
#include "vellmar/common/output_file.hpp"
#include "vellmar/dat/ids.hpp"
#include "vellmar/worldgen/world.hpp"

namespace {

namespace cli = vellmar::cli;

struct Options {
  std::string preset = "demo";
  std::uint64_t seed = 1;
  std::filesystem::path out;
};

std::string describe(const std::string& preset, std::uint64_t seed,
                     const vellmar::worldgen::WorldSummary& s) {
  return fmt::format(
      "preset: {}\nseed: {}\nportal_entries: {}\ncell_entries: {}\nlandblocks: {}\n"
      "interior_cells: {}\nplacements: {}\ndensest_landblock: {}\ndensest_cells: {}\n",
      preset, seed, s.portal_entries, s.cell_entries, s.landblocks, s.interior_cells, s.placements,
      vellmar::dat::landblock_text(s.densest_landblock), s.densest_cells);
}

void add_options(CLI::App& app, Options& options) {
  app.add_option(
         "--preset", options.preset,
         "World size: demo (a few MB) or bench (about 100,000 portal and 1,000,000 cell entries)")
      ->check(CLI::IsMember({"demo", "bench"}))
      ->capture_default_str();
  app.add_option("--seed", options.seed, "Seed; the same seed always gives the same bytes")
      ->capture_default_str();
  app.add_option("--out", options.out, "Directory to write the archives into")->required();
}

// Writes the archives and world.txt; every failure to write ends the run with the report.
int generate(const Options& options) {
  vellmar::worldgen::WorldConfig config;
  vellmar::worldgen::preset_by_name(options.preset, config);
  const auto summary = vellmar::worldgen::generate_world(config, options.seed, options.out);
  if (!summary) {
    cli::report_error(vellmar::survey::RunError{.message = summary.error().to_string(), .causes = {}});
    return cli::kRunErrorStatus;
  }
  const std::string text = describe(options.preset, options.seed, *summary);
  if (auto written = vellmar::write_file(options.out / "world.txt", text); !written) {
    cli::report_error(vellmar::survey::RunError::from(written.error()));
    return cli::kRunErrorStatus;
  }
  std::cerr << text << std::flush;
  return cli::kSuccessStatus;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args = cli::program_arguments(argc, argv);
  return cli::run_program([&args] {
    CLI::App app{"Writes a generated world: DIR/client_portal.dat and DIR/client_cell_1.dat",
                 "vellmar-worldgen"};
    Options options;
    add_options(app, options);
    try {
      cli::parse_arguments(app, args);
    } catch (const CLI::ParseError& error) {
      return app.exit(error) == static_cast<int>(CLI::ExitCodes::Success)
                 ? cli::kSuccessStatus
                 : cli::kCommandLineErrorStatus;
    }
    return generate(options);
  });
}
