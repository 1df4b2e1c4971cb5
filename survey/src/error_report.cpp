#include "vellmar/survey/error_report.hpp"

#include <fmt/format.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "vellmar/common/text.hpp"

namespace vellmar::survey {
namespace {

// The text with each line's control characters escaped; a message, like a cause, may run over
// several lines, which stay lines.
std::string printable_lines(std::string_view text) {
  std::string out;
  std::size_t start = 0;
  for (std::size_t end = text.find('\n'); end != std::string_view::npos;
       end = text.find('\n', start)) {
    out += printable(text.substr(start, end - start));
    out += '\n';
    start = end + 1;
  }
  out += printable(text.substr(start));
  return out;
}

// One cause: its first line behind `lead`, each further line behind `continuation`. Paths and
// texts from files and documents stand in the lines: their control characters are shown
// escaped, not sent to the terminal.
void append_cause(std::string& out, std::string_view cause, std::string_view lead,
                  std::string_view continuation) {
  out += lead;
  std::size_t start = 0;
  for (std::size_t end = cause.find('\n'); end != std::string_view::npos;
       end = cause.find('\n', start)) {
    out += printable(cause.substr(start, end - start));
    out += '\n';
    out += continuation;
    start = end + 1;
  }
  out += printable(cause.substr(start));
  out += '\n';
}

}  // namespace

RunError RunError::from(const dat::DatError& error) {
  return RunError{.message = error.to_string(), .causes = error.causes()};
}

RunError RunError::from(const dat::RecordError& error) {
  return RunError{.message = error.message(), .causes = error.causes()};
}

RunError RunError::from(const WriteError& error) {
  return RunError{.message = "write " + display_path(error.path), .causes = {error.reason()}};
}

RunError with_context(std::string message, const dat::DatError& error) {
  RunError out{.message = std::move(message), .causes = {error.to_string()}};
  for (std::string& cause : error.causes())
    out.causes.push_back(std::move(cause));
  return out;
}

std::string error_report_text(const RunError& error) {
  std::string out = fmt::format("Error: {}\n", printable_lines(error.message));
  if (error.causes.empty()) return out;
  out += "\nCaused by:\n";
  if (error.causes.size() == 1) {
    append_cause(out, error.causes.front(), "    ", "    ");
    return out;
  }
  for (std::size_t i = 0; i < error.causes.size(); ++i) {
    append_cause(out, error.causes[i], fmt::format("{:>5}: ", i), "       ");
  }
  return out;
}

}  // namespace vellmar::survey
