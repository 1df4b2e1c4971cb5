/*
 * The Windows way to open a file for reading only when it is a regular file. A directory is turned
 * away by its attributes. Anything else is opened with CreateFileW and its type is checked on the
 * open handle. The handle then becomes a C runtime descriptor owned by InputFile. Reasons are
 * given as C library error texts, like the strerror texts of input_file.cpp.
 */
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "vellmar/common/input_file.hpp"

// On Windows a path names a directory, a file, or a device (NUL, CON, a pipe) that shows what it
// is only once open; opening one does not block.
namespace vellmar {
namespace {

// GetFileType decides: a disk file passes, character devices and pipes get their own reason, and
// an unknown type or a failed query gets the general one.
std::optional<std::string> refusal(HANDLE file) {
  switch (::GetFileType(file)) {
    case FILE_TYPE_DISK:
      return std::nullopt;
    case FILE_TYPE_CHAR:
      return "the path names a character device, not a regular file";
    case FILE_TYPE_PIPE:
      return "the path names a FIFO (named pipe), not a regular file";
    default:
      return "the path names something other than a file, not a regular file";
  }
}

// Maps the few Windows errors that have a C counterpart to that counterpart's text; every other
// error reads as an I/O error.
std::string reason_of(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return std::strerror(ENOENT);
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return std::strerror(EACCES);
    default:
      return std::strerror(EIO);
  }
}

}  // namespace

InputFile::~InputFile() {
  if (fd_ >= 0) ::_close(fd_);
}

InputFile::InputFile(InputFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

int InputFile::release() {
  return std::exchange(fd_, -1);
}

std::expected<InputFile, std::string> open_regular_file(const std::filesystem::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  // Attributes that cannot be read are no refusal here; CreateFileW then gives the reason.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return std::unexpected(std::string("it is a directory"));
  }
  // Sharing read, write and delete lets other processes keep using the file meanwhile.
  // OPEN_EXISTING never creates one.
  const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::unexpected(reason_of(::GetLastError()));
  // No InputFile owns the handle yet, so it is closed here by hand.
  if (auto refused = refusal(file)) {
    ::CloseHandle(file);
    return std::unexpected(std::move(*refused));
  }
  // On success the descriptor owns the handle: _close in the destructor closes the handle as well.
  InputFile opened(::_open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDONLY | _O_BINARY));
  // When the conversion fails the handle is still unowned and is closed here; the reason given is
  // too many open files.
  if (opened.get() < 0) {
    ::CloseHandle(file);
    return std::unexpected(std::string(std::strerror(EMFILE)));
  }
  return opened;
}

}  // namespace vellmar
