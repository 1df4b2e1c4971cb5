// The survey documents that `vellmar-dat report` reads: any bytes give a page or an error
// report, and the page shows every row the document holds, each once.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>

#include "fuzz_input.hpp"
#include "vellmar/export/report_document.hpp"
#include "vellmar/export/report_page.hpp"

namespace {

std::size_t count_of(const std::string& text, const std::string& needle) {
  std::size_t count = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
    ++count;
  return count;
}

void read_and_draw(const std::string& text, std::optional<std::uint16_t> landblock) {
  using vellmar::fuzz::require;
  std::istringstream in(text);
  const auto page = vellmar::exports::read_report_document(in, "document.json", landblock);
  if (!page) {
    require(!page.error().message.empty());
    return;
  }
  require(!landblock || page->landblock.has_value());
  const std::string html = vellmar::exports::report_html(*page);
  // Texts from the document are escaped: the only list items are the page's own.
  require(count_of(html, "<li") == page->tiles.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vellmar::fuzz::InputSplitter input(data, size);
  const auto key = input.take<std::uint16_t>();
  const auto rest = input.rest();
  const std::string text(rest.begin(), rest.end());
  read_and_draw(text, std::nullopt);
  read_and_draw(text, key);
  return 0;
}
