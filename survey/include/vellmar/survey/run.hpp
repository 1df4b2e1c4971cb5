#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <ostream>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "vellmar/dat/dat_database.hpp"
#include "vellmar/survey/cli.hpp"
#include "vellmar/survey/error_report.hpp"
#include "vellmar/survey/landblock_counts.hpp"
#include "vellmar/survey/report.hpp"

// The survey of one landblock from the command line to its output.
namespace vellmar::survey {

// Writes the document to `path` whole or not at all, creating missing parent directories
// first. A failed write is "write <path>" caused by the system's error.
std::expected<void, RunError> write_json_file(const std::filesystem::path& path,
                                              std::string_view text);

// The whole run after parsing: progress lines to `err`, the table to `out` or the JSON file.
std::expected<void, RunError> run_survey(const Cli& cli, std::ostream& out, std::ostream& err);

// The program: parses the arguments, runs, reports; returns the exit status.
int tarnwick_main(int argc, const char* const* argv);

}  // namespace vellmar::survey
