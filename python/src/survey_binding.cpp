/*
 * Exposes the one-landblock and many-landblock surveys to Python as `vellmar.survey` and
 * `vellmar.world_survey`, with `Row`, `LandblockSurvey` and `WorldSurvey` as read-only result
 * types. Each entry point first turns its Python arguments into native values while the
 * interpreter lock is held: archives given as paths or opened `Archive` objects, landblock keys,
 * the `top` count and the thread count. It then releases the lock and runs the survey library's
 * counting, ranking and category lookup. Last, `rows_of` pairs each ranked (identifier, count)
 * with its built row, keeping the identifier as a number.
 */
#include "survey_binding.hpp"

#include <fmt/format.h>
#include <pybind11/operators.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "archive_binding.hpp"
#include "errors.hpp"
#include "vellmar/cli/numbers.hpp"
#include "vellmar/dat/ids.hpp"
#include "vellmar/survey/landblock_counts.hpp"
#include "vellmar/survey/world_survey.hpp"

namespace vellmar::python {
namespace {

// One ranked surface: the row `tarnwick --json` writes, with the identifier as a number.
struct Row {
  std::size_t rank = 0;
  std::uint32_t did = 0;
  std::uint64_t poly_refs = 0;
  std::optional<std::string> category;

  bool operator==(const Row&) const = default;
};

// One landblock's part of a world survey; `distinct_surfaces` is counted before the ranking is cut
// to `top`, so it can exceed `rows.size()`.
struct LandblockSurvey {
  std::uint16_t landblock = 0;
  std::size_t distinct_surfaces = 0;
  std::vector<Row> rows;
};

struct WorldSurvey {
  std::size_t distinct_surfaces = 0;
  std::vector<Row> rows;
  // Ascending key, as `vellmar-dat survey --json` lists them.
  std::map<std::uint16_t, LandblockSurvey> landblocks;
};

// Reads `hero_rows` by the same index as `ranked`, so it needs at least `ranked.size()` entries.
// `build_rows` and `rows_with_categories` make one row per ranked pair, so the sizes match. The
// identifier comes from the pair rather than from the row's hex text.
std::vector<Row> rows_of(const survey::RankedList& ranked,
                         const std::vector<survey::HeroRow>& hero_rows) {
  std::vector<Row> rows;
  rows.reserve(ranked.size());
  for (std::size_t i = 0; i < ranked.size(); ++i) {
    rows.push_back(Row{.rank = hero_rows[i].rank,
                       .did = ranked[i].first,
                       .poly_refs = hero_rows[i].polygon_refs,
                       .category = hero_rows[i].category});
  }
  return rows;
}

// An archive given as an opened Archive or as a path to open now.
std::shared_ptr<const dat::DatDatabase> archive_of(py::handle given) {
  // An opened Archive hands over its shared database, so the archive is not opened a second time.
  if (py::isinstance<Archive>(given)) return given.cast<const Archive&>().database();
  std::filesystem::path path;
  try {
    // Accepts a str or any os.PathLike; any other type fails the cast and is reported as a
    // TypeError naming that type.
    path = given.cast<std::filesystem::path>();
  } catch (const py::cast_error&) {
    throw py::type_error(fmt::format("an archive is a path (str or os.PathLike) or an "
                                     "vellmar.Archive, not {}",
                                     py::str(py::type::handle_of(given).attr("__name__"))
                                         .cast<std::string>()));
  }
  // The lock is released only for the open. It is taken back before the error is raised or the
  // database is moved into shared ownership.
  auto opened = [&] {
    py::gil_scoped_release unlocked;
    return dat::DatDatabase::open(path);
  }();
  if (!opened) raise_open_error(opened.error());
  return std::make_shared<const dat::DatDatabase>(std::move(*opened));
}

std::vector<Row> survey_landblock(py::handle portal_dat, py::handle cell_dat, py::handle landblock,
                                  py::handle top, bool with_category) {
  // Every argument is converted before any archive is opened, so a bad landblock or `top` raises
  // without touching the files.
  const std::uint16_t key = landblock_key_of(landblock);
  const std::uint64_t keep = count_of(top, "top");
  const auto portal = archive_of(portal_dat);
  const auto cell = archive_of(cell_dat);
  // From here on no Python object is touched; the shared pointers keep both databases alive while
  // the survey runs.
  py::gil_scoped_release unlocked;
  const survey::RankedList ranked =
      survey::rank_counts(survey::count_landblock(*portal, *cell, key), keep);
  return rows_of(ranked, survey::build_rows(*portal, ranked, with_category));
}

std::string type_name(py::handle value) {
  return py::str(py::type::handle_of(value).attr("__name__")).cast<std::string>();
}

// How many workers a world survey is asked to run: an int from 1 to 4096. Any int outside,
// negative or past 2**64, is named against that range.
unsigned thread_count_of(py::handle value) {
  // PyIndex_Check admits int and any type with `__index__`. bool is refused explicitly because it
  // is an int subclass, so `threads=True` would otherwise mean 1.
  if (!PyIndex_Check(value.ptr()) || PyBool_Check(value.ptr()))
    throw py::type_error(fmt::format("threads is an int, not {}", type_name(value)));
  // PyNumber_Index returns a new reference, which `number` takes over; a null result means a
  // Python error is already set.
  const py::int_ number = py::reinterpret_steal<py::int_>(PyNumber_Index(value.ptr()));
  if (!number) throw py::error_already_set();
  int overflow = 0;
  // `overflow` becomes nonzero when the value does not fit a long long. For example, 2**70 sets
  // it, and -5 fails `asked < 1`; both end in the same range message.
  const long long asked = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
  // A result of -1 is only an error when Python has one set, since -1 is also a real value.
  if (asked == -1 && PyErr_Occurred() != nullptr) throw py::error_already_set();
  if (overflow != 0 || asked < 1 || asked > 4096)
    throw py::value_error("threads must be between 1 and 4096");
  return static_cast<unsigned>(asked);
}

// The landblocks to survey: every one, a `--landblocks` text, or an iterable of keys.
std::optional<std::vector<std::uint16_t>> landblock_keys(py::handle given) {
  if (given.is_none()) return std::nullopt;
  if (PyUnicode_Check(given.ptr())) {
    // The one reader of landblock selections, as vellmar-dat's --landblocks takes them.
    const std::string text = given.cast<std::string>();
    // "all" selects the same thing as None: every landblock of the cell archive.
    if (text == "all") return std::nullopt;
    auto parsed = cli::parse_landblock_selection(text);
    if (!parsed) throw py::value_error("landblocks: " + parsed.error());
    return std::move(*parsed);
  }
  constexpr const char* kSelections =
      "landblocks is None, a text such as \"0xA9B4,0x0114\" or an iterable of landblock keys";
  // Bytes iterate as their byte values: b"0xA9B4" would select the keys 0x30, 0x78, ...
  if (PyBytes_Check(given.ptr()) || PyByteArray_Check(given.ptr()) ||
      PyMemoryView_Check(given.ptr())) {
    throw py::type_error(fmt::format("{}, not {}", kSelections, type_name(given)));
  }
  // Text was handled above, so a str never reaches this iteration and is never read character by
  // character.
  if (!py::isinstance<py::iterable>(given)) throw py::type_error(kSelections);
  std::vector<std::uint16_t> keys;
  // Duplicates are kept here; `LandblockIndex::select` returns each key once.
  for (const py::handle item : given)
    keys.push_back(landblock_key_of(item));
  return keys;
}

WorldSurvey survey_world(py::handle portal_dat, py::handle cell_dat, py::handle landblocks,
                         py::handle top, py::handle threads) {
  const auto keys = landblock_keys(landblocks);
  const std::uint64_t keep = count_of(top, "top");
  // hardware_concurrency may report 0, so at least one worker is used.
  unsigned workers = std::max(1u, std::thread::hardware_concurrency());
  if (!threads.is_none()) workers = thread_count_of(threads);
  const auto portal = archive_of(portal_dat);
  const auto cell = archive_of(cell_dat);

  py::gil_scoped_release unlocked;
  const survey::LandblockIndex index(cell->entries());
  const std::vector<survey::WorldLandblock> selected = keys ? index.select(*keys) : index.all();
  // As the command does: never more workers than landblocks.
  workers = static_cast<unsigned>(std::clamp<std::size_t>(selected.size(), 1, workers));
  const survey::WorldCounts counts = survey::count_world(
      *portal, *cell, selected, survey::WorldCountOptions{.threads = workers, .keep_top = keep});

  const survey::RankedList world = survey::rank_counts(counts.world, keep);
  // Gathers every identifier that any output row shows, in the world ranking and in each
  // landblock's, duplicates included. Categories are then looked up only for shown surfaces, each
  // distinct one once.
  std::vector<std::uint32_t> shown;
  for (const auto& [surface_id, count] : world)
    shown.push_back(surface_id);
  for (const survey::LandblockRanking& ranking : counts.rankings) {
    for (const auto& [surface_id, count] : ranking.ranked)
      shown.push_back(surface_id);
  }
  const survey::CategoryMap categories =
      survey::classify_surfaces(*portal, std::move(shown), workers);

  // `distinct_surfaces` counts the uncut world map, while `rows` holds only the first `keep`
  // pairs.
  WorldSurvey out{.distinct_surfaces = counts.world.size(),
                  .rows = rows_of(world, survey::rows_with_categories(world, &categories)),
                  .landblocks = {}};
  for (const survey::LandblockRanking& ranking : counts.rankings) {
    // The map orders landblocks by ascending key whatever order `counts.rankings` has. Keys arrive
    // once each from `select` or `all`, so no emplace is dropped as a duplicate.
    out.landblocks.emplace(
        ranking.key,
        LandblockSurvey{
            .landblock = ranking.key,
            .distinct_surfaces = ranking.distinct_surfaces,
            .rows = rows_of(ranking.ranked,
                            survey::rows_with_categories(ranking.ranked, &categories))});
  }
  return out;
}

std::string row_repr(const Row& row) {
  // The category is printed in single quotes, or as None when absent; the identifier is written as
  // every program writes it.
  return fmt::format("Row(rank={}, did={}, poly_refs={}, category={})", row.rank, dat::did_text(row.did),
                     row.poly_refs, row.category ? "'" + *row.category + "'" : "None");
}

}  // namespace

void add_survey(py::module_& module) {
  // Every attribute is read-only, and equality compares all four fields through the defaulted
  // `operator==`.
  py::class_<Row>(module, "Row", "One ranked surface of a survey, as tarnwick --json writes it.")
      .def_readonly("rank", &Row::rank, "1 for the most referenced surface.")
      .def_readonly("did", &Row::did, "The surface's identifier in the portal archive.")
      .def_readonly("poly_refs", &Row::poly_refs,
                    "How often the geometry refers to the surface (polygon sides, cell lists).")
      .def_readonly("category", &Row::category,
                    "The material it looks like (\"Stone\", ...), or None when there is none.")
      .def(py::self == py::self)
      .def("__repr__", &row_repr);

  py::class_<LandblockSurvey>(module, "LandblockSurvey", "One landblock's part of a world survey.")
      .def_readonly("landblock", &LandblockSurvey::landblock, "The landblock key, 0xAABB.")
      .def_readonly("distinct_surfaces", &LandblockSurvey::distinct_surfaces,
                    "How many distinct surfaces the landblock refers to.")
      .def_readonly("rows", &LandblockSurvey::rows, "Its own ranking, cut to `top` rows.")
      .def("__repr__", [](const LandblockSurvey& s) {
        return fmt::format("<vellmar.LandblockSurvey {}: {} rows>", dat::landblock_text(s.landblock),
                           s.rows.size());
      });

  py::class_<WorldSurvey>(module, "WorldSurvey", "The ranking of many landblocks together.")
      .def_readonly("distinct_surfaces", &WorldSurvey::distinct_surfaces,
                    "How many distinct surfaces all the landblocks refer to.")
      .def_readonly("rows", &WorldSurvey::rows, "The world's ranking, cut to `top` rows.")
      .def_readonly("landblocks", &WorldSurvey::landblocks,
                    "Each landblock's survey by key, ascending.")
      .def("__repr__", [](const WorldSurvey& s) {
        return fmt::format("<vellmar.WorldSurvey: {} landblocks, {} rows>", s.landblocks.size(),
                           s.rows.size());
      });

  // Without `top`, 50 rows are kept and categories are looked up unless `with_category` is False.
  module.def("survey", &survey_landblock, py::arg("portal_dat"), py::arg("cell_dat"),
             py::arg("landblock"), py::arg("top") = 50, py::arg("with_category") = true,
             R"(Surveys one landblock exactly as tarnwick does and returns its rows.

`portal_dat` and `cell_dat` are paths or opened archives; `landblock` is the 16-bit key (0xA9B4)
or the text tarnwick --landblock takes. The rows are those of tarnwick --json, in its order.
The interpreter lock is released while the survey runs.)");
  // With `threads` left as None, `survey_world` falls back to one worker per hardware thread,
  // capped at the number of landblocks.
  module.def("world_survey", &survey_world, py::arg("portal_dat"), py::arg("cell_dat"),
             py::arg("landblocks") = py::none(), py::arg("top") = 50,
             py::arg("threads") = py::none(),
             R"(Surveys many landblocks at once, as vellmar-dat survey does.

`landblocks` is None (every landblock of the cell archive), a text as --landblocks takes it, or
an iterable of keys. `threads` defaults to one per hardware thread; the result does not depend
on it. The interpreter lock is released while the survey runs.)");
}

}  // namespace vellmar::python
