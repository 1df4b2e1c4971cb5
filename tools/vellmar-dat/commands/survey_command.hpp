#pragma once

#include <CLI/CLI.hpp>

namespace vellmar::dat_tool {

// `survey`: ranks the surfaces of many landblocks at once (every landblock of the cell archive
// by default), each counted as tarnwick counts it, on a pool of threads.
void add_survey_command(CLI::App& app);

}  // namespace vellmar::dat_tool
