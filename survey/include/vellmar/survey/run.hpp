#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <ostream>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "vellmar/dat/dat_database.hpp"
#include "vellmar/survey/cli.hpp"
#include "vellmar/survey/counting.hpp"
#include "vellmar/survey/error_report.hpp"
#include "vellmar/survey/report.hpp"

// The survey of one landblock, in pieces that a survey of many landblocks can reuse: each piece
// only reads the archives, so several landblocks may be counted at once.
namespace vellmar::survey {

// (surface identifier, count) pairs, most referenced first.
using RankedList = std::vector<std::pair<std::uint32_t, std::uint64_t>>;

// Cell-archive identifiers of a landblock: its landblock info and its interior-cell range.
constexpr std::uint32_t landblock_info_id(std::uint16_t key) {
  return (std::uint32_t{key} << 16) | 0xFFFEu;
}
constexpr std::uint32_t first_interior_cell_id(std::uint16_t key) {
  return (std::uint32_t{key} << 16) | 0x0001u;
}
constexpr std::uint32_t last_interior_cell_id(std::uint16_t key) {
  return (std::uint32_t{key} << 16) | 0xFFFDu;
}

// The surface identifier that an interior cell's surface-list value names.
constexpr std::uint32_t cell_surface_id(std::uint16_t value) {
  return 0x08000000u | value;
}

// The identifiers of the landblock's interior cells present in the cell archive, ascending.
std::vector<std::uint32_t> interior_cell_ids(const dat::DatDatabase& cell, std::uint16_t key);

// Adds the landblock info's objects and buildings; a missing or unreadable info adds nothing.
void count_outdoor_placements(const dat::DatDatabase& portal, const dat::DatDatabase& cell,
                              std::uint16_t key, CountMap& counts);

// Adds one interior cell: one reference per surface-list entry, then its static objects. A
// missing or unreadable cell adds nothing.
void count_interior_cell(const dat::DatDatabase& portal, const dat::DatDatabase& cell,
                         std::uint32_t cell_id, CountMap& counts);

// Every surface reference of the landblock: outdoor placements, then every interior cell.
CountMap count_landblock(const dat::DatDatabase& portal, const dat::DatDatabase& cell,
                         std::uint16_t key);
// The same with the landblock's interior cells already known, for callers that find the cells
// of many landblocks in one pass over the directory.
CountMap count_landblock(const dat::DatDatabase& portal, const dat::DatDatabase& cell,
                         std::uint16_t key, std::span<const std::uint32_t> cell_ids);

// Adds the surface references of one placed object to the counts. The survey of one landblock
// uses count_polygon_refs_in_setup_or_gfx itself; a survey of many landblocks may remember what
// it added for each object, since that depends only on the object and the unchanging portal.
using PlacementCounter = std::function<void(std::uint32_t object_id, SurfaceTally& counts)>;

// The landblock walk of count_landblock with the counting of each placed object supplied.
CountMap count_landblock_with(const dat::DatDatabase& cell, std::uint16_t key,
                              std::span<const std::uint32_t> cell_ids,
                              const PlacementCounter& count_placement);

// Count descending, identifier ascending; the first `top` pairs.
RankedList rank_counts(const CountMap& counts, std::uint64_t top);

// One row per ranked pair, ranks from 1; categories looked up when asked for.
std::vector<HeroRow> build_rows(const dat::DatDatabase& portal, const RankedList& ranked,
                                bool with_category);

// Writes the document to `path`, creating missing parent directories first (a failure there
// shows in the write). A failed write is "write <path>" caused by the system's error.
// Writes "Loading <label> dat: <path>" to `err`, then opens the archive.
std::expected<dat::DatDatabase, RunError> open_archive(std::ostream& err, std::string_view label,
                                                       const std::filesystem::path& path);

// The run-ending error of an output file that cannot be written: "write <path>", caused by the
// operating system's error.
RunError write_error(const std::filesystem::path& path, int os_error);

std::expected<void, RunError> write_json_file(const std::filesystem::path& path,
                                              std::string_view text);

// The whole run after parsing: progress lines to `err`, the table to `out` or the JSON file.
std::expected<void, RunError> run_survey(const Cli& cli, std::ostream& out, std::ostream& err);

// The program: parses the arguments, runs, reports; returns the exit status.
int tarnwick_main(int argc, const char* const* argv);

}  // namespace vellmar::survey
