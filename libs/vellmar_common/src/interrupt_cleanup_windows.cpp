#include "interrupt_cleanup_windows.hpp"

#include <windows.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace vellmar::detail {
namespace {

// The files to remove, shared with the control handler's thread. A handler is called with no
// context of its own, so this list belongs to the process; it lives as long as the process (never
// destroyed, so a handler running while the process exits still finds it).
struct Covered {
  std::mutex lock;
  std::vector<std::filesystem::path> paths;
  bool handler_installed = false;
};

Covered& covered() {
  static Covered* const list = new Covered;
  return *list;
}

// Removes the covered files and lets the next handler (by default: the end of the process) take
// the event. The list stays locked from here on, so no new temporary file is named while the
// process ends.
BOOL WINAPI remove_covered_files(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
    return FALSE;
  }
  Covered& list = covered();
  list.lock.lock();
  for (const std::filesystem::path& path : list.paths)
    ::DeleteFileW(path.c_str());
  list.paths.clear();
  return FALSE;
}

}  // namespace

RemovedOnInterrupt::RemovedOnInterrupt(std::filesystem::path path) : path_(std::move(path)) {
  Covered& list = covered();
  const std::lock_guard held(list.lock);
  if (!list.handler_installed) {
    list.handler_installed = ::SetConsoleCtrlHandler(remove_covered_files, TRUE) != FALSE;
  }
  list.paths.push_back(path_);
  covered_ = true;
}

RemovedOnInterrupt::~RemovedOnInterrupt() {
  const Held held(*this);
  forget();
}

void RemovedOnInterrupt::forget() {
  if (!covered_) return;
  covered_ = false;
  std::vector<std::filesystem::path>& paths = covered().paths;
  const auto found = std::find(paths.begin(), paths.end(), path_);
  if (found != paths.end()) paths.erase(found);
}

RemovedOnInterrupt::Held::Held(RemovedOnInterrupt&) {
  covered().lock.lock();
}

RemovedOnInterrupt::Held::~Held() {
  covered().lock.unlock();
}

}  // namespace vellmar::detail
