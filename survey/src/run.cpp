#include "vellmar/survey/run.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iostream>
#include <span>
#include <string>
#include <system_error>

#include "vellmar/common/text.hpp"
#include "vellmar/dat/file_type/env_cell.hpp"
#include "vellmar/dat/landblock.hpp"
#include "vellmar/survey/category.hpp"

namespace vellmar::survey {
namespace {

// Number of identifiers in a landblock's interior-cell range.
constexpr std::size_t kInteriorRangeSize = 0xFFFD;

std::expected<void, RunError> write_output(const Cli& cli, std::uint16_t key,
                                           std::vector<HeroRow> rows, std::ostream& out,
                                           std::ostream& err) {
  if (!cli.json) {
    print_table(out, key, rows);
    return {};
  }
  const HeroDoc doc{.landblock = landblock_text(key),
                    .portal_dat = display_path(cli.portal_dat),
                    .cell_dat = display_path(cli.cell_dat),
                    .total_unique_surfaces = rows.size(),
                    .top = cli.top,
                    .rows = std::move(rows)};
  auto text = hero_json_text(doc);
  if (!text) return std::unexpected(std::move(text).error());
  if (auto written = write_json_file(*cli.json, *text); !written) return written;
  err << "Wrote JSON: " << display_path(*cli.json) << '\n';
  err.flush();
  return {};
}

}  // namespace

RunError write_error(const std::filesystem::path& path, int os_error) {
  return RunError{.message = "write " + display_path(path),
                  .causes = {dat::IoError::from_errno(os_error != 0 ? os_error : EIO).to_string()}};
}

std::expected<dat::DatDatabase, RunError> open_archive(std::ostream& err, std::string_view label,
                                                       const std::filesystem::path& path) {
  err << "Loading " << label << " dat: " << display_path(path) << '\n';
  err.flush();
  auto archive = dat::DatDatabase::open(path);
  if (!archive) return std::unexpected(RunError::from(archive.error()));
  return std::move(*archive);
}

std::vector<std::uint32_t> interior_cell_ids(const dat::DatDatabase& cell, std::uint16_t key) {
  const std::uint32_t first = first_interior_cell_id(key);
  const std::uint32_t last = last_interior_cell_id(key);
  const auto& entries = cell.entries();
  std::vector<std::uint32_t> ids;
  // A large directory is cheaper to probe for the range than to walk whole.
  if (entries.size() > kInteriorRangeSize) {
    for (std::uint32_t id = first; id <= last; ++id) {
      if (entries.contains(id)) ids.push_back(id);
    }
    return ids;
  }
  for (const auto& entry : entries) {
    if (entry.first >= first && entry.first <= last) ids.push_back(entry.first);
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

namespace {

// Adds what placing `object_id` adds to the counts; the counts may be ordered or a tally.
auto counter_over(const dat::DatDatabase& portal) {
  return [&portal](std::uint32_t object_id, auto& counts) {
    count_polygon_refs_in_setup_or_gfx(portal, object_id, counts);
  };
}

template <class CountPlacement, class Counts>
void add_outdoor_placements(const dat::DatDatabase& cell, std::uint16_t key,
                            const CountPlacement& count_placement, Counts& counts) {
  const auto bytes = cell.get_file(landblock_info_id(key));
  if (!bytes) return;
  const auto info = dat::LandblockInfo::unpack(*bytes);
  if (!info) return;
  for (const auto& object : info->objects) {
    count_placement(object.id, counts);
  }
  for (const auto& building : info->buildings) {
    count_placement(building.model_id, counts);
  }
}

template <class CountPlacement, class Counts>
void add_interior_cell(const dat::DatDatabase& cell, std::uint32_t cell_id,
                       const CountPlacement& count_placement, Counts& counts) {
  const auto bytes = cell.get_file(cell_id);
  if (!bytes) return;
  ByteCursor cursor(*bytes);
  const auto env = dat::EnvCell::unpack(cursor);
  if (!env) return;
  // The cell's own list counts each surface it lists once, whatever its geometry does.
  for (const std::uint16_t value : env->surfaces)
    add_surface_refs(counts, cell_surface_id(value), 1);
  for (const auto& stab : env->stabs) {
    count_placement(stab.stab_id, counts);
  }
}

}  // namespace

void count_outdoor_placements(const dat::DatDatabase& portal, const dat::DatDatabase& cell,
                              std::uint16_t key, CountMap& counts) {
  add_outdoor_placements(cell, key, counter_over(portal), counts);
}

void count_interior_cell(const dat::DatDatabase& portal, const dat::DatDatabase& cell,
                         std::uint32_t cell_id, CountMap& counts) {
  add_interior_cell(cell, cell_id, counter_over(portal), counts);
}

CountMap count_landblock(const dat::DatDatabase& portal, const dat::DatDatabase& cell,
                         std::uint16_t key) {
  return count_landblock(portal, cell, key, interior_cell_ids(cell, key));
}

CountMap count_landblock(const dat::DatDatabase& portal, const dat::DatDatabase& cell,
                         std::uint16_t key, std::span<const std::uint32_t> cell_ids) {
  return count_landblock_with(cell, key, cell_ids, counter_over(portal));
}

CountMap count_landblock_with(const dat::DatDatabase& cell, std::uint16_t key,
                              std::span<const std::uint32_t> cell_ids,
                              const PlacementCounter& count_placement) {
  // Thousands of placements add to the same few hundred surfaces: tally them unordered and
  // order once at the end.
  SurfaceTally counts;
  add_outdoor_placements(cell, key, count_placement, counts);
  for (const std::uint32_t cell_id : cell_ids) {
    add_interior_cell(cell, cell_id, count_placement, counts);
  }
  return counts.to_count_map();
}

RankedList rank_counts(const CountMap& counts, std::uint64_t top) {
  RankedList ranked(counts.begin(), counts.end());
  // Identifiers are distinct, so this order is total and sorting only the top gives the same
  // rows as sorting all.
  const auto before = [](const auto& a, const auto& b) {
    if (a.second != b.second) return a.second > b.second;
    return a.first < b.first;
  };
  if (top < ranked.size()) {
    const auto kept = static_cast<std::ptrdiff_t>(top);
    std::partial_sort(ranked.begin(), ranked.begin() + kept, ranked.end(), before);
    ranked.resize(static_cast<std::size_t>(top));
    ranked.shrink_to_fit();  // whole-world surveys keep one ranking per landblock
  } else {
    std::sort(ranked.begin(), ranked.end(), before);
  }
  return ranked;
}

std::vector<HeroRow> build_rows(const dat::DatDatabase& portal, const RankedList& ranked,
                                bool with_category) {
  std::vector<HeroRow> rows;
  rows.reserve(ranked.size());
  for (const auto& [surface_id, count] : ranked) {
    rows.push_back(
        HeroRow{.rank = rows.size() + 1,
                .did = did_text(surface_id),
                .polygon_refs = count,
                .category = with_category ? classify_did(portal, surface_id) : std::nullopt});
  }
  return rows;
}

std::expected<void, RunError> write_json_file(const std::filesystem::path& path,
                                              std::string_view text) {
  if (path.has_parent_path()) {
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(write_error(path, errno));
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) {
      const int os_error = errno;
      ::close(fd);
      return std::unexpected(write_error(path, os_error));
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  if (::close(fd) != 0) return std::unexpected(write_error(path, errno));
  return {};
}

std::expected<void, RunError> run_survey(const Cli& cli, std::ostream& out, std::ostream& err) {
  const auto key = landblock_key(cli.landblock);
  if (!key) return std::unexpected(key.error());
  auto portal = open_archive(err, "portal", cli.portal_dat);
  if (!portal) return std::unexpected(std::move(portal).error());
  auto cell = open_archive(err, "cell", cli.cell_dat);
  if (!cell) return std::unexpected(std::move(cell).error());

  err << "Counting polygon refs in landblock " << landblock_text(*key) << "\u2026\n";
  err.flush();
  const CountMap counts = count_landblock(*portal, *cell, *key);
  err << "  " << counts.size() << " unique surface DIDs referenced\n";
  err.flush();

  const RankedList ranked = rank_counts(counts, cli.top);
  return write_output(cli, *key, build_rows(*portal, ranked, cli.with_category), out, err);
}

int tarnwick_main(int argc, const char* const* argv) {
  const std::vector<std::string> args(argv, argv + std::max(argc, 0));
  auto parsed = parse_cli(args);
  if (const auto* exit = std::get_if<CliExit>(&parsed)) {
    std::cout << exit->out << std::flush;
    std::cerr << exit->err << std::flush;
    return exit->status;
  }
  const auto result = run_survey(std::get<Cli>(parsed), std::cout, std::cerr);
  if (!result) {
    std::cerr << error_report_text(result.error()) << std::flush;
    return 1;
  }
  return 0;
}

}  // namespace vellmar::survey
