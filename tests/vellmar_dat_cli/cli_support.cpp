#include "cli_support.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

namespace vellmar::test {

ProcessResult run_vellmar_dat(const std::vector<std::string>& args,
                              const std::filesystem::path& working_dir) {
  return run_process(VELLMAR_VELLMAR_DAT_PATH, args, working_dir);
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

Bytes read_bytes(const std::filesystem::path& path) {
  const std::string text = read_text(path);
  return Bytes(text.begin(), text.end());
}

nlohmann::ordered_json parse_json(const std::string& text) {
  auto json = nlohmann::ordered_json::parse(text, nullptr, false);
  EXPECT_FALSE(json.is_discarded()) << "not JSON:\n" << text;
  return json;
}

}  // namespace vellmar::test
