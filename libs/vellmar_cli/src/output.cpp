#include "vellmar/cli/output.hpp"

#include <system_error>

#include "vellmar/common/output_file.hpp"

namespace vellmar::cli {
namespace {

std::expected<void, RunError> as_run_result(const WriteResult& written) {
  if (!written) return std::unexpected(RunError::from(written.error()));
  return {};
}

}  // namespace

void create_parent_directories(const std::filesystem::path& path) {
  if (!path.has_parent_path()) return;
  std::error_code ignored;
  std::filesystem::create_directories(path.parent_path(), ignored);
}

std::expected<void, RunError> write_output(const std::filesystem::path& path,
                                           std::string_view text) {
  return as_run_result(write_file(path, text));
}

std::expected<void, RunError> write_output(const std::filesystem::path& path,
                                           std::span<const std::uint8_t> bytes) {
  return as_run_result(write_file(path, bytes));
}

std::expected<void, RunError> write_output_with(const std::filesystem::path& path,
                                                const std::function<void(std::ostream&)>& produce) {
  return as_run_result(write_file_with(path, produce));
}

}  // namespace vellmar::cli
