#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vellmar/dat/dat_database.hpp"
#include "vellmar/survey/counting.hpp"
#include "vellmar/survey/error_report.hpp"
#include "vellmar/survey/report.hpp"
#include "vellmar/survey/run.hpp"

// The survey of many landblocks at once: each landblock is counted exactly as the survey of one
// landblock counts it, on a pool of threads that share the two opened archives.
namespace vellmar::survey {

// One landblock of the world with its interior cells, ascending.
struct WorldLandblock {
  std::uint16_t key = 0;
  std::span<const std::uint32_t> cell_ids{};
};

// The cell archive's directory grouped by landblock key in one pass, so that finding a
// landblock's cells never walks the whole directory again.
class LandblockIndex {
 public:
  explicit LandblockIndex(const dat::DatDatabase::EntryMap& entries);

  // Every key that has a landblock info or an interior cell, ascending.
  std::vector<WorldLandblock> all() const;
  // The given keys, ascending and each once, with the cells they have (possibly none).
  std::vector<WorldLandblock> select(std::span<const std::uint16_t> keys) const;
  // The interior cells of one landblock, ascending.
  std::span<const std::uint32_t> cells_of(std::uint16_t key) const;

 private:
  struct Group {
    std::uint16_t key = 0;
    std::size_t begin = 0;  // into cell_ids_
    std::size_t end = 0;
  };

  std::vector<std::uint32_t> cell_ids_;  // every interior cell, ascending
  std::vector<Group> groups_;            // ascending key
};

// The counts of one landblock that reach an output: its ranking cut to `top`, and how many
// distinct surfaces it referenced.
struct LandblockRanking {
  std::uint16_t key = 0;
  RankedList ranked{};
  std::size_t distinct_surfaces = 0;

  bool operator==(const LandblockRanking&) const = default;
};

struct WorldCounts {
  CountMap world{};  // summed over every landblock
  // One per landblock, in the order given; empty unless asked for.
  std::vector<LandblockRanking> rankings{};
  // Landblock infos and interior cells that the directory lists but that could not be fetched
  // or read, and so added nothing.
  std::size_t skipped_records = 0;
};

// Called with (landblocks done, total) from a worker thread, one call at a time.
using WorldProgress = std::function<void(std::size_t, std::size_t)>;

struct WorldCountOptions {
  unsigned threads = 1;                     // at least one; never more than there are landblocks
  std::optional<std::uint64_t> keep_top{};  // keep each landblock's ranking cut to this many
  WorldProgress progress{};                 // may be empty
};

// Counts every landblock given, each on one worker of the pool, and sums the counts. The result
// does not depend on the number of threads or on their scheduling.
WorldCounts count_world(const dat::DatDatabase& portal, const dat::DatDatabase& cell,
                        std::span<const WorldLandblock> landblocks,
                        const WorldCountOptions& options);

// Category names by surface identifier; a surface whose lookup failed maps to nothing.
using CategoryMap = std::map<std::uint32_t, std::optional<std::string>>;

// Looks up the category of each distinct surface once, spread over `threads` threads.
CategoryMap classify_surfaces(const dat::DatDatabase& portal, std::vector<std::uint32_t> surfaces,
                              unsigned threads);

// One row per ranked pair, ranks from 1, categories taken from `categories` when given.
std::vector<HeroRow> rows_with_categories(const RankedList& ranked, const CategoryMap* categories);

// The options of the world survey.
struct WorldSurveyOptions {
  std::filesystem::path portal_dat;
  std::filesystem::path cell_dat;
  std::optional<std::vector<std::uint16_t>> landblocks{};  // nothing: every landblock
  std::uint64_t top = 50;
  // How many surfaces each landblock's ranking in the document keeps: `top` unless given; 0
  // leaves the landblocks' rankings out (the document then holds the world ranking only).
  std::optional<std::uint64_t> landblock_top{};
  unsigned threads = 0;  // 0: one per hardware thread
  std::optional<std::filesystem::path> json{};
  // Called once both archives are open; an error ends the run before anything is counted.
  std::function<std::expected<void, RunError>(const dat::DatDatabase& portal,
                                              const dat::DatDatabase& cell)>
      check_archives{};
};

// The title line of the world table.
std::string world_table_title(std::size_t rows, std::size_t landblocks);
// The world table: its title line, then the header and rows as the one-landblock table has them.
std::string world_table_text(std::size_t landblocks, const std::vector<HeroRow>& rows);

// What the world document is built from.
struct WorldReport {
  std::string portal_dat;
  std::string cell_dat;
  std::uint64_t top = 0;
  std::size_t distinct_surfaces = 0;
  std::vector<HeroRow> rows{};                   // the world ranking
  std::span<const LandblockRanking> rankings{};  // one per landblock surveyed
  const CategoryMap* categories = nullptr;       // for the landblocks' rows
  // Given when the landblocks' rankings were asked to be cut apart from the world's: their
  // cut, and the number of landblocks surveyed (the rankings are left out at 0).
  std::optional<std::uint64_t> landblock_top{};
  std::size_t landblocks_surveyed = 0;
};

// Writes the world document to `out` piece by piece (one landblock at a time), laid out as the
// one-landblock document is: two-space indents, no final line feed.
void write_world_json(std::ostream& out, const WorldReport& report);

// The whole world survey: progress on `err` (a live progress line only when `err_is_terminal`),
// the table on `out` or the JSON file. Ends with the error report's error when an archive cannot
// be opened, a landblock key does not convert or the JSON file cannot be written.
std::expected<void, RunError> run_world_survey(const WorldSurveyOptions& options, std::ostream& out,
                                               std::ostream& err, bool err_is_terminal);

}  // namespace vellmar::survey
