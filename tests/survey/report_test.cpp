/*
 * Checks the text that the survey code produces: the error report built from a RunError,
 * hexadecimal identifiers, the fixed-width table of top surfaces, and the JSON document. Each test
 * passes values to one formatting function and compares the whole output or a fragment, so any
 * change in spacing, escaping or member order fails. Table-driven cases use SCOPED_TRACE so that a
 * failure names its case.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vellmar/common/text.hpp"
#include "vellmar/survey/error_report.hpp"
#include "vellmar/survey/report.hpp"

namespace vellmar::survey {
namespace {

// The layout depends on how many causes there are. With none there is a single Error line. With
// one there is a "Caused by:" block indented four spaces and without a number. With two or more
// the causes are numbered from 0. Continuation lines of a multi-line cause line up under the cause
// text: six spaces under an unnumbered cause, seven under "0: ".
TEST(ErrorReport, LaysOutCausesByCount) {
  struct Case {
    const char* name;
    RunError error;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"no cause", {"Other error: boom", {}}, "Error: Other error: boom\n"},
      {"one cause",
       {"parse hex", {"invalid digit found in string"}},
       "Error: parse hex\n\nCaused by:\n    invalid digit found in string\n"},
      {"one cause over several lines",
       {"Binary read error", {"failed to fill whole buffer\n  While parsing field 'x'"}},
       "Error: Binary read error\n\nCaused by:\n    failed to fill whole buffer\n"
       "      While parsing field 'x'\n"},
      {"several causes",
       {"write out/a.json", {"outer", "middle\nsecond line", "inner"}},
       "Error: write out/a.json\n\nCaused by:\n    0: outer\n    1: middle\n       second line\n"
       "    2: inner\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_report_text(c.error), c.text);
  }

  // Eleven causes number 0 to 10. The expected "   10: x", against "    0: x" for one digit, shows
  // the numbers are right-aligned so the colons stay in one column.
  std::vector<std::string> eleven(11, "x");
  const std::string report = error_report_text({"m", eleven});
  EXPECT_NE(report.find("\n   10: x\n"), std::string::npos) << report;
}

// Errno 2 makes a path error with an I/O cause. RunError::from must carry over the archive error's
// text as the message and its causes unchanged.
TEST(ErrorReport, TakesTextAndCausesOfAnArchiveError) {
  const dat::DatError error(dat::DatError::PathError{"/no/such.dat", dat::IoError::from_errno(2)});
  const RunError run = RunError::from(error);
  EXPECT_EQ(run.message, error.to_string());
  EXPECT_EQ(run.causes, error.causes());
}

// The report functions take the identifier as text, so the row is built with did_text applied
// already.
HeroRow row(std::size_t rank, std::uint32_t did, std::uint64_t refs,
            std::optional<std::string> category) {
  return HeroRow{
      .rank = rank, .did = did_text(did), .polygon_refs = refs, .category = std::move(category)};
}

// Identifiers pad to eight uppercase hex digits and landblock keys to four, both with a 0x prefix:
// 0x1234 becomes 0x00001234.
TEST(Report, FormatsIdentifiersWithLeadingZeros) {
  EXPECT_EQ(did_text(0x0800012A), "0x0800012A");
  EXPECT_EQ(did_text(0x1234), "0x00001234");
  EXPECT_EQ(landblock_text(0x00FF), "0x00FF");
  EXPECT_EQ(landblock_text(0xA9B4), "0xA9B4");
}

// Columns are rank (width 4), did (width 12) and poly_refs (width 10), separated by single spaces.
// Category is left-aligned and last, so no line ends in spaces. A missing category prints
// "(unknown)". A value wider than its column is not cut: rank 12345 and the 11-digit count shift
// the rest of the line right.
TEST(Report, TableHasFixedMinimumWidthsAndNoTrailingSpaces) {
  struct Case {
    const char* name;
    std::uint16_t key;
    std::vector<HeroRow> rows;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"no rows",
       0x00FF,
       {},
       "Top 0 surfaces in landblock 0x00FF\nrank          did  poly_refs category\n"},
      {"three rows",
       0xA9B4,
       {row(1, 0x08000123, 4120, "Stone"), row(2, 0x080001A0, 2210, std::nullopt),
        row(3, 0x08000A05, 87, "Wood")},
       "Top 3 surfaces in landblock 0xA9B4\n"
       "rank          did  poly_refs category\n"
       "   1   0x08000123       4120 Stone\n"
       "   2   0x080001A0       2210 (unknown)\n"
       "   3   0x08000A05         87 Wood\n"},
      {"wide values push the line",
       0xA9B4,
       {row(12345, 0x08000001, 12345678901ULL, std::nullopt)},
       "Top 1 surfaces in landblock 0xA9B4\n"
       "rank          did  poly_refs category\n"
       "12345   0x08000001 12345678901 (unknown)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(table_text(c.key, c.rows), c.text);
  }
}

// The members come in a fixed order with a two-space indent. A row without a category leaves the
// member out rather than writing null.
TEST(Report, JsonDocumentHasFixedMembersAndLayout) {
  HeroDoc doc{.landblock = "0xA9B4",
              .portal_dat = "/dats/client_portal.dat",
              .cell_dat = "/dats/client_cell_1.dat",
              .total_unique_surfaces = 2,
              .top = 50,
              .rows = {row(1, 0x08000123, 4120, "Stone"), row(2, 0x080001A0, 2210, std::nullopt)}};
  const auto text = hero_json_text(doc);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text,
            "{\n"
            "  \"landblock\": \"0xA9B4\",\n"
            "  \"portal_dat\": \"/dats/client_portal.dat\",\n"
            "  \"cell_dat\": \"/dats/client_cell_1.dat\",\n"
            "  \"total_unique_surfaces\": 2,\n"
            "  \"top\": 50,\n"
            "  \"rows\": [\n"
            "    {\n"
            "      \"rank\": 1,\n"
            "      \"did\": \"0x08000123\",\n"
            "      \"polygon_refs\": 4120,\n"
            "      \"category\": \"Stone\"\n"
            "    },\n"
            "    {\n"
            "      \"rank\": 2,\n"
            "      \"did\": \"0x080001A0\",\n"
            "      \"polygon_refs\": 2210\n"
            "    }\n"
            "  ]\n"
            "}");

  doc.rows.clear();
  doc.total_unique_surfaces = 0;
  // The largest std::uint64_t; the expected text shows it is written digit for digit. The expected
  // text also shows an empty rows array prints as "[]" on one line.
  doc.top = 18446744073709551615ULL;
  const auto empty = hero_json_text(doc);
  ASSERT_TRUE(empty.has_value());
  EXPECT_NE(empty->find("\"top\": 18446744073709551615,\n  \"rows\": []\n}"), std::string::npos)
      << *empty;
}

TEST(Report, JsonEscapesOnlyWhatJsonRequires) {
  struct Case {
    std::string raw;
    std::string written;
  };
  const std::vector<Case> cases = {
      {"a\"b\\c", R"(a\"b\\c)"},
      {"\b\t\n\f\r", R"(\b\t\n\f\r)"},
      {std::string("\x00\x01\x1F", 3), R"(\u0000\u0001\u001f)"},
      {"dir/é/ü.dat\x7F", "dir/é/ü.dat\x7F"},
      {lossy_utf8("bad\xFF.dat"), "bad\xEF\xBF\xBD.dat"},
  };
  for (const Case& c : cases) {
    const HeroDoc doc{.landblock = "0xA9B4", .portal_dat = c.raw, .cell_dat = "c", .rows = {}};
    const auto text = hero_json_text(doc);
    ASSERT_TRUE(text.has_value());
    EXPECT_NE(text->find("\"portal_dat\": \"" + c.written + "\",\n"), std::string::npos) << *text;
  }
}

// A raw 0xFF byte, not passed through lossy_utf8, is not valid UTF-8. hero_json_text then returns
// an error with a message instead of text.
TEST(Report, JsonWriterFailureBecomesARunError) {
  const HeroDoc doc{.landblock = "0xA9B4", .portal_dat = "bad\xFF", .cell_dat = "c", .rows = {}};
  const auto text = hero_json_text(doc);
  ASSERT_FALSE(text.has_value());
  EXPECT_FALSE(text.error().message.empty());
}

}  // namespace
}  // namespace vellmar::survey
