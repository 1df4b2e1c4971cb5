#include "vellmar/survey/world_survey.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <exception>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "vellmar/cli/archive.hpp"
#include "vellmar/cli/output.hpp"
#include "vellmar/common/text.hpp"
#include "vellmar/dat/ids.hpp"
#include "vellmar/survey/category.hpp"
#include "vellmar/survey/cli.hpp"
#include "vellmar/survey/run.hpp"
#include "worker_pool.hpp"

namespace vellmar::survey {
namespace {

using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

// What each placed object adds, remembered for all workers with surface slots: each surface met
// gets a small slot number, so that workers can tally references in plain arrays. The references
// themselves come from one memo of every graphics object and setup met, so a graphics object
// named by many setups, or many times by one, is still read once. Shards keep workers from
// waiting on one lock.
class PlacementMemo {
 public:
  struct Reference {
    std::uint32_t slot = 0;
    std::uint32_t surface_id = 0;
    std::uint64_t count = 0;  // never 0
  };
  using Added = std::vector<Reference>;

  explicit PlacementMemo(const dat::DatDatabase& portal) : refs_(portal) {}

  // Safe on any thread. The list stays where it is for the memo's life.
  const Added& added_by(std::uint32_t object_id) {
    // The top six bits of a multiplicative hash pick one of the 64 shards.
    Shard& shard = shards_[(object_id * 0x9E3779B1u) >> 26];
    {
      const std::lock_guard lock(shard.mutex);
      if (const auto found = shard.added_by.find(object_id); found != shard.added_by.end())
        return found->second;
    }
    Added added = with_slots(refs_.placed(object_id));
    const std::lock_guard lock(shard.mutex);
    return shard.added_by.try_emplace(object_id, std::move(added)).first->second;
  }

 private:
  static constexpr std::size_t kShards = 64;

  struct Shard {
    std::mutex mutex;
    // Nodes never move, and a stored list never changes, so it may be read after unlocking.
    std::unordered_map<std::uint32_t, Added> added_by;
  };

  Added with_slots(const SurfaceRefs& refs) {
    Added added;
    added.reserve(refs.size());
    const std::lock_guard lock(slots_mutex_);
    for (const auto& [surface_id, count] : refs) {
      const auto slot = static_cast<std::uint32_t>(slot_of_.size());
      added.push_back({.slot = slot_of_.try_emplace(surface_id, slot).first->second,
                       .surface_id = surface_id,
                       .count = count});
    }
    return added;
  }

  SurfaceRefsMemo refs_;
  std::array<Shard, kShards> shards_;
  std::mutex slots_mutex_;
  std::unordered_map<std::uint32_t, std::uint32_t> slot_of_;
};

// The references that the placed objects of one landblock add, summed by surface slot: adding
// an object is a few array additions instead of a search of an ordered map per surface.
class PlacementTally {
 public:
  // What one object adds, placed `placements` times.
  void add(const PlacementMemo::Added& added, std::uint64_t placements) {
    for (const PlacementMemo::Reference& reference : added)
      add(reference.slot, reference.surface_id, reference.count * placements);
  }

  void add(std::uint32_t slot, std::uint32_t surface_id, std::uint64_t count) {
    if (slot >= counts_.size()) counts_.resize(std::max<std::size_t>(slot + 1, 2 * counts_.size()));
    Entry& entry = counts_[slot];
    if (entry.count == 0) {
      touched_.push_back(slot);
      entry.surface_id = surface_id;
    }
    entry.count += count;
  }

  // Adds the tally to `counts` and leaves it empty for the next landblock.
  void move_into(CountMap& counts) {
    std::sort(touched_.begin(), touched_.end(), [this](std::uint32_t a, std::uint32_t b) {
      return counts_[a].surface_id < counts_[b].surface_id;
    });
    auto next = counts.begin();  // ascending keys: each one goes at or after the last
    for (const std::uint32_t slot : touched_) {
      Entry& entry = counts_[slot];
      const auto at = counts.try_emplace(next, entry.surface_id, 0);
      at->second += entry.count;
      next = std::next(at);
      entry.count = 0;
    }
    touched_.clear();
  }

  // Adds the tally to `sums` slot by slot and leaves it empty for the next landblock.
  void move_into(PlacementTally& sums) {
    for (const std::uint32_t slot : touched_) {
      Entry& entry = counts_[slot];
      sums.add(slot, entry.surface_id, entry.count);
      entry.count = 0;
    }
    touched_.clear();
  }

 private:
  struct Entry {
    std::uint32_t surface_id = 0;
    std::uint64_t count = 0;
  };
  std::vector<Entry> counts_;
  std::vector<std::uint32_t> touched_;
};

// What one worker keeps to itself, on cache lines of its own so that workers never write to a
// line that another one reads.
struct alignas(64) Worker {
  // The worker's share of the world's sums: what the landblocks count directly (or whole, when
  // each is ranked), and the placed objects' references summed by slot.
  CountMap sums;
  PlacementTally placed_sums;
  PlacementTally tally;  // placed objects of the landblock being counted
  std::size_t skipped_records = 0;
  // Memo lists this worker has already looked up, found again without taking a lock.
  std::unordered_map<std::uint32_t, const PlacementMemo::Added*> known;

  const PlacementMemo::Added& added_by(PlacementMemo& memo, std::uint32_t object_id) {
    const auto [found, inserted] = known.try_emplace(object_id, nullptr);
    if (inserted) found->second = &memo.added_by(object_id);
    return *found->second;
  }
};

void add_counts(CountMap& into, const CountMap& counts) {
  auto next = into.begin();  // ascending keys: each one goes at or after the last
  for (const auto& [surface_id, count] : counts) {
    const auto at = into.try_emplace(next, surface_id, 0);
    at->second += count;
    next = std::next(at);
  }
}

std::string json_string(std::string_view text) {
  return Json(text).dump();
}

// Every line after the first of a pretty-printed value, moved right by `spaces`.
std::string indented(const std::string& text, std::size_t spaces) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    out += c;
    if (c == '\n') out.append(spaces, ' ');
  }
  return out;
}

Json landblock_json(const LandblockRanking& ranking, const CategoryMap* categories) {
  const std::vector<HeroRow> rows = rows_with_categories(ranking.ranked, categories);
  Json json;
  json["landblock"] = landblock_text(ranking.key);
  json["distinct_surfaces"] = ranking.distinct_surfaces;
  json["total_unique_surfaces"] = rows.size();
  json["rows"] = hero_rows_json(rows);
  return json;
}

// Every surface that some output shows: the world ranking and each landblock's.
std::vector<std::uint32_t> surfaces_shown(const RankedList& world,
                                          const std::vector<LandblockRanking>& rankings) {
  std::vector<std::uint32_t> ids;
  for (const auto& [surface_id, count] : world)
    ids.push_back(surface_id);
  for (const LandblockRanking& ranking : rankings) {
    for (const auto& [surface_id, count] : ranking.ranked)
      ids.push_back(surface_id);
  }
  return ids;
}

std::expected<void, RunError> write_world_file(const std::filesystem::path& path,
                                               const WorldReport& report) {
  cli::create_parent_directories(path);
  // The document can run to hundreds of megabytes: it goes to the file as it is produced.
  return cli::write_output_with(path,
                                [&report](std::ostream& out) { write_world_json(out, report); });
}

// The live line on a terminal: landblocks done of the total, and the rate so far.
WorldProgress terminal_progress(std::ostream& err, Clock::time_point start) {
  return [&err, start](std::size_t done, std::size_t total) {
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
    err << fmt::format("\r  {}/{} landblocks, {:.0f} landblocks/s", done, total, rate);
    err.flush();
  };
}

// How many surfaces each landblock's ranking keeps; nothing when no landblock is ranked.
std::optional<std::uint64_t> landblock_cut(const WorldSurveyOptions& options) {
  if (!options.json) return std::nullopt;
  const std::uint64_t top = options.landblock_top.value_or(options.top);
  if (top == 0) return std::nullopt;
  return top;
}

}  // namespace

LandblockIndex::LandblockIndex(const dat::DatDatabase::EntryMap& entries) {
  std::vector<std::uint16_t> info_keys;
  for (const auto& entry : entries) {
    const std::uint32_t id = entry.first;
    if (dat::is_interior_cell_id(id)) {
      cell_ids_.push_back(id);
    } else if (dat::cell_kind(id) == dat::CellKind::LandblockInfo) {
      info_keys.push_back(dat::landblock_of(id));
    }
  }
  std::sort(cell_ids_.begin(), cell_ids_.end());
  std::sort(info_keys.begin(), info_keys.end());

  // Merge the runs of cells with the keys that have an info, both ascending.
  auto info = info_keys.begin();
  std::size_t begin = 0;
  while (begin < cell_ids_.size() || info != info_keys.end()) {
    const std::uint16_t cell_key =
        begin < cell_ids_.size() ? dat::landblock_of(cell_ids_[begin]) : 0xFFFF;
    const bool cells_first =
        begin < cell_ids_.size() && (info == info_keys.end() || cell_key <= *info);
    const std::uint16_t key = cells_first ? cell_key : *info;
    std::size_t end = begin;
    while (end < cell_ids_.size() && dat::landblock_of(cell_ids_[end]) == key)
      ++end;
    groups_.push_back(Group{.key = key, .begin = begin, .end = end});
    begin = end;
    if (info != info_keys.end() && *info == key) ++info;
  }
}

std::span<const std::uint32_t> LandblockIndex::cells_of(std::uint16_t key) const {
  const auto group = std::lower_bound(groups_.begin(), groups_.end(), key,
                                      [](const Group& g, std::uint16_t k) { return g.key < k; });
  if (group == groups_.end() || group->key != key) return {};
  return std::span<const std::uint32_t>(cell_ids_).subspan(group->begin, group->end - group->begin);
}

std::vector<WorldLandblock> LandblockIndex::all() const {
  std::vector<WorldLandblock> landblocks;
  landblocks.reserve(groups_.size());
  const std::span<const std::uint32_t> cells(cell_ids_);
  for (const Group& group : groups_) {
    landblocks.push_back(WorldLandblock{
        .key = group.key, .cell_ids = cells.subspan(group.begin, group.end - group.begin)});
  }
  return landblocks;
}

std::vector<WorldLandblock> LandblockIndex::select(std::span<const std::uint16_t> keys) const {
  std::vector<std::uint16_t> sorted(keys.begin(), keys.end());
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  std::vector<WorldLandblock> landblocks;
  landblocks.reserve(sorted.size());
  for (const std::uint16_t key : sorted)
    landblocks.push_back(WorldLandblock{.key = key, .cell_ids = cells_of(key)});
  return landblocks;
}

WorldCounts count_world(const dat::DatDatabase& portal, const dat::DatDatabase& cell,
                        std::span<const WorldLandblock> landblocks,
                        const WorldCountOptions& options) {
  const unsigned threads = std::max(1u, options.threads);
  std::vector<Worker> workers(threads);
  PlacementMemo memo(portal);
  WorldCounts result;
  if (options.keep_top) result.rankings.resize(landblocks.size());
  ThrottledProgress progress(options.progress, landblocks.size());

  run_pool(threads, landblocks.size(), [&](unsigned slot, std::size_t index) {
    const WorldLandblock& landblock = landblocks[index];
    Worker& worker = workers[slot];
    // Placed objects are tallied aside and joined to the landblock's counts once it is walked.
    CountMap counts = count_landblock_by_object(
        cell, landblock.key, landblock.cell_ids,
        [&](std::uint32_t object_id, std::uint64_t placements, SurfaceTally&) {
          worker.tally.add(worker.added_by(memo, object_id), placements);
        },
        [&](std::uint32_t record_id) {
          // A landblock without an info has nothing to skip; a record listed but unreadable has.
          if (cell.entries().contains(record_id)) ++worker.skipped_records;
        });
    if (options.keep_top) {
      worker.tally.move_into(counts);
    } else {
      worker.tally.move_into(worker.placed_sums);  // no landblock needs its whole counts
    }
    add_counts(worker.sums, counts);
    if (options.keep_top) {
      // Each index belongs to one worker, so its slot needs no lock.
      result.rankings[index] = LandblockRanking{.key = landblock.key,
                                                .ranked = rank_counts(counts, *options.keep_top),
                                                .distinct_surfaces = counts.size()};
    }
    progress.landblock_done();
  });

  // Sums do not depend on which worker counted what.
  for (Worker& worker : workers) {
    add_counts(result.world, worker.sums);
    worker.placed_sums.move_into(result.world);
    result.skipped_records += worker.skipped_records;
  }
  if (options.progress) options.progress(landblocks.size(), landblocks.size());
  return result;
}

CategoryMap classify_surfaces(const dat::DatDatabase& portal, std::vector<std::uint32_t> surfaces,
                              unsigned threads) {
  std::sort(surfaces.begin(), surfaces.end());
  surfaces.erase(std::unique(surfaces.begin(), surfaces.end()), surfaces.end());
  std::vector<std::optional<std::string>> names(surfaces.size());
  run_pool(std::max(1u, threads), surfaces.size(), [&](unsigned, std::size_t index) {
    names[index] = classify_did(portal, surfaces[index]);
  });
  CategoryMap categories;
  for (std::size_t i = 0; i < surfaces.size(); ++i)
    categories.emplace_hint(categories.end(), surfaces[i], std::move(names[i]));
  return categories;
}

std::vector<HeroRow> rows_with_categories(const RankedList& ranked, const CategoryMap* categories) {
  std::vector<HeroRow> rows;
  rows.reserve(ranked.size());
  for (const auto& [surface_id, count] : ranked) {
    std::optional<std::string> category;
    if (categories != nullptr) {
      if (const auto found = categories->find(surface_id); found != categories->end())
        category = found->second;
    }
    rows.push_back(HeroRow{.rank = rows.size() + 1,
                           .did = did_text(surface_id),
                           .polygon_refs = count,
                           .category = std::move(category)});
  }
  return rows;
}

std::string world_table_title(std::size_t rows, std::size_t landblocks) {
  return fmt::format("Top {} surfaces in {} landblock{}\n", rows, landblocks,
                     landblocks == 1 ? "" : "s");
}

std::string world_table_text(std::size_t landblocks, const std::vector<HeroRow>& rows) {
  // The one-landblock table below its own title line: the same header and row layout.
  const std::string table = table_text(0, rows);
  return world_table_title(rows.size(), landblocks) + table.substr(table.find('\n') + 1);
}

void write_world_json(std::ostream& out, const WorldReport& report) {
  const std::vector<HeroRow>& rows = report.rows;
  out << "{\n";
  out << "  \"portal_dat\": " << json_string(report.portal_dat) << ",\n";
  out << "  \"cell_dat\": " << json_string(report.cell_dat) << ",\n";
  const std::size_t landblock_count =
      report.landblock_top ? report.landblocks_surveyed : report.rankings.size();
  out << "  \"landblock_count\": " << landblock_count << ",\n";
  out << "  \"top\": " << report.top << ",\n";
  if (report.landblock_top) out << "  \"landblock_top\": " << *report.landblock_top << ",\n";
  out << "  \"distinct_surfaces\": " << report.distinct_surfaces << ",\n";
  out << "  \"total_unique_surfaces\": " << rows.size() << ",\n";
  out << "  \"rows\": " << indented(hero_rows_json(rows).dump(2), 2) << ",\n";
  out << "  \"landblocks\": ";
  if (report.rankings.empty()) {
    out << "[]";
  } else {
    out << '[';
    const char* separator = "\n    ";
    for (const LandblockRanking& ranking : report.rankings) {
      out << separator << indented(landblock_json(ranking, report.categories).dump(2), 4);
      separator = ",\n    ";
    }
    out << "\n  ]";
  }
  out << "\n}";
}

std::expected<void, RunError> run_world_survey(const WorldSurveyOptions& options, std::ostream& out,
                                               std::ostream& err, bool err_is_terminal) {
  auto portal = cli::open_archive(err, "portal", options.portal_dat);
  if (!portal) return std::unexpected(std::move(portal).error());
  auto cell = cli::open_archive(err, "cell", options.cell_dat);
  if (!cell) return std::unexpected(std::move(cell).error());
  if (options.check_archives) {
    if (auto checked = options.check_archives(*portal, *cell); !checked) return checked;
  }

  const LandblockIndex index(cell->entries());
  const std::vector<WorldLandblock> landblocks =
      options.landblocks ? index.select(*options.landblocks) : index.all();
  const unsigned threads = pool_size(resolve_threads(options.threads), landblocks.size());
  err << fmt::format("Counting polygon refs in {} landblocks on {} thread{}\u2026\n",
                     landblocks.size(), threads, threads == 1 ? "" : "s");
  err.flush();

  const auto start = Clock::now();
  const WorldCounts counts = count_world(
      *portal, *cell, landblocks,
      WorldCountOptions{.threads = threads,
                        .keep_top = landblock_cut(options),
                        .progress = err_is_terminal ? terminal_progress(err, start) : nullptr});
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (err_is_terminal) err << '\n';
  err << fmt::format(
      "  {} landblocks in {:.2f} s ({:.0f} landblocks/s), {} unique surface DIDs "
      "referenced\n",
      landblocks.size(), seconds,
      seconds > 0 ? static_cast<double>(landblocks.size()) / seconds : 0.0, counts.world.size());
  // Said only when it happened, so that the summary of a sound archive stays as it was.
  if (counts.skipped_records > 0) {
    err << fmt::format("  skipped {} landblock records that could not be read\n",
                       counts.skipped_records);
  }
  err.flush();

  const RankedList world = rank_counts(counts.world, options.top);
  const CategoryMap categories =
      classify_surfaces(*portal, surfaces_shown(world, counts.rankings), threads);
  std::vector<HeroRow> rows = rows_with_categories(world, &categories);

  if (!options.json) {
    out << world_table_text(landblocks.size(), rows);
    out.flush();
    return {};
  }
  const WorldReport report{.portal_dat = display_path(options.portal_dat),
                           .cell_dat = display_path(options.cell_dat),
                           .top = options.top,
                           .distinct_surfaces = counts.world.size(),
                           .rows = std::move(rows),
                           .rankings = counts.rankings,
                           .categories = &categories,
                           .landblock_top = options.landblock_top,
                           .landblocks_surveyed = landblocks.size()};
  err << "Writing JSON: " << display_path(*options.json) << "\u2026\n";
  err.flush();
  if (auto written = write_world_file(*options.json, report); !written) return written;
  err << "Wrote JSON: " << display_path(*options.json) << '\n';
  err.flush();
  return {};
}

}  // namespace vellmar::survey
