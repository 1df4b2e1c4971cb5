#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <istream>
#include <optional>

#include "vellmar/export/report_page.hpp"
#include "vellmar/survey/error_report.hpp"

// The documents a report is made from: tarnwick's ranking of one landblock (`tarnwick --json`),
// or the world ranking of `vellmar-dat survey --json` with each landblock's own ranking.
namespace vellmar::exports {

// The page of the document at `path`, its rows not yet exported: tarnwick's landblock, the
// world survey's world ranking, or with `landblock` that landblock's ranking in either. A
// document of another kind is refused with what it is; a landblock that the document lacks is
// named, with whether the survey left the landblocks' rankings out.
//
// A world document can be hundreds of megabytes: the landblocks' rankings that are not asked
// for are dropped as they are read, never held all at once.
std::expected<ReportPage, survey::RunError> read_report_document(
    const std::filesystem::path& path, std::optional<std::uint16_t> landblock);
// The same from a stream that holds the document; `path` names it in messages and on the page.
std::expected<ReportPage, survey::RunError> read_report_document(
    std::istream& in, const std::filesystem::path& path, std::optional<std::uint16_t> landblock);

}  // namespace vellmar::exports
