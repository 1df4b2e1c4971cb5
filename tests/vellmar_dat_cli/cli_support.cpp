/*
 * Parses a subcommand's JSON output, failing the current test with the text when it does not
 * parse.
 */
#include "cli_support.hpp"

#include <gtest/gtest.h>

namespace vellmar::test {

nlohmann::ordered_json parse_json(const std::string& text) {
  // With exceptions off, bad input gives a discarded value instead of a throw, and EXPECT lets the
  // test go on.
  auto json = nlohmann::ordered_json::parse(text, nullptr, false);
  EXPECT_FALSE(json.is_discarded()) << "not JSON:\n" << text;
  return json;
}

}  // namespace vellmar::test
