// The report page of a landblock shows it in 3D beside the thumbnails: the files the page loads
// from beside it, and what headless Chromium draws of them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "chromium.hpp"
#include "gltf_fixture.hpp"
#include "gltf_support.hpp"
#include "vellmar/common/base64.hpp"
#include "temp_dir.hpp"

#ifndef VELLMAR_TARNWICK_PATH
#error "the tarnwick program is needed for these tests"
#endif

namespace vellmar::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

std::string base64(std::string_view text) {
  std::ostringstream out;
  write_base64(out, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  return std::move(out).str();
}

TEST(Base64, MatchesTheStandardsVectorsAndCoreutilsOnALongInput) {
  EXPECT_EQ(base64(""), "");
  EXPECT_EQ(base64("f"), "Zg==");
  EXPECT_EQ(base64("fo"), "Zm8=");
  EXPECT_EQ(base64("foo"), "Zm9v");
  EXPECT_EQ(base64("foob"), "Zm9vYg==");
  EXPECT_EQ(base64("fooba"), "Zm9vYmE=");
  EXPECT_EQ(base64("foobar"), "Zm9vYmFy");
  // Longer than one written block, and not a whole number of them, with every byte value.
  TempDir dir;
  std::string long_text;
  for (std::size_t i = 0; i < 100'001; ++i)
    long_text += static_cast<char>((i * 7919) % 256);
  std::ofstream(dir / "long.bin", std::ios::binary) << long_text;
  const ProcessResult coreutils = run_process("/usr/bin/base64", {"-w0", (dir / "long.bin").string()});
  ASSERT_EQ(coreutils.exit_status, 0);
  EXPECT_EQ(base64(long_text), coreutils.out);
}

class ReportView : public ::testing::Test {
 protected:
  void SetUp() override {
    write_object_portal(portal_);
    write_landblock_cells(cell_);
    const ProcessResult survey = run_process(
        VELLMAR_TARNWICK_PATH, {"--landblock", "0x1234", "--portal-dat", portal_.string(),
                                "--cell-dat", cell_.string(), "--json", document_.string()});
    ASSERT_EQ(survey.exit_status, 0) << survey.err;
  }

  ProcessResult report() const {
    return run_vellmar_dat({"report", document_.string(), "-o", out_.string()});
  }

  TempDir dir_;
  std::filesystem::path portal_ = dir_ / "portal.dat";
  std::filesystem::path cell_ = dir_ / "cell.dat";
  std::filesystem::path document_ = dir_ / "survey.json";
  std::filesystem::path out_ = dir_ / "report";
};

TEST_F(ReportView, TheLandblockIsWrittenBesideThePageAsGltfAndCarriedByThePage) {
  const ProcessResult result = report();
  ASSERT_EQ(result.exit_status, 0) << result.err;
  const auto glb = out_ / "landblock-0x1234.glb";
  EXPECT_THAT(result.err, HasSubstr("Wrote 3D view: " + glb.string() + " (1 meshes, 8 nodes"));
  expect_valid_gltf(glb);
  // The same scene as `vellmar-dat gltf` writes.
  const auto exported = dir_ / "export.glb";
  ASSERT_EQ(run_vellmar_dat({"gltf", "--landblock", "0x1234", "--portal-dat", portal_.string(),
                             "--cell-dat", cell_.string(), "-o", exported.string(), "-q"})
                .exit_status,
            0);
  const Bytes bytes = read_bytes(glb);
  EXPECT_EQ(bytes, read_bytes(exported));

  // The page carries the same bytes; the viewer and three.js's licence come along, so that the
  // page works copied anywhere.
  const std::string html = read_text(out_ / "index.html");
  const std::string glb_text(bytes.begin(), bytes.end());
  EXPECT_THAT(html, HasSubstr("<script type=\"application/octet-stream\" id=\"landblock-glb\">" +
                              base64(glb_text) + "</script>\n<script src=\"vellmar-view.js\">"));
  EXPECT_THAT(read_text(out_ / "vellmar-view.js"), HasSubstr("VellmarView"));
  EXPECT_THAT(read_text(out_ / "three-LICENSE"), HasSubstr("three.js authors"));
  EXPECT_THAT(html, HasSubstr("<canvas id=\"landblock-view\""));
  EXPECT_THAT(html, HasSubstr("<a href=\"landblock-0x1234.glb\">"));
  EXPECT_THAT(html, Not(HasSubstr("http")));
}

TEST_F(ReportView, WithoutItsCellArchiveThePageSaysWhyItShowsNoView) {
  std::filesystem::rename(cell_, dir_ / "moved.dat");
  const ProcessResult result = report();
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_THAT(result.err, HasSubstr("Note: the page shows no 3D view: cell archive path '" +
                                    cell_.string() + "' from " + document_.string() +
                                    " (field cell_dat) does not open"));
  EXPECT_THAT(result.err, HasSubstr("--cell-dat names the cell archive\n"));
  const std::string html = read_text(out_ / "index.html");
  EXPECT_THAT(html, HasSubstr("<p class=\"no-view\">No 3D view: cell archive path"));
  EXPECT_THAT(html, Not(HasSubstr("<script")));
  EXPECT_FALSE(std::filesystem::exists(out_ / "landblock-0x1234.glb"));

  // One that is there but is no cell archive costs the page its view too.
  std::ofstream(cell_, std::ios::binary) << "not an archive";
  const ProcessResult garbage = report();
  ASSERT_EQ(garbage.exit_status, 0) << garbage.err;
  EXPECT_THAT(garbage.err, HasSubstr("Note: the page shows no 3D view: " + cell_.string() +
                                     " is not a DAT archive"));

  // Named on the command line, it is found again.
  const ProcessResult named = run_vellmar_dat({"report", document_.string(), "--cell-dat",
                                               (dir_ / "moved.dat").string(), "-o", out_.string()});
  ASSERT_EQ(named.exit_status, 0) << named.err;
  EXPECT_TRUE(std::filesystem::exists(out_ / "landblock-0x1234.glb"));
}

// Once the view is ready: how many colours the canvas shows, how many pixels a click on the
// textured surface's thumbnail changes and whether a second click brings the first picture
// back, with every console error and failed load the page had.
constexpr std::string_view kViewHarness = R"(<script>
var problems = [];
var consoleError = console.error;
console.error = function () {
  problems.push('console: ' + Array.prototype.join.call(arguments, ' '));
  consoleError.apply(console, arguments);
};
window.addEventListener('error', function (e) { problems.push('error: ' + (e.message || e.target.src)); }, true);
window.addEventListener('unhandledrejection', function (e) { problems.push('rejected: ' + e.reason); });
function pixels() {
  var canvas = document.getElementById('landblock-view');
  var copy = document.createElement('canvas');
  copy.width = canvas.width;
  copy.height = canvas.height;
  var context = copy.getContext('2d');
  context.drawImage(canvas, 0, 0);
  return context.getImageData(0, 0, copy.width, copy.height).data;
}
function changed(a, b) {
  var n = 0;
  for (var i = 0; i < a.length; i += 4) if (a[i] !== b[i] || a[i + 1] !== b[i + 1] || a[i + 2] !== b[i + 2]) n++;
  return n;
}
function colours(a) {
  var seen = new Set();
  for (var i = 0; i < a.length; i += 4) seen.add((a[i] << 16) | (a[i + 1] << 8) | a[i + 2]);
  return seen.size;
}
function finish(text) {
  document.body.setAttribute('data-harness', text + ' problems=' + problems.length + ' ' + problems.join(' | '));
}
window.addEventListener('load', function () {
  var waited = 0;
  (function wait() {
    var state = document.body.dataset.view;
    if (state === 'ready') {
      var tile = document.querySelector('ol.grid [data-surface="0x08000002"]');
      var before = pixels();
      tile.click();
      var lit = pixels();
      var chosen = document.querySelectorAll('li.chosen').length;
      tile.click();
      var after = pixels();
      finish('pixels=' + before.length / 4 + ' colours=' + colours(before) + ' lit=' +
             changed(before, lit) + ' chosen=' + chosen + ' cleared=' + changed(before, after));
    } else if (state === 'failed' || ++waited > 400) {
      finish('view=' + state);
    } else {
      setTimeout(wait, 50);
    }
  })();
});
</script>
)";

TEST_F(ReportView, ChromiumDrawsTheLandblockAndAClickedThumbnailLightsUpItsSurface) {
  VELLMAR_CHROMIUM_OR_END(chromium);
  const ProcessResult result = report();
  ASSERT_EQ(result.exit_status, 0) << result.err;
  const auto harness = page_with_harness(out_ / "index.html", kViewHarness, "harness.html");
  // WebGL through Chromium's software renderer: no GPU is needed.
  const ProcessResult browser =
      chromium_dom(chromium, harness, 20000,
                   {"--use-angle=swiftshader", "--enable-unsafe-swiftshader", "--window-size=1200,900"});
  ASSERT_EQ(browser.exit_status, 0) << browser.err;

  std::smatch found;
  const std::regex pattern(
      R"re(data-harness="pixels=(\d+) colours=(\d+) lit=(\d+) chosen=(\d+) cleared=(\d+) problems=(\d+) ([^"]*)")re");
  ASSERT_TRUE(std::regex_search(browser.out, found, pattern)) << browser.out.substr(0, 3000);
  const auto number = [&](int i) { return std::stoull(found[i].str()); };
  EXPECT_GT(number(1), 100'000u) << "the canvas is drawn at its size on the page";
  EXPECT_GE(number(2), 3u) << "more than the background: the scene is drawn";
  // The fixture's objects are a metre across in a scene tens of metres wide: a few hundred pixels.
  EXPECT_GT(number(3), 50u) << "lighting up a surface changes what is drawn";
  EXPECT_EQ(number(4), 1u) << "the clicked tile is marked";
  EXPECT_EQ(number(5), 0u) << "a second click brings back the first picture";
  EXPECT_EQ(number(6), 0u) << found[7].str();
}

}  // namespace
}  // namespace vellmar::test
