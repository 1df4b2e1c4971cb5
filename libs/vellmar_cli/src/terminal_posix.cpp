#include <unistd.h>

#include "vellmar/cli/terminal.hpp"

namespace vellmar::cli {

bool is_terminal(StandardStream stream) {
  return ::isatty(stream == StandardStream::Output ? STDOUT_FILENO : STDERR_FILENO) == 1;
}

// POSIX streams carry bytes as they are.
StandardStreamsSetUp::StandardStreamsSetUp() = default;
StandardStreamsSetUp::~StandardStreamsSetUp() = default;

}  // namespace vellmar::cli
