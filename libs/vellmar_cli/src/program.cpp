#include "vellmar/cli/program.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <iostream>

#include "process_signals.hpp"
#include "vellmar/cli/terminal.hpp"
#include "vellmar/common/output_file.hpp"

namespace vellmar::cli {
namespace {

// Standard output goes through a buffer that keeps the first write error while the body runs
// (std::cout itself would only turn bad and forget why).
class StandardOutput {
 public:
  StandardOutput() : previous_(std::cout.rdbuf(&buffer_)) {}
  ~StandardOutput() { std::cout.rdbuf(previous_); }
  StandardOutput(const StandardOutput&) = delete;
  StandardOutput& operator=(const StandardOutput&) = delete;

  // Flushes what is buffered; the first write error (0 when none).
  int finish() {
    std::cout.flush();
    return buffer_.finish();
  }

 private:
  DescriptorBuffer buffer_{STDOUT_FILENO};
  std::streambuf* previous_;
};

int guarded(const std::function<int()>& body) {
  try {
    return body();
  } catch (const std::exception& error) {
    // Out of memory and the like: still a report, never an abort.
    report_error(survey::RunError{.message = error.what(), .causes = {}});
  } catch (...) {
    report_error(survey::RunError{.message = "unknown exception", .causes = {}});
  }
  return kRunErrorStatus;
}
}  // namespace

void report_error(const survey::RunError& error) {
  std::cout.flush();
  std::cerr << survey::error_report_text(error) << std::flush;
}

int run_program(const std::function<int()>& body) {
  ignore_file_size_signal();
  const StandardStreamsSetUp streams;
  StandardOutput out;
  const int status = guarded(body);
  const int error = out.finish();
  if (error == 0 || status != kSuccessStatus) return status;
  // A reader that closes the pipe early (`| head -1`) has taken what it wanted. With SIGPIPE's
  // default action the process has already ended silently, as the standard tools do; where
  // SIGPIPE is ignored the write fails with EPIPE, which ends the run just as quietly, with the
  // run's own status, rather than with a report per program in the pipeline.
  if (error == EPIPE) return status;
  report_error(survey::RunError{.message = "write standard output", .causes = {std::strerror(error)}});
  return kRunErrorStatus;
}

}  // namespace vellmar::cli
