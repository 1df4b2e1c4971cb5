#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vellmar::test {

struct ProcessResult {
  int exit_status = -1;  // -1 when the process did not exit normally
  std::string out;       // standard output
  std::string err;       // standard error
};

// Runs `program` with `args` (argv[0] is the program path) in `working_dir` (empty: the current
// directory), with standard input from /dev/null, and captures both output streams.
ProcessResult run_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                          const std::filesystem::path& working_dir = {});

// The lines of a text, without their line feeds.
std::vector<std::string> lines_of(const std::string& text);

}  // namespace vellmar::test
