#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run_process.hpp"

// Headless Chromium for the tests of pages: what a browser makes of a page, read back from the
// DOM it dumps once the page has loaded.
namespace vellmar::test {

// The Chromium program on the PATH, when one is installed.
std::optional<std::filesystem::path> find_chromium();

// Whether this run asked for the browser (VELLMAR_WITH_BROWSER=1, as scripts/run-tests sets it):
// then a missing Chromium fails the browser tests instead of skipping them.
bool browser_required();

// The DOM of `page` after it has loaded and `budget_ms` of virtual time have passed. `flags`
// are added to the usual headless ones. A browser that hangs is ended after two minutes.
ProcessResult chromium_dom(const std::filesystem::path& chromium, const std::filesystem::path& page,
                           int budget_ms, const std::vector<std::string>& flags = {});

// The same page with `script` as the first thing in its head, written beside it as `name`.
std::filesystem::path page_with_harness(const std::filesystem::path& page, std::string_view script,
                                        std::string_view name);

}  // namespace vellmar::test

// In a test body: declares `name` as the Chromium program, or ends the test, failed when the run
// asked for the browser and skipped otherwise.
#define VELLMAR_CHROMIUM_OR_END(name)                                                       \
  const auto name##_found = ::vellmar::test::find_chromium();                               \
  if (!name##_found) {                                                                      \
    if (::vellmar::test::browser_required())                                                \
      FAIL() << "Chromium is not installed, and VELLMAR_WITH_BROWSER=1 asks for it";        \
    GTEST_SKIP() << "Chromium is not installed; VELLMAR_WITH_BROWSER=1 scripts/install-deps " \
                    "installs it";                                                          \
  }                                                                                         \
  const std::filesystem::path name = *name##_found
