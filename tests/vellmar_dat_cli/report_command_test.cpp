// `report` turns a tarnwick --json document into a page of surface thumbnails. The document
// comes from the real tarnwick program; the page is checked as text and in headless Chromium.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <string_view>

#include "cli_support.hpp"
#include "material_fixture.hpp"
#include "png_support.hpp"
#include "report_page.hpp"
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

// The Chromium program, when one is installed.
std::optional<std::filesystem::path> find_chromium() {
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "/usr/bin";
  while (!dirs.empty()) {
    const auto colon = dirs.find(':');
    const std::filesystem::path dir(dirs.substr(0, colon));
    for (const char* name : {"chromium", "chromium-browser"}) {
      if (std::filesystem::exists(dir / name)) return dir / name;
    }
    dirs = colon == std::string_view::npos ? std::string_view{} : dirs.substr(colon + 1);
  }
  return std::nullopt;
}

// A copy of the page that, once everything has loaded, writes on its body how many images it
// has, how many loaded with pixels, and how many resources failed to load.
constexpr std::string_view kHarnessScript = R"(<script>
var failures = 0;
window.addEventListener('error', function () { failures++; }, true);
window.addEventListener('load', function () {
  var images = document.images, loaded = 0;
  for (var i = 0; i < images.length; i++) {
    if (images[i].complete && images[i].naturalWidth > 0) loaded++;
  }
  document.body.setAttribute('data-harness',
      'images=' + images.length + ' loaded=' + loaded + ' failures=' + failures);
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
  EXPECT_EQ(result.err, "Wrote report: " + (out_dir() / "index.html").string() +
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
  // Self-contained: no scripts, nothing from the network.
  EXPECT_THAT(html, Not(HasSubstr("<script")));
  EXPECT_THAT(html, Not(HasSubstr("http")));
}

TEST_F(ReportCommand, ChromiumLoadsThePageAndEveryThumbnail) {
  const auto chromium = find_chromium();
  if (!chromium) {
    // A run that asked for the browser (scripts/run-tests does) must not pass without it.
    const char* wanted = std::getenv("VELLMAR_WITH_BROWSER");
    if (wanted != nullptr && std::string_view(wanted) == "1") {
      FAIL() << "Chromium is not installed, and VELLMAR_WITH_BROWSER=1 asks for it";
    }
    GTEST_SKIP() << "Chromium is not installed; VELLMAR_WITH_BROWSER=1 scripts/install-deps "
                    "installs it";
  }
  const ProcessResult result = report();
  ASSERT_EQ(result.exit_status, 0) << result.err;

  std::string page = read_text(out_dir() / "index.html");
  const auto head = page.find("<head>");
  ASSERT_NE(head, std::string::npos);
  page.insert(head + 6, kHarnessScript);
  const auto harness = out_dir() / "harness.html";
  std::ofstream(harness) << page;

  TempDir profile;
  // A browser that hangs must not hang the test run: coreutils' timeout ends it.
  const ProcessResult browser = run_process(
      "/usr/bin/timeout",
      {"120", chromium->string(), "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
       "--disable-background-networking", "--disable-component-update", "--disable-sync",
       "--user-data-dir=" + profile.path().string(), "--virtual-time-budget=10000", "--dump-dom",
       "file://" + harness.string()});
  ASSERT_EQ(browser.exit_status, 0) << browser.err;
  EXPECT_THAT(browser.out, HasSubstr("data-harness=\"images=2 loaded=2 failures=0\""))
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

TEST(ReportPage, EscapesEveryTextThatComesFromTheData) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain 0x08000001", "plain 0x08000001"},
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"a&b \"c\" 'd'", "a&amp;b &quot;c&quot; &#39;d&#39;"},
  };
  for (const auto& [text, escaped] : cases)
    EXPECT_EQ(dat_tool::html_escape(text), escaped);

  dat_tool::ReportPage page;
  page.landblock = "0x00FF";
  page.tiles.push_back({.rank = 1,
                        .did = "<b>",
                        .polygon_refs = 2,
                        .category = "Stone & Brick",
                        .image_file = std::nullopt,
                        .failure = "why <not>"});
  const std::string html = dat_tool::report_html(page);
  EXPECT_THAT(html, HasSubstr("<span class=\"did\">&lt;b&gt;</span>"));
  EXPECT_THAT(html, HasSubstr("Stone &amp; Brick"));
  EXPECT_THAT(html, HasSubstr("<span class=\"reason\">why &lt;not&gt;</span>"));
  EXPECT_THAT(html, Not(HasSubstr("<b>")));
}

}  // namespace
}  // namespace vellmar::test
