/*
 * Opens an archive for the command-line programs and turns the archive's own open error into a
 * run-ending error. The labelled form announces the path on the given stream and then calls the
 * plain form.
 */
#include "vellmar/cli/archive.hpp"

#include <utility>

#include "vellmar/common/text.hpp"

namespace vellmar::cli {

std::expected<dat::DatDatabase, survey::RunError> open_archive(const std::filesystem::path& path) {
  auto archive = dat::DatDatabase::open(path);
  if (!archive) return std::unexpected(survey::RunError::from(archive.error()));
  return std::move(*archive);
}

std::expected<dat::DatDatabase, survey::RunError> open_archive(std::ostream& err, std::string_view label,
                                                       const std::filesystem::path& path) {
  err << "Loading " << label << " dat: " << printable(display_path(path)) << '\n';
  // Flushed so that the announcement is written before the open starts.
  err.flush();
  return open_archive(path);
}

}  // namespace vellmar::cli
