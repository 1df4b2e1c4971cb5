#pragma once

#include <filesystem>

namespace vellmar::detail {

// A temporary file that Ctrl+C, Ctrl+Break or closing the console window removes before the
// process ends. Windows ends a process on these from a thread of its own, through the console's
// control handlers; while any such file exists, one of ours removes the files first. The name is
// covered from construction until release() (the file was renamed into place) or destruction
// (the caller removes it itself).
class RemovedOnInterrupt {
 public:
  explicit RemovedOnInterrupt(std::filesystem::path path);
  ~RemovedOnInterrupt();
  RemovedOnInterrupt(const RemovedOnInterrupt&) = delete;
  RemovedOnInterrupt& operator=(const RemovedOnInterrupt&) = delete;

  // Runs `step` (a rename or removal of the file) so that no interrupt comes between it and the
  // end of the cover: the name is either still covered or gone.
  template <class Step>
  auto release_after(Step step) {
    const Held held(*this);
    auto result = step();
    forget();
    return result;
  }

 private:
  class Held {
   public:
    explicit Held(RemovedOnInterrupt& owner);
    ~Held();
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
  };
  void forget();

  std::filesystem::path path_;
  bool covered_ = false;
};

}  // namespace vellmar::detail
