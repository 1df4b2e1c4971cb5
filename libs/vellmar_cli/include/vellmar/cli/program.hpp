#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include "vellmar/survey/error_report.hpp"

// How the programs end: every way out of a run becomes an exit status, and a failure is
// reported on standard error, never a silent status or an abort.
namespace vellmar::cli {

inline constexpr int kSuccessStatus = 0;
// A run that ends with the error report.
inline constexpr int kRunErrorStatus = 1;
// A command line the parser rejects.
inline constexpr int kCommandLineErrorStatus = 2;

// Writes what standard output holds so far, then the error report on standard error.
void report_error(const survey::RunError& error);

// Runs a program's body (which returns its exit status) and returns the process's exit
// status. Standard output is written through for the body and flushed before the status is
// decided: a failure to write it is reported as "write standard output" and ends with status 1.
// Any exception that leaves the body is reported with its message and ends with status 1.
// SIGXFSZ is ignored, so that a file past the size limit is a write that fails ("File too
// large") and is reported.
int run_program(const std::function<int()>& body);

// The running program's own file, to find what is installed beside it; nothing when the
// system cannot say.
std::optional<std::filesystem::path> program_file();

}  // namespace vellmar::cli
