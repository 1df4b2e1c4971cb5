#include "vellmar/survey/run.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iostream>
#include <span>
#include <string>
#include <system_error>

#include "vellmar/common/text.hpp"

namespace vellmar::survey {
namespace {

std::expected<void, RunError> write_output(const Cli& cli, std::uint16_t key,
                                           std::vector<HeroRow> rows, std::ostream& out,
                                           std::ostream& err) {
  if (!cli.json) {
    print_table(out, key, rows);
    return {};
  }
  const HeroDoc doc{.landblock = landblock_text(key),
                    .portal_dat = display_path(cli.portal_dat),
                    .cell_dat = display_path(cli.cell_dat),
                    .total_unique_surfaces = rows.size(),
                    .top = cli.top,
                    .rows = std::move(rows)};
  auto text = hero_json_text(doc);
  if (!text) return std::unexpected(std::move(text).error());
  if (auto written = write_json_file(*cli.json, *text); !written) return written;
  err << "Wrote JSON: " << display_path(*cli.json) << '\n';
  err.flush();
  return {};
}

}  // namespace

RunError write_error(const std::filesystem::path& path, int os_error) {
  return RunError{.message = "write " + display_path(path),
                  .causes = {dat::IoError::from_errno(os_error != 0 ? os_error : EIO).to_string()}};
}

std::expected<dat::DatDatabase, RunError> open_archive(std::ostream& err, std::string_view label,
                                                       const std::filesystem::path& path) {
  err << "Loading " << label << " dat: " << display_path(path) << '\n';
  err.flush();
  auto archive = dat::DatDatabase::open(path);
  if (!archive) return std::unexpected(RunError::from(archive.error()));
  return std::move(*archive);
}

std::expected<void, RunError> write_json_file(const std::filesystem::path& path,
                                              std::string_view text) {
  if (path.has_parent_path()) {
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(write_error(path, errno));
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) {
      const int os_error = errno;
      ::close(fd);
      return std::unexpected(write_error(path, os_error));
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  if (::close(fd) != 0) return std::unexpected(write_error(path, errno));
  return {};
}

std::expected<void, RunError> run_survey(const Cli& cli, std::ostream& out, std::ostream& err) {
  const auto key = landblock_key(cli.landblock);
  if (!key) return std::unexpected(key.error());
  auto portal = open_archive(err, "portal", cli.portal_dat);
  if (!portal) return std::unexpected(std::move(portal).error());
  auto cell = open_archive(err, "cell", cli.cell_dat);
  if (!cell) return std::unexpected(std::move(cell).error());

  err << "Counting polygon refs in landblock " << landblock_text(*key) << "\u2026\n";
  err.flush();
  const CountMap counts = count_landblock(*portal, *cell, *key);
  err << "  " << counts.size() << " unique surface DIDs referenced\n";
  err.flush();

  const RankedList ranked = rank_counts(counts, cli.top);
  return write_output(cli, *key, build_rows(*portal, ranked, cli.with_category), out, err);
}

int tarnwick_main(int argc, const char* const* argv) {
  const std::vector<std::string> args(argv, argv + std::max(argc, 0));
  auto parsed = parse_cli(args);
  if (const auto* exit = std::get_if<CliExit>(&parsed)) {
    std::cout << exit->out << std::flush;
    std::cerr << exit->err << std::flush;
    return exit->status;
  }
  const auto result = run_survey(std::get<Cli>(parsed), std::cout, std::cerr);
  if (!result) {
    std::cerr << error_report_text(result.error()) << std::flush;
    return 1;
  }
  return 0;
}

}  // namespace vellmar::survey
