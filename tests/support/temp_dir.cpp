/*
 * Makes a fresh directory under the system temporary directory with mkdtemp. On destruction it
 * removes the directory and all its contents, ignoring errors.
 */
#include "temp_dir.hpp"

#include <stdlib.h>

#include <string>
#include <system_error>

namespace vellmar::test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vellmar-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace vellmar::test
