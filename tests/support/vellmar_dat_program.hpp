#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "run_process.hpp"

#ifndef VELLMAR_VELLMAR_DAT_PATH
#error "the vellmar-dat program is needed for these tests"
#endif

namespace vellmar::test {

// Runs the vellmar-dat program that the build made with `args` in `working_dir`.
inline ProcessResult run_vellmar_dat(const std::vector<std::string>& args,
                                     const std::filesystem::path& working_dir = {}) {
  return run_process(VELLMAR_VELLMAR_DAT_PATH, args, working_dir);
}

}  // namespace vellmar::test
