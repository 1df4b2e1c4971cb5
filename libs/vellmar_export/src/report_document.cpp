/*
 * Reads a survey document (a tarnwick document or a vellmar-dat world survey) from a file or
 * stream and turns it into a ReportPage, or into a RunError that says why it cannot. While
 * nlohmann's parser runs, one callback drives two filters: NestingLimit drops values nested deeper
 * than kMaxNesting, and LandblockFilter drops every landblock ranking except the one asked for
 * while it counts what it passed over. kind_of then tells the two kinds apart by their top-level
 * keys, and tarnwick_page or world_page reads the members through Members. Members keeps the first
 * missing or mistyped member in one shared optional string, and that string becomes the single
 * cause of the refusal.
 */
#include "vellmar/export/report_document.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <nlohmann/json.hpp>

#include <ext/stdio_filebuf.h>

#include <ios>
#include <istream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vellmar/common/input_file.hpp"
#include "vellmar/common/numbers.hpp"
#include "vellmar/common/text.hpp"
#include "vellmar/dat/ids.hpp"

namespace vellmar::exports {
namespace {

using Json = nlohmann::ordered_json;
using survey::RunError;

// Names the kinds a refusal expected, for documents that are not a JSON object or have neither
// kind's keys.
constexpr std::string_view kKnownKinds = "a tarnwick or vellmar-dat survey document";
// How deep arrays and objects may nest in a document; a survey document nests them four deep.
// Values below this are not kept, so a hostile document never becomes a value too deep to copy
// or to walk.
constexpr int kMaxNesting = 64;
// How many of an unknown object's keys a refusal names.
constexpr std::size_t kKeysShown = 8;

// Every refusal of a document that was reached but not read goes through here: one message naming
// the path, and the reason as its only cause.
RunError unreadable(const std::filesystem::path& path, std::string why) {
  return RunError{.message = "read survey document " + display_path(path),
                  .causes = {std::move(why)}};
}

// Reads the members of one object of the document. The first member that is missing or of
// another type is kept as the problem; later reads give empty values, and the document is
// refused as a whole.
class Members {
 public:
  // The problem is held by reference, so several Members (the document's own and a landblock
  // ranking's) report into one optional, which must outlive them, as must the object. The where
  // text prefixes each failure message.
  Members(const Json& object, std::string where, std::optional<std::string>& problem)
      : object_(object), where_(std::move(where)), problem_(problem) {}

  // A missing member, or one that is not a string, records a failure such as "the document has no
  // text member 'did'" and gives an empty string, so the caller can go on building its value and
  // check the problem once at the end.
  std::string text(std::string_view name) {
    const Json* member = find(name);
    if (member == nullptr || !member->is_string()) {
      fail(fmt::format("{} has no text member '{}'", where_, name));
      return {};
    }
    return member->get<std::string>();
  }

  // Only an absent key gives nullopt. A key that is present but not a string, JSON null included,
  // still fails through text().
  std::optional<std::string> optional_text(std::string_view name) {
    if (find(name) == nullptr) return std::nullopt;
    return text(name);
  }

  // Only integers the parser stored as unsigned pass, so -1, 2.5 or "7" each record a failure and
  // give 0.
  std::uint64_t count(std::string_view name) {
    const Json* member = find(name);
    if (member == nullptr || !member->is_number_unsigned()) {
      fail(fmt::format("{} has no unsigned number '{}'", where_, name));
      return 0;
    }
    return member->get<std::uint64_t>();
  }

  // As with optional_text, absence is allowed but a present member of another type fails.
  std::optional<std::uint64_t> optional_count(std::string_view name) {
    if (find(name) == nullptr) return std::nullopt;
    return count(name);
  }

  // The static empty array lets a caller iterate the result whether or not the member was there. A
  // found member is returned by reference into the document, so it lives as long as the document
  // does.
  const Json& array(std::string_view name) {
    static const Json kEmpty = Json::array();
    const Json* member = find(name);
    if (member == nullptr || !member->is_array()) {
      fail(fmt::format("{} has no array '{}'", where_, name));
      return kEmpty;
    }
    return *member;
  }

 private:
  // A null result means the key is absent. The type is checked by the caller.
  const Json* find(std::string_view name) const {
    const auto it = object_.find(name);
    return it == object_.end() ? nullptr : &*it;
  }

  // Only the first failure is kept. Later failures, often results of the first one, are dropped.
  void fail(std::string why) {
    if (!problem_) problem_ = std::move(why);
  }

  const Json& object_;
  std::string where_;
  std::optional<std::string>& problem_;
};

// A row that is not an object is recorded as "<where> is not an object" and yields a default tile.
// Otherwise the members are read in the initializer's order, so rank is reported ahead of did if
// both are wrong.
ReportTile tile_of(const Json& row, const std::string& where, std::optional<std::string>& problem) {
  if (!row.is_object()) {
    if (!problem) problem = where + " is not an object";
    return {};
  }
  Members members(row, where, problem);
  return ReportTile{.rank = members.count("rank"),
                    .did = members.text("did"),
                    .polygon_refs = members.count("polygon_refs"),
                    .category = members.optional_text("category")};
}

// Each row is named by the prefix and its index. An empty prefix gives "row 0", "row 1", and a
// landblock prefix gives "landblock <text> row 0". Rows are still read after a problem, but only
// the first problem is kept.
std::vector<ReportTile> tiles_of(const Json& rows, std::string_view where,
                                 std::optional<std::string>& problem) {
  std::vector<ReportTile> tiles;
  tiles.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i)
    tiles.push_back(tile_of(rows[i], fmt::format("{}row {}", where, i), problem));
  return tiles;
}

// The landblock rankings of a world document that were read, and the one asked for, if any.
struct LandblocksSeen {
  // How many rankings the parser passed through, whether they were kept or not, and the
  // "landblock" text of the first and last one. That text is empty when the member is missing or
  // is not a string.
  std::size_t count = 0;
  std::string first;
  std::string last;
};

// Keeps, of a world document's landblock rankings (the objects of the top-level "landblocks"
// array), only the one asked for, so that the document is never held whole.
class LandblockFilter {
 public:
  explicit LandblockFilter(std::optional<std::uint16_t> wanted) : wanted_(wanted) {}

  // Called for each parse event; returning false drops the value just finished. Depth 1 keys are
  // the top-level object's keys, so top_level_key_ tracks which member is being parsed. A depth 2
  // object_end while inside "landblocks" is one complete ranking object, whose members can be read
  // here. With nothing asked for, every ranking is dropped and the array ends empty. If several
  // rankings name the wanted landblock, all of them stay.
  bool keep(int depth, Json::parse_event_t event, const Json& parsed) {
    if (depth == 1 && event == Json::parse_event_t::key) {
      top_level_key_ = parsed.get<std::string>();
      return true;
    }
    if (depth != 2 || event != Json::parse_event_t::object_end || top_level_key_ != "landblocks") {
      return true;
    }
    const auto key = parsed.find("landblock");
    const std::string text = key != parsed.end() && key->is_string() ? key->get<std::string>() : "";
    // The post-increment compares the old count, so only the first ranking sets first, and every
    // ranking updates last.
    if (seen_.count++ == 0) seen_.first = text;
    seen_.last = text;
    // Text that parse_hex cannot read never equals the wanted landblock, so a ranking with a bad
    // or missing "landblock" is always dropped.
    return wanted_ && parse_hex(text, 4) == *wanted_;
  }

  const LandblocksSeen& seen() const { return seen_; }

 private:
  std::optional<std::uint16_t> wanted_;
  std::string top_level_key_;
  LandblocksSeen seen_;
};

// Keeps nothing nested deeper than kMaxNesting, and notes that the document went deeper.
class NestingLimit {
 public:
  // Applies to every event, at any depth. Refusing an event deeper than the limit drops that
  // value, and exceeded_ lets the reader refuse the document afterwards with its own reason rather
  // than read a pruned one.
  bool keep(int depth) {
    if (depth <= kMaxNesting) return true;
    exceeded_ = true;
    return false;
  }

  bool exceeded() const { return exceeded_; }

 private:
  bool exceeded_ = false;
};

// JSON null gets its own wording, because "a JSON null" would read oddly. Other types read as "a
// JSON array", "a JSON number" and so on.
std::string json_kind_name(const Json& json) {
  if (json.is_null()) return "JSON null";
  return std::string("a JSON ") + json.type_name();
}

// What an object that is no known document holds, to say what it is instead.
std::string object_contents(const Json& json) {
  // Keys are listed in document order, since ordered_json keeps insertion order. At most
  // kKeysShown are named: an object with 10 keys gives eight quoted names and " and 2 more".
  if (json.empty()) return "it is an empty JSON object";
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) {
    if (keys.size() == kKeysShown) break;
    keys.push_back("'" + key + "'");
  }
  std::string listed = fmt::format("{}", fmt::join(keys, ", "));
  if (json.size() > keys.size()) listed += fmt::format(" and {} more", json.size() - keys.size());
  return "it is a JSON object with the keys " + listed +
         "; a tarnwick document has 'landblock' and 'rows', a vellmar-dat survey document "
         "'landblock_count' and 'landblocks'";
}

enum class DocumentKind { Tarnwick, WorldSurvey };

// The world keys are checked first, so an object with both "landblock" and "landblocks" counts as
// a world survey. A non-object is refused with its JSON type and no causes, and an object with
// neither kind's keys is refused with its keys as the cause.
std::expected<DocumentKind, RunError> kind_of(const Json& json, const std::filesystem::path& path) {
  const std::string name = display_path(path);
  if (!json.is_object()) {
    return std::unexpected(RunError{
        .message = fmt::format("{} is {}, not {}", name, json_kind_name(json), kKnownKinds),
        .causes = {}});
  }
  if (json.contains("landblock_count") || json.contains("landblocks"))
    return DocumentKind::WorldSurvey;
  if (json.contains("landblock")) return DocumentKind::Tarnwick;
  return std::unexpected(RunError{.message = fmt::format("{} is not {}", name, kKnownKinds),
                                  .causes = {object_contents(json)}});
}

// A tarnwick document ranks one landblock, so when a landblock is asked for, it can only match
// that one. Every member is read before the problem is checked, so the first bad one is reported.
std::expected<ReportPage, RunError> tarnwick_page(const Json& json,
                                                  const std::filesystem::path& path,
                                                  std::optional<std::uint16_t> wanted) {
  std::optional<std::string> problem;
  Members members(json, "the document", problem);
  ReportPage page{.subject = {},
                  .origin = "tarnwick document " + display_path(path),
                  .landblock = members.text("landblock"),
                  .portal_dat = members.text("portal_dat"),
                  .cell_dat = members.text("cell_dat"),
                  .top = members.count("top")};
  page.tiles = tiles_of(members.array("rows"), "", problem);
  if (problem) return std::unexpected(unreadable(path, *problem));
  // landblock was filled through Members::text, so it is engaged here, possibly as an empty
  // string, which never parses to the wanted value.
  if (wanted && parse_hex(*page.landblock, 4) != *wanted) {
    return std::unexpected(RunError{
        .message = fmt::format("{} ranks landblock {} alone, not {}", display_path(path),
                               *page.landblock, dat::landblock_text(*wanted)),
        .causes = {fmt::format("`tarnwick --landblock {} --json FILE` ranks that landblock",
                               dat::landblock_text(*wanted))}});
  }
  page.subject = "landblock " + *page.landblock;
  // tarnwick writes the rows after the cut only: fewer rows than the cut are all there were.
  if (page.tiles.size() < page.top) page.distinct_surfaces = page.tiles.size();
  return page;
}

// Picks the cause that best explains the absence. landblock_top == 0 is false when the member was
// absent. If rankings were left out (top 0), or none were seen though the survey counted
// landblocks, the cause suggests surveying again. No landblocks at all is stated as such.
// Otherwise the seen range is named, for example "it holds the rankings of 3 landblocks, 0101 to
// 0303".
RunError missing_landblock(const std::filesystem::path& path, std::uint16_t wanted,
                           std::optional<std::uint64_t> landblock_top,
                           std::uint64_t landblock_count, const LandblocksSeen& seen) {
  RunError error{.message = fmt::format("landblock {} is not in {}", dat::landblock_text(wanted),
                                        display_path(path)),
                 .causes = {}};
  if (landblock_top == 0 || (seen.count == 0 && landblock_count > 0)) {
    error.causes.push_back(
        "the survey left the landblocks' own rankings out of it (--landblock-top 0); survey "
        "again without it, or with --landblock-top N, to keep them");
  } else if (seen.count == 0) {
    error.causes.push_back("it holds no landblock's ranking");
  } else {
    error.causes.push_back(
        seen.count == 1 ? fmt::format("it holds the ranking of landblock {} only", seen.first)
                        : fmt::format("it holds the rankings of {} landblocks, {} to {}",
                                      seen.count, seen.first, seen.last));
  }
  return error;
}

// Without a wanted landblock, the page covers the whole survey from its top-level rows. With one,
// it is built from the single ranking LandblockFilter left in "landblocks". The ranking's Members
// shares the same problem, so one check covers both levels.
std::expected<ReportPage, RunError> world_page(const Json& json, const std::filesystem::path& path,
                                               std::optional<std::uint16_t> wanted,
                                               const LandblocksSeen& seen) {
  std::optional<std::string> problem;
  Members members(json, "the document", problem);
  ReportPage page{.subject = {},
                  .origin = "vellmar-dat survey document " + display_path(path),
                  .landblock = std::nullopt,
                  .portal_dat = members.text("portal_dat"),
                  .cell_dat = members.text("cell_dat"),
                  .top = members.count("top")};
  const std::uint64_t landblock_count = members.count("landblock_count");
  const std::optional<std::uint64_t> landblock_top = members.optional_count("landblock_top");
  const std::uint64_t distinct = members.count("distinct_surfaces");
  const Json& rows = members.array("rows");
  // Only the landblock asked for is left of the rankings (see LandblockFilter).
  const Json& landblocks = members.array("landblocks");
  // The top-level members are all required, "rows" included, even when only a landblock's ranking
  // will be shown. Only landblock_top may be absent.
  if (problem) return std::unexpected(unreadable(path, *problem));

  if (!wanted) {
    // Pluralised by count: 1 gives "1 landblock", and 0 or 5 give "0 landblocks" and "5
    // landblocks".
    page.subject = fmt::format("{} landblock{}", landblock_count, landblock_count == 1 ? "" : "s");
    page.distinct_surfaces = distinct;
    page.tiles = tiles_of(rows, "", problem);
  } else {
    // An empty array means no ranking matched, since the filter removed every other one. A first
    // element that is not an object counts as no ranking too.
    if (landblocks.empty() || !landblocks.front().is_object())
      return std::unexpected(
          missing_landblock(path, *wanted, landblock_top, landblock_count, seen));
    const Json& ranking = landblocks.front();
    const std::string where = "landblock " + dat::landblock_text(*wanted);
    Members own(ranking, where, problem);
    page.subject = where;
    page.landblock = own.text("landblock");
    page.origin += fmt::format(" (one of its {} landblocks)", landblock_count);
    // A landblock's ranking keeps its own cut when the survey recorded one, and falls back to the
    // document's top otherwise.
    page.top = landblock_top.value_or(page.top);
    page.distinct_surfaces = own.count("distinct_surfaces");
    page.tiles = tiles_of(own.array("rows"), where + " ", problem);
  }
  // Catches failures in the ranking's own members or rows, which the first check could not see.
  if (problem) return std::unexpected(unreadable(path, *problem));
  return page;
}

}  // namespace

// Opens the path as a regular file and reads through that already-open file via a libstdc++
// stdio_filebuf, in binary mode so no bytes are translated.
std::expected<ReportPage, RunError> read_report_document(const std::filesystem::path& path,
                                                         std::optional<std::uint16_t> landblock) {
  auto file = open_regular_file(path);
  if (!file) return std::unexpected(unreadable(path, std::move(file.error())));
  __gnu_cxx::stdio_filebuf<char> buffer(file->release(), std::ios::in | std::ios::binary);
  std::istream in(&buffer);
  return read_report_document(in, path, landblock);
}

// Parses with exceptions off, so a syntax error gives a discarded value rather than a throw. Only
// stream read failures are caught.
std::expected<ReportPage, RunError> read_report_document(std::istream& in,
                                                         const std::filesystem::path& path,
                                                         std::optional<std::uint16_t> landblock) {
  LandblockFilter filter(landblock);
  NestingLimit nesting;
  Json json;
  try {
    json = Json::parse(
        in,
        [&filter, &nesting](int depth, Json::parse_event_t event, Json& parsed) {
          // && short-circuits, so a value refused for its depth never reaches the landblock
          // filter.
          return nesting.keep(depth) && filter.keep(depth, event, parsed);
        },
        false);
  } catch (const std::ios_base::failure& failure) {
    // The stream's buffer reports a failed read (such as EIO) this way.
    return std::unexpected(unreadable(path, failure.code().message()));
  }
  // Checked before is_discarded, so a document that was pruned for depth is refused with that
  // reason, not read as if complete.
  if (nesting.exceeded()) {
    return std::unexpected(unreadable(
        path, fmt::format("its arrays and objects nest more than {} deep; a survey document's "
                          "nest four deep",
                          kMaxNesting)));
  }
  if (json.is_discarded()) return std::unexpected(unreadable(path, "not a JSON document"));
  const auto kind = kind_of(json, path);
  if (!kind) return std::unexpected(kind.error());
  if (*kind == DocumentKind::Tarnwick) return tarnwick_page(json, path, landblock);
  // The filter's tally is only needed to explain a landblock that was asked for but not found.
  return world_page(json, path, landblock, filter.seen());
}

}  // namespace vellmar::exports
