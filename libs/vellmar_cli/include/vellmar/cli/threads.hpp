#pragma once

namespace vellmar::cli {

// How many threads can run at once for this process (at least 1): the default number of
// workers of a run.
unsigned processor_count();

}  // namespace vellmar::cli
