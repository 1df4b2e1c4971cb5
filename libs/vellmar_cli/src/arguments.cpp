/*
 * Rewrites the process arguments before the parser sees them, adding rules the parser lacks for
 * option values. prepared walks the arguments once and tracks the current subcommand, so that
 * options are looked up where they belong. Each argument is either passed through, split
 * ("--name=" becomes the name and an empty value) or paired with the next argument as its value,
 * or the walk throws one of the parser's own errors. parse_arguments drops the program name,
 * reverses the result and hands it to the parser.
 */
#include "vellmar/cli/arguments.hpp"

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

namespace vellmar::cli {
namespace {

// How many values the parser gathers for the option at least (0 for a switch).
int values_required(const CLI::Option& option) {
  // The smaller of the two minimums, so an option counts as a switch when either of them is zero.
  return std::min(option.get_type_size_min(), option.get_items_expected_min());
}

// The option an argument names in `app` ("--name", "--name=value" or "-n"), if any.
CLI::Option* option_named(CLI::App& app, std::string_view arg) {
  if (arg.starts_with("--")) {
    // For "--name=value" only the part before "=" is looked up; get_option_no_throw gives null for
    // an unknown name.
    return app.get_option_no_throw(std::string(arg.substr(0, arg.find('='))));
  }
  if (arg.size() == 2 && arg[0] == '-' && arg[1] != '-') {
    return app.get_option_no_throw(std::string(arg));
  }
  return nullptr;
}

CLI::App* subcommand_named(CLI::App& app, const std::string& arg) {
  const auto found = app.get_subcommands(
      [&arg](CLI::App* sub) { return !sub->get_name().empty() && sub->check_name(arg); });
  return found.empty() ? nullptr : found.front();
}

bool looks_like_an_option(std::string_view arg) {
  return arg.starts_with('-') && arg != "-";
}

// The arguments as the parser should see them, in order, after the rules it lacks.
std::vector<std::string> prepared(CLI::App& app, std::span<const std::string> args) {
  std::vector<std::string> out;
  CLI::App* current = &app;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // From "--" on, the marker included, everything passes unchanged, so nothing after it is read
    // as an option.
    if (arg == "--") {
      out.insert(out.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
      break;
    }
    const CLI::Option* option = option_named(*current, arg);
    const std::size_t equals = arg.find('=');
    if (option != nullptr && values_required(*option) == 0) {
      if (equals != std::string::npos && option->get_disable_flag_override()) {
        throw CLI::ArgumentMismatch::FlagOverride(option->get_name());
      }
    } else if (option != nullptr && equals == arg.size() - 1) {
      out.push_back(arg.substr(0, equals));
      out.emplace_back();
      continue;
    } else if (option != nullptr && equals == std::string::npos) {
      // The next argument would become the value, so one such as "-A9B4" is refused here; a lone
      // "-" is still taken.
      if (i + 1 < args.size() && looks_like_an_option(args[i + 1])) {
        throw CLI::ArgumentMismatch::TypedAtLeast(option->get_name(), values_required(*option),
                                                  option->get_type_name());
      }
      out.push_back(arg);
      // The value is consumed here, so the loop never looks it up as an option or subcommand.
      if (i + 1 < args.size()) out.push_back(args[++i]);
      continue;
    } else if (option == nullptr) {
      // A plain word that names a subcommand makes later options resolve inside that subcommand.
      if (CLI::App* sub = subcommand_named(*current, arg)) current = sub;
    }
    out.push_back(arg);
  }
  return out;
}

}  // namespace

void parse_arguments(CLI::App& app, std::span<const std::string> args) {
  std::vector<std::string> in_order = prepared(app, args.empty() ? args : args.subspan(1));
  // The parser takes the arguments last first.
  std::reverse(in_order.begin(), in_order.end());
  app.parse(in_order);
}

}  // namespace vellmar::cli
