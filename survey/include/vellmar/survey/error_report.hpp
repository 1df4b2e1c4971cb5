#pragma once

#include <string>
#include <vector>

#include "vellmar/dat/error.hpp"

namespace vellmar::survey {

// The error that ends a run: a message and its causes, outermost first.
struct RunError {
  std::string message;
  std::vector<std::string> causes;

  static RunError from(const dat::DatError& error);
  bool operator==(const RunError&) const = default;
};

// The report a failed run writes on standard error: "Error: " and the message, then the causes
// under "Caused by:" (one indented, several numbered), ending with a line feed.
std::string error_report_text(const RunError& error);

}  // namespace vellmar::survey
