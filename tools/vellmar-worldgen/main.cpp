// vellmar-worldgen: writes a plausible pair of archives (portal and cell) from a seed, for the
// demo, tests and benchmarks. Beside them it writes world.txt, a short description that
// scripts read (which landblock is the densest, how many entries each archive holds).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include "vellmar/worldgen/world.hpp"

namespace {

std::string describe(const std::string& preset, std::uint64_t seed,
                     const vellmar::worldgen::WorldSummary& s) {
  return fmt::format(
      "preset: {}\nseed: {}\nportal_entries: {}\ncell_entries: {}\nlandblocks: {}\n"
      "interior_cells: {}\nplacements: {}\ndensest_landblock: 0x{:04X}\ndensest_cells: {}\n",
      preset, seed, s.portal_entries, s.cell_entries, s.landblocks, s.interior_cells, s.placements,
      s.densest_landblock, s.densest_cells);
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Writes a generated world: DIR/client_portal.dat and DIR/client_cell_1.dat",
               "vellmar-worldgen"};
  std::string preset = "demo";
  std::uint64_t seed = 1;
  std::filesystem::path out;
  app.add_option(
         "--preset", preset,
         "World size: demo (a few MB) or bench (about 100,000 portal and 1,000,000 cell entries)")
      ->check(CLI::IsMember({"demo", "bench"}))
      ->capture_default_str();
  app.add_option("--seed", seed, "Seed; the same seed always gives the same bytes")
      ->capture_default_str();
  app.add_option("--out", out, "Directory to write the archives into")->required();
  CLI11_PARSE(app, argc, argv);

  vellmar::worldgen::WorldConfig config;
  vellmar::worldgen::preset_by_name(preset, config);
  auto summary = vellmar::worldgen::generate_world(config, seed, out);
  if (!summary) {
    std::fprintf(stderr, "Error: %s\n", summary.error().to_string().c_str());
    return 1;
  }
  const std::string text = describe(preset, seed, *summary);
  std::ofstream(out / "world.txt") << text;
  std::fputs(text.c_str(), stderr);
  return 0;
}
