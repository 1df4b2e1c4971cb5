#pragma once

#include <string>
#include <vector>

#include "vellmar/common/output_file.hpp"
#include "vellmar/dat/error.hpp"
#include "vellmar/dat/read_record.hpp"

namespace vellmar::survey {

// The error that ends a run: a message and its causes, outermost first.
struct RunError {
  std::string message;
  std::vector<std::string> causes;

  static RunError from(const dat::DatError& error);
  // "cannot fetch 0x..." or "cannot read 0x... as R", caused by the library's error.
  static RunError from(const dat::RecordError& error);
  // "write <path>", caused by the operating system's error.
  static RunError from(const WriteError& error);
  bool operator==(const RunError&) const = default;
};

// The error of a library operation, under a message that says what was being done.
RunError with_context(std::string message, const dat::DatError& error);

// The report a failed run writes on standard error: "Error: " and the message, then the causes
// under "Caused by:" (one indented, several numbered), ending with a line feed. Control
// characters in the texts are shown escaped ("\x1b"); a line feed in a cause starts a new line.
std::string error_report_text(const RunError& error);

}  // namespace vellmar::survey
