/*
 * Turns the command line into either a Cli or a CliExit that carries the text and status to end
 * with. parse_cli registers every option on a RawOptions that holds plain strings and defaults,
 * and lets the shared argument parser fill it. build_cli then converts those strings: --top must
 * parse as a decimal number, and the paths go through UTF-8 conversion. Any parse error is caught
 * and rendered by the parser into captured output and error text instead of being written
 * directly; this includes a help request and a repeated option.
 */
#include "vellmar/survey/cli.hpp"

#include <CLI/CLI.hpp>

#include <sstream>
#include <vector>

#include "vellmar/cli/arguments.hpp"
#include "vellmar/cli/program.hpp"
#include "vellmar/common/text.hpp"

namespace vellmar::survey {
namespace {

// Usage name used when the first argument is missing or yields no file name.
constexpr std::string_view kCommandName = "vellmar-tools";

// The parser's raw values, before they become a Cli.
struct RawOptions {
  std::string landblock = "0xA9B4";
  std::string portal_dat = "/home/marrowby/ac_base_dats/client_portal.dat";
  std::string cell_dat = "/home/marrowby/ac_base_dats/client_cell_1.dat";
  // Kept as text so build_cli can reject a bad value with the parser's own kind of conversion
  // error.
  std::string top = "50";
  std::optional<std::string> json;
  bool with_category = true;
};

void add_options(CLI::App& app, RawOptions& raw) {
  CLI::Option_group* group = app.add_option_group("Cli");
  // Each option throws when given more than once, so a later value never quietly replaces an
  // earlier one.
  const auto once = CLI::MultiOptionPolicy::Throw;
  group
      ->add_option("--landblock", raw.landblock,
                   "Landblock key (hex, 0xAABB form). Defaults to Tavrenmoor")
      ->type_name("LANDBLOCK")
      ->default_str(raw.landblock)
      ->multi_option_policy(once);
  group->add_option("--portal-dat", raw.portal_dat, "Path to portal DAT")
      ->type_name("PORTAL_DAT")
      ->default_str(raw.portal_dat)
      ->multi_option_policy(once);
  group->add_option("--cell-dat", raw.cell_dat, "Path to cell DAT")
      ->type_name("CELL_DAT")
      ->default_str(raw.cell_dat)
      ->multi_option_policy(once);
  group->add_option("--top", raw.top, "Top-N count. Default 50 (§Phase 1.5 Objective #6)")
      ->type_name("TOP")
      ->default_str(raw.top)
      ->multi_option_policy(once);
  group->add_option("--json", raw.json, "Output JSON path. If omitted, prints a table to stdout")
      ->type_name("JSON")
      ->multi_option_policy(once);
  // Giving the flag sets it true, the same as its default, and disable_flag_override rejects an
  // explicit value written after the flag.
  group
      ->add_flag("--with-category", raw.with_category,
                 "Include heuristic-classified category in the output (slightly slower — has to "
                 "decode every top-N surface). On by default")
      ->option_text("WITH_CATEGORY=true")
      ->disable_flag_override()
      ->multi_option_policy(once);
}

// The name in the usage line: the file name the program was started under.
std::string program_name(std::span<const std::string> args) {
  // An empty argument list or an empty first argument falls back to the command name.
  if (args.empty() || args.front().empty()) return std::string(kCommandName);
  // Only the last path component is kept; a path whose filename comes out empty also falls back.
  std::string name = path_from_utf8(args.front()).filename().string();
  return name.empty() ? std::string(kCommandName) : name;
}

Cli build_cli(const RawOptions& raw) {
  const auto top = parse_decimal_u64(raw.top);
  // Throwing a CLI conversion error lets parse_cli report a --top the decimal parser rejects the
  // same way as the parser's own errors.
  if (!top) throw CLI::ConversionError("--top", std::vector<std::string>{raw.top});
  Cli cli{.landblock = raw.landblock,
          .portal_dat = path_from_utf8(raw.portal_dat),
          .cell_dat = path_from_utf8(raw.cell_dat),
          .top = *top,
          .json = std::nullopt,
          .with_category = raw.with_category};
  // json stays empty unless --json was given, and an empty json later means a table is printed
  // instead.
  if (raw.json) cli.json = path_from_utf8(*raw.json);
  return cli;
}

}  // namespace

std::variant<Cli, CliExit> parse_cli(std::span<const std::string> args) {
  // The description is empty; the usage line names the program by its first argument.
  CLI::App app{"", program_name(args)};
  RawOptions raw;
  add_options(app, raw);
  try {
    // build_cli runs inside the try, so its conversion error is caught together with the parse
    // errors.
    cli::parse_arguments(app, args);
    return build_cli(raw);
  } catch (const CLI::ParseError& error) {
    std::ostringstream out;
    std::ostringstream err;
    // app.exit writes the help or error text into the captured streams and returns the library's
    // exit code.
    const int code = app.exit(error, out, err);
    // Only the library's Success code, which a help request gives, maps to the success status;
    // every other code becomes the command-line error status.
    const int status = code == static_cast<int>(CLI::ExitCodes::Success)
                           ? cli::kSuccessStatus
                           : cli::kCommandLineErrorStatus;
    return CliExit{.status = status, .out = out.str(), .err = err.str()};
  }
}

}  // namespace vellmar::survey
