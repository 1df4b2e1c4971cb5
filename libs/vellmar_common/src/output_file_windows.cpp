#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "interrupt_cleanup_windows.hpp"
#include "vellmar/common/output_file.hpp"
#include "vellmar/common/text.hpp"

// The output files on Windows: the new file is written under a temporary name beside the
// target and put in its place by ReplaceFileW (which keeps the replaced file's attributes and
// security settings) or, when there is nothing to replace, MoveFileExW. Errors are kept as the
// C library's error numbers, as on other systems, so that callers report them alike.
namespace vellmar {
namespace {

// As many symbolic links in a row as a POSIX kernel follows before giving up.
constexpr int kMaxLinks = 40;
constexpr int kNameAttempts = 100;

// A file that another program holds open without sharing it for deletion cannot be replaced;
// its error number is one no other failure here gives, so that reason() can say so plainly.
constexpr int kInUse = EBUSY;

int errno_from(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
      return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
    case ERROR_UNABLE_TO_REMOVE_REPLACED:
      return kInUse;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_INVALID_NAME:
      return ENAMETOOLONG;
    default:
      return EIO;
  }
}

int last_error() {
  return errno_from(::GetLastError());
}

std::filesystem::path directory_of(const std::filesystem::path& path) {
  return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

// Where the output goes: a file to replace (or create), or something to write as it is (the
// console, NUL, a pipe).
struct Target {
  std::filesystem::path path;
  bool replace = true;
  bool exists = false;
};

std::expected<Target, int> find_target(const std::filesystem::path& path) {
  std::filesystem::path current = path;
  for (int links = 0; links <= kMaxLinks; ++links) {
    std::error_code error;
    const auto status = std::filesystem::symlink_status(current, error);
    if (status.type() == std::filesystem::file_type::not_found) {
      return Target{.path = current, .replace = true, .exists = false};
    }
    if (error) return std::unexpected(errno_from(static_cast<DWORD>(error.value())));
    if (status.type() == std::filesystem::file_type::regular) {
      return Target{.path = current, .replace = true, .exists = true};
    }
    if (status.type() == std::filesystem::file_type::directory) return std::unexpected(EISDIR);
    if (status.type() != std::filesystem::file_type::symlink) {
      return Target{.path = path, .replace = false, .exists = true};
    }
    const std::filesystem::path link = std::filesystem::read_symlink(current, error);
    if (error) return std::unexpected(EIO);
    current = link.is_absolute() ? link : directory_of(current) / link;
  }
  return std::unexpected(ELOOP);
}

std::filesystem::path temporary_name(const std::filesystem::path& target, int attempt) {
  const auto tick = std::chrono::steady_clock::now().time_since_epoch().count();
  return directory_of(target) /
         path_from_utf8(fmt::format(".{}.{}-{}-{:x}.tmp", display_path(target.filename()),
                                    ::GetCurrentProcessId(), attempt, tick & 0xFFFFFF));
}

// Whether another program holds the file open without letting it be deleted or renamed, which
// ReplaceFileW would only find out half-way (leaving a file of its own behind on some systems).
bool held_elsewhere(const std::filesystem::path& path) {
  const HANDLE probe =
      ::CreateFileW(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe != INVALID_HANDLE_VALUE) {
    ::CloseHandle(probe);
    return false;
  }
  return ::GetLastError() == ERROR_SHARING_VIOLATION;
}

// A C library descriptor over a handle, so that write_all and DescriptorBuffer serve here as
// everywhere. The descriptor owns the handle.
int descriptor_of(HANDLE handle) {
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY | _O_WRONLY);
  if (fd < 0) ::CloseHandle(handle);
  return fd;
}

// The output on its way to its target, under a temporary name that an interrupt removes.
class PendingFile {
 public:
  explicit PendingFile(Target target) : target_(std::move(target)) {
    error_ = target_.replace ? create() : open_as_it_is();
  }
  ~PendingFile() { discard(); }
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  int error() const { return error_; }
  int fd() const { return fd_; }

  int commit() {
    if (const int error = close_file(); error != 0) {
      discard();
      return error;
    }
    if (!target_.replace) return 0;
    const int error = cover_->release_after([this] { return put_in_place(); });
    if (error != 0) discard();
    return error;
  }

 private:
  int open_as_it_is() {
    const HANDLE handle =
        ::CreateFileW(target_.path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return last_error();
    fd_ = descriptor_of(handle);
    return fd_ < 0 ? EIO : 0;
  }

  int create() {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
      const std::filesystem::path name = temporary_name(target_.path, attempt);
      cover_.emplace(name);
      // Shared for deletion alone: an interrupt's removal of the name then takes effect even
      // while the file is still open here, as the process ends.
      const HANDLE handle = ::CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr,
                                          CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (handle != INVALID_HANDLE_VALUE) {
        named_ = name;
        fd_ = descriptor_of(handle);
        return fd_ < 0 ? EIO : 0;
      }
      cover_.reset();
      const DWORD error = ::GetLastError();
      if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return errno_from(error);
    }
    return EEXIST;
  }

  // ReplaceFileW keeps what Windows holds about the replaced file (attributes, security, its
  // creation time); a target that is gone meanwhile is simply created.
  int put_in_place() {
    if (target_.exists && held_elsewhere(target_.path)) return kInUse;
    if (target_.exists && ::ReplaceFileW(target_.path.c_str(), named_.c_str(), nullptr,
                                         REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
      named_.clear();
      return 0;
    }
    if (target_.exists && ::GetLastError() != ERROR_FILE_NOT_FOUND) return last_error();
    if (!::MoveFileExW(named_.c_str(), target_.path.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return last_error();
    }
    named_.clear();
    return 0;
  }

  int close_file() {
    if (fd_ < 0) return 0;
    return ::_close(std::exchange(fd_, -1)) == 0 ? 0 : errno;
  }

  void discard() {
    close_file();
    if (!named_.empty()) ::DeleteFileW(named_.c_str());
    named_.clear();
    cover_.reset();
  }

  Target target_;
  int fd_ = -1;
  int error_ = 0;
  std::filesystem::path named_;  // the new file's temporary name, while it has one
  std::optional<detail::RemovedOnInterrupt> cover_;
};

WriteResult write_through(const std::filesystem::path& path,
                          const std::function<int(int fd)>& write) {
  const auto fail = [&path](int error) {
    return std::unexpected(WriteError{.path = path, .os_error = error != 0 ? error : EIO});
  };
  const auto target = find_target(path);
  if (!target) return fail(target.error());
  PendingFile file(*target);
  if (file.error() != 0) return fail(file.error());
  if (const int error = write(file.fd()); error != 0) return fail(error);
  if (const int error = file.commit(); error != 0) return fail(error);
  return Written{};
}

}  // namespace

std::string WriteError::reason() const {
  if (os_error == kInUse) {
    return "the file is open in another program, which keeps it from being replaced";
  }
  return std::strerror(os_error);
}

int write_all(int fd, std::span<const char> bytes) {
  while (!bytes.empty()) {
    const unsigned piece = static_cast<unsigned>(std::min<std::size_t>(bytes.size(), 1u << 30));
    const int written = ::_write(fd, bytes.data(), piece);
    if (written < 0) return errno;
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return 0;
}

WriteResult write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                       mode_t) {
  const std::span chars(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return write_through(path, [chars](int fd) { return write_all(fd, chars); });
}

WriteResult write_file(const std::filesystem::path& path, std::string_view text, mode_t) {
  return write_through(path, [text](int fd) { return write_all(fd, std::span(text)); });
}

WriteResult write_file_with(const std::filesystem::path& path,
                            const std::function<void(std::ostream&)>& produce,
                            mode_t new_file_mode) {
  return detail::write_file_with(path, produce, new_file_mode, detail::NewFile::named);
}

// Windows has no file without a name: the new file is always named from the start.
WriteResult detail::write_file_with(const std::filesystem::path& path,
                                    const std::function<void(std::ostream&)>& produce, mode_t,
                                    NewFile) {
  return write_through(path, [&produce](int fd) {
    DescriptorBuffer buffer(fd);
    std::ostream out(&buffer);
    produce(out);
    out.flush();
    const int error = buffer.finish();
    if (error == 0 && !out) return EIO;
    return error;
  });
}

}  // namespace vellmar
