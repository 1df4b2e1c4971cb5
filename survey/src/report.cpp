/*
 * Renders report rows either as a fixed-width text table or as an ordered JSON document.
 * table_text builds the whole table as one string, which print_table writes and flushes.
 * hero_json_text places hero_rows_json under the run's header fields and returns either
 * two-space-indented text or a RunError.
 */
#include "vellmar/survey/report.hpp"

#include <fmt/format.h>

#include <exception>
#include <nlohmann/json.hpp>

namespace vellmar::survey {

std::string table_text(std::uint16_t landblock_key, const std::vector<HeroRow>& rows) {
  std::string out =
      fmt::format("Top {} surfaces in landblock {}\n", rows.size(), landblock_text(landblock_key));
  // These column widths match the row format below, so the headers line up over the right-aligned
  // values.
  out += fmt::format("{:>4} {:>12} {:>10} category\n", "rank", "did", "poly_refs");
  for (const HeroRow& row : rows) {
    // A row with no category shows (unknown) in the table, while the JSON leaves the key out.
    out += fmt::format("{:>4} {:>12} {:>10} {}\n", row.rank, row.did, row.polygon_refs,
                       row.category.value_or("(unknown)"));
  }
  return out;
}

void print_table(std::ostream& out, std::uint16_t landblock_key, const std::vector<HeroRow>& rows) {
  out << table_text(landblock_key, rows);
  out.flush();
}

nlohmann::ordered_json hero_rows_json(const std::vector<HeroRow>& rows) {
  // Starts as an empty array, so having no rows gives an empty array rather than null.
  nlohmann::ordered_json json = nlohmann::ordered_json::array();
  for (const HeroRow& row : rows) {
    nlohmann::ordered_json& item = json.emplace_back();
    item["rank"] = row.rank;
    item["did"] = row.did;
    item["polygon_refs"] = row.polygon_refs;
    if (row.category) item["category"] = *row.category;
  }
  return json;
}

std::expected<std::string, RunError> hero_json_text(const HeroDoc& doc) {
  try {
    // ordered_json keeps keys in insertion order, so the document lists its fields in the order
    // written here.
    nlohmann::ordered_json json;
    json["landblock"] = doc.landblock;
    json["portal_dat"] = doc.portal_dat;
    json["cell_dat"] = doc.cell_dat;
    json["total_unique_surfaces"] = doc.total_unique_surfaces;
    json["top"] = doc.top;
    json["rows"] = hero_rows_json(doc.rows);
    return json.dump(2);
  } catch (const std::exception& error) {
    // Invalid UTF-8 in a text makes the writer throw; the run ends with its message.
    return std::unexpected(RunError{.message = error.what(), .causes = {}});
  }
}

}  // namespace vellmar::survey
