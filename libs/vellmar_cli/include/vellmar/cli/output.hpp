#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <ostream>
#include <span>
#include <string_view>

#include "vellmar/survey/error_report.hpp"

// The programs' output files, each written whole or not at all (see vellmar/common/output_file).
// A failure is "write <path>", caused by the operating system's error. A replaced file that had
// other hard links gets a note on standard error: those names still hold the previous contents.
namespace vellmar::cli {

// Creates the missing directories above `path`; a failure shows in the write that follows.
void create_parent_directories(const std::filesystem::path& path);

std::expected<void, survey::RunError> write_output(const std::filesystem::path& path,
                                           std::string_view text);
std::expected<void, survey::RunError> write_output(const std::filesystem::path& path,
                                           std::span<const std::uint8_t> bytes);
// For output written as it is produced.
std::expected<void, survey::RunError> write_output_with(const std::filesystem::path& path,
                                                const std::function<void(std::ostream&)>& produce);

}  // namespace vellmar::cli
