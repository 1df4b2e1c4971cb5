#pragma once

#include <expected>
#include <filesystem>
#include <ostream>
#include <string_view>

#include "vellmar/survey/error_report.hpp"
#include "vellmar/dat/dat_database.hpp"

namespace vellmar::cli {

// Opens an archive; a failure is the archive's error as a run-ending error.
std::expected<dat::DatDatabase, survey::RunError> open_archive(const std::filesystem::path& path);

// Writes "Loading <label> dat: <path>" to `err`, then opens the archive.
std::expected<dat::DatDatabase, survey::RunError> open_archive(std::ostream& err, std::string_view label,
                                                       const std::filesystem::path& path);

}  // namespace vellmar::cli
