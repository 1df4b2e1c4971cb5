/*
 * Finds a headless browser on PATH and runs it under timeout to dump a page's DOM. It can also
 * write a copy of a page with a script put at the start of its head. Each chromium_dom call gets a
 * fresh profile directory, which is removed when the call returns.
 */
#include "chromium.hpp"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string_view>

#include "files.hpp"
#include "temp_dir.hpp"

namespace vellmar::test {

std::optional<std::filesystem::path> find_chromium() {
  const char* path = std::getenv("PATH");
  // Entries are tried in PATH order, with "chromium" before "chromium-browser" in each. An empty
  // entry, as in "a::b", checks the name relative to the current directory.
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

bool browser_required() {
  const char* wanted = std::getenv("VELLMAR_WITH_BROWSER");
  return wanted != nullptr && std::string_view(wanted) == "1";
}

ProcessResult chromium_dom(const std::filesystem::path& chromium, const std::filesystem::path& page,
                           int budget_ms, const std::vector<std::string>& flags) {
  TempDir profile;
  // "120" is timeout's limit in seconds, and timeout then runs the browser. The page URL is pushed
  // last, after any extra flags.
  std::vector<std::string> args = {
      "120", chromium.string(), "--headless", "--no-sandbox", "--no-first-run",
      "--disable-background-networking", "--disable-component-update", "--disable-sync",
      "--user-data-dir=" + profile.path().string(),
      "--virtual-time-budget=" + std::to_string(budget_ms), "--dump-dom"};
  args.insert(args.end(), flags.begin(), flags.end());
  args.push_back("file://" + page.string());
  // coreutils' timeout, so that a browser that hangs does not hang the test run.
  return run_process("/usr/bin/timeout", args);
}

std::filesystem::path page_with_harness(const std::filesystem::path& page, std::string_view script,
                                        std::string_view name) {
  std::string html = read_text(page);
  const auto head = html.find("<head>");
  if (head == std::string::npos) throw std::runtime_error(page.string() + " has no <head>");
  // 6 is the length of "<head>", so the script goes right after the first plain head tag. A head
  // tag with attributes is not found by this search.
  html.insert(head + 6, script);
  const auto harness = page.parent_path() / name;
  std::ofstream(harness, std::ios::binary) << html;
  return harness;
}

}  // namespace vellmar::test
