#pragma once

namespace vellmar::cli {

// Sets how the process takes the signals that would end a run without a word.
void ignore_file_size_signal();

}  // namespace vellmar::cli
