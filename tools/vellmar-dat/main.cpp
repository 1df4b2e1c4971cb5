/*
 * Program entry point. Builds a CLI11 app that requires exactly one subcommand, adds the global
 * quiet, verbose and version flags, registers every subcommand, and leaves parsing, running and
 * the exit status to run_app.
 */
#include "app/commands.hpp"
#include "commands/survey_command.hpp"

int main(int argc, char** argv) {
  namespace tool = vellmar::dat_tool;
  CLI::App app{"Look inside the game client's DAT archives", "vellmar-dat"};
  // Neither zero nor two subcommands are accepted: the minimum and maximum are both 1.
  app.require_subcommand(1, 1);
  app.set_version_flag("--version", "vellmar-dat " VELLMAR_VERSION);
  app.add_flag("-q,--quiet")->description("Leave out progress and summary lines");
  app.add_flag("-v,--verbose")->description("Show where in the readers a read error was found");
  app.fallthrough();  // so that -q may also come after the subcommand
  tool::add_info_command(app);
  tool::add_ls_command(app);
  tool::add_show_command(app);
  tool::add_extract_command(app);
  tool::add_png_command(app);
  tool::add_report_command(app);
  tool::add_survey_command(app);
  tool::add_refs_command(app);
  tool::add_gltf_command(app);
  tool::add_help_command(app);
  return tool::run_app(app, argc, argv);
}
