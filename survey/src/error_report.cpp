#include "vellmar/survey/error_report.hpp"

#include <fmt/format.h>

#include <cstddef>
#include <string_view>

namespace vellmar::survey {
namespace {

// One cause: its first line behind `lead`, each further line behind `continuation`.
void append_cause(std::string& out, std::string_view cause, std::string_view lead,
                  std::string_view continuation) {
  out += lead;
  std::size_t start = 0;
  for (std::size_t end = cause.find('\n'); end != std::string_view::npos;
       end = cause.find('\n', start)) {
    out += cause.substr(start, end - start);
    out += '\n';
    out += continuation;
    start = end + 1;
  }
  out += cause.substr(start);
  out += '\n';
}

}  // namespace

RunError RunError::from(const dat::DatError& error) {
  return RunError{.message = error.to_string(), .causes = error.causes()};
}

std::string error_report_text(const RunError& error) {
  std::string out = fmt::format("Error: {}\n", error.message);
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
