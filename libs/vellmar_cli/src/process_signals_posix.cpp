#include <signal.h>

#include "process_signals.hpp"

namespace vellmar::cli {

// A file grown past the size limit (`ulimit -f`) is then a write that fails with EFBIG and is
// reported like any failed write, instead of a run that ends without a word.
void ignore_file_size_signal() {
  ::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace vellmar::cli
