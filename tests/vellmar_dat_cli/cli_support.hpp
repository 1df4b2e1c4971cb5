#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "run_process.hpp"
#include "temp_dir.hpp"

#ifndef VELLMAR_VELLMAR_DAT_PATH
#error "the vellmar-dat program is needed for these tests"
#endif

namespace vellmar::test {

using Bytes = std::vector<std::uint8_t>;

// Runs vellmar-dat with `args` in `working_dir`.
ProcessResult run_vellmar_dat(const std::vector<std::string>& args,
                              const std::filesystem::path& working_dir = {});

std::string read_text(const std::filesystem::path& path);
Bytes read_bytes(const std::filesystem::path& path);

// A parsed JSON document, or a failed test (with the text) when it does not parse.
nlohmann::ordered_json parse_json(const std::string& text);

}  // namespace vellmar::test
