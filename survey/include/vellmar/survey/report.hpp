#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "vellmar/dat/ids.hpp"
#include "vellmar/survey/error_report.hpp"

namespace vellmar::survey {

// One ranked surface.
struct HeroRow {
  std::size_t rank = 0;  // 1 for the most referenced surface
  std::string did;       // "0x" + eight upper-case hex digits
  std::uint64_t polygon_refs = 0;
  std::optional<std::string> category;

  bool operator==(const HeroRow&) const = default;
};

// The JSON document of a survey.
struct HeroDoc {
  std::string landblock;  // "0x" + four upper-case hex digits
  std::string portal_dat;
  std::string cell_dat;
  std::size_t total_unique_surfaces = 0;  // rows kept, after the cut to `top`
  std::uint64_t top = 0;
  std::vector<HeroRow> rows;
};

// Identifiers and landblock keys as every program writes them.
using dat::did_text;
using dat::landblock_text;

// The ranked table: a title line, a header line and one line per row.
std::string table_text(std::uint16_t landblock_key, const std::vector<HeroRow>& rows);
void print_table(std::ostream& out, std::uint16_t landblock_key, const std::vector<HeroRow>& rows);

// The rows as every survey document shows them: an array of {rank, did, polygon_refs and, when
// known, category}, in order.
nlohmann::ordered_json hero_rows_json(const std::vector<HeroRow>& rows);

// The document as pretty-printed JSON without a final line feed; a writer failure is the error.
std::expected<std::string, RunError> hero_json_text(const HeroDoc& doc);

}  // namespace vellmar::survey
