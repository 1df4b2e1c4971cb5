/*
 * Runs the `refs` subcommand. It parses the surface identifiers, opens the portal and cell
 * archives, and picks the landblocks to scan: the chosen ones, or every one in the cell archive's
 * index. Those landblocks go to survey::find_surface_uses on a bounded number of threads. Each
 * SurfaceUses it returns is printed as a text block or as an element of one JSON array, and both
 * forms are built from the same four views given by lists_of, so sections appear in the same
 * order. Progress goes to stderr, results to stdout.
 */
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/command.hpp"
#include "app/commands.hpp"
#include "vellmar/cli/terminal.hpp"
#include "vellmar/cli/threads.hpp"
#include "vellmar/survey/surface_uses.hpp"
#include "vellmar/survey/world_survey.hpp"

namespace vellmar::dat_tool {
namespace {

using Clock = std::chrono::steady_clock;

struct RefsOptions {
  WorldOptions world;
  std::vector<std::string> surfaces;
  bool json = false;
  bool quiet = false;
};

std::string key_text(std::uint32_t key) {
  // Formats with at least four upper-case hex digits, so key 0x12 becomes "0x0012".
  return fmt::format("0x{:04X}", key);
}

// The lists of one surface with how each names its entries.
struct UseListView {
  const char* title;
  const char* json_key;
  // Held by reference, so a view must not outlive the SurfaceUses it was made from; each view is
  // used only within a loop over that same object.
  const survey::UseList& list;
  std::string (*name)(std::uint32_t);
};

std::vector<UseListView> lists_of(const survey::SurfaceUses& uses) {
  // The order here sets the order of sections in both outputs. Landblocks are named with key_text
  // and the other lists with did_text.
  return {{"landblocks", "landblocks", uses.landblocks, key_text},
          {"graphics objects", "graphics_objects", uses.gfx_objs, did_text},
          {"setups", "setups", uses.setups, did_text},
          {"interior cells", "interior_cells", uses.cells, did_text}};
}

std::string uses_text(const survey::SurfaceUses& uses) {
  std::string out = fmt::format("Surface {}: {} references in {} landblock{}\n",
                                did_text(uses.surface_id), uses.total, uses.landblocks.size(),
                                uses.landblocks.size() == 1 ? "" : "s");
  for (const UseListView& view : lists_of(uses)) {
    // Text output skips empty lists, while the JSON form always writes every key, as an empty
    // array when a list has no entries.
    if (view.list.empty()) continue;
    out += fmt::format("  {} ({})\n", view.title, view.list.size());
    for (const auto& [id, count] : view.list)
      out += fmt::format("    {:<10} {:>10}\n", view.name(id), count);
  }
  return out;
}

Json uses_json(const survey::SurfaceUses& uses) {
  Json json;
  json["surface"] = did_text(uses.surface_id);
  json["references"] = uses.total;
  for (const UseListView& view : lists_of(uses)) {
    // The assignment returns a reference to the array stored in the document, so the pushes below
    // land inside json.
    Json& list = json[view.json_key] = Json::array();
    for (const auto& [id, count] : view.list)
      list.push_back(Json{{"id", view.name(id)}, {"references", count}});
  }
  return json;
}

survey::WorldProgress terminal_progress(Clock::time_point start) {
  return [start](std::size_t done, std::size_t total) {
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // When no time has passed yet, the rate is 0 rather than a division by zero. The leading "\r"
    // rewrites the same terminal line on each call.
    const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
    std::cerr << fmt::format("\r  {}/{} landblocks, {:.0f} landblocks/s", done, total, rate)
              << std::flush;
  };
}

void run_refs(const RefsOptions& options) {
  const WorldOptions& world = options.world;
  const std::optional<std::vector<std::uint16_t>> keys = chosen_landblocks(world.choice);
  std::vector<std::uint32_t> surfaces;
  for (const std::string& text : options.surfaces)
    surfaces.push_back(identifier_value("SURFACE", text));

  // Only the kind value "given" sets the flag passed to both archive opens.
  const bool trust = world.kind == "given";
  const dat::DatDatabase portal = open_archive_as(world.portal_dat, ArchiveKind::Portal, trust);
  const dat::DatDatabase cell = open_archive_as(world.cell_dat, ArchiveKind::Cell, trust);
  if (keys) note_landblocks_without_records(*keys, cell, world.cell_dat);
  const survey::LandblockIndex index(cell.entries());
  const std::vector<survey::WorldLandblock> landblocks = keys ? index.select(*keys) : index.all();
  // The thread count is the number of landblocks, capped by --threads or else by the processor
  // count, and never below 1. For example, 3 landblocks on 8 processors use 3 threads.
  const unsigned threads = static_cast<unsigned>(std::clamp<std::size_t>(
      landblocks.size(), 1, world.threads != 0 ? world.threads : cli::processor_count()));
  const bool live = !options.quiet && cli::is_terminal(cli::StandardStream::Error);
  if (!options.quiet)
    std::cerr << fmt::format("Looking for {} surface{} in {} landblocks on {} thread{}\u2026\n",
                             surfaces.size(), surfaces.size() == 1 ? "" : "s", landblocks.size(),
                             threads, threads == 1 ? "" : "s");

  const auto uses = survey::find_surface_uses(
      portal, cell, landblocks, surfaces,
      {.threads = threads, .progress = live ? terminal_progress(Clock::now()) : nullptr});
  // Ends the line that the "\r" progress updates kept rewriting.
  if (live) std::cerr << '\n';

  if (options.json) {
    Json json = Json::array();
    for (const survey::SurfaceUses& one : uses)
      json.push_back(uses_json(one));
    std::cout << json_text(json);
  } else {
    for (const survey::SurfaceUses& one : uses)
      std::cout << uses_text(one);
  }
  std::cout.flush();
}

}  // namespace

void add_refs_command(CLI::App& app) {
  // The options sit in a shared_ptr captured by the callback, so they outlive this function until
  // the command runs.
  auto options = std::make_shared<RefsOptions>();
  CLI::App* command = app.add_subcommand(
      "refs",
      "Where surfaces are used: the landblocks, graphics objects, setups and interior cells "
      "through which each is referenced, counted as `survey` counts them, most first");
  command->add_option("SURFACE", options->surfaces, "Surface identifiers (0x08xxxxxx)")
      ->required()
      ->check(identifier_validator());
  add_world_options(*command, options->world);
  command->add_flag("--json", options->json, "Print a JSON array, one object per surface");
  command->callback([options, command] {
    // Quiet is read inside the callback because the parsed flags are known only after parsing.
    options->quiet = quiet(*command);
    run_refs(*options);
  });
}

}  // namespace vellmar::dat_tool
