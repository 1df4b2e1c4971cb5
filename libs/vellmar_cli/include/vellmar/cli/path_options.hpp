#pragma once

// How a command-line option or argument bound to a std::filesystem::path gets its value: from
// the argument's UTF-8 text through path_from_utf8. The command-line parser would construct the
// path from the std::string itself, which on Windows decodes it with the ANSI code page and so
// loses the names it cannot show ("Zoë" in a user's folder). The build gives this header to
// every source that uses the parser, ahead of everything else, so that no source sees the
// parser's own conversion for paths.

#include <CLI/CLI.hpp>

#include <filesystem>
#include <string>

#include "vellmar/common/text.hpp"

namespace CLI::detail {

template <>
inline bool lexical_cast<std::filesystem::path>(const std::string& input,
                                                std::filesystem::path& output) {
  output = vellmar::path_from_utf8(input);
  return true;
}

}  // namespace CLI::detail
