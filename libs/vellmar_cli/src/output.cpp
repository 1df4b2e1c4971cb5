/*
 * Writes the programs' output files through write_file and its variants. Each form flushes
 * std::cout first and then converts the result: a failure becomes a run error, and a successful
 * write that replaced a file with other hard links prints a note on standard error.
 */
#include "vellmar/cli/output.hpp"

#include <fmt/format.h>

#include <iostream>
#include <system_error>

#include "vellmar/common/output_file.hpp"
#include "vellmar/common/text.hpp"

namespace vellmar::cli {
namespace {

void note_other_links(const std::filesystem::path& path, std::uint64_t other_links) {
  // With one other link the note reads "had 1 other hard link, which still leads"; with two it
  // reads "links, which still lead".
  std::cerr << fmt::format(
                   "Note: {} had {} other hard link{}, which still lead{} to the previous "
                   "contents\n",
                   printable(display_path(path)), other_links, other_links == 1 ? "" : "s",
                   other_links == 1 ? "s" : "")
            << std::flush;
}

std::expected<void, survey::RunError> as_run_result(const std::filesystem::path& path,
                                            const WriteResult& written) {
  if (!written) return std::unexpected(survey::RunError::from(written.error()));
  // Only a successful write reports other links, and zero means there were none.
  if (written->other_links != 0) note_other_links(path, written->other_links);
  return {};
}

// An output path may lead to standard output itself (/dev/stdout): what the program printed
// there before goes first.
void flush_standard_output() {
  std::cout.flush();
}

}  // namespace

void create_parent_directories(const std::filesystem::path& path) {
  // A bare file name has no directory to create.
  if (!path.has_parent_path()) return;
  std::error_code ignored;
  std::filesystem::create_directories(path.parent_path(), ignored);
}

std::expected<void, survey::RunError> write_output(const std::filesystem::path& path,
                                           std::string_view text) {
  flush_standard_output();
  return as_run_result(path, write_file(path, text));
}

std::expected<void, survey::RunError> write_output(const std::filesystem::path& path,
                                           std::span<const std::uint8_t> bytes) {
  flush_standard_output();
  return as_run_result(path, write_file(path, bytes));
}

std::expected<void, survey::RunError> write_output_with(const std::filesystem::path& path,
                                                const std::function<void(std::ostream&)>& produce) {
  flush_standard_output();
  // produce writes into the stream that write_file_with hands it; the flush and the result
  // handling are the same as for whole texts.
  return as_run_result(path, write_file_with(path, produce));
}

}  // namespace vellmar::cli
