#include <windows.h>

// After windows.h, which it needs.
#include <shellapi.h>

#include <algorithm>
#include <filesystem>

#include "vellmar/cli/arguments.hpp"
#include "vellmar/common/text.hpp"

namespace vellmar::cli {
namespace {

// Frees what CommandLineToArgvW allocated.
struct WideArguments {
  int count = 0;
  wchar_t** values = nullptr;
  WideArguments() : values(::CommandLineToArgvW(::GetCommandLineW(), &count)) {}
  ~WideArguments() { ::LocalFree(values); }
  WideArguments(const WideArguments&) = delete;
  WideArguments& operator=(const WideArguments&) = delete;
};

}  // namespace

// CommandLineToArgvW splits the command line by the same rules as the C runtime does for argv.
std::vector<std::string> program_arguments(int argc, const char* const* argv) {
  const WideArguments wide;
  if (wide.values == nullptr) return std::vector<std::string>(argv, argv + std::max(argc, 0));
  std::vector<std::string> args;
  args.reserve(static_cast<std::size_t>(wide.count));
  for (int i = 0; i < wide.count; ++i)
    args.push_back(display_path(std::filesystem::path(wide.values[i])));
  return args;
}

}  // namespace vellmar::cli
