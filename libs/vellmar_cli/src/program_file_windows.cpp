/*
 * Asks Windows for the running executable's path. The buffer starts at MAX_PATH and doubles until
 * the name fits. The result is nothing on failure, or when the name still fills the buffer at the
 * cap.
 */
#include <windows.h>

#include <string>

#include "vellmar/cli/program.hpp"

namespace vellmar::cli {

std::optional<std::filesystem::path> program_file() {
  std::wstring name(MAX_PATH, L'\0');
  while (true) {
    const DWORD length =
        ::GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (length == 0) return std::nullopt;
    // A length equal to the buffer size means the name was cut short, so only a shorter length
    // gives the whole name.
    if (length < name.size()) {
      name.resize(length);
      return std::filesystem::path(name);
    }
    if (name.size() >= 32768) return std::nullopt;  // longer than any Windows path
    name.resize(name.size() * 2);
  }
}

}  // namespace vellmar::cli
