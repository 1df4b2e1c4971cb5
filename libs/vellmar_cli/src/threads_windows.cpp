#include <windows.h>

#include <bit>

#include "vellmar/cli/threads.hpp"

namespace vellmar::cli {

// The processors this process may run on. Its threads stay in its processor group (Windows 10
// places a process in one group of at most 64 processors), so the affinity mask counts them.
unsigned processor_count() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (!::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) || process == 0) {
    return 1;
  }
  return static_cast<unsigned>(std::popcount(static_cast<std::uint64_t>(process)));
}

}  // namespace vellmar::cli
