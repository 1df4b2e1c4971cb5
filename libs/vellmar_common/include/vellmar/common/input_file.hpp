#pragma once

#include <expected>
#include <filesystem>
#include <string>

// Opening the files the programs read whole, such as archives and documents.
namespace vellmar {

// A file descriptor, closed when dropped unless released.
class InputFile {
 public:
  explicit InputFile(int fd) : fd_(fd) {}
  ~InputFile();
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&& other) = delete;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  int get() const { return fd_; }
  // The descriptor, now the caller's to close.
  int release();

 private:
  int fd_ = -1;
};

// Opens a path for reading when it names a regular file, as the archives are opened: a FIFO
// would block the program until a writer came, and opening a device can do things of its own,
// so what the path names is looked at before it is opened and again once it is open (without
// blocking). A failure is the reason: "it is a directory", the path naming something else than
// a regular file, or the system's reason.
std::expected<InputFile, std::string> open_regular_file(const std::filesystem::path& path);

}  // namespace vellmar
