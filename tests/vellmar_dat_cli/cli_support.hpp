#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "files.hpp"
#include "run_process.hpp"
#include "temp_dir.hpp"
#include "vellmar_dat_program.hpp"

namespace vellmar::test {

// A parsed JSON document, or a failed test (with the text) when it does not parse.
nlohmann::ordered_json parse_json(const std::string& text);

}  // namespace vellmar::test
