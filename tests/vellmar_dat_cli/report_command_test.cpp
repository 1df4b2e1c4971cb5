// `report` turns a tarnwick --json document into a page of surface thumbnails. The document
// comes from the real tarnwick program; the page is checked as text and in headless Chromium.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fmt/format.h>

#include <cstdlib>
#include <fstream>
#include <limits>
#include <regex>
#include <string_view>

#include "chromium.hpp"
#include "cli_support.hpp"
#include "material_fixture.hpp"
#include "png_support.hpp"
#include "vellmar/export/report_page.hpp"
#include "vellmar/export/report_tiles.hpp"
#include "vellmar/dat_write/archive_builder.hpp"
#include "vellmar/dat_write/cell_records.hpp"

#ifndef VELLMAR_TARNWICK_PATH
#error "the tarnwick program is needed for these tests"
#endif

namespace vellmar::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

Bytes cell_listing(std::uint32_t id, std::vector<std::uint16_t> surfaces) {
  dat::EnvCell cell;
  cell.id = id;
  cell.surfaces = std::move(surfaces);
  return dat_write::encode_env_cell(cell);
}

std::size_t count_of(std::string_view text, std::string_view needle) {
  std::size_t count = 0;
  for (auto at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + 1))
    ++count;
  return count;
}

// A copy of the page that, once everything has loaded, writes on its body how many images it
// has, how many loaded with pixels, and how many resources failed to load; then follows each
// thumbnail's link as an image and adds which of them opened, with their full sizes.
constexpr std::string_view kHarnessScript = R"(<script>
var failures = 0;
window.addEventListener('error', function () { failures++; }, true);
window.addEventListener('load', function () {
  var images = document.images, loaded = 0;
  for (var i = 0; i < images.length; i++) {
    if (images[i].complete && images[i].naturalWidth > 0) loaded++;
  }
  var summary = 'images=' + images.length + ' loaded=' + loaded + ' failures=' + failures;
  var links = document.querySelectorAll('a.thumb-link'), pending = links.length, opened = [];
  function report() {
    opened.sort();
    document.body.setAttribute('data-harness',
        summary + ' links=' + links.length + ' opened=' + opened.join(','));
  }
  if (pending === 0) report();
  links.forEach(function (link) {
    var target = new Image();
    target.onload = function () {
      opened.push(link.dataset.surface + ':' + target.naturalWidth + 'x' + target.naturalHeight);
      if (--pending === 0) report();
    };
    target.onerror = function () { if (--pending === 0) report(); };
    target.src = link.href;
  });
});
</script>
)";

class ReportCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    // Quotes, ampersands and angle brackets in the archive paths must reach the page escaped.
    archive_dir_ = dir_ / "a<b&\"c'";
    std::filesystem::create_directories(archive_dir_);
    write_material_portal(portal_path());
    dat_write::ArchiveBuilder cells;
    cells.add(0xA9B40001, cell_listing(0xA9B40001, {0x0001, 0x0002, 0x0003, 0x0009}));
    cells.add(0xA9B40002, cell_listing(0xA9B40002, {0x0001, 0x0002}));
    cells.add(0xA9B40003, cell_listing(0xA9B40003, {0x0001}));
    // Another landblock, for the world survey: tarnwick ranks 0xA9B4 alone.
    cells.add(0xA9B50001, cell_listing(0xA9B50001, {0x0001, 0x0004}));
    // Empty landblock infos, so that the archive looks like the cell archive it is.
    for (const std::uint32_t info_id : {0xA9B4FFFEu, 0xA9B5FFFEu}) {
      dat::LandblockInfo info;
      info.id = info_id;
      cells.add(info_id, dat_write::encode_landblock_info(info));
    }
    ASSERT_TRUE(cells.write(cell_path()).has_value());

    const ProcessResult survey = run_process(
        VELLMAR_TARNWICK_PATH, {"--portal-dat", portal_path().string(), "--cell-dat",
                                cell_path().string(), "--json", document_path().string()});
    ASSERT_EQ(survey.exit_status, 0) << survey.err;
  }

  ProcessResult report() const {
    return run_vellmar_dat({"report", document_path().string(), "--portal-dat",
                            portal_path().string(), "-o", out_dir().string()});
  }

  // `vellmar-dat survey --json` of both landblocks, with `extra` options.
  std::filesystem::path world_document(const std::vector<std::string>& extra = {}) const {
    const auto path = dir_ / "world.json";
    std::vector<std::string> args = {"survey",     "--portal-dat",       portal_path().string(),
                                     "--cell-dat", cell_path().string(), "--json",
                                     path.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    const ProcessResult survey = run_vellmar_dat(args);
    EXPECT_EQ(survey.exit_status, 0) << survey.err;
    return path;
  }

  // A report of `document` with `extra` options into out_dir().
  ProcessResult report_of(const std::filesystem::path& document,
                          const std::vector<std::string>& extra = {},
                          const std::filesystem::path& working_dir = {}) const {
    std::vector<std::string> args = {"report", document.string(), "-o", out_dir().string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return run_vellmar_dat(args, working_dir);
  }

  std::filesystem::path portal_path() const { return archive_dir_ / "portal.dat"; }
  std::filesystem::path cell_path() const { return archive_dir_ / "cell.dat"; }
  std::filesystem::path document_path() const { return dir_ / "survey.json"; }
  std::filesystem::path out_dir() const { return dir_ / "report" / "A9B4"; }

  TempDir dir_;
  std::filesystem::path archive_dir_;
};

TEST_F(ReportCommand, ExportsEachRowAndShowsWhyARowHasNoImage) {
  const ProcessResult result = report();
  ASSERT_EQ(result.exit_status, 0) << result.err;
  // The cells draw nothing in 3D, yet the landblock's view is there, its scene empty.
  EXPECT_EQ(result.err, "Wrote 3D view: " + (out_dir() / "landblock-0xA9B4.glb").string() +
                            " (0 meshes, 1 nodes, 0 materials; skipped 0 landblock records, 0 "
                            "objects, 0 setup parts, 0 polygon sides, 0 surface images)\n"
                            "Wrote report: " + (out_dir() / "index.html").string() +
                            " (2 of 4 surfaces as images)\n");

  const auto solid = read_png(out_dir() / "0x08000001.png");
  ASSERT_TRUE(solid.has_value());
  EXPECT_EQ(solid->pixels, (Bytes{0x20, 0x40, 0xC0, 0xFF}));
  const auto textured = read_png(out_dir() / "0x08000002.png");
  ASSERT_TRUE(textured.has_value());
  EXPECT_EQ(textured->width, 2u);
  EXPECT_EQ(textured->pixels, kBgraAsRgba);
  EXPECT_FALSE(std::filesystem::exists(out_dir() / "0x08000003.png"));
  EXPECT_FALSE(std::filesystem::exists(out_dir() / "0x08000009.png"));

  const std::string html = read_text(out_dir() / "index.html");
  EXPECT_THAT(html, HasSubstr("<dd>0xA9B4</dd>"));
  EXPECT_THAT(html, HasSubstr("a&lt;b&amp;&quot;c&#39;/portal.dat</dd>"));
  EXPECT_THAT(html, HasSubstr("a&lt;b&amp;&quot;c&#39;/cell.dat</dd>"));
  EXPECT_THAT(html, HasSubstr("image-rendering: pixelated"));
  EXPECT_THAT(html, HasSubstr("src=\"0x08000001.png\""));
  EXPECT_THAT(html,
              HasSubstr("<span class=\"rank\">#1</span> <span class=\"did\">0x08000001</span>\n"
                        "<span class=\"refs\">3 polygon refs</span>"));
  EXPECT_THAT(html,
              HasSubstr("<span class=\"rank\">#4</span> <span class=\"did\">0x08000009</span>"));
  EXPECT_EQ(count_of(html, "class=\"thumb placeholder\""), 2u);
  EXPECT_THAT(html, HasSubstr("<span class=\"reason\">0x05000002 lists no texture</span>"));
  EXPECT_THAT(html, HasSubstr("<span class=\"reason\">cannot fetch 0x08000009: File ID 08000009 "
                              "not found in provider</span>"));
  // Self-contained: nothing from the network.
  EXPECT_THAT(html, Not(HasSubstr("http")));
}

// The page adds up the ranking: tarnwick's four rows are every surface it counted (fewer than
// its top 50), so their shares are of all references.
TEST_F(ReportCommand, PageShowsSharesCategoriesAndWhatIsBehindEachPicture) {
  const ProcessResult result = report();
  ASSERT_EQ(result.exit_status, 0) << result.err;
  const std::string html = read_text(out_dir() / "index.html");
  EXPECT_THAT(html, HasSubstr("<dt>Distinct surfaces</dt><dd>4</dd>"));
  EXPECT_THAT(html, HasSubstr("<dt>Polygon refs</dt><dd>7 (every surface counted is a row)</dd>"));
  EXPECT_THAT(html, HasSubstr("<span class=\"refs\">3 polygon refs</span>\n"
                              "<span class=\"share\">42.9% of all refs</span>"));
  EXPECT_THAT(html, HasSubstr("<span class=\"refs\">2 polygon refs</span>\n"
                              "<span class=\"share\">28.6% of all refs</span>"));
  // The two rows without an image have no category either; the two with one have theirs.
  EXPECT_THAT(html, HasSubstr("<tr><td>(unknown)</td><td class=\"number\">2</td>"
                              "<td class=\"number\">2</td><td class=\"number\">28.6%</td></tr>"));
  EXPECT_EQ(count_of(html, "<tr><td>"), 3u) << html;

  EXPECT_THAT(html, HasSubstr("<span class=\"picture\">solid #2040C0</span>"));
  EXPECT_THAT(html, HasSubstr("<span class=\"picture\">2 \u00D7 3 BGRA8</span>\n"
                              "<span class=\"source\">surface texture 0x05000001 \u2192 texture "
                              "0x06000001</span>"));
  // A way that ended early still names how far it went.
  EXPECT_THAT(html, HasSubstr("<span class=\"source\">surface texture 0x05000002</span>\n"
                              "<span class=\"reason\">0x05000002 lists no texture</span>"));
  // Each thumbnail links to its full-size PNG and names its surface.
  EXPECT_THAT(html, HasSubstr("<a class=\"thumb-link\" href=\"0x08000002.png\" "
                              "data-surface=\"0x08000002\""));
  EXPECT_THAT(html, HasSubstr("class=\"thumb placeholder\" role=\"img\" aria-label=\"no image\" "
                              "data-surface=\"0x08000009\""));
}

// The world survey's document: its world ranking, or one landblock's ranking from it.
TEST_F(ReportCommand, ReadsTheWorldSurveyOrOneLandblockOfIt) {
  const auto document = world_document({"--top", "3"});
  const std::vector<std::string> portal = {"--portal-dat", portal_path().string()};

  const ProcessResult world = report_of(document, portal);
  ASSERT_EQ(world.exit_status, 0) << world.err;
  EXPECT_EQ(world.err, "Wrote report: " + (out_dir() / "index.html").string() +
                           " (2 of 3 surfaces as images)\n");
  std::string html = read_text(out_dir() / "index.html");
  EXPECT_THAT(html, HasSubstr("<h1>Surfaces of 2 landblocks</h1>"));
  EXPECT_THAT(html, Not(HasSubstr("<dt>Landblock</dt>")));
  // 0x08000001 is in both landblocks: 3 + 1 references; five surfaces in all, three shown.
  EXPECT_THAT(html, HasSubstr("<span class=\"did\">0x08000001</span>\n"
                              "<span class=\"refs\">4 polygon refs</span>\n"
                              "<span class=\"share\">57.1% of the rows' refs</span>"));
  EXPECT_THAT(html, HasSubstr("<dt>Distinct surfaces</dt><dd>5</dd>"));
  EXPECT_THAT(html, HasSubstr("<dt>Rows</dt><dd>3 (top 3)</dd>"));

  const ProcessResult one =
      report_of(document, {"--landblock", "0xa9b5", "--portal-dat", portal_path().string()});
  ASSERT_EQ(one.exit_status, 0) << one.err;
  html = read_text(out_dir() / "index.html");
  EXPECT_THAT(html, HasSubstr("<h1>Surfaces of landblock 0xA9B5</h1>"));
  EXPECT_THAT(html, HasSubstr("<dt>Landblock</dt><dd>0xA9B5</dd>"));
  EXPECT_THAT(html, HasSubstr("<dt>Distinct surfaces</dt><dd>2</dd>"));
  EXPECT_THAT(html, HasSubstr("<span class=\"share\">50.0% of all refs</span>"));
  EXPECT_EQ(count_of(html, "<li id="), 2u);

  // The key is read as every subcommand reads one; a bad one is a command-line error.
  const ProcessResult bad = report_of(document, {"--landblock", "0xA9G5"});
  EXPECT_EQ(bad.exit_status, 2);
  EXPECT_THAT(bad.err, HasSubstr("--landblock: '0xA9G5' is not a landblock key"));
}

// Each refusal says what the document is or what it lacks, with status 1.
TEST_F(ReportCommand, RefusesDocumentsAndLandblocksItCannotShow) {
  const auto world = world_document();
  const auto world_path = world.string();
  struct Case {
    std::string name;
    std::string text;  // the document; empty: the world survey's
    std::vector<std::string> extra;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"array.json",
       "[1, 2]",
       {},
       "Error: {} is a JSON array, not a tarnwick or vellmar-dat survey document\n"},
      {"text.json",
       "\"rows\"",
       {},
       "Error: {} is a JSON string, not a tarnwick or vellmar-dat survey document\n"},
      {"null.json",
       "null",
       {},
       "Error: {} is JSON null, not a tarnwick or vellmar-dat survey document\n"},
      {"empty.json",
       "{}",
       {},
       "Error: {} is not a tarnwick or vellmar-dat survey document\n\nCaused by:\n    it is an "
       "empty JSON object\n"},
      {"keys.json",
       R"({"a": 1, "b": 2, "c": 3, "d": 4, "e": 5, "f": 6, "g": 7, "h": 8, "i": 9, "j": 0})",
       {},
       "Error: {} is not a tarnwick or vellmar-dat survey document\n\nCaused by:\n    it is a JSON "
       "object with the keys 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h' and 2 more; a tarnwick "
       "document has 'landblock' and 'rows', a vellmar-dat survey document 'landblock_count' and "
       "'landblocks'\n"},
      {"survey.json",
       "",
       {"--landblock", "0xA9B6"},
       "Error: landblock 0xA9B6 is not in {}\n\nCaused by:\n    it holds the rankings of 2 "
       "landblocks, 0xA9B4 to 0xA9B5\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = c.text.empty() ? world : dir_ / c.name;
    if (!c.text.empty()) std::ofstream(path) << c.text;
    const ProcessResult result = report_of(path, c.extra);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, fmt::format(fmt::runtime(c.err), path.string()));
  }

  // tarnwick's document ranks one landblock: another is not in it.
  const ProcessResult other = report_of(document_path(), {"--landblock", "0xA9B5"});
  EXPECT_EQ(other.exit_status, 1);
  EXPECT_EQ(other.err, "Error: " + document_path().string() +
                           " ranks landblock 0xA9B4 alone, not 0xA9B5\n\nCaused by:\n    "
                           "`tarnwick --landblock 0xA9B5 --json FILE` ranks that landblock\n");

  // A survey that left the landblocks' rankings out has none to show.
  const auto world_only = world_document({"--landblock-top", "0"});
  const ProcessResult left_out = report_of(world_only, {"--landblock", "0xA9B4"});
  EXPECT_EQ(left_out.exit_status, 1);
  EXPECT_THAT(left_out.err, HasSubstr("landblock 0xA9B4 is not in " + world_only.string()));
  EXPECT_THAT(left_out.err, HasSubstr("(--landblock-top 0)"));
}

// A tarnwick document whose archive paths are written relative to `working_dir`, at `document`.
void write_relative_document(const std::filesystem::path& working_dir,
                             const std::filesystem::path& portal, const std::filesystem::path& cell,
                             const std::filesystem::path& document) {
  const ProcessResult survey =
      run_process(VELLMAR_TARNWICK_PATH,
                  {"--portal-dat", portal.lexically_relative(working_dir).string(), "--cell-dat",
                   cell.lexically_relative(working_dir).string(), "--json", document.string()},
                  working_dir);
  ASSERT_EQ(survey.exit_status, 0) << survey.err;
}

// A relative archive path in the document is tried from the working directory, then beside the
// document: a document kept with its archives still finds them from anywhere.
TEST_F(ReportCommand, FindsTheDocumentsArchivesAsGivenOrBesideIt) {
  const auto document = dir_ / "relative.json";
  write_relative_document(dir_.path(), portal_path(), cell_path(), document);
  const auto elsewhere = dir_ / "elsewhere";
  std::filesystem::create_directories(elsewhere);

  for (const auto& [working_dir, document_arg] :
       std::vector<std::pair<std::filesystem::path, std::string>>{
           {dir_.path(), "relative.json"}, {elsewhere, "../relative.json"}}) {
    SCOPED_TRACE(working_dir.string());
    const ProcessResult result = report_of(document_arg, {}, working_dir);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_TRUE(std::filesystem::exists(out_dir() / "0x08000002.png"));
    std::filesystem::remove_all(out_dir());
  }

  // Moved away from its archives, the document names the field and both places tried.
  const auto moved_dir = dir_ / "moved";
  std::filesystem::create_directories(moved_dir);
  const auto moved = moved_dir / "relative.json";
  std::filesystem::copy_file(document, moved);
  const std::string field = std::string("a<b&\"c'/portal.dat");
  const ProcessResult lost = report_of(moved, {}, elsewhere);
  EXPECT_EQ(lost.exit_status, 1);
  EXPECT_EQ(lost.err, fmt::format("Error: portal archive path '{0}' from {1} (field portal_dat) "
                                  "opens neither as given nor beside {1}\n\nCaused by:\n"
                                  "    0: as given, {0}: No such file or directory\n"
                                  "    1: beside {1}, {2}: No such file or directory\n"
                                  "    2: --portal-dat names the portal archive\n",
                                  field, moved.string(), (moved_dir / field).string()));
  // --portal-dat overrides the document.
  const ProcessResult named = report_of(moved, {"--portal-dat", portal_path().string()}, elsewhere);
  EXPECT_EQ(named.exit_status, 0) << named.err;
}

// tarnwick writes a path that is not UTF-8 with U+FFFD in place of the bad bytes: the document
// cannot give the path back, and the message says which option names the archive instead.
TEST_F(ReportCommand, APathThatWasNotTextNeedsTheOption) {
  const auto odd_dir = dir_ / "archives\xFF";
  std::filesystem::create_directories(odd_dir);
  std::filesystem::copy_file(portal_path(), odd_dir / "portal.dat");
  std::filesystem::copy_file(cell_path(), odd_dir / "cell.dat");
  const auto document = dir_ / "odd.json";
  write_relative_document(dir_.path(), odd_dir / "portal.dat", odd_dir / "cell.dat", document);

  const ProcessResult result = report_of(document);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, fmt::format("Error: portal archive path 'archives\uFFFD/portal.dat' from "
                                    "{} (field portal_dat) was not valid text where it was "
                                    "written\n\nCaused by:\n    the bytes that were not UTF-8 "
                                    "stand replaced by U+FFFD, so the path cannot be read back; "
                                    "--portal-dat names the portal archive\n",
                                    document.string()));
  const ProcessResult named =
      report_of(document, {"--portal-dat", (odd_dir / "portal.dat").string()});
  EXPECT_EQ(named.exit_status, 0) << named.err;
}

// An absolute path is tried as it is, once.
TEST_F(ReportCommand, AnAbsoluteArchivePathThatDoesNotOpen) {
  const auto gone = dir_ / "gone" / "portal.dat";
  const auto document = dir_ / "absolute.json";
  std::ofstream(document) << nlohmann::json{
      {"landblock", "0xA9B4"},
      {"portal_dat", gone.string()},
      {"cell_dat", cell_path().string()},
      {"top", 50},
      {"rows",
       nlohmann::json::array()}}.dump();
  const ProcessResult result = report_of(document);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, fmt::format("Error: portal archive path '{0}' from {1} (field "
                                    "portal_dat) does not open\n\nCaused by:\n    0: as given, "
                                    "{0}: No such file or directory\n    1: --portal-dat names "
                                    "the portal archive\n",
                                    gone.string(), document.string()));
}

TEST_F(ReportCommand, ChromiumLoadsThePageAndEveryThumbnail) {
  VELLMAR_CHROMIUM_OR_END(chromium);
  const ProcessResult result = report();
  ASSERT_EQ(result.exit_status, 0) << result.err;

  const auto harness = page_with_harness(out_dir() / "index.html", kHarnessScript, "harness.html");
  const ProcessResult browser = chromium_dom(chromium, harness, 10000, {"--disable-gpu"});
  ASSERT_EQ(browser.exit_status, 0) << browser.err;
  // The solid colour is one pixel; the texture 2 x 3, each link the full-size PNG.
  EXPECT_THAT(browser.out, HasSubstr("data-harness=\"images=2 loaded=2 failures=0 links=2 "
                                     "opened=0x08000001:1x1,0x08000002:2x3\""))
      << browser.out.substr(0, 2000);
}

TEST_F(ReportCommand, DocumentsThatAreNoSurveyEndTheRun) {
  struct Case {
    std::string name;
    std::string text;
    std::string cause;
  };
  const std::vector<Case> cases = {
      {"not-json.json", "{ nope", "not a JSON document"},
      {"no-rows.json", R"({"landblock": "0xA9B4", "portal_dat": "p", "cell_dat": "c", "top": 1})",
       "the document has no array 'rows'"},
      {"bad-row.json",
       R"({"landblock": "0xA9B4", "portal_dat": "p", "cell_dat": "c", "top": 1,
           "rows": [{"rank": 1, "did": "0x08000001"}]})",
       "row 0 has no unsigned number 'polygon_refs'"},
  };
  for (const Case& c : cases) {
    const auto path = dir_ / c.name;
    std::ofstream(path) << c.text;
    const ProcessResult result =
        run_vellmar_dat({"report", path.string(), "--portal-dat", portal_path().string(), "-o",
                         out_dir().string()});
    EXPECT_EQ(result.exit_status, 1) << c.name;
    EXPECT_EQ(result.err, "Error: read survey document " + path.string() + "\n\nCaused by:\n    " +
                              c.cause + "\n")
        << c.name;
  }
}

// A document nested far deeper than any survey's is refused as it is read, without the stack
// of a copy or a walk as deep as the document.
TEST_F(ReportCommand, ADocumentNestedTooDeepIsRefused) {
  constexpr std::size_t kDepth = 100000;
  const auto path = dir_ / "deep.json";
  std::ofstream(path) << R"({"landblock": "0xA9B4", "x": )" << std::string(kDepth, '[')
                      << std::string(kDepth, ']') << R"(, "rows": []})";
  const ProcessResult result = report_of(path, {"--portal-dat", portal_path().string()});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, "Error: read survey document " + path.string() +
                            "\n\nCaused by:\n    its arrays and objects nest more than 64 deep; a "
                            "survey document's nest four deep\n");
  EXPECT_FALSE(std::filesystem::exists(out_dir()));
}

// A FIFO would hold the run until a writer came, and a device is no file to read: neither is
// opened, whether it stands for the document or for an archive the document names.
TEST_F(ReportCommand, AFifoIsRefusedNotOpened) {
  const auto fifo = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string refused = "the path names a FIFO (named pipe), not a regular file";

  const ProcessResult as_document = report_of(fifo, {"--portal-dat", portal_path().string()});
  EXPECT_EQ(as_document.exit_status, 1);
  EXPECT_EQ(as_document.err, "Error: read survey document " + fifo.string() +
                                 "\n\nCaused by:\n    " + refused + "\n");

  for (const std::string& named : {fifo.string(), std::string("/dev/zero")}) {
    SCOPED_TRACE(named);
    const auto document = dir_ / "special.json";
    std::ofstream(document) << nlohmann::json{{"landblock", "0xA9B4"},
                                              {"portal_dat", named},
                                              {"cell_dat", cell_path().string()},
                                              {"top", 50},
                                              {"rows", nlohmann::json::array()}}
                                   .dump();
    const ProcessResult as_archive = report_of(document);
    EXPECT_EQ(as_archive.exit_status, 1);
    EXPECT_THAT(as_archive.err, HasSubstr("(field portal_dat) does not open"));
    EXPECT_THAT(as_archive.err, HasSubstr("as given, " + named + ": the path names a "));
  }
  EXPECT_FALSE(std::filesystem::exists(out_dir()));
}

// Texts from a document reach the terminal with their control characters escaped.
TEST_F(ReportCommand, ControlCharactersFromTheDocumentAreShownEscaped) {
  const auto document = dir_ / "escape.json";
  std::ofstream(document) << nlohmann::json{{"landblock", "0xA9B4\x1b[2J"},
                                            {"portal_dat", "gone\x1b]0;title\x07.dat"},
                                            {"cell_dat", cell_path().string()},
                                            {"top", 50},
                                            {"rows", nlohmann::json::array()}}
                                 .dump();
  const ProcessResult other = report_of(document, {"--portal-dat", portal_path().string(),
                                                   "--landblock", "0xA9B5"});
  EXPECT_EQ(other.exit_status, 1);
  EXPECT_THAT(other.err, HasSubstr("ranks landblock 0xA9B4\\x1b[2J alone, not 0xA9B5"));
  const ProcessResult lost = report_of(document);
  EXPECT_EQ(lost.exit_status, 1);
  EXPECT_THAT(lost.err, HasSubstr("portal archive path 'gone\\x1b]0;title\\x07.dat'"));
  for (const ProcessResult* result : {&other, &lost}) {
    EXPECT_EQ(result->err.find('\x1b'), std::string::npos) << result->err;
    EXPECT_EQ(result->err.find('\x07'), std::string::npos) << result->err;
  }
}

// Rows that name one surface share its export: it is decoded, encoded and written once, and
// every such row shows the same picture.
TEST(ReportTiles, EachSurfaceIsExportedOnceHoweverManyRowsNameIt) {
  TempDir dir;
  write_material_portal(dir / "portal.dat");
  const auto portal = dat::DatDatabase::open(dir / "portal.dat");
  ASSERT_TRUE(portal.has_value());
  std::vector<exports::ReportTile> tiles;
  for (const char* did : {"0x08000002", "0x08000001", "0x8000002", "0x08000003", "0x08000002",
                          "0x08000003", "zz"})
    tiles.push_back(exports::ReportTile{.did = did});

  EXPECT_EQ(exports::export_tiles(*portal, dir.path(), tiles, false), 3u);
  for (const std::size_t same : {2u, 4u}) {
    SCOPED_TRACE(same);
    EXPECT_EQ(tiles[same].image_file, std::optional<std::string>("0x08000002.png"));
    EXPECT_EQ(picture_text(tiles[same]), picture_text(tiles[0]));
    EXPECT_EQ(tiles[same].source, tiles[0].source);
  }
  EXPECT_EQ(tiles[1].image_file, std::optional<std::string>("0x08000001.png"));
  for (const std::size_t none : {3u, 5u}) {
    EXPECT_EQ(tiles[none].image_file, std::nullopt);
    EXPECT_EQ(tiles[none].failure, "0x05000002 lists no texture");
  }
  EXPECT_EQ(tiles[6].failure, "'zz' is not a surface identifier");
  const auto texture = read_png(dir / "0x08000002.png");
  ASSERT_TRUE(texture.has_value());
  EXPECT_EQ(texture->pixels, kBgraAsRgba);
}

TEST(ReportPage, EscapesEveryTextThatComesFromTheData) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain 0x08000001", "plain 0x08000001"},
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"a&b \"c\" 'd'", "a&amp;b &quot;c&quot; &#39;d&#39;"},
  };
  for (const auto& [text, escaped] : cases)
    EXPECT_EQ(exports::html_escape(text), escaped);

  exports::ReportPage page;
  page.landblock = "0x00FF";
  page.tiles.push_back({.rank = 1,
                        .did = "<b>",
                        .polygon_refs = 2,
                        .category = "Stone & Brick",
                        .image_file = std::nullopt,
                        .failure = "why <not>"});
  const std::string html = exports::report_html(page);
  EXPECT_THAT(html, HasSubstr("<span class=\"did\">&lt;b&gt;</span>"));
  EXPECT_THAT(html, HasSubstr("Stone &amp; Brick"));
  EXPECT_THAT(html, HasSubstr("<span class=\"reason\">why &lt;not&gt;</span>"));
  EXPECT_THAT(html, Not(HasSubstr("<b>")));
}

TEST(ReportPage, SharesOfTheTotal) {
  struct Case {
    std::uint64_t part;
    std::uint64_t total;
    std::string shown;
  };
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  const std::vector<Case> cases = {
      {3, 7, "42.9%"},    {7, 7, "100.0%"}, {0, 7, "0.0%"},
      {1, 2000, "0.1%"},  // 0.05% rounds up, not to "<0.1%"
      {1, 2001, "<0.1%"}, {0, 0, "-"},      {kMax, kMax, "100.0%"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(exports::share_text(c.part, c.total), c.shown) << c.part << " of " << c.total;

  // Counts that do not fit a sum stop at the largest count instead of wrapping round.
  std::vector<exports::ReportTile> tiles(2);
  tiles[0].polygon_refs = kMax;
  tiles[1].polygon_refs = 5;
  EXPECT_EQ(exports::total_references(tiles), kMax);
}

TEST(ReportPage, CategoryTotalsMostReferencedFirst) {
  std::vector<exports::ReportTile> tiles(5);
  const std::vector<std::pair<std::optional<std::string>, std::uint64_t>> rows = {
      {"Stone", 10}, {std::nullopt, 4}, {"Wood", 12}, {"Stone", 5}, {std::nullopt, 1}};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    tiles[i].category = rows[i].first;
    tiles[i].polygon_refs = rows[i].second;
  }
  const auto totals = exports::category_totals(tiles);
  ASSERT_EQ(totals.size(), 3u);
  EXPECT_EQ(totals[0].category, "Stone");
  EXPECT_EQ(totals[0].surfaces, 2u);
  EXPECT_EQ(totals[0].polygon_refs, 15u);
  EXPECT_EQ(totals[1].category, "Wood");
  EXPECT_EQ(totals[2].category, "(unknown)");
  EXPECT_EQ(totals[2].surfaces, 2u);
  EXPECT_EQ(totals[2].polygon_refs, 5u);
}

TEST(ReportPage, PictureTextSaysWhatThePictureIs) {
  namespace tf = dat::texture_format;
  struct Case {
    dat::SurfaceSource source;
    std::optional<exports::ImageSize> size;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {{.colour = 0xFF2040C0u}, exports::ImageSize{1, 1}, "solid #2040C0"},
      // Translucent colours carry their alpha last, as CSS writes them.
      {{.colour = 0x80010203u}, exports::ImageSize{1, 1}, "solid #01020380"},
      {{.colour = 0x00FFFFFFu}, exports::ImageSize{1, 1}, "solid #FFFFFF00"},
      {{.surface_texture_id = 0x05000001, .texture_id = 0x06000001, .texture_format = tf::kDxt5},
       exports::ImageSize{64, 32},
       "64 \u00D7 32 DXT5"},
      // A texture that did not decode still shows its format, by the name `show` gives it.
      {{.surface_texture_id = 0x05000001, .texture_id = 0x06000001, .texture_format = tf::kRgb565},
       std::nullopt,
       "RGB565"},
      {{.surface_texture_id = 0x05000001, .texture_id = 0x06000001, .texture_format = 7},
       std::nullopt,
       "unknown"},
      {{.surface_texture_id = 0x05000001}, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    exports::ReportTile tile;
    tile.source = c.source;
    tile.image_size = c.size;
    EXPECT_EQ(exports::picture_text(tile), c.shown);
  }
}

}  // namespace
}  // namespace vellmar::test
