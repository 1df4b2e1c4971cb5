#include "vellmar/common/input_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

namespace vellmar {
namespace {

// Why what the path names is not read, or nothing for a regular file.
std::optional<std::string> refusal(const struct stat& info) {
  if (S_ISREG(info.st_mode)) return std::nullopt;
  if (S_ISDIR(info.st_mode)) return "it is a directory";
  const char* kind = S_ISFIFO(info.st_mode)   ? "a FIFO (named pipe)"
                     : S_ISSOCK(info.st_mode) ? "a socket"
                     : S_ISCHR(info.st_mode)  ? "a character device"
                     : S_ISBLK(info.st_mode)  ? "a block device"
                                              : "something other than a file";
  return std::string("the path names ") + kind + ", not a regular file";
}

}  // namespace

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fd_);
}

InputFile::InputFile(InputFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

int InputFile::release() {
  return std::exchange(fd_, -1);
}

std::expected<InputFile, std::string> open_regular_file(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    if (auto refused = refusal(info)) return std::unexpected(std::move(*refused));
  }
  // O_NONBLOCK: a FIFO put in the path's place since the look returns at once instead of
  // waiting for a writer; reading a regular file is the same with it.
  InputFile file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (file.get() < 0) return std::unexpected(std::strerror(errno));
  if (::fstat(file.get(), &info) != 0) return std::unexpected(std::strerror(errno));
  if (auto refused = refusal(info)) return std::unexpected(std::move(*refused));
  return file;
}

}  // namespace vellmar
