#pragma once

#include "vellmar/cli/run_error.hpp"

// The survey ends its runs with the programs' own error.
namespace vellmar::survey {

using cli::error_report_text;
using cli::RunError;

}  // namespace vellmar::survey
