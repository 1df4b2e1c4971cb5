#include "process_signals.hpp"

namespace vellmar::cli {

// Windows has no signal for a file grown past a limit: such a write fails, and is reported.
void ignore_file_size_signal() {}

}  // namespace vellmar::cli
